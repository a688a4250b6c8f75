// The main window (see Kubrix.h): building it, switching modes, the view's
// callbacks handed to the current mode, the status bar and the layout;
// document commands, the View menu, panels and recovery have files of their own.
#include "gui/app/Kubrix.h"

#include <QCloseEvent>
#include <QDockWidget>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QUndoStack>

#include "gui/app/Recovery.h"
#include "gui/app/modes/BCsMode.h"
#include "gui/app/modes/Brush3DMode.h"
#include "gui/app/modes/EditMode.h"
#include "gui/app/modes/FEAMode.h"
#include "gui/app/modes/PhysicsMode.h"
#include "gui/app/modes/TensileMode.h"
#include "gui/app/modes/ViewMode.h"
#include "gui/environment/Dlg_BCs.h"
#include "gui/fea/Dlg_FEAInfo.h"
#include "gui/model/QFileChoice.h"
#include "gui/sim/Dlg_Physics.h"
#include "gui/view/Dlg_Palette.h"
#include "gui/view/Dlg_VoxInfo.h"
#include "gui/view/Dlg_Workspace.h"
#include "gui/view/QOpenGL.h"

std::function<QMessageBox::StandardButton(const QString&, const QString&, QMessageBox::StandardButtons)>
    Kubrix::QuestionHook;

QMessageBox::StandardButton Kubrix::Ask(const QString& Title, const QString& Text,
                                        QMessageBox::StandardButtons Buttons)
{
    if (QuestionHook) return QuestionHook(Title, Text, Buttons);
    return AskQuestion(Title, Text, Buttons);
}

void Kubrix::SetChecked(QAction* a, bool on)
{
    a->blockSignals(true);
    a->setChecked(on);
    a->blockSignals(false);
}

void Kubrix::SetApplicationNames()
{
    QCoreApplication::setOrganizationName("Kubrix");
    QCoreApplication::setOrganizationDomain("kubrix.org");
    QCoreApplication::setApplicationName("Kubrix");
}

// The icons live in the static GUI library, whose resource initialiser the
// linker would otherwise drop.
static void InitIconResources() { Q_INIT_RESOURCE(Icons); }

