// The step on several threads: every thread count gives the state of one
// thread to the last bit, since each voxel gathers its bonds' forces itself
// and every sum runs over fixed blocks in a fixed order.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <vector>

#include "CliRun.h"
#include "SimStateHash.h"
#include "SimTestUtil.h"

namespace {

struct Scene {
    const char* Name;
    bool Volume;       // volume effects and temperature: the separate passes
    bool Fused;        // FusedPasses
    double Load;       // N on the far end
    int Steps;
    bool Diverges;     // the run fails before Steps
    bool Collide = true;  // self-collision; without contacts a fused step hands over once
};

// 12 x 12 x 7 sites with holes (about 950 voxels, eight blocks), three
// materials, a partly fixed end and a load on the other, dropped on the
// floor under gravity with self-collision. One layer (144 sites) is longer
// than a block, so on many threads a z bond skips a whole part.
void Build(SimRig& r, const Scene& s)
{
    CVX_Material soft = YieldingSoftMaterial();
    soft.CTE = 1e-3;
    CVX_Material data = TabulatedDataMaterial();
    data.CTE = 2e-3;
    ASSERT_TRUE(data.ValidateSSData());
    const int mSoft = r.AddMat(soft), mData = r.AddMat(data);
    for (int x = 0; x < 12; ++x)
        for (int y = 0; y < 12; ++y)
            for (int z = 0; z < 7; ++z) {
                const int i = r.Obj.IndexOf(x, y, z);
                if (i % 11 == 5 && z > 0) continue;
                r.Obj.SetVoxelValue(i, x < 4 ? mSoft : x < 8 ? mData : r.Mat);
            }
    r.Env.GravEnabled = r.Env.FloorEnabled = true;
    r.Env.TempEnabled = r.Env.VaryTempEnabled = s.Volume;
    r.Env.TempAmplitude = 20;
    r.Env.TempPeriod = 0.01;
    r.Env.AddFixedRegion(Vec3D<>(0, 0, 0), Vec3D<>(0.1, 1, 1), CVX_FRegion::DOF_X | CVX_FRegion::DOF_TZ);
    r.Env.AddForcedRegion(Vec3D<>(0.9, 0, 0.5), Vec3D<>(0.1, 1, 0.5), Vec3D<>(s.Load, 0.3 * s.Load, -s.Load),
                          Vec3D<>(0, 1e-4, 0));
    ASSERT_TRUE(r.Import());
    r.Sim.SetFeature(CVX_Sim::FeatSelfCollision, s.Collide);
    r.Sim.SetFeature(CVX_Sim::FeatPlasticity, true);
    r.Sim.SetFeature(CVX_Sim::FeatVolumeEffects, s.Volume);
    r.Sim.SetFeature(CVX_Sim::FeatTemperature, s.Volume);
    r.Sim.FusedPasses = s.Fused;
    for (CVXS_SimVoxel& v : r.Sim.Voxels) v.Pos.z += 0.003;
}

struct Outcome {
    uint64_t Hash = 0;
    int Steps = 0;  // the successful ones
    bool Yielded = false;
    size_t Contacts = 0;
};

Outcome RunScene(const Scene& s, int Threads)
{
    Outcome o;
    SimRig r(12, 12, 7, 0.01, SimMaterial("Lin", 1e6, 0.3, 1000, 1.0, 0.5));
    Build(r, s);
    r.Sim.SetThreadCount(Threads);
    EXPECT_EQ(r.Sim.ThreadCount(), Threads);
    while (o.Steps < s.Steps && r.Sim.Step()) o.Steps++;
    for (const CVXS_SimVoxel& v : r.Sim.Voxels) o.Yielded = o.Yielded || v.Yielded;
    o.Contacts = r.Sim.ContactBonds.size();
    EXPECT_GT(r.Sim.Voxels.size(), 900u);
    o.Hash = HashState(r.Sim);
    return o;
}

}  // namespace

