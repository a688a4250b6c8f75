/*
 * Builds the main window and drives it. The constructor links the voxel document, its
 * boundary-condition environment and the analysis, creates the main GL view, two tabbed docks and
 * a floating 3D dock, and routes menu actions and view signals to slots. A single mode value
 * (view, edit, boundary conditions, analysis) decides what the main view draws and which mouse
 * input reaches the document. EnterMode is the one place that tears down the old mode's widgets
 * and sets up the new one's. Document commands call MaybeSave before replacing data, the undo
 * stack's clean flag drives the title's unsaved marker, and clipboard commands move one layer as
 * serialised XML text.
 */
#include "app/Kubrix.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDockWidget>
#include <QUndoStack>

#include "environment/Dlg_BCs.h"
#include "fea/Dlg_FEAInfo.h"
#include "model/XmlTree.h"
#include "view/QOpenGL.h"
#include "view/VoxelEdit.h"

// Optional replacement for the modal question box. When it is set, Ask passes it the same title,
// text and buttons and returns its answer instead of showing a dialog.
std::function<QMessageBox::StandardButton(const QString&, const QString&, QMessageBox::StandardButtons)>
    Kubrix::QuestionHook;

namespace {

// All prompts in this file go through here, so setting QuestionHook answers every one of them.
QMessageBox::StandardButton Ask(const QString& Title, const QString& Text, QMessageBox::StandardButtons Buttons)
{
    if (Kubrix::QuestionHook) return Kubrix::QuestionHook(Title, Text, Buttons);
    return QMessageBox::question(nullptr, Title, Text, Buttons, QMessageBox::NoButton);
}

}  // namespace

void Kubrix::SetApplicationNames()
{
    // These names key where QSettings reads and writes, so changing any of them moves the stored
    // settings.
    QCoreApplication::setOrganizationName("Kubrix");
    QCoreApplication::setOrganizationDomain("kubrix.org");
    QCoreApplication::setApplicationName("Kubrix");
}

// The icons live in the static GUI library, whose resource initialiser the
// linker would otherwise drop.
static void InitIconResources() { Q_INIT_RESOURCE(Icons); }

