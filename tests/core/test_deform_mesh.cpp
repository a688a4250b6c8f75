#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

#include "MeshTestUtil.h"
#include "core/mesh/StlFormat.h"
#include "core/model/VX_Object.h"
#include "core/sim/DeformMesh.h"

namespace {

// A row of voxels on a 0.5 lattice with the given material per site; the
// palette holds the named materials as records 1, 2, ...
CVX_Object Row(const std::vector<int>& Values, const std::vector<std::string>& Names, int Shape)
{
    CVX_Object o;
    o.Lattice.Lattice_Dim = 0.5;
    o.Voxel.Shape = Shape;
    o.Structure.Resize(static_cast<int>(Values.size()), 1, 1);
    for (const std::string& n : Names) {
        const int m = o.AddMaterial(n);
        o.Palette[static_cast<size_t>(m)].Name = n;  // even a name the palette already has
        o.AddDisplayEntry(n, m, 0.5, 0.5, 0.5);
    }
    for (size_t i = 0; i < Values.size(); ++i) EXPECT_TRUE(o.SetVoxelValue(static_cast<int>(i), Values[i]));
    return o;
}

CMesh Load(const std::string& Path)
{
    CMesh m;
    EXPECT_TRUE(ReadStl(Path, &m)) << Path;
    return m;
}

}  // namespace

TEST(DeformMesh, MaterialFileNames)
{
    struct Case {
        const char *Path, *Name, *Expected;
    } cases[] = {
        {"part.stl", "Steel", "part_Steel.stl"},
        {"/d/part.STL", "Steel", "/d/part_Steel.STL"},
        {"/tmp/ab", "Steel", "/tmp/ab_Steel.stl"},  // no suffix: appended, not cut into the path
        {"a.stl.x", "S", "a.stl.x_S.stl"},
        {"ab", "S", "ab_S.stl"},
        {"p.stl", "a/b\\c:d*e?f\"g<h>i|j", "p_a_b_c_d_e_f_g_h_i_j.stl"},
        {"p.stl", "tab\there", "p_tab_here.stl"},
    };
    for (const Case& c : cases) EXPECT_EQ(CDeformMesh::MaterialFilePath(c.Path, c.Name), c.Expected) << c.Name;
}

// Where two materials meet, both files get the face: each is a closed skin.
TEST(DeformMesh, TwoMaterialsGiveTwoClosedFiles)
{
    QTemporaryDir dir;
    const CVX_Object o = Row({1, 2, 2, 0}, {"Steel", "Rubber", "Unused"}, CVX_Voxel::BOX);
    std::vector<std::string> written;
    std::string err;
    ASSERT_TRUE(CDeformMesh().ExportSTL(dir.filePath("part.stl").toStdString(), o, false, &err, &written)) << err;
    ASSERT_EQ(written, (std::vector<std::string>{dir.filePath("part_Steel.stl").toStdString(),
                                                 dir.filePath("part_Rubber.stl").toStdString()}));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
    const struct {
        int Voxels, Facets, Vertices;
        double MinX;
    } expect[] = {{1, 12, 8, 0.0}, {2, 20, 12, 0.5}};
    for (size_t f = 0; f < 2; ++f) {
        CMesh m = Load(written[f]);
        EXPECT_EQ(m.Facets.size(), static_cast<size_t>(expect[f].Facets));
        EXPECT_EQ(m.Vertices.size(), static_cast<size_t>(expect[f].Vertices));
        EXPECT_TRUE(meshtest::IsClosedOriented(m)) << f;
        EXPECT_NEAR(meshtest::SignedVolume(m), expect[f].Voxels * 0.125, 1e-6) << f;  // outward faces
        m.UpdateBoundingBox();
        EXPECT_NEAR(m.BoundsMin.x, expect[f].MinX, 1e-6);
    }
}