Kubrix::Kubrix(QWidget* parent, Qt::WindowFlags flags) : QMainWindow(parent, flags)
{
    InitIconResources();
    SetApplicationNames();

    Modes[MODE_VIEW] = std::make_unique<CViewMode>(*this);
    Modes[MODE_EDIT] = std::make_unique<CEditMode>(*this);
    Modes[MODE_BCS] = std::make_unique<CBCsMode>(*this);
    Modes[MODE_FEA] = std::make_unique<CFEAMode>(*this);
    Modes[MODE_PHYSICS] = std::make_unique<CPhysicsMode>(*this);
    Modes[MODE_TENSILE] = std::make_unique<CTensileMode>(*this);
    Modes[MODE_BRUSH3D] = std::make_unique<CBrush3DMode>(*this);

    // the environment refers to the document, the analysis to the environment
    Env.pObj = &VoxObj;
    FEA.pEnv = &Env;
    Sim.Environment = &Env;

    // model signals
    connect(&VoxObj, SIGNAL(UpdateGLWindows()), this, SLOT(ReqGLUpdateAll()));
    connect(&VoxObj, SIGNAL(GetCurGLSelected(int*)), this, SLOT(GetCurGLSelected(int*)), Qt::DirectConnection);
    connect(&FEA, SIGNAL(GetCurGLSelected(int*)), this, SLOT(GetCurGLSelected(int*)), Qt::DirectConnection);
    connect(&FEA, SIGNAL(SolveResult(bool)), this, SLOT(FEAMode(bool)));
    connect(&FEA, &QVX_FEA::VoxelsRemoved, this,
            [this] { static_cast<CFEAMode&>(Mode(MODE_FEA)).RemoveDisconnectedVoxels(); });
    CurGLSelected = -1;
    GraphicsEnabled = true;

    ui.setupUi(this);

    // the main view
    pGLWindow = new CQOpenGL(QGLFormat(), ui.centralWidget);
    ui.horizontalLayout->addWidget(pGLWindow);
    // through the window, so Zoom Extents takes in the tiles View Tiled draws
    connect(pGLWindow, SIGNAL(FindDims(Vec3D<>*, Vec3D<>*)), this, SLOT(GetViewDims(Vec3D<>*, Vec3D<>*)),
            Qt::DirectConnection);
    connect(pGLWindow, SIGNAL(DrawGL(bool)), this, SLOT(DrawCurScene(bool)), Qt::DirectConnection);
    connect(pGLWindow, SIGNAL(DrawGLOverlay()), this, SLOT(DrawCurSceneOverlay()), Qt::DirectConnection);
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
    connect(pGLWindow, SIGNAL(MouseLeft()), this, SLOT(MouseLeftView()));

    CreatePanelDocks();
    for (int m : {MODE_BCS, MODE_FEA, MODE_TENSILE, MODE_BRUSH3D}) Mode(m).CreatePanel();
    // dock tab chain: the mode panels share one tabbed area on the right
    tabifyDockWidget(TensileDockWidget, FEAInfoDockWidget);
    tabifyDockWidget(FEAInfoDockWidget, BCsDockWidget);
    Mode(MODE_PHYSICS).CreatePanel();
    tabifyDockWidget(PhysicsDockWidget, TensileDockWidget);
    FinishPanelDocks();

    // the reference view beside the layer editor
    Mode(MODE_EDIT).CreatePanel();

    // undo and redo of voxel edits, before Copy in the Edit menu
    UndoAction = VoxObj.UndoStack->createUndoAction(this, "&Undo");
    UndoAction->setObjectName("actionUndo");
    UndoAction->setShortcut(QKeySequence::Undo);
    RedoAction = VoxObj.UndoStack->createRedoAction(this, "&Redo");
    RedoAction->setObjectName("actionRedo");
    RedoAction->setShortcuts({QKeySequence("Ctrl+Shift+Z"), QKeySequence("Ctrl+Y")});
    ui.menuEdit->insertAction(ui.actionCopy, UndoAction);
    ui.menuEdit->insertAction(ui.actionCopy, RedoAction);
    ui.menuEdit->insertSeparator(ui.actionCopy);
    connect(VoxObj.UndoStack, SIGNAL(cleanChanged(bool)), this, SLOT(UpdateTitle()));
    connect(VoxObj.UndoStack, SIGNAL(indexChanged(int)), this, SLOT(UpdateStatusBar()));
    CreateFileMenuEntries();
    CreateRecovery();

    // actions
    connect(ui.actionNew, SIGNAL(triggered()), this, SLOT(New()));
    connect(ui.actionOpen, SIGNAL(triggered()), this, SLOT(OpenTSL()));
    connect(ui.actionSave, SIGNAL(triggered()), this, SLOT(SaveZLib()));
    connect(ui.actionSave_As, SIGNAL(triggered()), this, SLOT(SaveAsZLib()));
    connect(ui.actionASCII_TSL, SIGNAL(triggered()), &VoxObj, SLOT(SaveAsAsciiReadable()));
    connect(ui.actionBASE64_TSL, SIGNAL(triggered()), &VoxObj, SLOT(SaveAsBase64()));
    connect(ui.actionFAV_IN, SIGNAL(triggered()), this, SLOT(ImportFAV()));
    connect(ui.actionFAV_OUT, SIGNAL(triggered()), this, SLOT(ExportFAV()));
    connect(ui.actionSTL_IN, SIGNAL(triggered()), this, SLOT(ImportSTL()));
    connect(ui.actionSTL, SIGNAL(triggered()), this, SLOT(ExportSTL()));
    connect(ui.actionAMFExport, SIGNAL(triggered()), this, SLOT(ExportAMF()));
    connect(ui.actionSTL_smooth, SIGNAL(triggered()), this, SLOT(ExportSTL_smooth()));
    connect(ui.actionVoxelize, SIGNAL(triggered()), this, SLOT(voxelize()));
    connect(ui.actionCenter_View, SIGNAL(triggered()), pGLWindow, SLOT(ZoomExtents()));
    connect(ui.actionPerspective, SIGNAL(triggered()), this, SLOT(ViewPerspective()));
    connect(ui.actionTop, SIGNAL(triggered()), this, SLOT(ViewTop()));
    connect(ui.actionBottom, SIGNAL(triggered()), this, SLOT(ViewBottom()));
    connect(ui.actionLeft, SIGNAL(triggered()), this, SLOT(ViewLeft()));
    connect(ui.actionRight, SIGNAL(triggered()), this, SLOT(ViewRight()));
    connect(ui.actionFront, SIGNAL(triggered()), this, SLOT(ViewFront()));
    connect(ui.actionBack, SIGNAL(triggered()), this, SLOT(ViewBack()));
    connect(ui.actionSection_View, SIGNAL(toggled(bool)), this, SLOT(SetSectionView(bool)));
    connect(ui.actionLayer_Back, SIGNAL(triggered()), &VoxObj, SLOT(LayerBack()));
    connect(ui.actionLayer_Forward, SIGNAL(triggered()), &VoxObj, SLOT(LayerForward()));
    // "+" is Shift+= on the main keyboard of most layouts: both keys raise the layer
    ui.actionLayer_Forward->setShortcuts({QKeySequence("+"), QKeySequence("="), QKeySequence("Shift++")});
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
    connect(ui.actionTensile, SIGNAL(triggered(bool)), this, SLOT(TensileMode(bool)));
    // The form hides Solve; it is the only way to run the analysis.
    ui.actionSolve->setVisible(true);
    ui.actionSolve->setToolTip("Solve the linear static analysis and show its results");
    ui.DialogToolbar->insertAction(ui.actionPhysics, ui.actionSolve);
    connect(ui.actionTSA_IN, SIGNAL(triggered()), this, SLOT(ImportTSA()));
    connect(ui.actionTSA_OUT, SIGNAL(triggered()), this, SLOT(SaveTSA()));
    // Analysis documents (design, conditions and simulator settings in one
    // file) are read by Open and these, and written by Export > Simulation.
    for (QAction* a : {ui.actionTSA_IN, ui.actionTSA_OUT}) {
        a->setVisible(true);
        a->setEnabled(true);
    }
    ui.actionTSA_IN->setToolTip("Open an analysis document (.tsa): design, boundary conditions and settings");
    ui.actionTSA_OUT->setToolTip("Save the design, its boundary conditions and the simulator's settings as one "
                                 "analysis document (.tsa)");
    DisableUnbuiltActions();
    // the shape tools only paint in edit mode, and the clipboard holds layers
    for (QAction* a : {ui.actionPencil, ui.actionRectangle, ui.actionCircle}) {
        a->setEnabled(false);
        a->setToolTip(a->iconText() + " draws on the edited layer (Edit Voxels)");
    }
    for (QAction* a : {ui.actionCopy, ui.actionCut, ui.actionPaste}) {
        a->setEnabled(false);
        a->setToolTip(a->iconText() + " works on the edited layer (Edit Voxels)");
    }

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
    ui.actionLayer_Back->setToolTip("One layer away from you (Edit Voxels or Section View)");
    ui.actionLayer_Forward->setToolTip("One layer toward you (Edit Voxels or Section View)");
    ui.actionSection_View->setToolTip("Cut the view at the current layer (Edit Voxels shows one layer already)");
    ReqGLUpdateAll();

    CreateStatusBar();
    New();

    ui.actionGraphics_Enabled->setChecked(GraphicsEnabled);
    CurMode = MODE_NONE;
    EnterMode(MODE_VIEW, false);
    RestoreWindowState();
    SyncPanelActions();
}

