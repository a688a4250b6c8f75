#include <gtest/gtest.h>

#include "SimTestUtil.h"

// A prescribed rotation is held whichever of the rotations a region fixes:
// the fixed components take their prescribed angle, the free ones stay free.
TEST(SimPrescribedRotation, FixedComponentsTakeTheirAngle)
{
    using R = CVX_FRegion;
    const struct {
        int Dof;
        Vec3D<> Angle;
    } cases[] = {
        {R::DOF_X | R::DOF_Y | R::DOF_Z | R::DOF_TZ, Vec3D<>(0, 0, 0.1)},
        {R::DOF_X | R::DOF_Y | R::DOF_Z | R::DOF_TX, Vec3D<>(-0.05, 0, 0)},
        {R::DOF_X | R::DOF_Y | R::DOF_Z | R::DOF_TX | R::DOF_TY, Vec3D<>(0.02, -0.03, 0)},
        {R::DOF_ALL, Vec3D<>(0.01, 0.02, 0.03)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Dof);
        SimRig r(4, 1, 1);
        r.FillAll();
        // the first voxel held and turned, the rest free
        r.Env.AddFixedRegion(Vec3D<>(0, 0, 0), Vec3D<>(0.2, 1, 1), c.Dof);
        r.Env.Regions.back().AngDisplace = c.Angle;
        ASSERT_TRUE(r.Import());
        r.Run(50);
        const Vec3D<> turned = r.V(0).Orientation.RotationVector();
        const int fixedBits[3] = {R::DOF_TX, R::DOF_TY, R::DOF_TZ};
        const double angle[3] = {c.Angle.x, c.Angle.y, c.Angle.z}, got[3] = {turned.x, turned.y, turned.z};
        // within the precision of the rotation vector's small-angle form
        for (int a = 0; a < 3; ++a) {
            if (c.Dof & fixedBits[a]) {
                EXPECT_NEAR(got[a], angle[a], 1e-5) << "axis " << a;
            }
        }
        // the free end follows the turned one through the bonds
        const Vec3D<> far = r.V(3).Orientation.RotationVector();
        EXPECT_GT(far.Length(), 0.0);
    }
}