// Names that repeat, also after unusable characters are replaced or when
// they differ only in case, are numbered so no file overwrites another.
TEST(DeformMesh, RepeatedNamesAreNumbered)
{
    QTemporaryDir dir;
    const CVX_Object o = Row({1, 2, 3, 4}, {"A", "A", "x/y", "x_Y"}, CVX_Voxel::BOX);
    std::vector<std::string> written;
    ASSERT_TRUE(CDeformMesh().ExportSTL(dir.filePath("p.stl").toStdString(), o, false, nullptr, &written));
    std::vector<std::string> names;
    for (const std::string& w : written)
        names.push_back(QDir(dir.path()).relativeFilePath(QString::fromStdString(w)).toStdString());
    EXPECT_EQ(names, (std::vector<std::string>{"p_A.stl", "p_A_2.stl", "p_x_y.stl", "p_x_Y_2.stl"}));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 4);
}

TEST(DeformMesh, SphereVoxelsAreClosedSpheres)
{
    QTemporaryDir dir;
    const CVX_Object o = Row({1, 0, 1}, {"Ball"}, CVX_Voxel::SPHERE);
    std::vector<std::string> written;
    ASSERT_TRUE(CDeformMesh().ExportSTL(dir.filePath("s.stl").toStdString(), o, false, nullptr, &written));
    ASSERT_EQ(written.size(), 1u);
    const CMesh m = Load(written[0]);
    // per sphere: 24 sectors × 12 rings less the 24 + 24 pole slivers; 11 rings of 24 plus 2 poles
    EXPECT_EQ(m.Facets.size(), 2u * 528u);
    EXPECT_EQ(m.Vertices.size(), 2u * 266u);
    EXPECT_TRUE(meshtest::IsClosedOriented(m));
    const double r = 0.5 / 2.01;
    for (const CVertex& v : m.Vertices) {
        const Vec3D<> c(v.Position.x < 0.5 ? 0.25 : 1.25, 0.25, 0.25);
        EXPECT_NEAR((v.Position - c).Length(), r, 1e-6);
    }
    EXPECT_GT(meshtest::SignedVolume(m), 2 * 0.9 * 4.0 / 3.0 * M_PI * r * r * r);
}

TEST(DeformMesh, RefusedExportsWriteNothing)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("r.stl").toStdString();
    struct Case {
        const char* Name;
        int Shape;
        std::string Path;
        bool Deformed;
    } cases[] = {
        {"cylinder", CVX_Voxel::CYLINDER, path, false},
        {"from file", CVX_Voxel::FROM_FILE, path, false},
        {"unknown shape", 99, path, false},
        {"empty path", CVX_Voxel::BOX, "", false},
        {"deformed without a simulation", CVX_Voxel::BOX, path, true},
    };
    for (const Case& c : cases) {
        const CVX_Object o = Row({1}, {"M"}, c.Shape);
        std::string err;
        EXPECT_FALSE(CDeformMesh().ExportSTL(c.Path, o, c.Deformed, &err)) << c.Name;
        EXPECT_FALSE(err.empty()) << c.Name;
    }
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());

    // a folder that does not exist: reported
    std::string err;
    EXPECT_FALSE(CDeformMesh().ExportSTL(dir.filePath("no/such/r.stl").toStdString(),
                                         Row({1}, {"M"}, CVX_Voxel::BOX), false, &err));
    EXPECT_FALSE(err.empty());
}

// ---- surfaces bound to a simulation ----

#include <map>

#include "SimTestUtil.h"
#include "core/mesh/Array3D.h"
#include "core/mesh/ObjectMesh.h"

namespace {

// Every undirected edge is used by exactly two facets, once each way.
bool Manifold(const CMesh& m)
{
    std::map<std::pair<int, int>, int> uses, turn;
    for (const CFacet& f : m.Facets)
        for (int e = 0; e < 3; ++e) {
            const int a = f.Vi[e], b = f.Vi[(e + 1) % 3];
            uses[{std::min(a, b), std::max(a, b)}] += 1;
            turn[{std::min(a, b), std::max(a, b)}] += a < b ? 1 : -1;
        }
    for (const auto& kv : uses)
        if (kv.second != 2 || turn[kv.first] != 0) return false;
    return !m.Facets.empty();
}

std::vector<CVoxelPose> Poses(const CVX_Sim& Sim)
{
    std::vector<CVoxelPose> p;
    CaptureVoxelPoses(Sim, &p);
    return p;
}

// The position of the loaded vertex nearest p (NaN when the mesh is empty).
double Nearest(const CMesh& m, const Vec3D<>& p)
{
    double best = std::nan("");
    for (const CVertex& v : m.Vertices) {
        const double d = (v.Position - p).Length();
        if (!(d >= best)) best = d;
    }
    return best;
}

}  // namespace

