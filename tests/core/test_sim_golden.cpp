// Golden runs: fixed scenes stepped a few hundred times, their final state
// hashed bit for bit and compared with the hash this code produced when the
// values were recorded. Any change to the arithmetic or its order (not just
// to the results' accuracy) shows up here, so layout work on the simulator
// can prove it changed nothing. The recorded hashes hold for this toolchain
// (x86-64, GCC, glibc's libm).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iomanip>
#include <sstream>

#include "SimTestUtil.h"

namespace {

// FNV-1a over the bit patterns of everything fed in.
class StateHash {
public:
    void Bytes(const void* p, size_t n)
    {
        const unsigned char* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i) {
            h ^= b[i];
            h *= 1099511628211ull;
        }
    }
    void D(double v)
    {
        uint64_t u;
        std::memcpy(&u, &v, sizeof u);
        Bytes(&u, sizeof u);
    }
    void I(long long v) { Bytes(&v, sizeof v); }
    void V(const Vec3D<>& v)
    {
        D(v.x);
        D(v.y);
        D(v.z);
    }
    void Q(const Quaternion& q)
    {
        D(q.w);
        D(q.x);
        D(q.y);
        D(q.z);
    }
    uint64_t Value() const { return h; }

private:
    uint64_t h = 14695981039346656037ull;
};

std::string Hex(uint64_t v)
{
    std::ostringstream s;
    s << "0x" << std::hex << std::setw(16) << std::setfill('0') << v;
    return s.str();
}

void HashBond(StateHash& h, const CVXS_Bond& b)
{
    h.I(b.Vox1Index);
    h.I(b.Vox2Index);
    h.V(b.Force1);
    h.V(b.Force2);
    h.V(b.Moment1);
    h.V(b.Moment2);
    h.D(b.LatStrain1);
    h.D(b.LatStrain2);
    h.D(b.Area1);
    h.D(b.Area2);
    h.D(b.Ext);
    h.V(b.Lat);
    h.V(b.Ang1);
    h.V(b.Ang2);
    h.D(b.StrainEnergy);
    h.D(b.Strain);
    h.D(b.Strain1);
    h.D(b.Strain2);
    h.D(b.Stress);
    h.D(b.MaxStrain);
    h.D(b.RestStrain);
    h.I(b.Yielded);
    h.I(b.Failed);
}

uint64_t HashState(const CVX_Sim& s)
{
    StateHash h;
    for (const CVXS_SimVoxel& v : s.Voxels) {
        h.V(v.Pos);
        h.V(v.Momentum);
        h.Q(v.Orientation);
        h.V(v.AngMomentum);
        h.V(v.Velocity);
        h.V(v.AngVelocity);
        h.V(v.LastForce);
        h.D(v.Size);
        h.D(v.KineticEnergy);
        h.D(v.Pressure);
        for (double d : v.DirStrain) h.D(d);
        for (double c : v.Corner) h.D(c);
        h.I(v.StaticFriction);
        h.I(v.Yielded);
        h.I(v.Failed);
        h.I(static_cast<long long>(v.ContactIndex.size()));
        for (int c : v.ContactIndex) h.I(c);
    }
    for (const CVXS_BondInternal& b : s.InternalBonds) {
        HashBond(h, b);
        h.I(b.SmallAngle);
    }
    for (const CVXS_BondCollision& b : s.ContactBonds) HashBond(h, b);
    h.I(s.StepCount);
    h.D(s.SimTime);
    h.D(s.Dt);
    h.D(s.OptimalDt);
    h.V(s.CoM);
    h.V(s.MeanStepTravel);
    h.D(s.MaxDisplacement);
    h.D(s.MaxVoxelVelocity);
    h.D(s.TotalKE);
    h.D(s.TotalStrainEnergy);
    h.D(s.PeakStrain);
    h.D(s.PeakStress);
    h.D(s.MaxPressure);
    h.D(s.MinPressure);
    return h.Value();
}

// A 6 x 5 x 4 block with holes of three materials (bilinear with plasticity,
// a tabulated data curve, linear), dropped on the floor under gravity with a
// load on one end and a partly fixed other end, self-collision on.
void BuildScene(SimRig& r, double Cte = 0)
{
    CVX_Material soft = SimMaterial("Soft", 2e5, 0.35, 1200, 0.8, 0.4);
    soft.MatModel = CVX_Material::MDL_BILINEAR;
    soft.Yield_Stress = 400;  // yield strain 0.002
    soft.Plastic_Mod = 2e4;
    CVX_Material data = SimMaterial("Data", 5e5, 0.3, 900, 0.6, 0.3);
    data.MatModel = CVX_Material::MDL_DATA;
    data.StrainData = {0, 0.001, 0.004, 0.05};
    data.StressData = {0, 500, 1000, 2000};
    data.Yield_Stress = 500;
    data.Fail_Strain = 0.2;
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
    EXPECT_EQ(Hex(HashState(r.Sim)), "0x7fc1008d0068fe3b");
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
    EXPECT_EQ(Hex(HashState(r.Sim)), "0x17200cb0a58f9e9e");
}
