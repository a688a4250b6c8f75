#ifndef KUBRIX_TESTS_FEATESTUTIL_H
#define KUBRIX_TESTS_FEATESTUTIL_H

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "core/environment/VX_Environment.h"
#include "core/fea/VX_FEA.h"
#include "core/model/VX_Object.h"

// Small FEA models: a lattice of two materials, end slabs as fixed or loaded
// regions, and the analysis bound to them.
namespace {

// An object of nx x ny x nz sites (all empty) with two basic materials,
// values 1 and 2, of moduli E1 and E2.
inline CVX_Object MakeObject(int nx, int ny, int nz, double pitch = 0.001, double E1 = 1e6, double E2 = 3e6)
{
    CVX_Object o;
    o.InitDocument(pitch, nx, ny, nz);
    o.Palette.resize(1);
    o.DisplayEntries.resize(1);
    o.FavMaterials.clear();
    o.FavGeometries.clear();
    o.AddMaterial("A", E1, 0.3);
    o.AddMaterial("B", E2, 0.25);
    o.AddDisplayEntry("A", 1, 1, 0, 0);
    o.AddDisplayEntry("B", 2, 0, 0, 1);
    return o;
}

inline void Fill(CVX_Object& o, int value = 1)
{
    for (int i = 0; i < o.NumVoxels(); ++i) o.SetVoxelValue(i, value);
}

// Fractions of the workspace for the slab of the first or last voxel layer
// along an axis (half a voxel thick, so it touches that layer only).
inline void EndSlab(int axis, int n, bool last, Vec3D<>* pos, Vec3D<>* size)
{
    *pos = Vec3D<>(0, 0, 0);
    *size = Vec3D<>(1, 1, 1);
    const double t = 0.5 / n;
    double* p = axis == 0 ? &pos->x : axis == 1 ? &pos->y : &pos->z;
    double* s = axis == 0 ? &size->x : axis == 1 ? &size->y : &size->z;
    *s = t;
    *p = last ? 1 - t : 0;
}

struct Model {
    CVX_Object Obj;
    CVX_Environment Env;
    CVX_FEA Fea;
    Model(CVX_Object o) : Obj(std::move(o)) { Env.pObj = &Obj; }
    int Count(int axis) const
    {
        return axis == 0 ? Obj.Structure.X_Voxels : axis == 1 ? Obj.Structure.Y_Voxels : Obj.Structure.Z_Voxels;
    }
    void FixEnd(int axis, bool last, int dof = 63, Vec3D<> disp = Vec3D<>())
    {
        Vec3D<> p, s;
        EndSlab(axis, Count(axis), last, &p, &s);
        Env.AddFixedRegion(p, s, dof);
        Env.Regions.back().Displace = disp;
    }
    void LoadEnd(int axis, bool last, Vec3D<> force)
    {
        Vec3D<> p, s;
        EndSlab(axis, Count(axis), last, &p, &s);
        Env.AddForcedRegion(p, s, force);
    }
    bool Run(std::string* msg = nullptr)
    {
        std::string m;
        const bool ok = Fea.ImportModel(&Env, &m) && Fea.Solve(&m);
        if (msg) *msg = m;
        return ok;
    }
    // Forms the matrix without constraints.
    void Assemble()
    {
        ASSERT_TRUE(Fea.ImportModel(&Env));
        Fea.NumberDOFs();
        Fea.FindBonds();
        Fea.BuildStiffness();
    }
    double U(int site, int d) const { return Fea.X[static_cast<size_t>(6 * Fea.VoxIndex[static_cast<size_t>(site)] + d)]; }
};

}  // namespace

#endif