// The shapes of the voxel surface: vertices, facets, outline lines and the
// number of voxels carrying each vertex.
TEST(DeformMesh, VoxelSurfaceOfSmallObjects)
{
    struct Case {
        const char* Name;
        int X, Y, Z;
        size_t Vertices, Facets, Lines;
        std::map<size_t, int> LinkCounts;  // links per vertex -> how many vertices
    } cases[] = {
        {"one voxel", 1, 1, 1, 8, 12, 12, {{1, 8}}},
        {"two side by side", 2, 1, 1, 12, 20, 20, {{1, 8}, {2, 4}}},
        // 64 corners less the 8 inside (eight links each)
        {"3x3x3 block", 3, 3, 3, 56, 108, 108, {{1, 8}, {2, 24}, {4, 24}}},
    };
    for (const Case& c : cases) {
        SimRig r(c.X, c.Y, c.Z);
        r.FillAll();
        ASSERT_TRUE(r.Import()) << c.Name;
        CDeformMesh d;
        ASSERT_TRUE(d.BuildVoxelSurface(r.Sim)) << c.Name;
        EXPECT_EQ(d.Mesh.Vertices.size(), c.Vertices) << c.Name;
        EXPECT_EQ(d.Mesh.Facets.size(), c.Facets) << c.Name;
        EXPECT_EQ(d.Mesh.Lines.size(), c.Lines) << c.Name;
        EXPECT_EQ(d.FacetOwner.size(), c.Facets) << c.Name;
        EXPECT_EQ(d.CornerLinks.size(), size_t((c.X + 1) * (c.Y + 1) * (c.Z + 1))) << c.Name;
        std::map<size_t, int> counts;
        for (const auto& l : d.Links) counts[l.size()] += 1;
        EXPECT_EQ(counts, c.LinkCounts) << c.Name;
        EXPECT_TRUE(Manifold(d.Mesh)) << c.Name;
        EXPECT_NEAR(meshtest::SignedVolume(d.Mesh), c.X * c.Y * c.Z * 1e-6, 1e-12) << c.Name;
        EXPECT_FALSE(d.Mesh.DrawSmooth);
    }

    // a pair of voxels in a large workspace keeps the links of its own
    // corners only, found by their lattice corner index
    SimRig r(120, 100, 100);
    r.Fill(50, 60, 70);
    r.Fill(51, 60, 70);
    ASSERT_TRUE(r.Import());
    CDeformMesh d;
    ASSERT_TRUE(d.BuildVoxelSurface(r.Sim));
    EXPECT_EQ(d.CornerLinks.size(), 12u);
    EXPECT_TRUE(std::is_sorted(d.CornerIndices.begin(), d.CornerIndices.end()));
    const std::vector<CVoxLink>* shared = d.LinksOfCorner(d.CornerIndex(51, 61, 71));
    ASSERT_TRUE(shared);
    ASSERT_EQ(shared->size(), 2u);
    EXPECT_EQ((*shared)[0].LatticeIndex, r.Obj.IndexOf(50, 60, 70));
    EXPECT_EQ((*shared)[0].CornerType, 7);
    EXPECT_EQ((*shared)[1].CornerType, 3);
    EXPECT_EQ(d.LinksOfCorner(d.CornerIndex(0, 0, 0)), nullptr);
}

