/*
 * Tests of the voxel finite-element analysis in CVX_FEA. Each case builds a Model holding an
 * object (Obj), its boundary-condition environment (Env) and the analysis (Fea), places supports
 * and loads with FixEnd, LoadEnd or explicit regions, and compares the outcome with beam theory or
 * exact hand values. Some cases drive the stages one at a time: Assemble before reading the
 * stiffness, ApplyForces before ApplyConstraints, and ImportModel before Solve. Others call Run
 * for the whole chain and check failure messages and the Solved flag. The last case saves the
 * model and runs the command-line tool, checking its text and JSON against the in-process result.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include "CliRun.h"
#include "FeaTestUtil.h"
#include "core/environment/VX_Environment.h"
#include "core/fea/VX_FEA.h"
#include "core/model/VX_Object.h"

// Bonds join only face neighbours along x, y or z. The cases imply the site index runs x fastest,
// then y, then z. So in the 3x2x1 case sites 2 and 3 are (2,0) and (0,1): adjacent in memory but
// not in space, and no bond may form between them.
TEST(FEA, BondsFollowFaceNeighboursWithoutWrapping)
{
    struct Case {
        const char* Name;
        int nx, ny, nz;
        std::vector<int> Filled;  // empty: all
        int Bonds;
    };
    // A full 2x2x2 block has four bonds per axis, twelve in all. In the 1x2x2 lattice, sites 1 and
    // 2 are (y=1,z=0) and (y=0,z=1) and stay apart, while sites 0 and 2 stack along z.
    const Case cases[] = {
        {"pair along x", 2, 1, 1, {}, 1},
        {"2x2x2 block", 2, 2, 2, {}, 12},
        {"end of a line does not join the next line", 3, 2, 1, {2, 3}, 0},
        {"end of a layer does not join the next layer", 1, 2, 2, {1, 2}, 0},
        {"z neighbour", 1, 2, 2, {0, 2}, 1},
    };
    for (const Case& c : cases) {
        Model m(MakeObject(c.nx, c.ny, c.nz));
        if (c.Filled.empty())
            Fill(m.Obj);
        else
            for (int i : c.Filled) m.Obj.SetVoxelValue(i, 1);
        m.Assemble();
        EXPECT_EQ(m.Fea.NumBonds, c.Bonds) << c.Name;
    }
    // order: by first voxel, then x, y, z
    Model m(MakeObject(2, 2, 2));
    Fill(m.Obj);
    m.Assemble();
    EXPECT_EQ(std::vector<int>(m.Fea.BondVox2.begin(), m.Fea.BondVox2.begin() + 4), (std::vector<int>{1, 2, 4, 3}));
    EXPECT_EQ(std::vector<int>(m.Fea.BondAxis.begin(), m.Fea.BondAxis.begin() + 4), (std::vector<int>{0, 1, 2, 1}));
}

// Two voxels give 12 degrees of freedom, six per node in the order ux, uy, uz, rx, ry, rz. The
// matrix is stored as its upper triangle in row-compressed form with one-based indices. KRowStart
// has one start per row plus the end, and the row lengths 6,6,6,4,4,4,3,3,3,1,1,1 sum to the 42
// stored entries.
TEST(FEA, RowLayoutOfTheStiffnessMatrix)
{
    Model m(MakeObject(2, 1, 1));
    Fill(m.Obj);
    m.Assemble();
    const CVX_FEA& f = m.Fea;
    ASSERT_EQ(f.KValues.size(), 18u + 2 * 12u);
    // The rows of the last node hold only couplings from the diagonal onward: three entries for
    // each translation and just the diagonal for each rotation.
    const std::vector<int> starts = {1, 7, 13, 19, 23, 27, 31, 34, 37, 40, 41, 42, 43};
    EXPECT_EQ(f.KRowStart, starts);
    // Columns ascend within each row. A translation couples to the two rotations perpendicular to
    // it, and a rotation couples to the two perpendicular translations and the same rotation of
    // the other node.
    const std::vector<int> node0 = {1, 5, 6, 7, 11, 12,   // ux: ux ry rz, then node 1
                                    2, 4, 6, 8, 10, 12,   // uy: uy rx rz
                                    3, 4, 5, 9, 10, 11,   // uz: uz rx ry
                                    4, 8, 9, 10,          // rx, then uy uz rx of node 1
                                    5, 7, 9, 11,          // ry: ux uz ry
                                    6, 7, 8, 12};         // rz: ux uy rz
    EXPECT_EQ(std::vector<int>(f.KColumns.begin(), f.KColumns.begin() + 30), node0);
}

// Every rigid motion of a single bond along each axis must produce no
// force: this pins every sign and every pairing of the element matrix.
TEST(FEA, ElementMatrixHasTheSixRigidModesForEveryAxis)
{
    // Each axis gets a one-bond model with unequal cell sizes (1, 1.5, 2), so that a mixed-up
    // dimension or sign in the element shows up. K times every rigid displacement vector must then
    // vanish.
    for (int axis = 0; axis < 3; ++axis) {
        const int n[3] = {axis == 0 ? 2 : 1, axis == 1 ? 2 : 1, axis == 2 ? 2 : 1};
        CVX_Object o = MakeObject(n[0], n[1], n[2]);
        o.Lattice.X_Dim_Adj = 1.0, o.Lattice.Y_Dim_Adj = 1.5, o.Lattice.Z_Dim_Adj = 2.0;
        Model m(std::move(o));
        Fill(m.Obj);
        m.Assemble();
        ASSERT_EQ(m.Fea.NumBonds, 1);
        const Vec3D<> c[2] = {m.Obj.VoxelPosition(0), m.Obj.VoxelPosition(1)};
        for (int mode = 0; mode < 6; ++mode) {
            double u[12] = {};
            for (int node = 0; node < 2; ++node) {
                double* d = u + 6 * node;
                // Modes 0 to 2 translate both nodes one unit along x, y or z. Modes 3 to 5 spin
                // both nodes about the x, y or z axis through the origin. Each node then moves by
                // w x r at its own position, and its rotation slot, index mode, is set to one.
                if (mode < 3) {
                    d[mode] = 1;
                } else {
                    // rotation about axis (mode-3): u = w x r
                    Vec3D<> w(mode == 3, mode == 4, mode == 5);
                    const Vec3D<>& r = c[node];
                    d[0] = w.y * r.z - w.z * r.y;
                    d[1] = w.z * r.x - w.x * r.z;
                    d[2] = w.x * r.y - w.y * r.x;
                    d[mode] = 1;
                }
            }
            // The tolerance is relative to the largest diagonal entry, so it follows whatever
            // stiffness the material and cell size produce.
            double scale = 0;
            for (int i = 0; i < 12; ++i) scale = std::max(scale, std::fabs(m.Fea.KEntry(i, i)));
            for (int i = 0; i < 12; ++i) {
                double f = 0;
                for (int j = 0; j < 12; ++j) f += m.Fea.KEntry(i, j) * u[j];
                EXPECT_NEAR(f, 0, 1e-9 * scale * 0.002) << "axis " << axis << " mode " << mode << " dof " << i;
            }
        }
    }
}

// Two voxels of moduli E1 and E2 stacked along z form one bond with the harmonic mean modulus: Eh
// = 2*1e6*3e6/4e6 = 1.5e6. Its axial entry KEntry(2,2) is therefore Eh*a*a/a = 1500.
TEST(FEA, TwoMaterialsInSeriesUseTheHarmonicMean)
{
    const double E1 = 1e6, E2 = 3e6, a = 0.001, P = 0.01;
    Model m(MakeObject(1, 1, 2, a, E1, E2));
    m.Obj.SetVoxelValue(0, 1);
    m.Obj.SetVoxelValue(1, 2);
    m.Assemble();
    const double Eh = 2 * E1 * E2 / (E1 + E2);
    EXPECT_DOUBLE_EQ(m.Fea.KEntry(2, 2), Eh * a * a / a);

    m.FixEnd(2, false);
    m.LoadEnd(2, true, Vec3D<>(0, 0, P));
    ASSERT_TRUE(m.Run());
    // Pulling the free voxel by P along z stretches the single bond by P*a/(Eh*a*a) = 1e-5/1.5,
    // about 6.67e-6.
    EXPECT_NEAR(m.U(1, 2), P * a / (Eh * a * a), 1e-12);
}

// The frame element is exact for an end-loaded prismatic beam.
TEST(FEA, CantileverMatchesBeamTheory)
{
    struct Case {
        int Axis;  // column direction
        int Load;  // load direction
        int N;
        Vec3D<> Adj;
    };
    // Each case is a column of N voxels along Axis, clamped at its low end and loaded at its high
    // end along Load. Some cases use unequal cell sizes, so the area and second moment must be
    // taken from the correct pitches.
    const Case cases[] = {
        {2, 0, 10, {1, 1, 1}}, {2, 1, 5, {1, 1, 1}},  {2, 2, 10, {1, 1, 1}}, {0, 1, 8, {1, 1, 1}},
        {0, 2, 8, {1, 1, 1}},  {1, 0, 6, {1, 1, 1}},  {1, 1, 6, {1, 1, 1}},  {2, 0, 7, {1, 2, 1.5}},
        {2, 1, 7, {1, 2, 1.5}}, {0, 2, 7, {1.5, 1, 2}}, {1, 2, 4, {1, 2, 0.5}},
    };
    const double a = 0.001, E = 1e6, P = 1e-4;
    for (const Case& c : cases) {
        const int n[3] = {c.Axis == 0 ? c.N : 1, c.Axis == 1 ? c.N : 1, c.Axis == 2 ? c.N : 1};
        CVX_Object o = MakeObject(n[0], n[1], n[2], a, E);
        o.Lattice.X_Dim_Adj = c.Adj.x, o.Lattice.Y_Dim_Adj = c.Adj.y, o.Lattice.Z_Dim_Adj = c.Adj.z;
        Model m(std::move(o));
        Fill(m.Obj);
        m.FixEnd(c.Axis, false);
        Vec3D<> force;
        (c.Load == 0 ? force.x : c.Load == 1 ? force.y : force.z) = P;
        m.LoadEnd(c.Axis, true, force);
        std::string msg;
        ASSERT_TRUE(m.Run(&msg)) << msg;

        const double p[3] = {a * c.Adj.x, a * c.Adj.y, a * c.Adj.z};
        // Length runs centre to centre over N-1 pitches, so ten voxels of 1 mm give L = 9 mm.
        const double L = (c.N - 1) * p[c.Axis];
        double expected;
        // For an axial load the stretch is P L/(E A), where A is the cross-section made of the two
        // other pitches.
        if (c.Load == c.Axis) {
            const double A = p[(c.Axis + 1) % 3] * p[(c.Axis + 2) % 3];
            expected = P * L / (E * A);
        } else {
            // For a transverse load the bending axis is the third direction, 3 - Axis - Load, and
            // I = b h^3/12 with h the pitch along the load. For Axis 2, Load 0, N 10 and unit
            // adjustments: L = 0.009, I = 1e-12/12, and P L^3/(3 E I) is about 2.92e-4.
            const int other = 3 - c.Axis - c.Load;
            const double I = p[other] * std::pow(p[c.Load], 3) / 12;
            expected = P * L * L * L / (3 * E * I);
        }
        // The tip is the last site, and its displacement along Load is compared as a ratio.
        // MaxDisp must equal the same magnitude. After the solve, entry Load of F at the clamped
        // first node holds the reaction -P.
        const double got = m.U(m.Obj.NumVoxels() - 1, c.Load);
        EXPECT_NEAR(got / expected, 1.0, 1e-6) << "axis " << c.Axis << " load " << c.Load << " N " << c.N;
        EXPECT_FLOAT_EQ(m.Fea.MaxDisp, static_cast<float>(std::fabs(expected)));
        // the support carries the whole load
        EXPECT_NEAR(m.Fea.F[static_cast<size_t>(c.Load)], -P, 1e-9 * P);
    }
}

TEST(FEA, PrescribedDisplacementIsExactAndRotationsZero)
{
    // x column: 1 mm at the first voxel, fully fixed at the last, and a
    // region fixing only x in the middle, which still holds all six.
    Model m(MakeObject(5, 1, 1));
    Fill(m.Obj);
    // The mask 63 holds all six degrees of freedom of the first voxel and prescribes 1 mm along x.
    // The last voxel is clamped at zero.
    m.FixEnd(0, false, 63, Vec3D<>(0.001, 0, 0));
    m.FixEnd(0, true);
    // This region spans x from 0.45 to 0.55, which covers the middle site of five, and only its x
    // flag is set.
    m.Env.AddFixedRegion(Vec3D<>(0.45, 0, 0), Vec3D<>(0.1, 1, 1), CVX_FRegion::DOF_X);
    m.LoadEnd(0, false, Vec3D<>(0, 1, 1));  // overridden: the voxel is constrained
    ASSERT_TRUE(m.Run());
    // The prescribed value must come back exactly, not within a tolerance.
    EXPECT_EQ(m.U(0, 0), 0.001);
    for (int d = 1; d < 6; ++d) EXPECT_EQ(m.U(0, d), 0.0) << d;
    for (int d = 0; d < 6; ++d) EXPECT_EQ(m.U(2, d), 0.0) << "x-only region, dof " << d;
    // With sites 0 and 2 held, site 1 sits halfway along an axially loaded span of two bonds and
    // moves 0.5 mm. Site 3 lies between held sites 2 and 4 and does not move.
    EXPECT_NEAR(m.U(1, 0), 0.0005, 1e-15);
    EXPECT_NEAR(m.U(3, 0), 0.0, 1e-15);
}

// Torques, prescribed rotations and partly fixed regions on a cantilever
// along x (clamped at the first voxel), against beam theory.
TEST(FEA, TorquesRotationsAndPartialSupports)
{
    const int N = 8;
    const double a = 0.001, E = 1e6, T = 1e-7, phi = 0.002, P = 1e-4;
    // The cantilever is eight 1 mm cubes, so L = 7 mm, I = a^4/12 and A = a^2.
    const double L = (N - 1) * a, I = a * a * a * a / 12, A = a * a;
    struct Case {
        const char* Name;
        int TipDof;  // 0: a forced region at the tip
        Vec3D<> Force, Torque, AngDisplace;
        bool RotateBase;
        double Uz, Ry, Ux;  // expected tip values
    };
    const Case cases[] = {
        // a moment about y bends the beam uniformly: rotation T L / (E I),
        // deflection -T L^2 / (2 E I)
        {"tip torque", 0, {}, {0, T, 0}, {}, false, -T * L * L / (2 * E * I), T * L / (E * I), 0},
        // the clamp turned by phi about y carries the beam along rigidly
        {"rotated clamp", 0, {}, {}, {}, true, -phi * L, phi, 0},
        // the tip held in z only still takes its pull along x
        {"tip held in z, pulled along x", CVX_FRegion::DOF_Z, {P, 0, 0}, {}, {}, false, 0, 0, P * L / (E * A)},
        // a prescribed rotation of the tip about y (fixed there alone): no
        // shear, so a uniform curvature phi / L and a tip deflection -phi L / 2
        {"tip turned", CVX_FRegion::DOF_TY, {}, {}, {0, phi, 0}, false, -phi * L / 2, phi, 0},
    };
    // Every case clamps the first site, and RotateBase turns that clamp by phi about y. A nonzero
    // TipDof makes the tip a fixed region holding only that flag, with its own Force and
    // prescribed rotation. Otherwise the tip is a forced region carrying Force and Torque.
    for (const Case& c : cases) {
        Model m(MakeObject(N, 1, 1, a, E));
        Fill(m.Obj);
        m.FixEnd(0, false);
        // Regions.back() is the region FixEnd has just added over the first site, so the angular
        // displacement lands on the clamp.
        if (c.RotateBase) m.Env.Regions.back().AngDisplace = Vec3D<>(0, phi, 0);
        Vec3D<> p, s;
        EndSlab(0, N, true, &p, &s);
        if (c.TipDof) {
            m.Env.AddFixedRegion(p, s, c.TipDof);
            m.Env.Regions.back().Force = c.Force;
            m.Env.Regions.back().AngDisplace = c.AngDisplace;
        } else {
            m.Env.AddForcedRegion(p, s, c.Force, c.Torque);
        }
        std::string msg;
        ASSERT_TRUE(m.Run(&msg)) << c.Name << ": " << msg;
        const int tip = N - 1;
        // Tolerances scale with the largest expected quantity, with the rotation turned into a
        // length by one pitch a. This keeps the bound meaningful when some expected values are
        // zero.
        const double scale = std::max(std::fabs(c.Uz), std::max(std::fabs(c.Ux), std::fabs(c.Ry) * a));
        EXPECT_NEAR(m.U(tip, 2), c.Uz, 1e-6 * scale) << c.Name;
        EXPECT_NEAR(m.U(tip, 4), c.Ry, 1e-6 * scale / a) << c.Name;
        EXPECT_NEAR(m.U(tip, 0), c.Ux, 1e-6 * scale) << c.Name;
        // a partly fixed tip reacts only along what it fixes
        if (c.TipDof == CVX_FRegion::DOF_Z) {
            // Region 1, the tip, holds only z while the pull is along x, so its reaction must be
            // exactly zero. Region 0, the clamp, carries -P along x.
            EXPECT_EQ(m.Fea.RegionReactions()[1], Vec3D<>()) << c.Name;
            EXPECT_NEAR(m.Fea.RegionReactions()[0].x, -P, 1e-9 * P) << c.Name;
        }
    }
}

// The region load (4, -8, 12) is split equally among the four voxels of the top layer, sites 4 to
// 7, so each gets (1, -2, 3) and the bottom layer gets nothing. F is read through VoxIndex, which
// maps a site to its node.
TEST(FEA, ForceIsSharedAmongTouchedVoxels)
{
    Model m(MakeObject(2, 2, 2));
    Fill(m.Obj);
    m.LoadEnd(2, true, Vec3D<>(4, -8, 12));
    m.Assemble();
    m.Fea.ApplyForces();
    for (int i = 0; i < 8; ++i) {
        const bool top = i >= 4;
        const size_t b = static_cast<size_t>(6 * m.Fea.VoxIndex[static_cast<size_t>(i)]);
        EXPECT_EQ(m.Fea.F[b], top ? 1.0 : 0.0);
        EXPECT_EQ(m.Fea.F[b + 1], top ? -2.0 : 0.0);
        EXPECT_EQ(m.Fea.F[b + 2], top ? 3.0 : 0.0);
    }
}

// The one-pass move of prescribed values agrees with the row-by-column sum.
TEST(FEA, ConstraintsMovePrescribedValuesToTheRightHandSide)
{
    // A 3x2x2 block gets nonzero prescribed displacements at one end and a load at the other.
    // Dense copies of K and F are taken before ApplyConstraints so that every row can be checked
    // afterwards.
    Model m(MakeObject(3, 2, 2));
    Fill(m.Obj);
    m.FixEnd(0, false, 63, Vec3D<>(0.001, -0.002, 0.0005));
    m.LoadEnd(0, true, Vec3D<>(0.3, 0.1, -0.2));
    m.Assemble();
    m.Fea.ApplyForces();
    const int n = m.Fea.NumDOF;
    std::vector<double> K(static_cast<size_t>(n * n));
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) K[static_cast<size_t>(r * n + c)] = m.Fea.KEntry(r, c);
    const std::vector<double> F0 = m.Fea.F;
    m.Fea.ApplyConstraints();
    const std::vector<double>& Xp = m.Fea.X;
    for (int r = 0; r < n; ++r) {
        // Fixed flags are kept per node, so degree of freedom r belongs to node r/6. For a free
        // row, the new right-hand side is F0 minus K times the values in X over all other columns.
        // For a held row, F becomes the prescribed value itself.
        const bool fixed = m.Fea.Fixed[static_cast<size_t>(r / 6)] != 0;
        double expect = F0[static_cast<size_t>(r)];
        for (int c = 0; c < n; ++c)
            if (c != r) expect -= K[static_cast<size_t>(r * n + c)] * Xp[static_cast<size_t>(c)];
        EXPECT_NEAR(m.Fea.F[static_cast<size_t>(r)], fixed ? Xp[static_cast<size_t>(r)] : expect, 1e-12) << r;
        for (int c = 0; c < n; ++c) {
            // Every row and column that touches a held node must become the identity. This keeps
            // the system symmetric and returns the held values exactly.
            if (fixed || m.Fea.Fixed[static_cast<size_t>(c / 6)]) {
                EXPECT_EQ(m.Fea.KEntry(r, c), r == c ? 1.0 : 0.0) << r << "," << c;
            }
        }
    }
    const size_t before = m.Fea.KValues.size();
    // Clearing the held couplings leaves explicit zeros, and RemoveZeros must drop them all. The
    // one-based KRowStart must stay consistent, with its last entry one past the stored count.
    m.Fea.RemoveZeros();
    EXPECT_LT(m.Fea.KValues.size(), before);
    for (double v : m.Fea.KValues) EXPECT_NE(v, 0.0);
    EXPECT_EQ(m.Fea.KRowStart.back() - 1, static_cast<int>(m.Fea.KValues.size()));
}

// ImportModel must report both a missing environment and an environment without a valid object.
// Each later case, on four sites along x, checks the message for one kind of support problem.
TEST(FEA, FailureMessages)
{
    CVX_FEA fea;
    std::string msg;
    EXPECT_FALSE(fea.ImportModel(nullptr, &msg));
    EXPECT_EQ(msg, "No Environemnt found. Import failed.");
    CVX_Environment env;
    msg.clear();
    EXPECT_FALSE(fea.ImportModel(&env, &msg));
    EXPECT_EQ(msg, "Environment found but with invalid voxel object. Import failed.");

    struct Case {
        const char* Name;
        int Dof;  // of the region over the first voxel
        std::vector<int> Filled;
        const char* Message;
    };
    // pin holds the three translations only, which leaves the rotations about a single contact
    // free.
    const int pin = CVX_FRegion::DOF_X | CVX_FRegion::DOF_Y | CVX_FRegion::DOF_Z;
    // In the "nothing touches" case, sites 2 and 3 are filled but the region sits over site 0. The
    // partial-support messages list every free rigid motion, translations before rotations, each
    // in x, y, z order.
    const Case cases[] = {
        {"no voxels", 63, {}, "No voxels found to import into FEA. Aborting."},
        {"no fixed degree of freedom", 0, {0, 1}, "No fixed regions found. Aborting.\n"},
        {"nothing touches the fixed region", 63, {2, 3}, "No voxels connected to ground\n"},
        // partial supports that leave rigid motions free are named
        {"x only", CVX_FRegion::DOF_X, {0, 1},
         "The supports do not hold the structure: it is free to move along y and z and to rotate about x, y and z. "
         "Fix more degrees of freedom. Aborting.\n"},
        {"pinned at one point", pin, {0, 1, 2, 3},
         "The supports do not hold the structure: it is free to rotate about x, y and z. Fix more degrees of freedom. "
         "Aborting.\n"},
        {"pinned and twist held", pin | CVX_FRegion::DOF_TX, {0, 1, 2, 3},
         "The supports do not hold the structure: it is free to rotate about y and z. Fix more degrees of freedom. "
         "Aborting.\n"},
        {"no vertical support", 63 & ~CVX_FRegion::DOF_Z, {0, 1},
         "The supports do not hold the structure: it is free to move along z. Fix more degrees of freedom. "
         "Aborting.\n"},
    };
    for (const Case& c : cases) {
        Model m(MakeObject(4, 1, 1));
        for (int i : c.Filled) m.Obj.SetVoxelValue(i, 1);
        m.FixEnd(0, false, c.Dof);
        m.LoadEnd(0, true, Vec3D<>(1, 0, 0));
        msg.clear();
        EXPECT_FALSE(m.Run(&msg)) << c.Name;
        EXPECT_EQ(msg, c.Message) << c.Name;
        EXPECT_FALSE(m.Fea.Solved) << c.Name;
    }
}

// A site whose value maps to a display entry without a material gets no node: its VoxIndex is -1
// and it adds no degrees of freedom.
TEST(FEA, SitesWithoutStiffnessAreNotNodes)
{
    // value 3 links to no material: an empty leaf, not part of the model
    auto make = [](std::vector<int> values) {
        CVX_Object o = MakeObject(1, 1, static_cast<int>(values.size()));
        CVX_DisplayEntry none;
        none.Id = 3;
        none.MatIndex = 0;
        o.DisplayEntries.push_back(none);
        for (size_t i = 0; i < values.size(); ++i) o.SetVoxelValue(static_cast<int>(i), values[i]);
        return o;
    };
    Model tip(make({1, 1, 3}));
    tip.FixEnd(2, false);
    tip.LoadEnd(2, true, Vec3D<>(1e-4, 0, 0));
    std::string msg;
    ASSERT_TRUE(tip.Run(&msg)) << msg;
    // Only the two filled sites count, so 2 nodes x 6 = 12 degrees of freedom.
    EXPECT_EQ(tip.Fea.NumDOF, 12);
    EXPECT_EQ(tip.Fea.VoxIndex[2], -1);
    for (double v : tip.Fea.X) EXPECT_TRUE(std::isfinite(v));

    // the empty leaf cuts the column: its top part is held by nothing
    Model cut(make({1, 1, 3, 1, 1}));
    // The held bottom and the two sites above the empty leaf share no bond. Run must refuse the
    // model rather than attempt a singular solve.
    cut.FixEnd(2, false);
    msg.clear();
    EXPECT_FALSE(cut.Run(&msg));
    EXPECT_EQ(msg, "Some voxels are held only through voxels without stiffness. Aborting.\n");
    EXPECT_FALSE(cut.Fea.Solved);

    // A solution that is not finite fails instead of being shown.
    Model nan(make({1, 1, 1}));
    // A NaN load spreads into the solution, and Run must reject that solution.
    nan.FixEnd(2, false);
    nan.LoadEnd(2, true, Vec3D<>(std::numeric_limits<double>::quiet_NaN(), 0, 0));
    msg.clear();
    EXPECT_FALSE(nan.Run(&msg));
    EXPECT_EQ(msg, "The solution is not finite: check the materials and the boundary conditions.\n");
    EXPECT_FALSE(nan.Fea.Solved);
}

TEST(FEA, MaterialsWithoutStiffnessAreRefusedByName)
{
    // Each case gives the material "Soft", on value 3, a bad modulus or Poisson ratio. The message
    // must name the material, the field and the offending value, including nan and inf.
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double E, Nu;
        const char* Message;
    } cases[] = {
        {0, 0.3, "Material \"Soft\": Elastic_Mod must be positive (is 0). Aborting.\n"},
        {-5e6, 0.3, "Material \"Soft\": Elastic_Mod must be positive (is -5e+06). Aborting.\n"},
        {nan, 0.3, "Material \"Soft\": Elastic_Mod must be positive (is nan). Aborting.\n"},
        {inf, 0.3, "Material \"Soft\": Elastic_Mod must be positive (is inf). Aborting.\n"},
        {1e6, -1, "Material \"Soft\": Poissons_Ratio must be greater than -1 (is -1). Aborting.\n"},
        {1e6, nan, "Material \"Soft\": Poissons_Ratio must be greater than -1 (is nan). Aborting.\n"},
    };
    for (const Case& c : cases) {
        CVX_Object o = MakeObject(1, 1, 3);
        o.AddMaterial("Soft", c.E, c.Nu);
        o.AddDisplayEntry("Soft", 3, 0, 1, 0);
        o.SetVoxelValue(0, 1);
        o.SetVoxelValue(1, 1);
        o.SetVoxelValue(2, 3);
        Model m(o);
        m.FixEnd(2, false);
        m.LoadEnd(2, true, Vec3D<>(1e-4, 0, 0));
        std::string msg;
        EXPECT_FALSE(m.Run(&msg)) << c.E << " " << c.Nu;
        EXPECT_EQ(msg, c.Message);
        EXPECT_FALSE(m.Fea.Solved);
    }
    // a barely positive modulus is still a material
    CVX_Object o = MakeObject(1, 1, 2);
    // Both bounds are strict: a modulus just above zero and a Poisson ratio just above -1 pass
    // import and give two nodes.
    o.AddMaterial("Soft", 1e-300, -0.999);
    o.AddDisplayEntry("Soft", 3, 0, 1, 0);
    o.SetVoxelValue(0, 1);
    o.SetVoxelValue(1, 3);
    Model m(o);
    std::string msg;
    EXPECT_TRUE(m.Fea.ImportModel(&m.Env, &msg)) << msg;
    EXPECT_EQ(m.Fea.NumDOF, 12);
}

// A second Run on the same lattice keeps display settings such as ViewMode. A new lattice with the
// same voxel count but more sites must resize VoxIndex instead of reusing it.
TEST(FEA, ImportReusesArraysOnlyForTheSameLattice)
{
    Model m(MakeObject(1, 1, 2));
    Fill(m.Obj);
    m.FixEnd(2, false);
    m.LoadEnd(2, true, Vec3D<>(0, 0, 1e-3));
    ASSERT_TRUE(m.Run());
    m.Fea.ViewMode = 2;
    ASSERT_TRUE(m.Run());
    EXPECT_EQ(m.Fea.ViewMode, 2) << "same size keeps the display settings";

    // Same voxel count, four times the sites.
    CVX_Object big = MakeObject(1, 1, 8);
    // Only sites 6 and 7 of eight are filled, so the voxel count stays two while the site count
    // changes.
    big.SetVoxelValue(6, 1);
    big.SetVoxelValue(7, 1);
    m.Obj = big;
    m.Env.Regions.clear();
    m.Env.AddFixedRegion(Vec3D<>(0, 0, 0.76), Vec3D<>(1, 1, 0.05));  // touches site 6 only
    m.LoadEnd(2, true, Vec3D<>(0, 0, 1e-3));
    std::string msg;
    ASSERT_TRUE(m.Run(&msg)) << msg;
    EXPECT_EQ(m.Fea.VoxIndex.size(), 8u);
    // Site 7 becomes the second node. With one bond of length a, the tip moves
    // 1e-3*0.001/(1e6*1e-6) = 1e-6.
    EXPECT_EQ(m.Fea.VoxIndex[7], 1);
    EXPECT_NEAR(m.U(7, 2), 1e-3 * 0.001 / (1e6 * 1e-6), 1e-12);
}

// The empty site 2 cuts sites 3 and 4 off from the held site 0. Run clears them and records each
// as (site, old value) in site order, and writing the records back must restore the structure byte
// for byte.
TEST(FEA, SolveRecordsTheVoxelsItRemoves)
{
    Model m(MakeObject(5, 1, 1));
    m.Obj.SetVoxelValue(0, 1);
    m.Obj.SetVoxelValue(1, 2);
    m.Obj.SetVoxelValue(3, 2);
    m.Obj.SetVoxelValue(4, 1);
    const std::vector<unsigned char> before = m.Obj.Structure.Data;
    m.FixEnd(0, false);
    ASSERT_TRUE(m.Run());
    EXPECT_EQ(m.Obj.VoxelValue(3), 0);
    EXPECT_EQ(m.Obj.VoxelValue(4), 0);
    EXPECT_EQ(m.Fea.RemovedVoxels, (std::vector<std::pair<int, int>>{{3, 2}, {4, 1}}));
    for (const auto& r : m.Fea.RemovedVoxels) m.Obj.SetVoxelValue(r.first, r.second);
    EXPECT_EQ(m.Obj.Structure.Data, before);
}

// MaxFactorBytes chooses the solver. With 0 the direct factorisation is expected; with 1 byte,
// below the estimate that must exceed 1000, the iterative one is expected. Both solutions must
// agree to within 1e-6 of the largest displacement.
TEST(FEA, IterativeSolveWhenTheFactorWouldNotFit)
{
    auto solve = [](double limit, std::string* solver, std::string* status, std::string* summary) {
        Model m(MakeObject(4, 3, 6));
        Fill(m.Obj);
        m.FixEnd(2, false);
        m.LoadEnd(2, true, Vec3D<>(1e-3, -2e-3, 5e-4));
        m.Fea.MaxFactorBytes = limit;
        std::string msg;
        EXPECT_TRUE(m.Run(&msg)) << msg;
        *solver = m.Fea.SolverUsed;
        *summary = m.Fea.SolverSummary();
        // The status read from ReadProgress must be "Solved with ", then the solver summary, then
        // a full stop.
        m.Fea.ReadProgress(nullptr, nullptr, status);
        EXPECT_GT(m.Fea.EstimatedFactorBytes, 1000);
        return m.Fea.X;
    };
    std::string s1, s2, st1, st2, sum1, sum2;
    const std::vector<double> direct = solve(0, &s1, &st1, &sum1);
    const std::vector<double> iterative = solve(1, &s2, &st2, &sum2);
    EXPECT_EQ(s1, "sparse Cholesky (CHOLMOD)");
    // The expected iterative solver name depends on whether PETSc support is present.
    EXPECT_EQ(s2, CVX_FEA::PetscAvailable() ? "conjugate gradients with algebraic multigrid (PETSc)" : "conjugate gradients");
    EXPECT_EQ(st1, "Solved with " + sum1 + ".");
    EXPECT_EQ(st2, "Solved with " + sum2 + ".");
    EXPECT_EQ(sum1.rfind("sparse Cholesky (CHOLMOD), residual ", 0), 0u) << sum1;
    EXPECT_EQ(sum2.rfind(s2 + ", ", 0), 0u) << sum2;
    EXPECT_NE(sum2.find(" iterations, residual "), std::string::npos) << sum2;
    ASSERT_EQ(direct.size(), iterative.size());
    double scale = 0;
    for (double v : direct) scale = std::max(scale, std::fabs(v));
    for (size_t i = 0; i < direct.size(); ++i) EXPECT_NEAR(iterative[i], direct[i], 1e-6 * scale) << i;
}

TEST(FEA, CancelStopsTheSolve)
{
    // 28^3 gives 21952 voxels and 131712 degrees of freedom.
    Model m(MakeObject(28, 28, 28));
    Fill(m.Obj);
    m.FixEnd(2, false);
    m.LoadEnd(2, true, Vec3D<>(1, 0, 0));
    ASSERT_TRUE(m.Fea.ImportModel(&m.Env));
    std::string msg;
    std::atomic<bool> done{false};
    bool ok = true;
    // Solve runs on a worker thread. The main thread polls ReadProgress until the progress reaches
    // 5 or the worker ends, then calls Cancel. Solve must then return false with the cancel
    // message and leave Solved false.
    std::thread worker([&] {
        ok = m.Fea.Solve(&msg);
        done = true;
    });
    int p = 0;
    while (!done && p < 5) m.Fea.ReadProgress(&p, nullptr, nullptr);
    m.Fea.Cancel();
    worker.join();
    EXPECT_FALSE(ok);
    EXPECT_EQ(msg, "Solve cancelled.\n");
    EXPECT_FALSE(m.Fea.Solved);
}

TEST(FEA, InformationTexts)
{
    // Both voxels pushed 1 mm by their fixed region: exact values.
    Model m(MakeObject(3, 1, 1));
    m.Obj.SetVoxelValue(0, 1);
    m.Obj.SetVoxelValue(1, 1);
    // The fixed region from x 0 to 0.6 holds sites 0 and 1 of three and moves both by 1 mm. The
    // forced region over site 2 touches no voxel.
    m.Env.AddFixedRegion(Vec3D<>(0, 0, 0), Vec3D<>(0.6, 1, 1));
    m.Env.Regions.back().Displace = Vec3D<>(0.001, 0, 0);
    m.Env.AddForcedRegion(Vec3D<>(0.9, 0, 0), Vec3D<>(0.1, 1, 1), Vec3D<>(1, 0, 0));
    // Before any solve, every info text is empty.
    EXPECT_EQ(m.Fea.InfoString(), "");
    EXPECT_EQ(m.Fea.InfoString(0), "");
    ASSERT_TRUE(m.Run());

    // The rigid shift gives exactly 1 mm. The average boundary displacements list regions in
    // order: the support, Forced0, at (1,0,0), and the empty forced region, Forced1, at zero.
    EXPECT_EQ(m.Fea.InfoString(),
              "Maximum Displacement: \nMax: 1mm\n  X Dir: 1mm\n  Y Dir: 0mm\n  Z Dir: 0mm\n"
              "\nAverage BC Displacements:\nForced0: (1, 0, 0) mm\nForced1: (0, 0, 0) mm\n");
    EXPECT_EQ(m.Fea.InfoString(1), " Voxel Displacement: (1,0,0)\nMag: 1mm\n  X Dir: 1mm\n  Y Dir: 0mm\n  Z Dir: 0mm\n");
    EXPECT_EQ(m.Fea.InfoString(2),
              " Voxel Displacement: (2,0,0)\nMag: -1e+03mm\n  X Dir: -1e+03mm\n  Y Dir: -1e+03mm\n  Z Dir: -1e+03mm\n");
    const char* heads[] = {"", "Maximum Bond Force: ", "Maximum Strain: ", "Maximum Reaction: "};
    const char* units[] = {"", "N\n", "\n", "N\n"};
    // Bond force, strain and reaction are all zero, because the shift strains nothing and no load
    // reaches a voxel. Site 2, which has no voxel, shows -1 in every field.
    for (int mode = 1; mode <= 3; ++mode) {
        m.Fea.ViewMode = mode;
        const std::string u = units[mode];
        EXPECT_EQ(m.Fea.InfoString(), std::string(heads[mode]) + "\nMax: 0" + u + "  X Dir: 0" + u + "  Y Dir: 0" + u +
                                          "  Z Dir: 0" + u);
        EXPECT_EQ(m.Fea.InfoString(2), std::string(heads[mode]) + "(2,0,0)\nMax: -1" + u + "  X Dir: -1" + u +
                                           "  Y Dir: -1" + u + "  Z Dir: -1" + u);
    }
}

TEST(FEA, ResultsOfALoadedColumn)
{
    // Axial pull of a 1 x 1 x 3 column: strain P/(EA) in every bond, the
    // support reacts with -P, every bond carries P, and so does every voxel
    // (the middle one joins two bonds of P each, not a force of 2 P).
    const double a = 0.001, E = 1e6, P = 1e-3;
    Model m(MakeObject(1, 1, 3, a, E));
    Fill(m.Obj);
    m.FixEnd(2, false);
    m.LoadEnd(2, true, Vec3D<>(0, 0, P));
    ASSERT_TRUE(m.Run());
    const CVX_FEA& f = m.Fea;
    for (int site = 0; site < 3; ++site) {
        const size_t b = static_cast<size_t>(6 * f.VoxIndex[static_cast<size_t>(site)]);
        // Every site's entries are read through VoxIndex. The checks are: strain 1e-3/(1e6*1e-6) =
        // 1e-3 along z, force P along z and none along x, and a reaction of -P in F only at site
        // 0.
        EXPECT_NEAR(f.StrainOut[b + 2], P / (E * a * a), 1e-12);
        EXPECT_NEAR(f.ForceOut[b + 2], P, 1e-12);
        EXPECT_NEAR(f.ForceOut[b], 0, 1e-12);
        EXPECT_NEAR(f.F[b + 2], site == 0 ? -P : 0.0, 1e-12);
    }
    EXPECT_FLOAT_EQ(f.MaxReaction, static_cast<float>(P));
    EXPECT_FLOAT_EQ(f.MaxForceZ, static_cast<float>(P));
    EXPECT_FLOAT_EQ(f.MaxForce, static_cast<float>(P));
    EXPECT_FLOAT_EQ(f.MaxStrain, static_cast<float>(P / (E * a * a)));
    // The tip moves over two bonds: 2*P*a/(E*a*a) = 2e-6.
    EXPECT_FLOAT_EQ(f.MaxDisp, static_cast<float>(2 * P * a / (E * a * a)));

    // normalised display values and their colours
    CVX_FEA& g = m.Fea;
    // NodeValue divides by the maximum of the shown quantity. The tip gives 1 and the middle node
    // gives 0.5, because the stretch grows linearly up the column.
    g.ViewMode = 0;
    g.ViewComponent = 3;
    EXPECT_FLOAT_EQ(g.NodeValue(2), 1.0f);
    EXPECT_FLOAT_EQ(g.NodeValue(1), 0.5f);
    g.ViewComponent = 0;
    EXPECT_EQ(g.NodeValue(2), 0.0f) << "no x displacement: divisor 0";
    g.ViewMode = 3;
    g.ViewComponent = 2;
    // In mode 3 the support at site 0 carries the largest reaction, so it maps to 1. With
    // ComputeExtras off the value is 0.
    EXPECT_FLOAT_EQ(g.NodeValue(0), 1.0f);
    g.ComputeExtras = false;
    EXPECT_EQ(g.NodeValue(0), 0.0f);
    struct Col {
        float v, r, g, b;
    };
    // ValueColor runs blue, cyan, green, yellow and red at steps of 0.25 and interpolates between
    // them. 0.875 lies halfway from yellow to red, giving (1, 0.5, 0).
    for (const Col& c : {Col{0, 0, 0, 1}, Col{0.25f, 0, 1, 1}, Col{0.5f, 0, 1, 0}, Col{0.75f, 1, 1, 0}, Col{1, 1, 0, 0},
                         Col{0.875f, 1, 0.5f, 0}}) {
        float rgb[3];
        CVX_FEA::ValueColor(c.v, rgb);
        EXPECT_FLOAT_EQ(rgb[0], c.r) << c.v;
        EXPECT_FLOAT_EQ(rgb[1], c.g) << c.v;
        EXPECT_FLOAT_EQ(rgb[2], c.b) << c.v;
    }
}

// A six-voxel cantilever column is saved as a KBX document and a BCX boundary-condition file and
// solved in process. It is then solved again by the command-line "fea" with --bcx and --json.
TEST(FEA, CliSolvesADocumentUnderABoundaryConditionFile)
{
    QTemporaryDir dir;
    const double a = 0.001, E = 1e6, P = 1e-4;
    Model m(MakeObject(1, 1, 6, a, E));
    Fill(m.Obj);
    m.FixEnd(2, false);
    m.LoadEnd(2, true, Vec3D<>(P, 0, 0));
    const QString kbx = dir.filePath("col.kbx"), bcx = dir.filePath("bc.bcx"), json = dir.filePath("out.json");
    ASSERT_TRUE(m.Obj.SaveKBXFile(kbx.toStdString(), 4));
    ASSERT_TRUE(m.Env.SaveBCX(bcx.toStdString()));
    ASSERT_TRUE(m.Run());

    const CliRun r = Cli({"fea", kbx, "--bcx", bcx, "--json", json});
    EXPECT_EQ(r.Code, 0) << r.Err.toStdString();
    // the result text, then the solver with its residual
    const std::string info = m.Fea.InfoString();
    // Standard output must start with the same info text as the in-process solve, followed by one
    // line naming the solver and its residual.
    EXPECT_EQ(r.Out.left(static_cast<int>(info.size())).toStdString(), info);
    EXPECT_TRUE(QRegularExpression("^Solved with sparse Cholesky \\(CHOLMOD\\), residual [0-9.e+-]+\\.\n$")
                    .match(r.Out.mid(static_cast<int>(info.size())))
                    .hasMatch())
        << r.Out.toStdString();

    QFile f(json);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    EXPECT_EQ(o["voxels"].toInt(), 6);
    EXPECT_EQ(o["dofs"].toInt(), 36);
    EXPECT_EQ(o["solver"].toString(), "sparse Cholesky (CHOLMOD)");
    // With L = 5 mm and I = a^4/12, the tip deflection is P L^3/(3 E I) = 1.25e-11/2.5e-7 = 5e-5.
    const double L = 5 * a, expected = P * L * L * L / (3 * E * a * a * a * a / 12);
    EXPECT_NEAR(o["max_displacement"].toObject()["x"].toDouble() / expected, 1, 1e-6);
    EXPECT_NEAR(o["max_reaction"].toObject()["magnitude"].toDouble(), P, 1e-9);
    // Regions appear in environment order: region 0 is the support, and region 1 is the loaded
    // one, reporting index 1.
    const QJsonArray regions = o["regions"].toArray();
    ASSERT_EQ(regions.size(), 2);
    EXPECT_EQ(regions[1].toObject()["index"].toInt(), 1);
    EXPECT_NEAR(regions[1].toObject()["average_displacement"].toArray()[0].toDouble() / expected, 1, 1e-6);
    EXPECT_EQ(regions[0].toObject()["average_displacement"].toArray()[0].toDouble(), 0.0);
    // the support holds the column back against the load; the loaded region
    // is no support
    EXPECT_NEAR(regions[0].toObject()["reaction"].toArray()[0].toDouble(), -P, 1e-9 * P);
    EXPECT_EQ(regions[1].toObject()["reaction"].toArray()[0].toDouble(), 0.0);

    // no fixed region
    m.Env.Regions.front().DofFixed = 0;
    ASSERT_TRUE(m.Env.SaveBCX(bcx.toStdString()));
    const CliRun unfixed = Cli({"fea", kbx, "--bcx", bcx});
    EXPECT_NE(unfixed.Code, 0);
    EXPECT_EQ(unfixed.Err.toStdString(), "kubrix-cli: No fixed regions found. Aborting.\n");
    EXPECT_TRUE(unfixed.Out.isEmpty());
    EXPECT_NE(Cli({"fea", kbx}).Code, 0);
}
