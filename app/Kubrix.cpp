#include "app/Kubrix.h"

#include <QApplication>

#include "view/QOpenGL.h"

std::function<QMessageBox::StandardButton(const QString&, const QString&, QMessageBox::StandardButtons)>
    Kubrix::QuestionHook;

namespace {

QMessageBox::StandardButton Ask(const QString& Title, const QString& Text, QMessageBox::StandardButtons Buttons)
{
    if (Kubrix::QuestionHook) return Kubrix::QuestionHook(Title, Text, Buttons);
    return QMessageBox::question(nullptr, Title, Text, Buttons, QMessageBox::NoButton);
}

}  // namespace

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

    // model signals
    connect(&VoxObj, SIGNAL(UpdateGLWindows()), this, SLOT(ReqGLUpdateAll()));
    connect(&VoxObj, SIGNAL(GetCurGLSelected(int*)), this, SLOT(GetCurGLSelected(int*)), Qt::DirectConnection);
    CurGLSelected = -1;
    GraphicsEnabled = true;

    ui.setupUi(this);

    // the main view
    pGLWindow = new CQOpenGL(QGLFormat(), ui.centralWidget);
    ui.horizontalLayout->addWidget(pGLWindow);
    connect(pGLWindow, SIGNAL(FindDims(Vec3D<>*, Vec3D<>*)), &VoxObj, SLOT(GetDim(Vec3D<>*, Vec3D<>*)),
            Qt::DirectConnection);
    connect(pGLWindow, SIGNAL(DrawGL(bool)), this, SLOT(DrawCurScene(bool)), Qt::DirectConnection);
    connect(pGLWindow, SIGNAL(DrawGLOverlay()), this, SLOT(DrawCurSceneOverlay()), Qt::DirectConnection);
    connect(pGLWindow, SIGNAL(MousePressIndex(int)), this, SLOT(SetGLSelected(int)));
    connect(pGLWindow, SIGNAL(FastModeChanged(bool)), this, SLOT(FastModeChanged(bool)));
    connect(pGLWindow, SIGNAL(WantGLIndex(bool*)), this, SLOT(WantGLIndex(bool*)), Qt::DirectConnection);
    connect(pGLWindow, SIGNAL(WantCoord3D(bool*)), this, SLOT(WantCoord3D(bool*)), Qt::DirectConnection);

    // actions
    connect(ui.actionNew, SIGNAL(triggered()), this, SLOT(New()));
    connect(ui.actionOpen, SIGNAL(triggered()), this, SLOT(OpenTSL()));
    connect(ui.actionSave, SIGNAL(triggered()), this, SLOT(SaveZLib()));
    connect(ui.actionSave_As, SIGNAL(triggered()), this, SLOT(SaveAsZLib()));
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
    connect(ui.actionSection_View, SIGNAL(toggled(bool)), this, SLOT(SetSectionView(bool)));
    connect(ui.actionLayer_Back, SIGNAL(triggered()), &VoxObj, SLOT(LayerBack()));
    connect(ui.actionLayer_Forward, SIGNAL(triggered()), &VoxObj, SLOT(LayerForward()));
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

    New();

    ui.actionGraphics_Enabled->setChecked(GraphicsEnabled);
    CurMode = MODE_NONE;
    EnterMode(MODE_VIEW, false);
}

Kubrix::~Kubrix() = default;

// ------------------------------------------------------------------ modes

void Kubrix::EnterMode(int NewMode, bool /*Force*/)
{
    if (NewMode == CurMode) return;
    // leave the current mode
    switch (CurMode) {
    default:
        break;
    }
    // enter the new one; every mode but editing looks in perspective
    if (NewMode != MODE_EDIT) pGLWindow->SetView(6);
    CurMode = NewMode;
    SetGLSelected(-1);
    ZoomExtAll();
}

void Kubrix::ViewMode() { EnterMode(MODE_VIEW, false); }
void Kubrix::ForceViewMode() { EnterMode(MODE_VIEW, true); }

void Kubrix::WantGLIndex(bool* YN)
{
    if (YN) *YN = CurMode != MODE_EDIT;
}

void Kubrix::WantCoord3D(bool* YN)
{
    if (!YN) return;
    *YN = (CurMode == MODE_EDIT && pGLWindow->CurView != 6) || CurMode == MODE_PHYSICS;
}

// ------------------------------------------------------------------ documents

void Kubrix::SetDocTitle(const QString& BaseName) { setWindowTitle(BaseName + " - Kubrix"); }

void Kubrix::DocumentReplaced(const QString& BaseName)
{
    pGLWindow->EnterFastMode(false);
    ui.actionLarge_Mode->setChecked(false);
    CheckNumVox();
    ZoomExtAll();
    SetDocTitle(BaseName);
    UpdateAllWins();
}

void Kubrix::New()
{
    EnterMode(MODE_VIEW, true);
    VoxObj.New();
    ZoomExtAll();
    SetDocTitle("Untitled");
    UpdateAllWins();
}

void Kubrix::OpenTSL()
{
    EnterMode(MODE_VIEW, true);
    QString name;
    if (VoxObj.Open(&name)) DocumentReplaced(name);
}

// The document is replaced only once a file was chosen and read, so Cancel
// never costs the user their work.
void Kubrix::ImportFAV()
{
    EnterMode(MODE_VIEW, true);
    QString name;
    if (VoxObj.ImportFAV(&name)) DocumentReplaced(name);
}

void Kubrix::SaveZLib() { VoxObj.Save(CVX_Structure::ZLIB, false); }

void Kubrix::SaveAsZLib()
{
    QString name;
    if (VoxObj.SaveAsZLib(&name)) SetDocTitle(name);
}

void Kubrix::ExportFAV() { VoxObj.ExportFAV(CVX_Structure::ZLIB, false); }
void Kubrix::ExportAMF() { VoxObj.SaveAMF(CVX_Structure::ZLIB, false); }

void Kubrix::CheckNumVox()
{
    GraphicsEnabled = true;
    if (VoxObj.FilledVoxelCount() > 999999) {
        GraphicsEnabled = false;
        QMessageBox::StandardButton b =
            Ask("Disable Graphics?",
                "The selected file has greater than 1,000,000 voxels. Do you want to disable graphics?",
                QMessageBox::Yes | QMessageBox::No);
        if (b != QMessageBox::Yes) GraphicsEnabled = true;
    }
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
    SetColorView();
}

void Kubrix::SetColorView()
{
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
    VoxObj.SetSectionView(ViewSec);
    ui.actionSection_View->blockSignals(true);
    ui.actionSection_View->setChecked(ViewSec);
    ui.actionSection_View->blockSignals(false);
    ui.actionLayer_Back->setEnabled(ViewSec);
    ui.actionLayer_Forward->setEnabled(ViewSec);
    ReqGLUpdateAll();
}

void Kubrix::UpdateAllWins()
{
    EnterMode(MODE_VIEW, false);
    ReqGLUpdateAll();
}

void Kubrix::ReqGLUpdateAll()
{
    if (pGLWindow && pGLWindow->isVisible()) pGLWindow->updateGL();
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
    if (!GraphicsEnabled) return;
    switch (CurMode) {
    case MODE_EDIT:
        VoxObj.DrawSceneEdit(FastMode);
        break;
    default:
        VoxObj.DrawSceneView(FastMode);
        break;
    }
}

void Kubrix::DrawCurSceneOverlay() {}