Kubrix::Kubrix(QWidget* parent, Qt::WindowFlags flags) : QMainWindow(parent, flags)
{
    // Registers the icon resources before setupUi below loads icons from them.
    InitIconResources();
    SetApplicationNames();

    // the environment refers to the document, the analysis to the environment
    Env.pObj = &VoxObj;
    // Set before the panels below are given &Env and &FEA.
    FEA.pEnv = &Env;

    // model signals
    connect(&VoxObj, SIGNAL(UpdateGLWindows()), this, SLOT(ReqGLUpdateAll()));
    // Signals that pass an out-pointer use direct connections, so the slot writes the value before
    // emit returns and the emitter can read it at once; a queued connection would return with the
    // value unwritten.
    connect(&VoxObj, SIGNAL(GetCurGLSelected(int*)), this, SLOT(GetCurGLSelected(int*)), Qt::DirectConnection);
    connect(&VoxObj, SIGNAL(GetCurMaterial(int*)), this, SLOT(GetCurMaterial(int*)), Qt::DirectConnection);
    connect(&FEA, SIGNAL(GetCurGLSelected(int*)), this, SLOT(GetCurGLSelected(int*)), Qt::DirectConnection);
    connect(&FEA, SIGNAL(SolveResult(bool)), this, SLOT(FEAMode(bool)));
    connect(&FEA, SIGNAL(VoxelsRemoved(int)), this, SLOT(FEARemovedVoxels(int)));
    // -1 means nothing is selected.
    CurGLSelected = -1;
    GraphicsEnabled = true;

    // setupUi must run before any ui member is touched below.
    ui.setupUi(this);

    // the main view
    pGLWindow = new CQOpenGL(QGLFormat(), ui.centralWidget);
    ui.horizontalLayout->addWidget(pGLWindow);
    connect(pGLWindow, SIGNAL(FindDims(Vec3D<>*, Vec3D<>*)), &VoxObj, SLOT(GetDim(Vec3D<>*, Vec3D<>*)),
            Qt::DirectConnection);
    connect(pGLWindow, SIGNAL(DrawGL(bool)), this, SLOT(DrawCurScene(bool)), Qt::DirectConnection);
    connect(pGLWindow, SIGNAL(DrawGLOverlay()), this, SLOT(DrawCurSceneOverlay()), Qt::DirectConnection);
    // A click selects by GL name index; WantGLIndex decides whether that picking happens at all.
    connect(pGLWindow, SIGNAL(MousePressIndex(int)), this, SLOT(SetGLSelected(int)));
    connect(pGLWindow, SIGNAL(FastModeChanged(bool)), this, SLOT(FastModeChanged(bool)));
    connect(pGLWindow, SIGNAL(WantGLIndex(bool*)), this, SLOT(WantGLIndex(bool*)), Qt::DirectConnection);
    connect(pGLWindow, SIGNAL(WantCoord3D(bool*)), this, SLOT(WantCoord3D(bool*)), Qt::DirectConnection);
    connect(pGLWindow, SIGNAL(MouseMoveHover(float, float, float)), this, SLOT(HoverMove(float, float, float)));
    connect(pGLWindow, SIGNAL(LMouseMovePressed(float, float, float)), this,
            SLOT(LMouseDownMove(float, float, float)));
    connect(pGLWindow, SIGNAL(LMouseDown(float, float, float, bool)), this,
            SLOT(LMouseDown(float, float, float, bool)));
    connect(pGLWindow, SIGNAL(LMouseUp(float, float, float)), this, SLOT(LMouseUp(float, float, float)));
    connect(pGLWindow, SIGNAL(PressedEscape()), this, SLOT(PressedEscape()));
    connect(pGLWindow, SIGNAL(CtrlWheelRoll(bool)), this, SLOT(CtrlMouseRoll(bool)));

    // boundary conditions dock
    BCsDockWidget = new QDockWidget("BCs", this);
    BCsDockWidget->setObjectName("BCsDockWidget");
    BCsDockWidget->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    // The panel edits Env directly; its selection requests come back through SetGLSelected, so the
    // window keeps the single selection value.
    BCsDlg = new Dlg_BCs(&Env, BCsDockWidget);
    BCsDockWidget->setWidget(BCsDlg);
    addDockWidget(Qt::RightDockWidgetArea, BCsDockWidget);
    BCsDockWidget->hide();
    // Toggling the dock from its own view action switches into or out of boundary-condition mode,
    // rather than only showing or hiding the panel.
    connect(BCsDockWidget->toggleViewAction(), SIGNAL(triggered(bool)), this, SLOT(BCsMode(bool)));
    connect(BCsDlg, SIGNAL(RequestUpdateGL()), this, SLOT(ReqGLUpdateAll()));
    connect(BCsDlg, SIGNAL(RequestGLSelect(int)), this, SLOT(SetGLSelected(int)));
    connect(BCsDlg, SIGNAL(DoneEditing()), this, SLOT(ViewMode()));
    connect(&Env, SIGNAL(BCsChanged()), BCsDlg, SLOT(UpdateBCLists()));

    // analysis results dock
    FEAInfoDockWidget = new QDockWidget("FEA Info", this);
    FEAInfoDockWidget->setObjectName("FEAInfoDockWidget");
    FEAInfoDockWidget->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    FEAInfoDlg = new Dlg_FEAInfo(&FEA, FEAInfoDockWidget);
    FEAInfoDockWidget->setWidget(FEAInfoDlg);
    addDockWidget(Qt::RightDockWidgetArea, FEAInfoDockWidget);
    FEAInfoDockWidget->hide();
    // Checking this dock's toggle starts a solve (see RequestFEAMode); unchecking it returns to
    // view mode.
    connect(FEAInfoDockWidget->toggleViewAction(), SIGNAL(triggered(bool)), this, SLOT(RequestFEAMode(bool)));
    connect(FEAInfoDlg, SIGNAL(RequestUpdateGL()), this, SLOT(ReqGLUpdateAll()));
    connect(FEAInfoDlg, SIGNAL(GetCurIndex(int*)), this, SLOT(GetCurGLSelected(int*)), Qt::DirectConnection);
    connect(FEAInfoDlg, SIGNAL(GetFEAInfoString(QString*)), &FEA, SLOT(GetFEAInfoString(QString*)),
            Qt::DirectConnection);
    connect(FEAInfoDlg, SIGNAL(GetFEAInfoString(int, QString*)), &FEA, SLOT(GetFEAInfoString(int, QString*)),
            Qt::DirectConnection);
    // Done in the results panel leaves analysis mode without asking about discarding results.
    connect(FEAInfoDlg, SIGNAL(DoneAnalyzing()), this, SLOT(ForceViewMode()));
    // The two docks share one tabbed area on the right.
    tabifyDockWidget(FEAInfoDockWidget, BCsDockWidget);

    // the floating reference view; never placed in a dock area
    Ref3DDockWidget = new QDockWidget("3D View", this);
    Ref3DDockWidget->setObjectName("Ref3DDockWidget");
    Ref3DDockWidget->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    pRef3DWindow = new CQOpenGL(QGLFormat(), Ref3DDockWidget);
    // The reference view starts in view 6, the one ViewPerspective selects.
    pRef3DWindow->SetView(6);
    Ref3DDockWidget->setWidget(pRef3DWindow);
    Ref3DDockWidget->setFloating(true);
    // Placed relative to the main window's position at construction time.
    Ref3DDockWidget->setGeometry(x() + 10, y() + 80, 340, 280);
    Ref3DDockWidget->hide();
    // Uses toggled rather than triggered, so any visibility change, including closing the floating
    // dock, reaches ViewRef3DWindow and keeps the menu check in step.
    connect(Ref3DDockWidget->toggleViewAction(), SIGNAL(toggled(bool)), this, SLOT(ViewRef3DWindow(bool)));
    connect(pRef3DWindow, SIGNAL(FindDims(Vec3D<>*, Vec3D<>*)), &VoxObj, SLOT(GetDim(Vec3D<>*, Vec3D<>*)),
            Qt::DirectConnection);
    // The reference view draws the plain 3D scene whatever the current mode.
    connect(pRef3DWindow, SIGNAL(DrawGL(bool)), &VoxObj, SLOT(DrawSceneView(bool)), Qt::DirectConnection);

    // undo and redo of voxel edits, before Copy in the Edit menu
    UndoAction = VoxObj.UndoStack->createUndoAction(this, "Undo");
    UndoAction->setObjectName("actionUndo");
    UndoAction->setShortcut(QKeySequence::Undo);
    RedoAction = VoxObj.UndoStack->createRedoAction(this, "Redo");
    RedoAction->setObjectName("actionRedo");
    RedoAction->setShortcut(QKeySequence::Redo);
    // insertAction places each entry before Copy, giving the order Undo, Redo, separator, Copy.
    ui.menuEdit->insertAction(ui.actionCopy, UndoAction);
    ui.menuEdit->insertAction(ui.actionCopy, RedoAction);
    ui.menuEdit->insertSeparator(ui.actionCopy);
    // The title's unsaved marker follows the clean state, including an undo back to the saved
    // point.
    connect(VoxObj.UndoStack, SIGNAL(cleanChanged(bool)), this, SLOT(UpdateTitle()));

    // actions
    connect(ui.actionNew, SIGNAL(triggered()), this, SLOT(New()));
    connect(ui.actionOpen, SIGNAL(triggered()), this, SLOT(OpenTSL()));
    connect(ui.actionSave, SIGNAL(triggered()), this, SLOT(SaveZLib()));
    connect(ui.actionSave_As, SIGNAL(triggered()), this, SLOT(SaveAsZLib()));
    // These two saves go straight to the document and leave the title and clean state unchanged.
    connect(ui.actionASCII_TSL, SIGNAL(triggered()), &VoxObj, SLOT(SaveAsAsciiReadable()));
    connect(ui.actionBASE64_TSL, SIGNAL(triggered()), &VoxObj, SLOT(SaveAsBase64()));
    connect(ui.actionFAV_IN, SIGNAL(triggered()), this, SLOT(ImportFAV()));
    connect(ui.actionFAV_OUT, SIGNAL(triggered()), this, SLOT(ExportFAV()));
    connect(ui.actionAMFExport, SIGNAL(triggered()), this, SLOT(ExportAMF()));
    connect(ui.actionCenter_View, SIGNAL(triggered()), pGLWindow, SLOT(ZoomExtents()));
    connect(ui.actionPerspective, SIGNAL(triggered()), this, SLOT(ViewPerspective()));
    connect(ui.actionTop, SIGNAL(triggered()), this, SLOT(ViewTop()));
    connect(ui.actionBottom, SIGNAL(triggered()), this, SLOT(ViewBottom()));
    connect(ui.actionLeft, SIGNAL(triggered()), this, SLOT(ViewLeft()));
    connect(ui.actionRight, SIGNAL(triggered()), this, SLOT(ViewRight()));
    connect(ui.actionFront, SIGNAL(triggered()), this, SLOT(ViewFront()));
    connect(ui.actionBack, SIGNAL(triggered()), this, SLOT(ViewBack()));
    // Wired to toggled, so SetSectionView blocks this action's signals when it sets the check
    // itself.
    connect(ui.actionSection_View, SIGNAL(toggled(bool)), this, SLOT(SetSectionView(bool)));
    connect(ui.actionLayer_Back, SIGNAL(triggered()), &VoxObj, SLOT(LayerBack()));
    connect(ui.actionLayer_Forward, SIGNAL(triggered()), &VoxObj, SLOT(LayerForward()));
    // Two slots on one action run in connection order: set the flag first, then redraw.
    connect(ui.actionShow_Triad, SIGNAL(triggered(bool)), pGLWindow, SLOT(SetAxesVisible(bool)));
    connect(ui.actionShow_Triad, SIGNAL(triggered(bool)), pGLWindow, SLOT(ReqGLUpdateThis()));
    connect(ui.actionLarge_Mode, SIGNAL(triggered(bool)), pGLWindow, SLOT(EnterFastMode(bool)));
    connect(ui.actionView_Tiled, SIGNAL(triggered(bool)), this, SLOT(ViewTiled(bool)));
    connect(ui.actionGraphics_Enabled, SIGNAL(triggered(bool)), this, SLOT(EnableGraphics(bool)));
    connect(ui.actionColor_View, SIGNAL(triggered()), this, SLOT(SetColorView()));
    connect(ui.actionMaterial_View, SIGNAL(triggered()), this, SLOT(SetMaterialView()));
    connect(ui.actionPencil, SIGNAL(triggered()), &VoxObj, SLOT(SetDrawPencil()));
    connect(ui.actionRectangle, SIGNAL(triggered()), &VoxObj, SLOT(SetDrawRectangle()));
    connect(ui.actionCircle, SIGNAL(triggered()), &VoxObj, SLOT(SetDrawCircle()));
    connect(ui.actionPaint_Bucket, SIGNAL(triggered()), &VoxObj, SLOT(SetDrawBucket()));
    connect(ui.actionEdit_Voxels, SIGNAL(toggled(bool)), this, SLOT(EditMode(bool)));
    connect(ui.actionReference_View, SIGNAL(toggled(bool)), this, SLOT(ViewRef3DWindow(bool)));
    connect(ui.actionCopy, SIGNAL(triggered()), this, SLOT(Copy()));
    connect(ui.actionCut, SIGNAL(triggered()), this, SLOT(Cut()));
    connect(ui.actionPaste, SIGNAL(triggered()), this, SLOT(Paste()));
    connect(ui.actionBCs, SIGNAL(triggered(bool)), this, SLOT(BCsMode(bool)));
    connect(ui.actionSolve, SIGNAL(triggered(bool)), this, SLOT(RequestFEAMode(bool)));
    // the shape tools only paint in edit mode
    ui.actionPencil->setEnabled(false);
    ui.actionRectangle->setEnabled(false);
    ui.actionCircle->setEnabled(false);

    // Exclusive group: checking one drawing tool unchecks the others. The paint bucket is the only
    // tool not disabled above.
    DrawToolGroup = new QActionGroup(this);
    DrawToolGroup->setExclusive(true);
    DrawToolGroup->addAction(ui.actionPencil);
    DrawToolGroup->addAction(ui.actionRectangle);
    DrawToolGroup->addAction(ui.actionCircle);
    DrawToolGroup->addAction(ui.actionPaint_Bucket);
    ui.actionPencil->setChecked(true);

    // section view off
    VoxObj.SectionView = false;
    ui.actionSection_View->setChecked(false);
    ui.actionLayer_Back->setEnabled(false);
    ui.actionLayer_Forward->setEnabled(false);
    ReqGLUpdateAll();

    // Creates the starting document, titled Untitled.
    New();

    ui.actionGraphics_Enabled->setChecked(GraphicsEnabled);
    // Resetting to MODE_NONE keeps the equality test in EnterMode from skipping the call, so
    // view-mode setup runs again after the document exists.
    CurMode = MODE_NONE;
    EnterMode(MODE_VIEW, false);
}

