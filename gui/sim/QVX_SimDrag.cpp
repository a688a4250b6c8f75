// Dragging a voxel with the mouse during a run: the GUI picks and moves the
// target, the loop pulls the voxel towards it with a spring.
#include "gui/sim/QVX_Sim.h"

void QVX_Sim::LMouseDown(Vec3D<> P)
{
    const int sel = SelectedVoxel;
    RunOnLoop(
        [this, sel, P] {
            DragForce = Vec3D<>();
            DragVoxel = -1;
            DragStiffness = 0;
            if (sel < 0 || sel >= static_cast<int>(LatticeToSim.size())) return;
            const int s = LatticeToSim[static_cast<size_t>(sel)];
            if (s < 0 || s >= static_cast<int>(Voxels.size())) return;
            const CVXS_SimVoxel& v = Voxels[static_cast<size_t>(s)];
            DragVoxel = s;
            DragOffset = P - v.Pos;
            DragTarget = P - DragOffset;
            // as stiff as the floor
            DragStiffness = 2 * v.Const().E * v.NominalSize;
        },
        false);
}

void QVX_Sim::LMouseDownMove(Vec3D<> P)
{
    RunOnLoop(
        [this, P] {
            if (DragVoxel >= 0) DragTarget = P - DragOffset;
        },
        false);
}

void QVX_Sim::LMouseUp(Vec3D<>)
{
    RunOnLoop(
        [this] {
            DragForce = Vec3D<>();
            DragVoxel = -1;
            DragStiffness = 0;
        },
        false);
}

void QVX_Sim::ApplyDrag()
{
    if (DragVoxel < 0 || DragVoxel >= static_cast<int>(Voxels.size())) return;
    DragForce = (Voxels[static_cast<size_t>(DragVoxel)].Pos - DragTarget) * DragStiffness;
}
