#ifndef KUBRIX_SIMTESTUTIL_H
#define KUBRIX_SIMTESTUTIL_H

#include <string>

#include "core/environment/VX_Environment.h"
#include "core/model/VX_Object.h"
#include "core/sim/VX_Sim.h"

// A basic material: modulus, Poisson ratio, density and friction.
inline CVX_Material SimMaterial(const char* Name = "M", double E = 1e6, double Nu = 0.3, double Density = 1000,
                                double MuS = 0, double MuK = 0)
{
    CVX_Material m;
    m.Name = Name;
    m.Elastic_Mod = E;
    m.Poissons_Ratio = Nu;
    m.Density = Density;
    m.uStatic = MuS;
    m.uDynamic = MuK;
    return m;
}

// Two materials that yield, for scenes that exercise every material model:
// bilinear (yield strain 0.002) and a tabulated curve that fails at 0.2.
inline CVX_Material YieldingSoftMaterial()
{
    CVX_Material soft = SimMaterial("Soft", 2e5, 0.35, 1200, 0.8, 0.4);
    soft.MatModel = CVX_Material::MDL_BILINEAR;
    soft.Yield_Stress = 400;
    soft.Plastic_Mod = 2e4;
    return soft;
}

inline CVX_Material TabulatedDataMaterial()
{
    CVX_Material data = SimMaterial("Data", 5e5, 0.3, 900, 0.6, 0.3);
    data.MatModel = CVX_Material::MDL_DATA;
    data.StrainData = {0, 0.001, 0.004, 0.05};
    data.StressData = {0, 500, 1000, 2000};
    data.Yield_Stress = 500;
    data.Fail_Strain = 0.2;
    return data;
}

// An object of X x Y x Z sites of edge A, an environment without gravity,
// floor or temperature bound to it, and a simulator. Not movable: the
// environment points at the object.
struct SimRig {
    CVX_Object Obj;
    CVX_Environment Env;
    CVX_Sim Sim;
    int Mat = 1;

    SimRig(int X, int Y, int Z, double A = 0.01, const CVX_Material& M = SimMaterial())
    {
        Obj.InitDocument(A, X, Y, Z);
        Obj.ResetPalette();
        Mat = Obj.AddMaterial(M);
        Obj.LinkDisplayEntriesToPalette();
        Env.pObj = &Obj;
        Env.GravEnabled = Env.FloorEnabled = Env.TempEnabled = false;
    }
    SimRig(const SimRig&) = delete;
    SimRig& operator=(const SimRig&) = delete;

    int AddMat(const CVX_Material& M)
    {
        const int m = Obj.AddMaterial(M);
        Obj.LinkDisplayEntriesToPalette();
        return m;
    }
    void Fill(int x, int y, int z, int M = -1) { Obj.SetVoxelValue(Obj.IndexOf(x, y, z), M < 0 ? Mat : M); }
    void FillAll()
    {
        for (int i = 0; i < Obj.NumVoxels(); ++i) Obj.SetVoxelValue(i, Mat);
    }
    bool Import(std::string* Msg = nullptr) { return Sim.ImportModel(&Env, nullptr, Msg); }
    CVXS_SimVoxel& V(int i) { return Sim.Voxels[static_cast<size_t>(i)]; }
    void Run(int Steps)
    {
        for (int k = 0; k < Steps; ++k) ASSERT_TRUE(Sim.Step()) << "step " << k;
    }
};

#endif
