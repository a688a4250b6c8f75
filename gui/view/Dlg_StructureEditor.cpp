// Dlg_StructureEditor (see Dlg_StructureEditor.h): its placement on screen,
// the drawing tools and the layer controls.

#include "gui/view/Dlg_StructureEditor.h"

#include <QCloseEvent>
#include <QDialog>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

#include "gui/view/QDM_Edit.h"
#include "gui/view/QOpenGL.h"

// Builds the 2D layer view inside GLHolder and a separate reference dialog with its own 3D view,
// then wires their drawing, size and query signals to the document and the toolbar buttons to this
// editor. It ends with IniUpdateUI, which resets the document's view state and refills the
// material list.
Dlg_StructureEditor::Dlg_StructureEditor(CQDM_Edit* pObjIn, QWidget* parent) : QWidget(parent), pObj(pObjIn)
{
    ui.setupUi(this);
    setWindowTitle("Structure Editor");
    resize(500, 300);

    GLWin = new CQOpenGL(QGLFormat(), ui.GLHolder);
    ui.GLHolder->layout()->addWidget(GLWin);
    // Direct connections are needed wherever the view passes a pointer for the slot to fill
    // (Vec3D*, bool*, int*): the slot has to run before emit returns, or the caller would read the
    // value before it is written.
    connect(GLWin, SIGNAL(FindDims(Vec3D<>*, Vec3D<>*)), pObj, SLOT(GetDim(Vec3D<>*, Vec3D<>*)),
            Qt::DirectConnection);
    connect(GLWin, SIGNAL(DrawGL(bool)), pObj, SLOT(DrawSceneEdit(bool)), Qt::DirectConnection);
    connect(GLWin, SIGNAL(WantGLIndex(bool*)), this, SLOT(WantGLIndex(bool*)), Qt::DirectConnection);
    connect(GLWin, SIGNAL(WantCoord3D(bool*)), this, SLOT(WantCoord3D(bool*)), Qt::DirectConnection);
    connect(GLWin, SIGNAL(MouseMoveHover(float, float, float)), this, SLOT(HoverMove(float, float, float)));
    connect(GLWin, SIGNAL(LMouseMovePressed(float, float, float)), this,
            SLOT(LMouseDownMove(float, float, float)));
    connect(GLWin, SIGNAL(LMouseDown(float, float, float, bool)), this,
            SLOT(LMouseDown(float, float, float, bool)));
    connect(GLWin, SIGNAL(LMouseUp(float, float, float)), this, SLOT(LMouseUp(float, float, float)));
    connect(GLWin, SIGNAL(PressedEscape()), this, SLOT(PressedEscape()));
    connect(GLWin, SIGNAL(CtrlWheelRoll(bool)), this, SLOT(CtrlMouseRoll(bool)));
    connect(pObj, SIGNAL(UpdateGLWindows()), this, SLOT(UpdateGLWins()));
    // The document asks which material to paint with, and gets the list's current row as the
    // answer.
    connect(pObj, SIGNAL(GetCurMaterial(int*)), this, SLOT(CurMaterial(int*)), Qt::DirectConnection);

    RefWin = new QDialog(this);
    RefWin->setWindowTitle("3D View");
    auto* refLayout = new QVBoxLayout(RefWin);
    refLayout->setContentsMargins(0, 0, 0, 0);
    RefGLWin = new CQOpenGL(QGLFormat(), RefWin);
    RefGLWin->SetView(6);
    refLayout->addWidget(RefGLWin);
    // This is only an initial spot relative to the editor; PlaceRefWin moves the dialog each time
    // it is shown.
    RefWin->setGeometry(x() + 400, y() + 50, 300, 200);
    connect(RefGLWin, SIGNAL(FindDims(Vec3D<>*, Vec3D<>*)), pObj, SLOT(GetDim(Vec3D<>*, Vec3D<>*)),
            Qt::DirectConnection);
    connect(RefGLWin, SIGNAL(DrawGL(bool)), pObj, SLOT(DrawSceneView(bool)), Qt::DirectConnection);

    connect(ui.PencilButton, SIGNAL(clicked()), this, SLOT(ClickedPencil()));
    connect(ui.BoxButton, SIGNAL(clicked()), this, SLOT(ClickedBox()));
    connect(ui.EllipseButton, SIGNAL(clicked()), this, SLOT(ClickedEllipse()));
    connect(ui.LayerBackButton, SIGNAL(clicked()), this, SLOT(ClickedLayerBack()));
    connect(ui.LayerForwardButton, SIGNAL(clicked()), this, SLOT(ClickedLayerForward()));
    connect(ui.RefViewButton, SIGNAL(clicked(bool)), this, SLOT(ClickedRefView(bool)));
    connect(ui.DoneButton, SIGNAL(clicked()), this, SLOT(close()));

    IniUpdateUI();
}