// Actions whose panel or mode is not part of this build yet: disabled and
// saying why, never a toggle without effect. Each feature enables its own
// action where it wires it.
void Kubrix::DisableUnbuiltActions()
{
    // every action of the form is built now; one still to come goes here
    const std::vector<std::pair<QAction*, const char*>> unbuilt;
    for (const auto& u : unbuilt) {
        u.first->setEnabled(false);
        u.first->setToolTip(u.second);
        u.first->setStatusTip(u.second);
    }
}

// The document outlives none of the window's other members' users: cut its
// signals first, so its undo stack's last cleanChanged does not reach a
// half-destroyed window.
Kubrix::~Kubrix()
{
    static_cast<CPhysicsMode&>(Mode(MODE_PHYSICS)).EndRun();
    Recovery->Remove();  // an orderly end: nothing left to recover
    disconnect(VoxObj.UndoStack, nullptr, this, nullptr);
    disconnect(&VoxObj, nullptr, this, nullptr);
}

// ------------------------------------------------------------------ modes

CMode& Kubrix::Mode(int Id) const { return *Modes.at(static_cast<size_t>(Id)); }

CMode& Kubrix::CurrentMode() const { return Mode(CurMode == MODE_NONE ? MODE_VIEW : CurMode); }

void Kubrix::EnterMode(int NewMode, bool Force)
{
    if (NewMode == CurMode) return;

    // leave the current mode; a mode may refuse (the user kept its results)
    CMode& old = CurrentMode();
    if (!old.Leave(Force)) {
        // the action that asked for the other mode is not left checked
        for (const std::unique_ptr<CMode>& m : Modes)
            if (m.get() != &old && m->Action()) SetChecked(m->Action(), false);
        return;
    }

    CMode& next = Mode(NewMode);
    if (next.EntersInPerspective()) pGLWindow->SetView(6);
    CurMode = NewMode;
    next.Enter();
    // the panels that edit the document are disabled while an analysis shows it
    WorkspaceDlg->setEnabled(next.WorkspaceEditable());
    PaletteDlg->setEnabled(next.PaletteEditable());
    SetGLSelected(-1);
    ZoomExtAll();
    UpdateStatusBar();
}

