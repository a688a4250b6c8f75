// The main window: menus and toolbars, docks and panels, the document and
// its boundary conditions, and the interaction modes it hands the view to.
#ifndef KUBRIX_KUBRIX_H
#define KUBRIX_KUBRIX_H

#include <QActionGroup>
#include <QMainWindow>
#include <QMessageBox>
#include <array>
#include <functional>
#include <memory>

#include "core/model/VX_Structure.h"

#include "gui/environment/QVX_Environment.h"
#include "gui/fea/QVX_FEA.h"
#include "gui/sim/QVX_Sim.h"
#include "ui_Kubrix.h"
#include "gui/view/QDM_Edit.h"

class CQOpenGL;
class CRecoveryCopy;
class QTimer;
class QDockWidget;
class QAction;
class QLabel;
class QMenu;
class Dlg_BCs;
class Dlg_FEAInfo;
class Dlg_Tensile;
class Dlg_Physics;
class Dlg_3DBrush;
class Dlg_MatPalette;
class Dlg_Palette;
class Dlg_VoxInfo;
class Dlg_Workspace;
class CMode;

// The ids of the main window's interaction modes (one CMode each, in
// gui/app/modes); CurMode holds the current one.
enum WindowMode {
    MODE_VIEW = 0,
    MODE_EDIT = 1,
    MODE_BCS = 2,
    MODE_FEA = 3,
    MODE_PHYSICS = 4,
    MODE_TENSILE = 5,
    MODE_BRUSH3D = 6,
    MODE_NONE = 7
};

