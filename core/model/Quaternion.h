// The unit quaternion the simulation keeps voxel orientations in, with the
// angle thresholds its bonds use to switch to their small-angle formulas.

#ifndef KUBRIX_QUATERNION_H
#define KUBRIX_QUATERNION_H

#include <algorithm>
#include <cmath>

#include "core/model/Vec3D.h"

// Angles below this count as zero.
inline const double DISCARD_ANGLE_RAD = 1e-7;
inline const double SMALL_ANGLE_W = 1.0 - std::cos(DISCARD_ANGLE_RAD) * std::cos(DISCARD_ANGLE_RAD);
// Hysteresis limits on w for a bond switching between its small-angle and
// general formulations.
inline const double W_THRESH_ACOS2SQRT_UPPER = std::cos(0.009526);
inline const double W_THRESH_ACOS2SQRT_LOWER = std::cos(0.00866);
// Above this w, acos is replaced by a square-root approximation.
constexpr double W_THRESH_ACOS2SQRT = 0.9988;
// Tangent below which a rotation counts as small.
constexpr double SLTHRESH_ANGLE = 0.01732;

// Unit quaternion (scalar part first) holding an orientation. All operations
// are pure and return new values.
class Quaternion {
public:
    double w, x, y, z;

    constexpr Quaternion() : w(1), x(0), y(0), z(0) {}
    constexpr Quaternion(double W, double X, double Y, double Z) : w(W), x(X), y(Y), z(Z) {}

    // Rotation of angle |v| about the axis v/|v|; a zero v gives the identity.
    static Quaternion FromRotation(const Vec3D<>& v) {
        double a = v.Length();
        Vec3D<> axis = a > 0 ? v / a : v;
        double s = std::sin(a * 0.5);
        return Quaternion(std::cos(a * 0.5), s * axis.x, s * axis.y, s * axis.z);
    }

    Vec3D<> RotationVector() const {
        double ww = w * w;
        if (1.0 - ww <= 0) return Vec3D<>(0, 0, 0);
        double W = std::min(w, 1.0);
        double oneMinusWW = 1.0 - W * W;
        if (oneMinusWW < 1.0 - W_THRESH_ACOS2SQRT * W_THRESH_ACOS2SQRT) {
            double c = std::sqrt((2.0 - 2.0 * W) / oneMinusWW);
            return Vec3D<>(x, y, z) * (2.0 * c);
        }
        return Vec3D<>(x, y, z) * (2.0 * std::acos(W) / std::sqrt(oneMinusWW));
    }

    // Angle (radians) and axis for drawing.
    void AngleAxis(double& Angle, Vec3D<>& Axis) const {
        double oneMinusWW = 1.0 - w * w;
        if (oneMinusWW <= 0) {
            Angle = 0;
            Axis = Vec3D<>(1, 0, 0);
            return;
        }
        Angle = 2.0 * std::acos(std::min(w, 1.0));
        Axis = Vec3D<>(x, y, z) / std::sqrt(oneMinusWW);
    }

    constexpr Quaternion Conjugate() const { return Quaternion(w, -x, -y, -z); }

    constexpr Quaternion operator*(const Quaternion& b) const {
        return Quaternion(w * b.w - x * b.x - y * b.y - z * b.z,
                          w * b.x + x * b.w + y * b.z - z * b.y,
                          w * b.y - x * b.z + y * b.w + z * b.x,
                          w * b.z + x * b.y - y * b.x + z * b.w);
    }

    // q v q*
    Vec3D<> Rotate(const Vec3D<>& v) const {
        Quaternion r = (*this) * Quaternion(0, v.x, v.y, v.z) * Conjugate();
        return Vec3D<>(r.x, r.y, r.z);
    }
    // q* v q
    Vec3D<> RotateInverse(const Vec3D<>& v) const {
        Quaternion r = Conjugate() * Quaternion(0, v.x, v.y, v.z) * (*this);
        return Vec3D<>(r.x, r.y, r.z);
    }

    // Shortest rotation carrying the direction of v onto +x. A zero v leaves
    // *this unchanged.
    Quaternion& AlignToXAxis(Vec3D<> v) {
        if (v.x == 0 && v.y == 0 && v.z == 0) return *this;
        // Only a vector already pointing along +x is a small rotation; (-1, 0, 0)
        // has zero ratios too but needs a half turn.
        if (v.x > 0 && std::fabs(v.y / v.x) < SLTHRESH_ANGLE && std::fabs(v.z / v.x) < SLTHRESH_ANGLE) {
            double c = -0.5 * v.y / v.x;
            double d = 0.5 * v.z / v.x;
            *this = Quaternion(1.0 - (c * c + d * d) * 0.5, 0, d, c);
            return *this;
        }
        v.Normalize();
        double a = std::acos(std::max(-1.0, std::min(1.0, v.x)));
        if (a > 3.14159255358979) {
            *this = Quaternion(0, 0, 1, 0);
            return *this;
        }
        double n = std::sqrt(v.y * v.y + v.z * v.z);
        double s = std::sin(a * 0.5);
        *this = Quaternion(std::cos(a * 0.5), 0, s * v.z / n, -s * v.y / n);
        return *this;
    }
    static Quaternion AlignedToXAxis(const Vec3D<>& v) {
        Quaternion q;
        q.AlignToXAxis(v);
        return q;
    }
};

#endif