void Kubrix::ViewMode() { EnterMode(MODE_VIEW, false); }
void Kubrix::ForceViewMode() { EnterMode(MODE_VIEW, true); }

// Each mode request turns back to viewing when its action is unticked.
void Kubrix::EditMode(bool entering) { EnterMode(entering ? MODE_EDIT : MODE_VIEW, false); }
void Kubrix::BCsMode(bool entering) { EnterMode(entering ? MODE_BCS : MODE_VIEW, false); }
void Kubrix::TensileMode(bool entering) { EnterMode(entering ? MODE_TENSILE : MODE_VIEW, false); }
void Kubrix::PhysicsMode(bool entering) { EnterMode(entering ? MODE_PHYSICS : MODE_VIEW, false); }
void Kubrix::Brush3DMode(bool entering) { EnterMode(entering ? MODE_BRUSH3D : MODE_VIEW, false); }

// The outcome of a solve: its results shown, or back to viewing.
void Kubrix::FEAMode(bool entering)
{
    if (entering) {
        EnterMode(MODE_FEA, false);
    } else {
        EnterMode(MODE_VIEW, false);
        SetChecked(ui.actionSolve, false);
    }
}

// Solve runs the analysis; FEAMode follows with its outcome.
void Kubrix::RequestFEAMode(bool entering)
{
    if (entering)
        FEA.RequestSolveSystem();
    else
        EnterMode(MODE_VIEW, false);
}

// Runs on the simulation thread: reads only the physics panel's atomic choice.
void Kubrix::GetPlotRqdDataType(char* pRqdDataOut)
{
    if (pRqdDataOut) *pRqdDataOut = Dlg_Physics::PlotStatsFor(PhysicsDlg->PlotVariable, *pRqdDataOut);
}

// Read as File > Open reads an analysis document: aside first, so a bad file
// changes nothing, and replacing all of the document (its imported mesh too).
void Kubrix::ImportTSA()
{
    if (!MaybeSave()) return;
    EnterMode(MODE_VIEW, true);
    const QString path = ChooseFile(false, "Open Tessela Analysis", "Tessela Analysis Files (*.tsa *.dazuv)");
    if (!path.isEmpty()) ReadDocument(path);
}

// A copy in another format: the window still names the design, which Save writes.
void Kubrix::SaveTSA() { Sim.SaveTSA(); }

// ------------------------------------------------------------------ the view's callbacks

void Kubrix::WantGLIndex(bool* YN)
{
    if (YN) *YN = CurrentMode().WantsGLIndex();
}

void Kubrix::WantCoord3D(bool* YN)
{
    if (YN) *YN = CurrentMode().WantsCoord3D();
}

void Kubrix::HoverMove(float X, float Y, float Z) { CurrentMode().HoverMove(Vec3D<>(X, Y, Z)); }

void Kubrix::MouseLeftView()
{
    for (const std::unique_ptr<CMode>& m : Modes) m->PointerLeft(m.get() == &CurrentMode());
}

void Kubrix::LMouseDown(float X, float Y, float Z, bool IsCtrl)
{
    CurrentMode().LMouseDown(Vec3D<>(X, Y, Z), IsCtrl);
}

void Kubrix::LMouseDownMove(float X, float Y, float Z) { CurrentMode().LMouseDownMove(Vec3D<>(X, Y, Z)); }
void Kubrix::LMouseUp(float X, float Y, float Z) { CurrentMode().LMouseUp(Vec3D<>(X, Y, Z)); }
void Kubrix::PressedEscape() { CurrentMode().PressedEscape(); }
void Kubrix::CtrlMouseRoll(bool Positive) { CurrentMode().CtrlMouseRoll(Positive); }

