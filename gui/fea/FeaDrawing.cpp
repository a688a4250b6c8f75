// Drawing the analysis results with OpenGL's fixed function.
#include "gui/fea/FeaDrawing.h"

#include <GL/gl.h>

#include <algorithm>

#include "core/environment/VX_Environment.h"
#include "core/fea/VX_FEA.h"
#include "core/model/VX_Object.h"
#include "gui/view/ObjectDraw.h"

void DrawFeaResults(const CVX_FEA& Fea, int Selected)
{
    // Without an environment or an object there is nothing to draw, so the function returns before
    // touching any state.
    if (!Fea.pEnv || !Fea.pEnv->pObj) return;
    const CVX_Object& o = *Fea.pEnv->pObj;
    const CVX_Structure& s = o.Structure;
    // Before a solve, the whole lattice is drawn plain, spanning index 0 to count-1 on each axis.
    if (!Fea.Solved) {
        DrawVoxelRange(o, 0, s.X_Voxels - 1, 0, s.Y_Voxels - 1, 0, s.Z_Voxels - 1);
        return;
    }
    // The voxel count up to the section cut is the X*Y layer size times the integer part of
    // Z*SectionHeight; for example, 10x10x20 voxels with SectionHeight 0.5 give 100*10 = 1000
    // indices.
    const int n = static_cast<int>(static_cast<float>(s.X_Voxels * s.Y_Voxels) * static_cast<float>(static_cast<int>(s.Z_Voxels * Fea.SectionHeight)));
    // Clamping to VoxIndex.size() keeps VoxIndex[i] in range when the cut reaches past the index
    // table.
    const int last = std::min(n, static_cast<int>(Fea.VoxIndex.size()));
    const double dim = o.Lattice.Lattice_Dim;
    // Deformation needs both factors nonzero, which also keeps the division by MaxDisp below from
    // dividing by zero.
    const bool deform = Fea.DeflectionScale != 0 && Fea.MaxDisp != 0;
    // The largest displacement maps to DeflectionScale lattice dimensions; with dim 0.001 and
    // DeflectionScale 2, the voxel at MaxDisp moves 0.002.
    const double scale = deform ? dim * Fea.DeflectionScale / Fea.MaxDisp : 0;
    for (int i = 0; i < last; ++i) {
        const int b = Fea.VoxIndex[static_cast<size_t>(i)];
        // A negative entry means the site has no node in the solve, and empty sites are skipped as
        // well.
        if (b < 0 || o.VoxelValue(i) == 0) continue;
        const float v = Fea.NodeValue(b);
        float rgb[3];
        CVX_FEA::ValueColor(v, rgb);
        // The selected voxel is opaque magenta; any other voxel below IsoThreshold gets alpha 0.
        if (i == Selected)
            glColor4f(1, 0, 1, 1);
        else
            glColor4f(rgb[0], rgb[1], rgb[2], v < Fea.IsoThreshold ? 0.0f : 1.0f);

        glPushMatrix();
        // The pick name is the lattice index, the same number that Selected is compared with.
        glLoadName(static_cast<GLuint>(i));
        const Vec3D<> p = o.VoxelPosition(i);
        // X holds six entries per node: the first three move the voxel and the last three rotate
        // it.
        const double* x = &Fea.X[static_cast<size_t>(6 * b)];
        if (deform) {
            glTranslated(p.x + scale * x[0], p.y + scale * x[1], p.z + scale * x[2]);
            // The factor 360/6.28318 turns radians into degrees; the rotations apply about X, then
            // Y, then Z, scaled like the translation.
            glRotated(scale * x[3] * 360 / 6.28318, 1, 0, 0);
            glRotated(scale * x[4] * 360 / 6.28318, 0, 1, 0);
            glRotated(scale * x[5] * 360 / 6.28318, 0, 0, 1);
        } else {
            glTranslated(p.x, p.y, p.z);
        }
        // The shape is drawn at the origin of the frame that was just translated and rotated.
        DrawVoxelShape(o.Voxel, Vec3D<>(), dim);
        glPopMatrix();
    }
}