// At rest both skins sit where they were built; a moved and turned voxel
// carries its corners rigidly.
TEST(DeformMesh, UpdateFollowsTheVoxels)
{
    SimRig r(1, 1, 1);
    r.FillAll();
    ASSERT_TRUE(r.Import());
    CDeformMesh d;
    ASSERT_TRUE(d.BuildVoxelSurface(r.Sim));
    d.UpdatePositions(Poses(r.Sim));
    for (const CVertex& v : d.Mesh.Vertices) EXPECT_LT(v.DrawOffset.Length(), 1e-15);

    CVXS_SimVoxel& v = r.V(0);
    const Vec3D<> shift(0.003, -0.001, 0.002);
    v.Pos = v.Pos + shift;
    v.Orientation = Quaternion::FromRotation(Vec3D<>(0, 0, 0.5));
    std::vector<CColor> colours{CColor(0.2, 0.4, 0.6, 1)};
    d.UpdatePositions(Poses(r.Sim), &colours);
    for (const CVertex& vx : d.Mesh.Vertices) {
        const Vec3D<> expected = v.Pos + v.Orientation.Rotate(vx.Position - v.StartPos);
        EXPECT_LT((vx.DrawnPosition() - expected).Length(), 1e-12);
        EXPECT_EQ(vx.Color, colours[0]);
    }
    for (const CFacet& f : d.Mesh.Facets) EXPECT_EQ(f.Color, colours[0]);
    // facet normals follow the turned faces
    EXPECT_NEAR(meshtest::SignedVolume(d.Mesh), 1e-6, 1e-12);
}

// A vertex whose carriers give no weight keeps its rest place.
TEST(DeformMesh, VertexWithoutWeightStaysAtRest)
{
    SimRig r(1, 1, 1);
    r.FillAll();
    ASSERT_TRUE(r.Import());
    CDeformMesh d;
    ASSERT_TRUE(d.BuildVoxelSurface(r.Sim));
    r.V(0).Pos = r.V(0).Pos + Vec3D<>(1, 1, 1);
    const Vec3D<> rest(0.1, 0.2, 0.3);
    CVoxLink zero;
    zero.LatticeIndex = 0;
    zero.Weight = 0;
    CVoxLink missing;
    missing.LatticeIndex = 99;  // no such site
    const struct {
        const char* Name;
        std::vector<CVoxLink> Links;
    } cases[] = {{"no links", {}}, {"zero weights", {zero, zero}}, {"unknown voxel", {missing}}};
    for (const auto& c : cases) {
        const Vec3D<> p = d.VertexPosition(c.Links, Poses(r.Sim), rest);
        EXPECT_EQ(p.x, rest.x) << c.Name;
        EXPECT_EQ(p.y, rest.y) << c.Name;
        EXPECT_EQ(p.z, rest.z) << c.Name;
    }
}