// A running simulation or test ends (forced view mode) before the window
// goes; the layout is kept for the next start.
void Kubrix::closeEvent(QCloseEvent* event)
{
    if (!MaybeSave()) {
        event->ignore();
        return;
    }
    EnterMode(MODE_VIEW, true);
    SaveWindowState();
    Recovery->Remove();
    event->accept();
}

void Kubrix::UpdateAllWins()
{
    EnterMode(MODE_VIEW, false);
    UpdateMeshActions();
    UpdateStatusBar();
    UpdatePanels(nullptr, true);
    ReqGLUpdateAll();
}

// The status bar shows what the views show, so it follows every redraw.
void Kubrix::ReqGLUpdateAll()
{
    UpdateStatusBar();
    if (pGLWindow && pGLWindow->isVisible()) pGLWindow->updateGL();
    if (pRef3DWindow && pRef3DWindow->isVisible()) pRef3DWindow->updateGL();
}

void Kubrix::ZoomExtAll()
{
    if (!pGLWindow) return;
    pGLWindow->GLCenterView(true);
    if (pGLWindow->isVisible()) pGLWindow->updateGL();
}

void Kubrix::ResizeGlWindowArea(int Width, int Height) { pGLWindow->resize(Width, Height); }

void Kubrix::ResetGlWindowArea()
{
    QRect r = ui.horizontalLayout->geometry();
    pGLWindow->resize(r.width(), r.height());
}

void Kubrix::SetGLSelected(int NewSel)
{
    if (NewSel == CurGLSelected) return;
    CurGLSelected = NewSel;
    ReqGLUpdateAll();
    // The panel takes the GL name and subtracts the region base itself;
    // subtracting here too would never select a region. It follows the view
    // and must not answer with a selection of its own (none, for a voxel).
    {
        const QSignalBlocker quiet(BCsDlg);
        BCsDlg->ApplyExtSelection(NewSel);
    }
    VoxInfoDlg->UpdateUI();
    FEAInfoDlg->UpdateUI();
    PhysicsDlg->ApplyVoxSelection(NewSel);
}

void Kubrix::GetCurGLSelected(int* CurSel)
{
    if (CurSel) *CurSel = CurGLSelected;
}

void Kubrix::WSDimChanged()
{
    ZoomExtAll();
    SetGLSelected(-1);
}

void Kubrix::DrawCurScene(bool FastMode)
{
    if (GraphicsEnabled) CurrentMode().Draw(FastMode);
}

void Kubrix::DrawCurSceneOverlay()
{
    if (GraphicsEnabled) CurrentMode().DrawOverlay();
}

// ------------------------------------------------------------------ status bar

void Kubrix::CreateStatusBar()
{
    ModeStatus = new QLabel(this);
    LayerStatus = new QLabel(this);
    MaterialStatus = new QLabel(this);
    HoverStatus = new QLabel(this);
    HintStatus = new QLabel(this);
    for (QLabel* l : {ModeStatus, LayerStatus, MaterialStatus, HoverStatus}) statusBar()->addWidget(l);
    statusBar()->addPermanentWidget(HintStatus);
}

void Kubrix::UpdateStatusBar()
{
    if (!ModeStatus) return;
    CMode& mode = CurrentMode();
    ModeStatus->setText(QString("Mode: ") + mode.Name());
    mode.UpdateStatus();
    // how the mouse moves the camera of the main view
    HintStatus->setText(mode.StatusHint(pGLWindow->CurView == 6));
}

// ------------------------------------------------------------------ window state

namespace {
const char* kGeometry = "Window/Geometry";
const char* kState = "Window/State";
}  // namespace

void Kubrix::SaveWindowState() const
{
    QSettings s;
    s.setValue(kGeometry, saveGeometry());
    s.setValue(kState, saveState());
}

// Without saved state the window takes two thirds of the screen, centred.
bool Kubrix::RestoreWindowState()
{
    QSettings s;
    const bool restored = restoreGeometry(s.value(kGeometry).toByteArray());
    restoreState(s.value(kState).toByteArray());
    if (!restored) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect avail = screen->availableGeometry();
            const QSize size(std::max(avail.width() * 2 / 3, 751), std::max(avail.height() * 2 / 3, 478));
            resize(size.boundedTo(avail.size()));
            move(avail.center() - rect().center());
        }
    }
    return restored;
}