// The document outlives the editor only when the owner says so; the views
// must not ask it to draw once it is gone.
Dlg_StructureEditor::~Dlg_StructureEditor()
{
    // Removes every connection from the document to this editor, both UpdateGLWindows and
    // GetCurMaterial.
    disconnect(pObj, nullptr, this, nullptr);
}

namespace {

// The rectangle moved (not resized) as little as needed to lie within Area;
// one larger than Area keeps its top left corner in it.
QRect Inside(QRect R, const QRect& Area)
{
    // Example: Area spans x 0..1919 and R is 300 wide at left 1800, so min(1800, 1920-300=1620)
    // gives 1620. If R were 2000 wide, min gives -80 and max(0, -80) gives 0, which pins the left
    // edge.
    R.moveLeft(std::max(Area.left(), std::min(R.left(), Area.right() + 1 - R.width())));
    R.moveTop(std::max(Area.top(), std::min(R.top(), Area.bottom() + 1 - R.height())));
    return R;
}

QRect FreeArea(const QWidget* W)
{
    // The free area is availableGeometry of W's screen, falling back to the primary screen and
    // then to a fixed 1024×768 rectangle when no screen is known.
    const QScreen* s = W ? W->screen() : nullptr;
    if (!s) s = QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
}

}  // namespace

void Dlg_StructureEditor::PlaceOver(const QWidget* Owner)
{
    const QWidget* top = Owner ? Owner->window() : nullptr;
    const QRect area = FreeArea(top ? top : this);
    // The window is moved by its frame, which a window manager adds only at
    // the first showing: room for a title bar is kept.
    const int frame = std::max(frameGeometry().height() - height(), 30);
    // Example: a 500×300 window that has never been shown has no frame yet, so the difference is 0
    // and 30 is used, giving a 500×330 rectangle to centre and clamp.
    QRect r(QPoint(0, 0), size() + QSize(0, frame));
    r.moveCenter(top ? top->frameGeometry().center() : area.center());
    move(Inside(r, area).topLeft());
    PlaceRefWin();
}

void Dlg_StructureEditor::PlaceRefWin()
{
    // beside the editor, not over its layer view: right of it where the
    // screen has room, else left of it
    const QRect area = FreeArea(this), frame = frameGeometry();
    // The dialog goes 10 px right of the editor's frame and 50 px below its top. If that does not
    // fit, its right edge is put 10 px left of the frame, and Inside then clamps either choice
    // onto the screen.
    QRect r(QPoint(frame.right() + 10, frame.top() + 50), RefWin->size());
    if (!area.contains(r)) r.moveRight(frame.left() - 10);
    RefWin->move(Inside(r, area).topLeft());
}

void Dlg_StructureEditor::closeEvent(QCloseEvent* event)
{
    // The reference dialog is its own top-level window, so it is hidden explicitly; DoneEditing is
    // emitted before the close is accepted.
    RefWin->hide();
    emit DoneEditing();
    event->accept();
}

void Dlg_StructureEditor::ClickedPencil()
{
    // The tool numbers 0, 1 and 2 must match the order of the button array in UpdateUI, which
    // checks the button whose index equals CurTool.
    pObj->CurTool = 0;
    UpdateUI();
}

