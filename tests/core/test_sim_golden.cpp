// Golden runs: fixed scenes stepped a few hundred times, their final state
// hashed bit for bit and compared with the hash this code produced when the
// values were recorded. Any change to the arithmetic or its order (not just
// to the results' accuracy) shows up here, so layout work on the simulator
// can prove it changed nothing. The recorded hashes hold for this toolchain
// (x86-64, GCC, glibc's libm).
#include <gtest/gtest.h>

#include "SimStateHash.h"
#include "SimTestUtil.h"

namespace {

// A 6 x 5 x 4 block with holes of three materials (bilinear with plasticity,
// a tabulated data curve, linear), dropped on the floor under gravity with a
// load on one end and a partly fixed other end, self-collision on.
void BuildScene(SimRig& r, double Cte = 0)
{
    CVX_Material soft = YieldingSoftMaterial();
    CVX_Material data = TabulatedDataMaterial();
    ASSERT_TRUE(data.ValidateSSData());
    soft.CTE = Cte;
    data.CTE = 2 * Cte;
    r.Obj.Palette[static_cast<size_t>(r.Mat)].CTE = 3 * Cte;
    const int mSoft = r.AddMat(soft), mData = r.AddMat(data);
    for (int x = 0; x < 6; ++x)
        for (int y = 0; y < 5; ++y)
            for (int z = 0; z < 4; ++z) {
                const int i = r.Obj.IndexOf(x, y, z);
                if (i % 7 == 3 && z > 0) continue;  // holes: inner surfaces that can touch
                r.Obj.SetVoxelValue(i, x < 2 ? mSoft : x < 4 ? mData : r.Mat);
            }
    r.Env.GravEnabled = r.Env.FloorEnabled = true;
    r.Env.AddFixedRegion(Vec3D<>(0, 0, 0), Vec3D<>(0.15, 1, 1), CVX_FRegion::DOF_X | CVX_FRegion::DOF_TZ);
    r.Env.AddForcedRegion(Vec3D<>(0.85, 0, 0.5), Vec3D<>(0.15, 1, 0.5), Vec3D<>(0.5, 0.2, -1.5),
                          Vec3D<>(0, 1e-4, 0));
    ASSERT_TRUE(r.Import());
    r.Sim.SetFeature(CVX_Sim::FeatSelfCollision, true);
    r.Sim.SetFeature(CVX_Sim::FeatPlasticity, true);
    for (CVXS_SimVoxel& v : r.Sim.Voxels) v.Pos.z += 0.003;
}

}  // namespace

// Fused bond and voxel passes (the default).
TEST(SimGolden, BlockWithLoadsFloorContactsDataAndPlasticity)
{
    SimRig r(6, 5, 4, 0.01, SimMaterial("Lin", 1e6, 0.3, 1000, 1.0, 0.5));
    BuildScene(r);
    r.Run(300);
    // the scene does what it is meant to exercise
    ASSERT_GT(r.Sim.ContactBonds.size(), 0u);
    bool yielded = false, plastic = false, heterogeneous = false;
    for (const CVXS_BondInternal& b : r.Sim.InternalBonds) {
        yielded = yielded || b.Yielded;
        plastic = plastic || b.RestStrain != 0;
        heterogeneous = heterogeneous || !b.Homogeneous;
    }
    EXPECT_TRUE(yielded);
    EXPECT_TRUE(plastic);
    EXPECT_TRUE(heterogeneous);
    EXPECT_GT(r.Sim.CountTouchingFloor(), 0);
    EXPECT_EQ(Hex(HashState(r.Sim)), "0xe8cef3591f674613");
}

// Volume effects and a varying temperature: the separate passes, the time
// step recomputed from the bonds' cross-sections, thermal stress and size.
TEST(SimGolden, VolumeEffectsAndTemperature)
{
    SimRig r(6, 5, 4, 0.01, SimMaterial("Lin", 1e6, 0.3, 1000, 1.0, 0.5));
    r.Env.TempEnabled = true;
    r.Env.VaryTempEnabled = true;
    r.Env.TempAmplitude = 20;
    r.Env.TempPeriod = 0.01;
    BuildScene(r, 1e-3);
    r.Sim.SetFeature(CVX_Sim::FeatVolumeEffects, true);
    r.Sim.SetFeature(CVX_Sim::FeatTemperature, true);
    r.Run(300);
    bool resized = false;
    for (const CVXS_SimVoxel& v : r.Sim.Voxels) resized = resized || v.Size != v.NominalSize;
    EXPECT_TRUE(resized);
    bool narrowed = false;
    for (const CVXS_BondInternal& b : r.Sim.InternalBonds) narrowed = narrowed || b.LatStrain1 != 0;
    EXPECT_TRUE(narrowed);
    EXPECT_EQ(Hex(HashState(r.Sim)), "0xbb16d0ba7282ed51");
}