// The main window. It owns the document, the views and the modes and is the
// only place where they are wired to each other; what the view draws and
// what the mouse does there it leaves to the current mode.
class Kubrix : public QMainWindow {
    Q_OBJECT
public:
    explicit Kubrix(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~Kubrix() override;

    // Names the settings store; called before anything reads settings.
    static void SetApplicationNames();

    // Seam for the window's questions, so tests answer them without a modal
    // box. Unset: QMessageBox::question.
    static std::function<QMessageBox::StandardButton(const QString& Title, const QString& Text,
                                                     QMessageBox::StandardButtons Buttons)>
        QuestionHook;

    Ui::TesselaClass ui;
    QActionGroup* DrawToolGroup = nullptr;

    int CurMode = MODE_NONE;
    int CurGLSelected = -1;
    bool GraphicsEnabled = true;
    CQOpenGL* pGLWindow = nullptr;
    CQDM_Edit VoxObj;
    QVX_FEA FEA;          // bound to Env
    QVX_Environment Env;  // bound to VoxObj
    QVX_Sim Sim;          // bound to Env

    QDockWidget* BCsDockWidget = nullptr;
    Dlg_BCs* BCsDlg = nullptr;
    QDockWidget* FEAInfoDockWidget = nullptr;
    Dlg_FEAInfo* FEAInfoDlg = nullptr;
    QDockWidget* TensileDockWidget = nullptr;
    Dlg_Tensile* TensileDlg = nullptr;
    QDockWidget* PhysicsDockWidget = nullptr;
    Dlg_Physics* PhysicsDlg = nullptr;

    // the floating reference view
    QDockWidget* Ref3DDockWidget = nullptr;
    CQOpenGL* pRef3DWindow = nullptr;
    QAction* UndoAction = nullptr;
    QAction* RedoAction = nullptr;
    // palette, workspace, info (KubrixPanels.cpp) and 3D brush (its mode) panels
    QDockWidget* VoxInfoDockWidget = nullptr;
    Dlg_VoxInfo* VoxInfoDlg = nullptr;
    QDockWidget* MatPaletteDockWidget = nullptr;
    Dlg_MatPalette* MatPaletteDlg = nullptr;
    QDockWidget* PaletteDockWidget = nullptr;
    Dlg_Palette* PaletteDlg = nullptr;
    QDockWidget* WorkspaceDockWidget = nullptr;
    Dlg_Workspace* WorkspaceDlg = nullptr;
    QDockWidget* BrushDockWidget = nullptr;
    Dlg_3DBrush* BrushDlg = nullptr;

    // File menu entries the form does not have.
    QAction* QuitAction = nullptr;
    QMenu* RecentMenu = nullptr;
    static constexpr int MaxRecentFiles = 8;

    // Status bar: mode, edited layer, current material, hovered voxel, hint.
    QLabel* ModeStatus = nullptr;
    QLabel* LayerStatus = nullptr;
    QLabel* MaterialStatus = nullptr;
    QLabel* HoverStatus = nullptr;
    QLabel* HintStatus = nullptr;

    // Changes the interaction mode; the only place CurMode changes.
    void EnterMode(int NewMode, bool Force = false);
    // The mode of an id, and the current one (viewing before the first).
    CMode& Mode(int Id) const;
    CMode& CurrentMode() const;
    // Offers to save unsaved changes of the document and of the boundary
    // conditions; false when the user cancelled.
    bool MaybeSave();
    // Unsaved changes of the document: edits on its undo stack.
    bool DocumentModified() const;

    // Opens a file by its extension: .kbx and .tsl documents, .fav, .tsa
    // analysis documents, anything else as a mesh to voxelize. Asks to save
    // first; false when nothing was opened.
    bool OpenPath(const QString& Path);
    // The command line: the first argument after the program, if any.
    bool OpenArguments(const QStringList& Args);
    // Most recent first, at most MaxRecentFiles, kept in the settings.
    static QStringList RecentFiles();
    void AddRecentFile(const QString& Path);

    // Recovery copies of unsaved work (KubrixRecovery.cpp): written every
    // few minutes while the document or its boundary conditions have unsaved
    // changes, and after long operations that changed them.
    CRecoveryCopy* Recovery = nullptr;
    QTimer* RecoveryTimer = nullptr;
    void WriteRecoveryCopy();
    // Offers the copies that processes which are no longer running left
    // behind (open, discard, later); returns how many were opened. A copy
    // that cannot be read is reported and set aside.
    int OfferRecoveryCopies();

    // Window geometry and dock layout, kept in the settings.
    void SaveWindowState() const;
    bool RestoreWindowState();

    // Asks through QuestionHook when set, else a modal question box.
    static QMessageBox::StandardButton Ask(const QString& Title, const QString& Text,
                                           QMessageBox::StandardButtons Buttons);
    // Checks or unchecks without firing the action's slots.
    static void SetChecked(QAction* a, bool on);

protected:
    void closeEvent(QCloseEvent* event) override;

public slots:
    // document command wrappers
    void New();
    void OpenTSL();
    void SaveZLib();
    void SaveAsZLib();
    void ImportFAV();
    void ImportSTL();
    void ExportFAV();
    void ExportAMF();
    void ExportSTL();
    void ExportSTL_smooth();
    void voxelize();
    void SmoothMesh();
    void OpenRecent();
    void UpdateRecentMenu();

    // view menu and tool bar
    void ViewPerspective(bool RedrawNow = true);
    void ViewTop(bool RedrawNow = true);
    void ViewBottom();
    void ViewLeft();
    void ViewRight();
    void ViewFront();
    void ViewBack();
    void ViewTriad(bool) {}
    void FastModeChanged(bool Entering);
    void ViewTiled(bool Tiled);
    void EnableGraphics(bool Enabled);
    void CheckNumVox();
    void SetColorView();
    void SetMaterialView();
    void SetSectionView(bool ViewSec);

    void UpdateAllWins();
    void ReqGLUpdateAll();
    void ZoomExtAll();
    void ResizeGlWindowArea(int Width, int Height);
    void ResetGlWindowArea();
    void SetGLSelected(int NewSel = -1);
    void GetCurGLSelected(int* CurSel);
    void WSDimChanged();
    void DrawCurScene(bool FastMode = false);
    void DrawCurSceneOverlay();
    void ViewMode();
    void ForceViewMode();
    void WantGLIndex(bool* YN);
    void WantCoord3D(bool* YN);

    // edit mode and the mouse
    void EditMode(bool entering);
    void EditMode() { EditMode(true); }
    void HoverMove(float X, float Y, float Z);
    void LMouseDown(float X, float Y, float Z, bool IsCtrl);
    void LMouseDownMove(float X, float Y, float Z);
    void LMouseUp(float X, float Y, float Z);
    void PressedEscape();
    void CtrlMouseRoll(bool Positive);
    void ViewRef3DWindow(bool Visible);
    void GetCurMaterial(int* MatIndex);
    // The view's extent, the tiles included while View Tiled shows them.
    void GetViewDims(Vec3D<>* pVec, Vec3D<>* pOff);
    // The pointer left the main view: no voxel is hovered any more.
    void MouseLeftView();
    // Mode, layer, material and hovered voxel in the status bar.
    void UpdateStatusBar();

    // boundary conditions and analysis
    void BCsMode(bool entering);
    void BCsMode() { BCsMode(true); }
    void FEAMode(bool entering);
    void RequestFEAMode(bool entering);
    void RequestFEAMode() { RequestFEAMode(true); }
    void TensileMode(bool entering);
    void TensileMode() { TensileMode(true); }

    // physics sandbox
    void PhysicsMode(bool entering);
    void PhysicsMode() { PhysicsMode(true); }
    void GetPlotRqdDataType(char* pRqdDataOut);
    void ImportTSA();
    void SaveTSA();
    // panels and the 3D brush
    void ViewPaletteWindow(bool Visible);
    void ViewWorkspaceWindow(bool Visible);
    void ViewVoxInfoWindow(bool Visible);
    void Brush3DMode(bool entering);
    void Brush3DMode() { Brush3DMode(true); }
    // A panel changed the document: the other panels show it again.
    void PanelEdited();
    // Every panel shows the document again (Except is left as it is). After
    // a new or replaced document, the palettes select its first material
    // when the empty one was current, so it can be painted at once.
    void UpdatePanels(QObject* Except = nullptr, bool NewDocument = false);

    // clipboard
    void Copy();
    void Cut();
    void Paste();

    // unsaved changes shown in the title
    void UpdateTitle();
    // The boundary conditions may have changed: refresh the title.
    void BCsEdited();

private:
    void CreateStatusBar();
    void CreateFileMenuEntries();
    void DisableUnbuiltActions();
    void UpdateMeshActions();
    bool MaybeSaveBCs();
    bool ReadDocument(const QString& Path);
    // The .bcx that belongs to a document file: its base name, beside it.
    static QString CompanionBCX(const QString& DocPath);
    // The conditions of a new window: the panel's start-up preset, default
    // gravity, floor and temperature.
    CVX_Environment StartUpBCs() const;
    // A document without conditions of its own starts from StartUpBCs.
    void ResetBCs();
    // The conditions of the document read from DocPath: its .bcx when there
    // is one, the start-up ones otherwise.
    void LoadDocumentBCs(const QString& DocPath);
    // After the document was written to VoxObj.FileName.
    void DocumentSaved(const QString& BaseName);
    void CreatePanelDocks();
    // Tabs the panel docks into the right-hand group and connects their actions.
    void FinishPanelDocks();
    // Palette, Workspace and Info checked as their docks are shown.
    void SyncPanelActions();

    void CreateRecovery();
    // Puts a recovery copy in place of the document, with its unsaved state.
    void RestoreRecoveryCopy(const CVX_Object& Obj, const CVX_Environment& BCs, const QString& Name,
                             const QString& Path, const QString& BcxPath, bool BCsModified);

    QString DocName = "Untitled";
    void SetDocTitle(const QString& BaseName);
    // After a document was opened or imported.
    void DocumentReplaced(const QString& BaseName);

    // One object per mode, indexed by its id.
    std::array<std::unique_ptr<CMode>, MODE_NONE> Modes;
};

#endif
