#include <gtest/gtest.h>

#include <functional>

#include "MeshTestUtil.h"
#include "core/environment/VX_FRegion.h"
#include "core/model/XmlTree.h"

namespace {

// A 4 m cubic workspace keeps every fraction below exact in binary, so the
// open-interval boundaries are tested without rounding noise.
const Vec3D<> W4(4, 4, 4);
const Vec3D<> Half(0.5, 0.5, 0.5);  // half-size of a 1 m voxel

CVX_FRegion Box(const Vec3D<>& p, const Vec3D<>& s)
{
    CVX_FRegion r;
    r.CreateBox(p, s);
    return r;
}
CVX_FRegion Cyl(const Vec3D<>& p, const Vec3D<>& s, double rad)
{
    CVX_FRegion r;
    r.CreateCylinder(p, s, rad);
    return r;
}
CVX_FRegion Sph(const Vec3D<>& p, double rad)
{
    CVX_FRegion r;
    r.CreateSphere(p, rad);
    return r;
}
// A unit cube mesh away from the origin, fitted into a (1, 0.5, 1) box at
// (0.25, 0, 0): the smallest ratio (2) scales it, so it spans x 1..3, y and
// z 0..2 of the 4 m workspace.
CVX_FRegion MeshRegion()
{
    CMesh cube = meshtest::MakeBox(Vec3D<>(10, 10, 10), Vec3D<>(11, 11, 11));
    CVX_FRegion r;
    r.CreateMesh(&cube, Vec3D<>(0.25, 0, 0), Vec3D<>(1, 0.5, 1));
    return r;
}

struct ShapeCase {
    const char* Name;
    std::function<CVX_FRegion()> Make;
    Vec3D<> P;
    bool In, Touch;
};

}  // namespace

TEST(Regions, ContainmentAndTouchingTable)
{
    const ShapeCase cases[] = {
        // box over x 2..4
        {"box face-sharing voxel", [] { return Box({0.5, 0, 0}, {0.5, 1, 1}); }, {1.5, 2, 2}, false, false},
        {"box overlapping voxel", [] { return Box({0.5, 0, 0}, {0.5, 1, 1}); }, {2.5, 2, 2}, true, true},
        {"box point on its face", [] { return Box({0.5, 0, 0}, {0.5, 1, 1}); }, {2, 2, 2}, false, true},
        // cylinder along x from 2 to 3, radius 0.25 * 4 = 1, axis through (2, 2, 2)
        {"cylinder inside", [] { return Cyl({0.5, 0.5, 0.5}, {0.25, 0, 0}, 0.25); }, {2.5, 2, 2.9}, true, true},
        {"cylinder voxel overlapping but centre outside", [] { return Cyl({0.5, 0.5, 0.5}, {0.25, 0, 0}, 0.25); },
         {2.5, 2, 3.2}, false, false},
        {"cylinder beyond its end", [] { return Cyl({0.5, 0.5, 0.5}, {0.25, 0, 0}, 0.25); }, {3.1, 2, 2}, false, false},
        {"empty cylinder", [] { return Cyl({0.5, 0.5, 0.5}, {0, 0, 0}, 0.25); }, {2, 2, 2}, false, false},
        {"negative cylinder", [] { return Cyl({0.5, 0.5, 0.5}, {-0.25, 0, 0}, 0.25); }, {1.5, 2, 2}, false, false},
        // the first non-zero size component is the axis (y here, z ignored)
        {"cylinder axis is first non-zero", [] { return Cyl({0.5, 0.25, 0.5}, {0, 0.5, 0.5}, 0.1); }, {2, 1.1, 3},
         false, false},
        {"cylinder along y", [] { return Cyl({0.5, 0.25, 0.5}, {0, 0.5, 0.5}, 0.1); }, {2, 2.5, 2.3}, true, true},
        // sphere of radius 0.125 * 4 = 0.5 at (2, 2, 2); a voxel's radius is
        // |(0.5, 0.5, 0.5)| = 0.866
        {"sphere centre inside", [] { return Sph({0.5, 0.5, 0.5}, 0.125); }, {2, 2, 2.4}, true, true},
        {"sphere touching within half the diagonal", [] { return Sph({0.5, 0.5, 0.5}, 0.125); }, {2, 2, 3.3}, false,
         true},
        {"sphere beyond half the diagonal", [] { return Sph({0.5, 0.5, 0.5}, 0.125); }, {2, 2, 3.4}, false, false},
        // mesh scaled by the smallest ratio
        {"mesh inside", MeshRegion, {2.9, 1.7, 1.3}, true, true},
        {"mesh before its start", MeshRegion, {0.9, 1, 1}, false, false},
        {"mesh not stretched in x", MeshRegion, {3.1, 1, 1}, false, false},
        {"mesh not stretched in z", MeshRegion, {2, 1, 2.1}, false, false},
    };
    for (const ShapeCase& c : cases) {
        CVX_FRegion r = c.Make();
        ASSERT_TRUE(r.Prim) << c.Name;
        EXPECT_EQ(r.Prim->IsIn(c.P, W4), c.In) << c.Name;
        EXPECT_EQ(r.Prim->IsTouching(c.P, Half, W4), c.Touch) << c.Name;
    }
}

