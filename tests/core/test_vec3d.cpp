/*
 * Checks the double 3-vector and the quaternion type against hand-worked values: vector arithmetic
 * and products, normalizing the zero vector, the Hamilton product, rotating a vector and undoing
 * it, converting to and from rotation vectors (including the square-root branch near identity),
 * angle-axis extraction, and aligning a direction onto +x. Two helpers compare each component
 * within a tolerance. The tolerance defaults to 1e-12 and is passed as 0 where a result must be
 * exact.
 */
#include <gtest/gtest.h>

#include "core/model/Quaternion.h"
#include "core/model/Vec3D.h"

namespace {

void ExpectVec(const Vec3D<>& a, const Vec3D<>& b, double tol = 1e-12)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

void ExpectQuat(const Quaternion& a, const Quaternion& b, double tol = 1e-12)
{
    EXPECT_NEAR(a.w, b.w, tol);
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

}  // namespace

TEST(Vec3D, ArithmeticDotCrossLength)
{
    static_assert(std::is_same<Vec3D<>, Vec3D<double>>::value, "Vec3D<> must be the double vector");
    Vec3D<> a(1, 2, 3), b(4, -5, 6);
    ExpectVec(a + b, {5, -3, 9});
    ExpectVec(a - b, {-3, 7, -3});
    ExpectVec(-a, {-1, -2, -3});
    ExpectVec(a * 2.0, {2, 4, 6});
    ExpectVec(a / 2.0, {0.5, 1, 1.5});
    Vec3D<> c = a;
    c += b;
    c -= a;
    c *= 3.0;
    c /= 3.0;
    ExpectVec(c, b);
    EXPECT_DOUBLE_EQ(a.Dot(b), 4 - 10 + 18);
    // Each component is ay*bz − az*by and so on; with a = (1,2,3), b = (4,−5,6) this gives (27, 6,
    // −13).
    ExpectVec(a.Cross(b), {2 * 6 - 3 * -5, 3 * 4 - 1 * 6, 1 * -5 - 2 * 4});
    // 9 + 16 + 144 = 169, so Length is 13, and Length2 is the square without the root.
    EXPECT_DOUBLE_EQ(Vec3D<>(3, 4, 12).Length(), 13);
    EXPECT_DOUBLE_EQ(Vec3D<>(3, 4, 12).Length2(), 169);
}

TEST(Vec3D, NormalizeKeepsZeroVector)
{
    Vec3D<> z;
    // A zero vector has no direction, so normalizing must leave it at zero rather than divide by a
    // zero length.
    z.Normalize();
    ExpectVec(z, {0, 0, 0});
    ExpectVec(Vec3D<>(0, 0, 0).Normalized(), {0, 0, 0});
    // (0,3,4) has length 5, which gives (0, 0.6, 0.8).
    ExpectVec(Vec3D<>(0, 3, 4).Normalized(), {0, 0.6, 0.8});
}

TEST(Quaternion, DefaultIsIdentityAndRotationVectorOfIdentityIsZero)
{
    Quaternion q;
    ExpectQuat(q, {1, 0, 0, 0}, 0);
    ExpectVec(q.RotationVector(), {0, 0, 0}, 0);
    ExpectQuat(Quaternion::FromRotation({0, 0, 0}), {1, 0, 0, 0}, 0);
}

TEST(Quaternion, HamiltonProduct)
{
    Quaternion i(0, 1, 0, 0), j(0, 0, 1, 0), k(0, 0, 0, 1);
    // Order matters: i*j = k but j*i = −k, and i*i = −1.
    ExpectQuat(i * j, k);
    ExpectQuat(j * i, {0, 0, 0, -1});
    ExpectQuat(i * i, {-1, 0, 0, 0});
    Quaternion a(1, 2, 3, 4), b(5, 6, 7, 8);
    // w = 5 − 12 − 21 − 32 = −60, x = 6 + 10 + 24 − 28 = 12, y = 7 − 16 + 15 + 24 = 30, z = 8 + 14
    // − 18 + 20 = 24.
    ExpectQuat(a * b, {-60, 12, 30, 24});
}

TEST(Quaternion, QuarterTurnAboutZ)
{
    const double pi = std::acos(-1.0);
    Quaternion q = Quaternion::FromRotation({0, 0, pi / 2});
    // A quarter turn about +z carries +x onto +y, and the inverse rotation carries it onto −y.
    ExpectVec(q.Rotate({1, 0, 0}), {0, 1, 0});
    ExpectVec(q.RotateInverse({1, 0, 0}), {0, -1, 0});
    Vec3D<> v(0.3, -1.2, 2.5);
    Quaternion r = Quaternion::FromRotation({0.4, -0.7, 1.1});
    ExpectVec(r.RotateInverse(r.Rotate(v)), v);
    // The conjugate only negates the vector part, so it is compared exactly.
    ExpectQuat(r.Conjugate(), {r.w, -r.x, -r.y, -r.z}, 0);
}

// Both branches of RotationVector invert FromRotation; the square-root branch
// is an approximation with a relative error of about angle^2 / 24.
TEST(Quaternion, RotationVectorRoundTrip)
{
    // w = cos(|v|/2); the first case has |v| ≈ 0.0374, so w ≈ 0.99983.
    const Vec3D<> cases[] = {{0.02, -0.03, 0.01},  // w > 0.9988: square-root branch
                             {0.5, 0.2, -0.4},      // acos branch
                             {2.5, 0.0, 0.0},       // large angle
                             {0.0, 0.0, 1e-6}};
    for (const Vec3D<>& v : cases) {
        Quaternion q = Quaternion::FromRotation(v);
        // The absolute error grows about as |v|^3/24, and the tolerance |v|^3/12 allows twice
        // that; for the first case it is about 4.4e-6.
        double tol = 1e-9 + v.Length() * v.Length2() / 12;
        ExpectVec(q.RotationVector(), v, tol);
        ExpectQuat(Quaternion::FromRotation(q.RotationVector()), q, tol);
    }
}

TEST(Quaternion, SquareRootBranchMatchesAcos)
{
    // w = 0.999 is above the 0.9988 threshold: the square-root form is used,
    // close to but not equal to the exact angle.
    double w = 0.999, s = std::sqrt(1 - w * w);
    Quaternion q(w, s, 0, 0);
    double exact = 2 * std::acos(w);
    // This is the square-root form the branch computes, so RotationVector must equal it to the
    // last bits.
    double approx = 2 * std::sqrt((2 - 2 * w) / (1 - w * w)) * s;
    EXPECT_DOUBLE_EQ(q.RotationVector().x, approx);
    EXPECT_NEAR(q.RotationVector().x, exact, exact * 1e-3);
    // Differing from the acos value shows that the square-root branch was really taken.
    EXPECT_NE(q.RotationVector().x, exact);
    // w = 0.99 is below it: exact
    double w2 = 0.99, s2 = std::sqrt(1 - w2 * w2);
    EXPECT_NEAR(Quaternion(w2, 0, s2, 0).RotationVector().y, 2 * std::acos(w2), 1e-12);
}

TEST(Quaternion, AngleAxis)
{
    double a;
    Vec3D<> axis;
    // The identity has no axis: AngleAxis reports angle 0 and falls back to +x.
    Quaternion().AngleAxis(a, axis);
    EXPECT_EQ(a, 0);
    ExpectVec(axis, {1, 0, 0}, 0);
    Quaternion::FromRotation({0, 1.0, 0}).AngleAxis(a, axis);
    EXPECT_NEAR(a, 1.0, 1e-12);
    ExpectVec(axis, {0, 1, 0});
}

TEST(Quaternion, AlignToXAxis)
{
    // zero vector: target unchanged
    Quaternion t(0.5, 0.5, 0.5, 0.5);
    t.AlignToXAxis({0, 0, 0});
    ExpectQuat(t, {0.5, 0.5, 0.5, 0.5}, 0);

    // −x is reached by a half turn about y, which is exactly (0,0,1,0).
    ExpectQuat(Quaternion::AlignedToXAxis({-1, 0, 0}), {0, 0, 1, 0}, 0);

    // small-angle branch: exact formula
    Quaternion s = Quaternion::AlignedToXAxis({1, 0.01, 0});
    double c = -0.5 * 0.01;
    // c = −0.005, so the expected value is w = 1 − 0.0000125 = 0.9999875 and z = −0.005, compared
    // exactly.
    ExpectQuat(s, {1 - c * c / 2, 0, 0, c}, 0);

    // general branch carries the direction onto +x
    const Vec3D<> dirs[] = {{1, 1, 0}, {0, 0, 1}, {-0.3, 0.8, -0.5}, {1, 0.01, 0}};
    for (const Vec3D<>& d : dirs) {
        Quaternion q = Quaternion::AlignedToXAxis(d);
        // The tolerance is 1e-4 because the small-angle formula is only approximate for d = (1,
        // 0.01, 0).
        ExpectVec(q.Rotate(d.Normalized()), {1, 0, 0}, 1e-4);
    }
}