// The smooth surface sits on the lattice as it is: stretched by the pitch
// factors and shifted by the line offsets. A single voxel gives an
// octahedron whose tips lie halfway to the centres of its six neighbour
// sites (half a pitch along each axis where nothing is staggered).
TEST(DeformMesh, SmoothSurfaceFollowsPitchAndOffsets)
{
    struct Case {
        const char* Name;
        double XAdj, YAdj, ZAdj, XLine;
    } cases[] = {{"cubic", 1, 1, 1, 0}, {"stretched", 2, 1, 0.5, 0}, {"staggered", 1.5, 1, 1, 0.5}};
    for (const Case& c : cases) {
        CVX_Object o;
        o.InitDocument(0.01, 3, 3, 2);
        o.Lattice.X_Dim_Adj = c.XAdj;
        o.Lattice.Y_Dim_Adj = c.YAdj;
        o.Lattice.Z_Dim_Adj = c.ZAdj;
        o.Lattice.X_Line_Offset = c.XLine;
        const int site = o.IndexOf(1, 1, 0);
        o.SetVoxelValue(site, 1);
        CMesh m;
        std::string err;
        ASSERT_TRUE(MakeSmoothMesh(o, &m, &err)) << err;
        ASSERT_EQ(m.Vertices.size(), 6u) << c.Name;
        const bool offsets = !o.Lattice.IsCubic();
        const Vec3D<> centre = o.Lattice.VoxelPosition(1, 1, 0, offsets);
        const double L = o.Lattice.Lattice_Dim;
        const int steps[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
        for (const auto& s : steps) {
            const Vec3D<> n = o.Lattice.VoxelPosition(1 + s[0], 1 + s[1], s[2], offsets);
            EXPECT_LT(Nearest(m, (centre + n) / 2), 1e-12) << c.Name;
            if (!offsets) {  // plainly half a pitch
                const Vec3D<> half(s[0] * L * c.XAdj / 2, s[1] * L * c.YAdj / 2, s[2] * L * c.ZAdj / 2);
                EXPECT_LT(Nearest(m, centre + half), 1e-12) << c.Name;
            }
        }
        EXPECT_TRUE(meshtest::IsClosedOriented(m)) << c.Name;

        // bound to the design, every vertex is carried by the voxel
        CDeformMesh d;
        ASSERT_TRUE(d.BindToObject(o, m)) << c.Name;
        for (const auto& l : d.Links) EXPECT_EQ(l.size(), 1u) << c.Name;
    }
}

// Both skins of a dithered two-material block with a notch stay closed at
// rest and deformed; the smooth skin's vertices all have carriers even on a
// lattice stretched fourfold.
TEST(DeformMesh, SkinsStayClosedOnADitheredObject)
{
    SimRig r(4, 3, 3);
    const int other = r.AddMat(SimMaterial("Soft", 2e5));
    for (int z = 0; z < 3; ++z)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                if (!(x >= 2 && z == 2)) r.Fill(x, y, z, (x + y + z) % 2 ? other : r.Mat);
    r.Obj.Lattice.X_Dim_Adj = 4;
    r.Env.AddFixedRegion(Vec3D<>(0, 0, 0), Vec3D<>(0.1, 1, 1));
    r.Env.AddForcedRegion(Vec3D<>(0.9, 0, 0), Vec3D<>(0.1, 1, 1), Vec3D<>(0, 0.5, -1));
    ASSERT_TRUE(r.Import());
    CDeformMesh voxels, smooth;
    std::string err;
    ASSERT_TRUE(voxels.BuildVoxelSurface(r.Sim));
    ASSERT_TRUE(smooth.BuildSmoothSurface(r.Sim, nullptr, &err)) << err;
    EXPECT_TRUE(smooth.Mesh.DrawSmooth);
    for (const auto& l : smooth.Links) EXPECT_FALSE(l.empty());
    r.Run(300);
    for (CDeformMesh* d : {&voxels, &smooth}) {
        EXPECT_TRUE(Manifold(d->Mesh));
        d->UpdatePositions(Poses(r.Sim));
        double moved = 0;
        for (const CVertex& v : d->Mesh.Vertices) {
            ASSERT_TRUE(std::isfinite(v.DrawOffset.Length()));
            moved = std::max(moved, v.DrawOffset.Length());
        }
        EXPECT_GT(moved, 1e-6);
        // deformed yet closed: the displaced surface still encloses a volume
        CMesh shown = d->Mesh;
        for (CVertex& v : shown.Vertices) v.Position = v.DrawnPosition();
        EXPECT_GT(meshtest::SignedVolume(shown), 0);
    }
    // the per-material deformed files close on their own too
    QTemporaryDir dir;
    std::vector<std::string> written;
    const std::vector<CVoxelPose> poses = Poses(r.Sim);
    ASSERT_TRUE(voxels.ExportSTL(dir.filePath("d.stl").toStdString(), r.Sim.LocalObject, true, &err, &written, &poses))
        << err;
    ASSERT_EQ(written.size(), 2u);
    for (const std::string& w : written) EXPECT_TRUE(meshtest::IsClosedOriented(Load(w))) << w;
}

// Exports at rest agree, deformed or not, on cubic and stretched lattices.
TEST(DeformMesh, DeformedExportAtRestMatchesTheUndeformedOne)
{
    const struct {
        double XAdj, ZAdj;
    } cases[] = {{1, 1}, {2, 0.5}};
    for (const auto& c : cases) {
        SimRig r(3, 2, 2);
        const int other = r.AddMat(SimMaterial("B"));
        for (int i = 0; i < r.Obj.NumVoxels(); ++i) r.Obj.SetVoxelValue(i, i % 3 ? r.Mat : other);
        r.Obj.Lattice.X_Dim_Adj = c.XAdj;
        r.Obj.Lattice.Z_Dim_Adj = c.ZAdj;
        ASSERT_TRUE(r.Import());
        CDeformMesh d;
        ASSERT_TRUE(d.BuildVoxelSurface(r.Sim));
        QTemporaryDir dir;
        std::vector<std::string> plain, deformed;
        const std::vector<CVoxelPose> poses = Poses(r.Sim);
        ASSERT_TRUE(d.ExportSTL(dir.filePath("a.stl").toStdString(), r.Sim.LocalObject, false, nullptr, &plain));
        ASSERT_TRUE(d.ExportSTL(dir.filePath("b.stl").toStdString(), r.Sim.LocalObject, true, nullptr, &deformed, &poses));
        ASSERT_EQ(plain.size(), 2u);
        ASSERT_EQ(deformed.size(), 2u);
        for (size_t f = 0; f < 2; ++f) {
            const CMesh a = Load(plain[f]), b = Load(deformed[f]);
            ASSERT_EQ(a.Facets.size(), b.Facets.size());
            ASSERT_EQ(a.Vertices.size(), b.Vertices.size());
            for (size_t v = 0; v < a.Vertices.size(); ++v)
                EXPECT_LT((a.Vertices[v].Position - b.Vertices[v].Position).Length(), 1e-7) << c.XAdj;
        }
        // without the poses of a bound simulation a deformed export is refused
        std::string err;
        EXPECT_FALSE(d.ExportSTL(dir.filePath("c.stl").toStdString(), r.Sim.LocalObject, true, &err));
        EXPECT_FALSE(err.empty());
    }
}

// A cantilever settled under a tip load: the exported free end has moved
// with the simulated tip voxel, turned as that voxel is.
TEST(DeformMesh, CantileverExportShowsTheTipDeflection)
{
    const int N = 8;
    const double a = 0.01;
    SimRig r(N, 1, 1, a, SimMaterial("M", 1e6));
    r.FillAll();
    r.Env.AddFixedRegion(Vec3D<>(0, 0, 0), Vec3D<>(0.5 / N, 1, 1));
    r.Env.AddForcedRegion(Vec3D<>(1 - 0.5 / N, 0, 0), Vec3D<>(0.5 / N, 1, 1), Vec3D<>(0, 0, -0.005));
    ASSERT_TRUE(r.Import());
    r.Sim.SetFeature(CVX_Sim::FeatEquilibrium, true);
    r.Run(20000);
    const double tip = r.Sim.RegionDisplacement(1).z;
    ASSERT_LT(tip, -3e-4);  // a visible deflection (beam theory: 0.69 mm)

    CDeformMesh d;
    ASSERT_TRUE(d.BuildVoxelSurface(r.Sim));
    QTemporaryDir dir;
    std::vector<std::string> written;
    std::string err;
    const std::vector<CVoxelPose> poses = Poses(r.Sim);
    ASSERT_TRUE(d.ExportSTL(dir.filePath("beam.stl").toStdString(), r.Sim.LocalObject, true, &err, &written, &poses))
        << err;
    ASSERT_EQ(written.size(), 1u);
    const CMesh m = Load(written[0]);
    EXPECT_TRUE(meshtest::IsClosedOriented(m));
    const CVXS_SimVoxel& end = r.V(N - 1);
    double meanZ = 0;
    for (int c = 0; c < 4; ++c) {
        const Vec3D<> local(end.Corner[0], c & 1 ? end.Corner[1] : end.Corner[4], c & 2 ? end.Corner[2] : end.Corner[5]);
        const Vec3D<> expected = end.Pos + end.Orientation.Rotate(local);
        EXPECT_LT(Nearest(m, expected), 1e-6) << c;
        meanZ += (expected.z - (end.StartPos.z + local.z)) / 4;
    }
    // the end face has come down by the tip's deflection, less the half
    // voxel its slope lifts the face's middle by
    EXPECT_NEAR(meanZ, tip, 0.15 * std::fabs(tip));
}