TEST(SimThreads, EveryThreadCountGivesTheSameState)
{
    const Scene scenes[] = {
        {"fused passes", false, true, 0.5, 60, false},
        {"separate passes", false, false, 0.5, 60, false},
        {"volume effects and temperature", true, true, 0.5, 60, false},
        {"a run that diverges", false, true, 1e6, 60, true},
        {"fused passes without contacts", false, true, 50, 60, false, false},
        {"a run without contacts that diverges", false, true, 1e6, 60, true, false},
    };
    for (const Scene& s : scenes) {
        const Outcome one = RunScene(s, 1);
        if (s.Diverges) {
            EXPECT_LT(one.Steps, s.Steps) << s.Name;
        } else {
            // the scene does what it is meant to exercise
            EXPECT_EQ(one.Steps, s.Steps) << s.Name;
            // under volume effects the law is linear
            EXPECT_TRUE(one.Yielded || s.Volume) << s.Name;
            EXPECT_EQ(one.Contacts > 0, s.Collide) << s.Name;
        }
        for (int threads : {2, 3, 8}) {
            const Outcome many = RunScene(s, threads);
            EXPECT_EQ(many.Steps, one.Steps) << s.Name << ", " << threads << " threads";
            EXPECT_EQ(Hex(many.Hash), Hex(one.Hash)) << s.Name << ", " << threads << " threads";
        }
    }
}

// A copy steps on as the original does, whatever thread count either has.
TEST(SimThreads, ACopyContinuesTheRun)
{
    const Scene s = {"fused passes", false, true, 0.5, 40, false};
    SimRig r(12, 12, 7, 0.01, SimMaterial("Lin", 1e6, 0.3, 1000, 1.0, 0.5));
    Build(r, s);
    r.Sim.SetThreadCount(2);
    r.Run(20);
    CVX_Sim copy(r.Sim);
    EXPECT_EQ(copy.ThreadCount(), 2);
    copy.SetThreadCount(3);
    r.Run(20);
    for (int k = 0; k < 20; ++k) ASSERT_TRUE(copy.Step());
    EXPECT_EQ(Hex(HashState(copy)), Hex(HashState(r.Sim)));
}

// kubrix-cli simulate --threads N: the same table for any N, and N a count.
TEST(SimThreads, CliThreadsOption)
{
    QTemporaryDir dir;
    SimRig r(10, 6, 4);
    r.FillAll();
    ASSERT_TRUE(r.Obj.SaveKBXFile(dir.filePath("block.kbx").toStdString(), CVX_Structure::ZLIB));
    r.Env.GravEnabled = r.Env.FloorEnabled = true;
    r.Env.AddForcedRegion(Vec3D<>(0.9, 0, 0), Vec3D<>(0.1, 1, 1), Vec3D<>(0.2, 0.1, 0));
    ASSERT_TRUE(r.Env.SaveBCX(dir.filePath("block.bcx").toStdString()));
    const QString tsa = dir.filePath("block.tsa");
    ASSERT_EQ(Cli({"convert", dir.filePath("block.kbx"), tsa, "--bcx", dir.filePath("block.bcx")}).Code, 0);
    QByteArray tables[3];
    for (int t = 1; t <= 3; ++t) {
        const QString csv = dir.filePath(QString("t%1.csv").arg(t));
        const CliRun run = Cli({"simulate", tsa, "--steps", "60", "--csv", csv, "--threads", QString::number(t)});
        ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
        QFile f(csv);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        tables[t - 1] = f.readAll();
    }
    EXPECT_EQ(tables[0].count('\n'), 61);
    EXPECT_EQ(tables[1], tables[0]);
    EXPECT_EQ(tables[2], tables[0]);
    for (const char* bad : {"0", "-2", "two"}) {
        const CliRun run = Cli({"simulate", tsa, "--steps", "5", "--threads", bad});
        EXPECT_NE(run.Code, 0) << bad;
        EXPECT_TRUE(run.Err.contains("--threads")) << run.Err.toStdString();
    }
}