void Dlg_StructureEditor::ClickedBox()
{
    pObj->CurTool = 1;
    UpdateUI();
}

void Dlg_StructureEditor::ClickedEllipse()
{
    pObj->CurTool = 2;
    UpdateUI();
}

void Dlg_StructureEditor::ClickedLayerBack()
{
    pObj->LayerBack();
    UpdateUI();
}

void Dlg_StructureEditor::ClickedLayerForward()
{
    pObj->LayerForward();
    UpdateUI();
}

void Dlg_StructureEditor::ClickedRefView(bool /*State*/)
{
    // Toggles by the dialog's real visibility and ignores the button state. On showing, the view
    // is recentred and the dialog placed before it appears.
    if (RefWin->isVisible()) {
        RefWin->hide();
    } else {
        RefGLWin->GLCenterView(true);
        PlaceRefWin();
        RefWin->show();
    }
}

// Mouse slots pass the view's coordinates on to the document unchanged, packed as Vec3D.
void Dlg_StructureEditor::HoverMove(float X, float Y, float Z) { pObj->HoverMove(Vec3D<>(X, Y, Z)); }
void Dlg_StructureEditor::LMouseDown(float X, float Y, float Z, bool IsCtrl)
{
    pObj->LMouseDown(Vec3D<>(X, Y, Z), IsCtrl);
}
void Dlg_StructureEditor::LMouseUp(float X, float Y, float Z) { pObj->LMouseUp(Vec3D<>(X, Y, Z)); }
void Dlg_StructureEditor::LMouseDownMove(float X, float Y, float Z) { pObj->LMouseDownMove(Vec3D<>(X, Y, Z)); }
void Dlg_StructureEditor::PressedEscape() { pObj->PressedEscape(); }

void Dlg_StructureEditor::CtrlMouseRoll(bool Positive)
{
    // Wheel forward moves a layer forward, otherwise a layer back. Unlike the layer buttons, this
    // does not call UpdateUI here.
    if (Positive)
        pObj->LayerForward();
    else
        pObj->LayerBack();
}

void Dlg_StructureEditor::CurMaterial(int* pMat)
{
    // A null pointer is ignored. currentRow is -1 when no row is current.
    if (pMat) *pMat = ui.MaterialList->currentRow();
}

void Dlg_StructureEditor::IniUpdateUI()
{
    GLWin->SetView(0);
    GLWin->GLCenterView(true);

    // Resets the document's axis, flip and section view before building the list, and clamps the
    // layer to the current block.
    pObj->CurAxis = 3;
    pObj->ViewFlipped = false;
    pObj->ClampLayer();
    pObj->SectionView = true;

    ui.MaterialList->clear();
    for (const CVX_Material& m : pObj->Palette) {
        QPixmap swatch(16, 16);
        // Channels stored as 0..1 are scaled to 0..255 and truncated, so Red 0.5 gives 127.
        swatch.fill(QColor(int(m.Red * 255), int(m.Green * 255), int(m.Blue * 255), 255));
        auto* item = new QListWidgetItem(QIcon(swatch), QString::fromStdString(m.Name), ui.MaterialList);
        const QString name = item->text();
        // the material being edited and those containing it cannot be painted
        if (name.endsWith("(Editing)") || name.endsWith("(Recursive)")) item->setFlags(Qt::NoItemFlags);
    }
    ui.MaterialList->setCurrentRow(0);
    UpdateUI();
}

void Dlg_StructureEditor::UpdateUI()
{
    QAbstractButton* tools[3] = {ui.PencilButton, ui.BoxButton, ui.EllipseButton};
    for (int k = 0; k < 3; k++) tools[k]->setChecked(pObj->CurTool == k);
    UpdateGLWins();
}

void Dlg_StructureEditor::UpdateGLWins()
{
    // Only visible views are redrawn, so a hidden reference dialog costs nothing.
    if (GLWin->isVisible()) GLWin->updateGL();
    if (RefGLWin->isVisible()) RefGLWin->updateGL();
}