TEST(Regions, TouchingRadiusAndNonCubicWorkspace)
{
    // cube of half-size r against a box over x 2..4
    CVX_FRegion b = Box({0.5, 0, 0}, {0.5, 1, 1});
    EXPECT_FALSE(b.Prim->IsTouchingRadius({1.5, 2, 2}, 0.5, W4));
    EXPECT_TRUE(b.Prim->IsTouchingRadius({1.5, 2, 2}, 0.625, W4));
    CVX_FRegion s = Sph({0.5, 0.5, 0.5}, 0.125);
    EXPECT_TRUE(s.Prim->IsTouchingRadius({2, 2, 2.9}, 0.5, W4));
    EXPECT_FALSE(s.Prim->IsTouchingRadius({2, 2, 3.1}, 0.5, W4));

    // each coordinate is a fraction of its own side; the radius of the largest
    const Vec3D<> W(8, 2, 4);
    CVX_FRegion b2 = Box({0.5, 0.5, 0.5}, {0.25, 0.25, 0.25});  // x 4..6, y 1..1.5, z 2..3
    EXPECT_TRUE(b2.Prim->IsIn({5, 1.25, 2.5}, W));
    EXPECT_FALSE(b2.Prim->IsIn({5, 1.6, 2.5}, W));
    CVX_FRegion s2 = Sph({0, 0, 0}, 0.25);  // radius 2
    EXPECT_TRUE(s2.Prim->IsIn({0, 1.9, 0}, W));
    EXPECT_FALSE(s2.Prim->IsIn({0, 0, 2.1}, W));
}

TEST(Regions, ExtentsAndDefaults)
{
    CVX_FRegion r;
    EXPECT_EQ(r.PrimType(), -1);
    r.CreateBox({0.1, 0.2, 0.3}, {0.4, 0.5, 0.6});
    EXPECT_EQ(r.PrimType(), CPrimitive::PRIM_BOX);
    EXPECT_EQ(r.Prim->Extent, Vec3D<>(0.4, 0.5, 0.6));
    EXPECT_EQ(r.Prim->R, 0.5);
    r.CreateCylinder({0, 0, 0}, {0, -0.3, 0.7}, 0.1);
    EXPECT_EQ(r.PrimType(), CPrimitive::PRIM_CYLINDER);
    EXPECT_EQ(r.Prim->Extent, Vec3D<>(-0.3, 0.2, 0));
    r.CreateCylinder({0, 0, 0}, {0, 0, 0}, 0.1);
    EXPECT_EQ(r.Prim->Extent, Vec3D<>(0, 0, 0));
    r.CreateSphere({0.5, 0.5, 0.5}, 0.2);
    EXPECT_EQ(r.Prim->Extent, Vec3D<>(0.4, 0.4, 0.4));
    EXPECT_EQ(r.Prim->Size(), Vec3D<>(0, 0, 0));
    r.CreateMesh();
    EXPECT_EQ(r.PrimType(), CPrimitive::PRIM_MESH);
    EXPECT_EQ(r.Prim->Extent, Vec3D<>(0.001, 0.001, 0.001));
    // an empty mesh contains nothing and never divides by its zero extent
    EXPECT_FALSE(r.Prim->IsIn({0, 0, 0}, W4));
    r.ClearPrims();
    EXPECT_EQ(r.PrimType(), -1);
}

TEST(Regions, CopyOwnsItsShapeAndMesh)
{
    CVX_FRegion a = MeshRegion();
    a.DofFixed = 5;
    a.Force = {1, 2, 3};
    a.AngDisplace = {0.1, 0, 0};
    a.SetColor(0.1, 0.2, 0.3, 0.4);
    CVX_FRegion b(a);
    CVX_FRegion c;
    c = a;
    for (CVX_FRegion* r : {&b, &c}) {
        ASSERT_EQ(r->PrimType(), CPrimitive::PRIM_MESH);
        EXPECT_NE(r->Prim.get(), a.Prim.get());
        EXPECT_EQ(r->DofFixed, 5);
        EXPECT_EQ(r->Force, Vec3D<>(1, 2, 3));
        EXPECT_EQ(r->AngDisplace, Vec3D<>(0.1, 0, 0));
        EXPECT_EQ(r->Prim->Pos(), Vec3D<>(0.25, 0, 0));
        EXPECT_EQ(r->Prim->alpha, 0.4);
    }
    static_cast<CP_Mesh&>(*b.Prim).Mesh.Clear();
    b.Prim->X = 0.9;
    EXPECT_EQ(static_cast<CP_Mesh&>(*a.Prim).Mesh.Facets.size(), 12u);
    EXPECT_EQ(static_cast<CP_Mesh&>(*c.Prim).Mesh.Facets.size(), 12u);
    EXPECT_EQ(a.Prim->X, 0.25);
    EXPECT_TRUE(c.Prim->IsIn({2.9, 1.7, 1.3}, W4));
}