// The document outlives none of the window's other members' users: cut its
// signals first, so its undo stack's last cleanChanged does not reach a
// half-destroyed window.
Kubrix::~Kubrix()
{
    disconnect(VoxObj.UndoStack, nullptr, this, nullptr);
    disconnect(&VoxObj, nullptr, this, nullptr);
}

// ------------------------------------------------------------------ modes

namespace {
// Changes a check state without emitting toggled or triggered, so actions wired to mode slots do
// not re-enter EnterMode while it is switching.
void SetChecked(QAction* a, bool on)
{
    a->blockSignals(true);
    a->setChecked(on);
    a->blockSignals(false);
}
}  // namespace

// Leaves the current mode, enters NewMode, then clears the selection and re-centres the main view.
// Force matters only when leaving analysis mode, where it skips the question about discarding
// results. If that question is cancelled, CurMode stays MODE_FEA and the Solve check and results
// dock are restored, because the action that asked for the switch may already have unchecked them.
void Kubrix::EnterMode(int NewMode, bool Force)
{
    // Also prevents a redundant teardown, for example EditMode(true) while already editing.
    if (NewMode == CurMode) return;

    // leave the current mode
    switch (CurMode) {
    case MODE_BCS:
        ViewBCsWindow(false);
        // The location window belongs to the panel and is only hidden if it exists.
        if (BCsDlg->LocationWindow) BCsDlg->LocationWindow->hide();
        break;
    case MODE_FEA:
        if (!Force && Ask("Exiting simulation", "Do you want to exit the simulation and discard results?",
                          QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Cancel) {
            SetChecked(ui.actionSolve, true);
            ViewFEAInfoWindow(true);
            return;
        }
        ViewFEAInfoWindow(false);
        SetChecked(ui.actionSolve, false);
        // Results are dropped only after the user agreed or Force was set.
        FEA.DiscardResults();
        break;
    case MODE_EDIT:
        ViewRef3DWindow(false);
        SetSectionView(false);
        // Blocked because this action's toggled signal is wired to EditMode, which would call back
        // into EnterMode.
        ui.actionEdit_Voxels->blockSignals(true);
        ui.actionEdit_Voxels->setChecked(false);
        ui.actionEdit_Voxels->blockSignals(false);
        ui.actionPerspective->setEnabled(true);
        ui.actionSection_View->setEnabled(true);
        ui.actionPencil->setEnabled(false);
        ui.actionRectangle->setEnabled(false);
        ui.actionCircle->setEnabled(false);
        break;
    default:
        break;
    }

    // enter the new one; every mode but editing looks in perspective
    if (NewMode != MODE_EDIT) pGLWindow->SetView(6);
    // CurMode is set before the entry steps, so slots reached from them, such as DrawCurScene
    // during a redraw, already see the new mode.
    CurMode = NewMode;
    switch (NewMode) {
    case MODE_BCS:
        SetChecked(ui.actionBCs, true);
        BCsDlg->UpdateBCLists();
        ViewBCsWindow(true);
        break;
    case MODE_FEA:
        SetChecked(ui.actionSolve, true);
        FEAInfoDlg->UpdateUI();
        ViewFEAInfoWindow(true);
        FEAInfoDlg->UpdateUI();
        break;
    case MODE_EDIT:
        // The document's 2D slice orientation and the GL view index are set together: top slice
        // with view 0.
        VoxObj.SetV2DTop();
        pGLWindow->SetView(0);
        ui.actionEdit_Voxels->blockSignals(true);
        ui.actionEdit_Voxels->setChecked(true);
        ui.actionEdit_Voxels->blockSignals(false);
        ui.actionSection_View->setEnabled(false);
        // Editing always works on a section, and the Section View action is disabled so it cannot
        // be switched off while editing.
        SetSectionView(true);
        ui.actionPencil->setEnabled(true);
        ui.actionRectangle->setEnabled(true);
        ui.actionCircle->setEnabled(true);
        ViewRef3DWindow(true);
        break;
    default:
        break;
    }
    // Clears any pick left over from the old mode.
    SetGLSelected(-1);
    ZoomExtAll();
}

// Used by the boundary-condition panel's Done, so leaving analysis mode this way still asks;
// ForceViewMode does not ask.
void Kubrix::ViewMode() { EnterMode(MODE_VIEW, false); }
void Kubrix::ForceViewMode() { EnterMode(MODE_VIEW, true); }

void Kubrix::WantGLIndex(bool* YN)
{
    // Picking by index is off in edit mode, where clicks are used as 3D coordinates instead.
    if (YN) *YN = CurMode != MODE_EDIT;
}

// Out-pointer query: coordinates are wanted in edit mode when the main view is not view 6, or in
// physics mode.
void Kubrix::WantCoord3D(bool* YN)
{
    if (!YN) return;
    *YN = (CurMode == MODE_EDIT && pGLWindow->CurView != 6) || CurMode == MODE_PHYSICS;
}

// ------------------------------------------------------------------ documents

void Kubrix::SetDocTitle(const QString& BaseName)
{
    DocName = BaseName;
    UpdateTitle();
}

// An asterisk after the name marks unsaved changes.
void Kubrix::UpdateTitle()
{
    // For DocName "part" with edits since the last clean point, the title reads "part* - Kubrix".
    setWindowTitle(DocName + (VoxObj.UndoStack->isClean() ? "" : "*") + " - Kubrix");
}

bool Kubrix::MaybeSave()
{
    // A clean stack means nothing to save, so callers proceed without a prompt.
    if (VoxObj.UndoStack->isClean()) return true;
    QMessageBox::StandardButton b =
        Ask("Save changes?", "The document has unsaved changes. Do you want to save them?",
            QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    if (b == QMessageBox::Save) {
        // A failed save returns false, so the caller keeps the current document.
        if (!VoxObj.Save(CVX_Structure::ZLIB, false)) return false;
        VoxObj.UndoStack->setClean();
        return true;
    }
    // Discard lets the caller proceed; Cancel returns false.
    return b == QMessageBox::Discard;
}

void Kubrix::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps the window open with its unsaved document.
    if (MaybeSave())
        event->accept();
    else
        event->ignore();
}

void Kubrix::DocumentReplaced(const QString& BaseName)
{
    // Undo history from the previous document must not apply to the new one; clear also marks the
    // stack clean.
    VoxObj.UndoStack->clear();
    pGLWindow->EnterFastMode(false);
    ui.actionLarge_Mode->setChecked(false);
    // Settles whether graphics are on before the zoom and redraw, so a very large document is not
    // drawn if the user turns graphics off.
    CheckNumVox();
    ZoomExtAll();
    SetDocTitle(BaseName);
    UpdateAllWins();
}

void Kubrix::New()
{
    if (!MaybeSave()) return;
    // Forced, because MaybeSave has already asked and a second question about analysis results
    // would follow otherwise.
    EnterMode(MODE_VIEW, true);
    VoxObj.New();
    VoxObj.UndoStack->clear();
    ZoomExtAll();
    SetDocTitle("Untitled");
    UpdateAllWins();
}

void Kubrix::OpenTSL()
{
    if (!MaybeSave()) return;
    // View mode is entered before the file is chosen, so it applies even when nothing is opened.
    EnterMode(MODE_VIEW, true);
    QString name;
    if (VoxObj.Open(&name)) DocumentReplaced(name);
}

// The document is replaced only once a file was chosen and read, so Cancel
// never costs the user their work.
void Kubrix::ImportFAV()
{
    if (!MaybeSave()) return;
    EnterMode(MODE_VIEW, true);
    QString name;
    if (VoxObj.ImportFAV(&name)) DocumentReplaced(name);
}

void Kubrix::SaveZLib()
{
    QString name;
    // Clean state and title change only when the save succeeds.
    if (VoxObj.Save(CVX_Structure::ZLIB, false, &name)) {
        VoxObj.UndoStack->setClean();
        SetDocTitle(name);
    }
}

void Kubrix::SaveAsZLib()
{
    QString name;
    if (VoxObj.SaveAsZLib(&name)) {
        VoxObj.UndoStack->setClean();
        SetDocTitle(name);
    }
}

void Kubrix::ExportFAV() { VoxObj.ExportFAV(CVX_Structure::ZLIB, false); }
void Kubrix::ExportAMF() { VoxObj.SaveAMF(CVX_Structure::ZLIB, false); }

void Kubrix::CheckNumVox()
{
    GraphicsEnabled = true;
    // The test is strictly greater than 999999, so 1000000 filled voxels already prompt. Graphics
    // stay on unless the answer is Yes.
    if (VoxObj.FilledVoxelCount() > 999999) {
        GraphicsEnabled = false;
        QMessageBox::StandardButton b =
            Ask("Disable Graphics?",
                "The selected file has greater than 1,000,000 voxels. Do you want to disable graphics?",
                QMessageBox::Yes | QMessageBox::No);
        if (b != QMessageBox::Yes) GraphicsEnabled = true;
    }
    // Keeps the menu check in step with the decision.
    ui.actionGraphics_Enabled->setChecked(GraphicsEnabled);
}

// ------------------------------------------------------------------ views

void Kubrix::ViewPerspective(bool RedrawNow)
{
    pGLWindow->SetView(6);
    if (RedrawNow) ReqGLUpdateAll();
}

void Kubrix::ViewTop(bool RedrawNow)
{
    // The document's slice orientation and the GL view index are changed together before any
    // redraw. RedrawNow lets a caller skip the redraw and do one later.
    VoxObj.SetV2DTop();
    pGLWindow->SetView(0);
    if (RedrawNow) ReqGLUpdateAll();
}

void Kubrix::ViewBottom()
{
    VoxObj.SetV2DBottom();
    pGLWindow->SetView(1);
    ReqGLUpdateAll();
}

void Kubrix::ViewLeft()
{
    VoxObj.SetV2DLeft();
    pGLWindow->SetView(2);
    ReqGLUpdateAll();
}

void Kubrix::ViewRight()
{
    VoxObj.SetV2DRight();
    pGLWindow->SetView(3);
    ReqGLUpdateAll();
}

void Kubrix::ViewFront()
{
    VoxObj.SetV2DFront();
    pGLWindow->SetView(4);
    ReqGLUpdateAll();
}

void Kubrix::ViewBack()
{
    VoxObj.SetV2DBack();
    pGLWindow->SetView(5);
    ReqGLUpdateAll();
}

void Kubrix::FastModeChanged(bool Entering)
{
    // Keeps the menu check in step with a fast-mode change made inside the GL window.
    pGLWindow->SetFastMode(Entering);
    ui.actionLarge_Mode->setChecked(Entering);
}

void Kubrix::ViewTiled(bool Tiled)
{
    VoxObj.Tiled = Tiled;
    ReqGLUpdateAll();
}

void Kubrix::EnableGraphics(bool Enabled)
{
    GraphicsEnabled = Enabled;
    ReqGLUpdateAll();
    // Switching graphics on or off also returns to colour view.
    SetColorView();
}

void Kubrix::SetColorView()
{
    // ColorMode 0 is the colour view and 1 the material view, as these two slots set it.
    VoxObj.ColorMode = 0;
    ui.actionColor_View->setChecked(true);
    ui.actionMaterial_View->setChecked(false);
    ReqGLUpdateAll();
}

void Kubrix::SetMaterialView()
{
    VoxObj.ColorMode = 1;
    ui.actionColor_View->setChecked(false);
    ui.actionMaterial_View->setChecked(true);
    ReqGLUpdateAll();
}

void Kubrix::SetSectionView(bool ViewSec)
{
    // Blocked because toggled on this action is wired to this slot.
    VoxObj.SetSectionView(ViewSec);
    ui.actionSection_View->blockSignals(true);
    ui.actionSection_View->setChecked(ViewSec);
    ui.actionSection_View->blockSignals(false);
    // Layer stepping is enabled only while a section is shown.
    ui.actionLayer_Back->setEnabled(ViewSec);
    ui.actionLayer_Forward->setEnabled(ViewSec);
    ReqGLUpdateAll();
}

void Kubrix::UpdateAllWins()
{
    // Not forced, so leaving analysis mode from here still asks.
    EnterMode(MODE_VIEW, false);
    ReqGLUpdateAll();
}

void Kubrix::ReqGLUpdateAll()
{
    // Hidden views are skipped; ViewRef3DWindow redraws the reference view when it is shown.
    if (pGLWindow && pGLWindow->isVisible()) pGLWindow->updateGL();
    if (pRef3DWindow && pRef3DWindow->isVisible()) pRef3DWindow->updateGL();
}

void Kubrix::ZoomExtAll()
{
    if (!pGLWindow) return;
    // Only the main view is re-centred.
    pGLWindow->GLCenterView(true);
    if (pGLWindow->isVisible()) pGLWindow->updateGL();
}

void Kubrix::ResizeGlWindowArea(int Width, int Height) { pGLWindow->resize(Width, Height); }

void Kubrix::ResetGlWindowArea()
{
    // Resizes the GL widget to the layout's current rectangle, undoing ResizeGlWindowArea.
    QRect r = ui.horizontalLayout->geometry();
    pGLWindow->resize(r.width(), r.height());
}

void Kubrix::SetGLSelected(int NewSel)
{
    // A repeated pick of the same index does nothing, so no redraw or panel refresh happens.
    if (NewSel == CurGLSelected) return;
    CurGLSelected = NewSel;
    ReqGLUpdateAll();
    // The panel takes the GL name and subtracts the region base itself;
    // subtracting here too would never select a region.
    BCsDlg->ApplyExtSelection(NewSel);
    // The results panel reads the new index back through GetCurIndex.
    FEAInfoDlg->UpdateUI();
}

void Kubrix::GetCurGLSelected(int* CurSel)
{
    if (CurSel) *CurSel = CurGLSelected;
}

void Kubrix::WSDimChanged()
{
    ZoomExtAll();
    // The old selection index may not fit the new dimensions, so it is cleared.
    SetGLSelected(-1);
}

void Kubrix::DrawCurScene(bool FastMode)
{
    // With graphics off, the scene is not drawn at all.
    if (!GraphicsEnabled) return;
    switch (CurMode) {
    case MODE_EDIT:
        VoxObj.DrawSceneEdit(FastMode);
        break;
    case MODE_BCS:
        // the regions over the object they act on
        VoxObj.DrawSceneView(FastMode);
        Env.DrawRegions(CurGLSelected);
        break;
    case MODE_FEA:
        // Analysis mode draws the solver's view instead of the document.
        FEA.DrawScene();
        break;
    default:
        VoxObj.DrawSceneView(FastMode);
        break;
    }
}

void Kubrix::DrawCurSceneOverlay() {}

// ------------------------------------------------------------------ edit mode

void Kubrix::EditMode(bool entering) { EnterMode(entering ? MODE_EDIT : MODE_VIEW, false); }

void Kubrix::HoverMove(float X, float Y, float Z)
{
    // Mouse input edits voxels only in edit mode; in other modes it is dropped here.
    if (CurMode == MODE_EDIT) VoxObj.HoverMove(Vec3D<>(X, Y, Z));
}

void Kubrix::LMouseDown(float X, float Y, float Z, bool IsCtrl)
{
    if (CurMode == MODE_EDIT) VoxObj.LMouseDown(Vec3D<>(X, Y, Z), IsCtrl);
}

void Kubrix::LMouseDownMove(float X, float Y, float Z)
{
    if (CurMode == MODE_EDIT) VoxObj.LMouseDownMove(Vec3D<>(X, Y, Z));
}

void Kubrix::LMouseUp(float X, float Y, float Z)
{
    if (CurMode == MODE_EDIT) VoxObj.LMouseUp(Vec3D<>(X, Y, Z));
}

void Kubrix::PressedEscape()
{
    // Outside edit mode, Escape re-centres the view.
    if (CurMode == MODE_EDIT)
        VoxObj.PressedEscape();
    else
        ZoomExtAll();
}

void Kubrix::CtrlMouseRoll(bool Positive)
{
    if (CurMode != MODE_EDIT) return;
    // Positive roll steps a layer forward, negative steps back.
    if (Positive)
        VoxObj.LayerForward();
    else
        VoxObj.LayerBack();
}

// ------------------------------------------------------------------ analysis

void Kubrix::BCsMode(bool entering) { EnterMode(entering ? MODE_BCS : MODE_VIEW, false); }

void Kubrix::ViewBCsWindow(bool Visible)
{
    // setVisible does not emit the dock action's triggered signal, so this does not loop back
    // through BCsMode. SetChecked keeps the BCs action in step.
    BCsDockWidget->setVisible(Visible);
    if (Visible) BCsDockWidget->raise();
    SetChecked(ui.actionBCs, Visible);
}

void Kubrix::FEAMode(bool entering)
{
    // Receives the solver's result: true enters analysis mode, false returns to view mode and
    // unchecks Solve.
    if (entering) {
        EnterMode(MODE_FEA, false);
    } else {
        EnterMode(MODE_VIEW, false);
        SetChecked(ui.actionSolve, false);
    }
}

void Kubrix::RequestFEAMode(bool entering)
{
    // Checking Solve only requests a solve; the mode changes when SolveResult reaches FEAMode.
    if (entering)
        FEA.RequestSolveSystem();
    else
        EnterMode(MODE_VIEW, false);
}

void Kubrix::ViewFEAInfoWindow(bool Visible)
{
    FEAInfoDockWidget->setVisible(Visible);
    if (Visible) FEAInfoDockWidget->raise();
}

// The solve emptied voxels cut off from every fixed region: one undoable step.
void Kubrix::FEARemovedVoxels(int /*Count*/)
{
    // Each removed voxel gets a before state holding its old value and colour and an after state
    // with value 0 and the same colour, so undo restores it exactly.
    std::vector<CVoxelState> before, after;
    for (const std::pair<int, int>& r : FEA.RemovedVoxels) {
        CVoxelState s;
        s.Index = r.first;
        // Indices outside the document are skipped.
        if (r.first < 0 || r.first >= VoxObj.Structure.NumVoxels) continue;
        // Colour is copied only when the colour arrays reach this index; otherwise the state keeps
        // its default colour.
        if (VoxObj.Structure.ColorR.size() > static_cast<size_t>(r.first)) {
            s.R = VoxObj.Structure.ColorR[static_cast<size_t>(r.first)];
            s.G = VoxObj.Structure.ColorG[static_cast<size_t>(r.first)];
            s.B = VoxObj.Structure.ColorB[static_cast<size_t>(r.first)];
        }
        CVoxelState a = s;
        // r.second is the voxel's value before removal, narrowed to a byte.
        s.Value = static_cast<unsigned char>(r.second);
        a.Value = 0;
        before.push_back(s);
        after.push_back(a);
    }
    // An empty list pushes no undo step.
    if (before.empty()) return;
    // push runs the command's redo at once, which empties the voxels; the lambda given to the
    // command redraws the views.
    VoxObj.UndoStack->push(new CVoxelEditCommand(&VoxObj, std::move(before), std::move(after),
                                                 "Remove disconnected voxels", [this] { ReqGLUpdateAll(); }));
}

void Kubrix::GetCurMaterial(int* MatIndex)
{
    if (MatIndex) *MatIndex = CurMaterial;
}

void Kubrix::ViewRef3DWindow(bool Visible)
{
    // The visibility test stops a loop, since the dock action's toggled signal calls this slot
    // again; on that second call the state already matches.
    if (Ref3DDockWidget->isVisible() != Visible) Ref3DDockWidget->setVisible(Visible);
    // Blocked because this action's toggled signal is wired to this slot.
    ui.actionReference_View->blockSignals(true);
    ui.actionReference_View->setChecked(Visible);
    ui.actionReference_View->blockSignals(false);
    // Redrawn on showing, because ReqGLUpdateAll skips hidden views.
    if (Visible) pRef3DWindow->updateGL();
}

// ------------------------------------------------------------------ clipboard

void Kubrix::Copy()
{
    // Clipboard commands act only in edit mode.
    if (CurMode != MODE_EDIT) return;
    CVX_Structure clip;
    // CopyLayer fills clip, which is written as ZLIB-encoded XML and placed on the clipboard as
    // plain text.
    VoxObj.CopyLayer(&clip);
    CXmlTree x;
    clip.WriteTSL(x, CVX_Structure::ZLIB);
    QApplication::clipboard()->setText(QString::fromStdString(x.ToString()));
}

void Kubrix::Cut()
{
    if (CurMode != MODE_EDIT) return;
    // Copy runs first, so the clipboard holds the layer before it is emptied.
    Copy();
    CVX_Structure empty;
    empty.Resize(1000, 1000, 1);
    // Pasting an empty structure clears the layer as one undoable step named Cut.
    VoxObj.PasteLayerUndoable(&empty, "Cut");
    ReqGLUpdateAll();
}

void Kubrix::Paste()
{
    if (CurMode != MODE_EDIT) return;
    CXmlTree x;
    // Clipboard text that does not parse as XML leaves the document untouched.
    if (!x.FromString(QApplication::clipboard()->text().toStdString())) return;
    CVX_Structure clip;
    clip.ReadTSL(x, "");  // a failed read still pastes what it holds
    VoxObj.PasteLayerUndoable(&clip, "Paste");
    ReqGLUpdateAll();
}
