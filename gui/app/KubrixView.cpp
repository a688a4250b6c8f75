// The View menu and tool bar: camera directions, tiles, graphics, colour,
// material and section views, and the extent Zoom Extents takes in.
#include "gui/app/Kubrix.h"

#include "gui/app/modes/Mode.h"
#include "gui/view/QOpenGL.h"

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
    if (pRef3DWindow && pRef3DWindow->FastMode != Entering) {
        pRef3DWindow->EnterFastMode(Entering);
        if (pRef3DWindow->isVisible()) pRef3DWindow->updateGL();
    }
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

// View Tiled draws a copy of the structure on each side (within the section
// plane while the section is on): the extent covers them all.
void Kubrix::GetViewDims(Vec3D<>* pVec, Vec3D<>* pOff)
{
    VoxObj.GetDim(pVec, pOff);
    if (!VoxObj.Tiled || !CurrentMode().DrawsTiles() || !pVec || !pOff) return;
    const CVX_Structure& s = VoxObj.Structure;
    const CVX_Lattice& l = VoxObj.Lattice;
    const double step[3] = {s.X_Voxels * l.X_Dim_Adj * l.Lattice_Dim, s.Y_Voxels * l.Y_Dim_Adj * l.Lattice_Dim,
                            s.Z_Voxels * l.Z_Dim_Adj * l.Lattice_Dim};
    double* size[3] = {&pVec->x, &pVec->y, &pVec->z};
    double* off[3] = {&pOff->x, &pOff->y, &pOff->z};
    for (int a = 0; a < 3; a++) {
        if (VoxObj.SectionView && a == VoxObj.CurAxis - 1) continue;
        *off[a] -= step[a];
        *size[a] += 2 * step[a];
    }
}

// The edit mode's panel, which View > Reference View also shows on its own.
void Kubrix::ViewRef3DWindow(bool Visible) { Mode(MODE_EDIT).ShowPanel(Visible); }