TEST(Regions, XmlRoundTripEveryShape)
{
    CVX_FRegion in[4] = {Box({0.1, 0.2, 0.3}, {0.4, 0.5, 0.6}), Cyl({0.5, 0.5, 0}, {0, 0, 0.75}, 0.125),
                         Sph({0.5, 0.25, 0.125}, 0.375), MeshRegion()};
    in[0].DofFixed = CVX_FRegion::DOF_ALL;
    in[1].Force = {1.5, -2, 3};
    in[1].Torque = {0, 4, 0};
    in[2].Displace = {0.001, 0, -0.002};
    in[3].AngDisplace = {0, 0, 0.5};
    in[3].SetColor(0.25, 0.5, 0.75, 1);
    CXmlTree x;
    x.NewElement("List");
    for (const CVX_FRegion& r : in) EXPECT_TRUE(r.WriteXML(x));
    CXmlTree y;
    ASSERT_TRUE(y.FromString(x.ToString()));
    for (const CVX_FRegion& r : in) {
        ASSERT_TRUE(y.FindElement("FRegion"));
        CVX_FRegion out;
        ASSERT_TRUE(out.ReadXML(y));
        ASSERT_EQ(out.PrimType(), r.PrimType());
        EXPECT_EQ(out.DofFixed, r.DofFixed);
        EXPECT_EQ(out.Force, r.Force);
        EXPECT_EQ(out.Torque, r.Torque);
        EXPECT_EQ(out.Displace, r.Displace);
        EXPECT_EQ(out.AngDisplace, r.AngDisplace);
        EXPECT_EQ(out.Prim->Pos(), r.Prim->Pos());
        EXPECT_EQ(out.Prim->Size(), r.Prim->Size());
        EXPECT_EQ(out.Prim->Radius, r.Prim->Radius);
        EXPECT_EQ(out.Prim->Extent, r.Prim->Extent);
        EXPECT_EQ(out.Prim->B, r.Prim->B);
    }
    // the mesh came back, so the mesh region still contains its points
    CXmlTree z;
    ASSERT_TRUE(z.FromString(x.ToString()));
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(z.FindElement("FRegion"));
    CVX_FRegion m;
    ASSERT_TRUE(m.ReadXML(z));
    EXPECT_TRUE(m.Prim->IsIn({2.9, 1.7, 1.3}, W4));
    EXPECT_FALSE(m.Prim->IsIn({3.1, 1, 1}, W4));

    // a region without a shape is not written
    CXmlTree w;
    w.NewElement("List");
    EXPECT_FALSE(CVX_FRegion().WriteXML(w));
    EXPECT_EQ(w.ToString().find("FRegion"), std::string::npos);
}

TEST(Regions, ReadOlderAndIncompleteElements)
{
    struct Case {
        const char* Xml;
        bool Ok;
        int Type, Dof;
    };
    const Case cases[] = {
        {"<FRegion><PrimType>0</PrimType><Fixed>1</Fixed></FRegion>", true, 0, 63},
        {"<FRegion><PrimType>2</PrimType><Fixed>0</Fixed></FRegion>", true, 2, 0},
        {"<FRegion><PrimType>1</PrimType><DofFixed>7</DofFixed><Fixed>1</Fixed></FRegion>", true, 1, 7},
        {"<FRegion><PrimType>3</PrimType></FRegion>", true, 3, 0},
        // a shape code out of range refuses the region, and with it the file
        {"<FRegion><PrimType>9</PrimType><DofFixed>63</DofFixed></FRegion>", false, 0, 11},
        {"<FRegion><X>0.5</X><DofFixed>63</DofFixed></FRegion>", false, 0, 11},
    };
    for (const Case& c : cases) {
        CXmlTree x;
        ASSERT_TRUE(x.FromString(c.Xml));
        CVX_FRegion r;
        r.CreateBox({0.125, 0, 0}, {1, 1, 1});
        r.DofFixed = 11;
        std::string err;
        EXPECT_EQ(r.ReadXML(x, &err), c.Ok) << c.Xml;
        EXPECT_EQ(r.PrimType(), c.Type) << c.Xml;
        EXPECT_EQ(r.DofFixed, c.Dof) << c.Xml;
        if (c.Ok && r.Prim) {
            // missing values are zero, the colour too
            EXPECT_EQ(r.Prim->X, 0) << c.Xml;
            EXPECT_EQ(r.Prim->alpha, 0) << c.Xml;
        }
        if (!c.Ok) {
            EXPECT_EQ(r.Prim->X, 0.125) << "a failed read leaves the region unchanged";
            // a value out of range is the tree's fault, reported by the file's reader
            EXPECT_FALSE(err.empty() && x.NumberFault().empty()) << c.Xml;
        }
    }
}

TEST(Regions, DofString)
{
    CVX_FRegion r;
    EXPECT_EQ(r.DofString(), "(______)");
    r.DofFixed = CVX_FRegion::DOF_ALL;
    EXPECT_EQ(r.DofString(), "(******)");
    r.DofFixed = CVX_FRegion::DOF_X | CVX_FRegion::DOF_TZ;
    EXPECT_EQ(r.DofString(), "(*____*)");
}
