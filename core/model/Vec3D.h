// Vec3D, the three-component vector every layer of the system passes around.

#ifndef KUBRIX_VEC3D_H
#define KUBRIX_VEC3D_H

#include <cmath>

// Three-component vector, a plain value. Positions and sizes of the voxel
// model are in metres. Signal signatures spell it Vec3D<>, so the default
// component type must stay double.
template <typename T = double>
class Vec3D {
public:
    T x, y, z;

    constexpr Vec3D() : x(0), y(0), z(0) {}
    constexpr Vec3D(T X, T Y, T Z) : x(X), y(Y), z(Z) {}

    constexpr Vec3D operator+(const Vec3D& v) const { return Vec3D(x + v.x, y + v.y, z + v.z); }
    constexpr Vec3D operator-(const Vec3D& v) const { return Vec3D(x - v.x, y - v.y, z - v.z); }
    constexpr Vec3D operator-() const { return Vec3D(-x, -y, -z); }
    constexpr Vec3D operator*(T s) const { return Vec3D(x * s, y * s, z * s); }
    constexpr Vec3D operator/(T s) const { return Vec3D(x / s, y / s, z / s); }
    Vec3D& operator+=(const Vec3D& v) { x += v.x; y += v.y; z += v.z; return *this; }
    Vec3D& operator-=(const Vec3D& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
    Vec3D& operator*=(T s) { x *= s; y *= s; z *= s; return *this; }
    Vec3D& operator/=(T s) { x /= s; y /= s; z /= s; return *this; }
    constexpr bool operator==(const Vec3D& v) const { return x == v.x && y == v.y && z == v.z; }
    constexpr bool operator!=(const Vec3D& v) const { return !(*this == v); }

    constexpr T Dot(const Vec3D& v) const { return x * v.x + y * v.y + z * v.z; }
    constexpr Vec3D Cross(const Vec3D& v) const {
        return Vec3D(y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x);
    }
    T Length() const { return std::sqrt(Length2()); }
    constexpr T Length2() const { return x * x + y * y + z * z; }

    // A zero vector stays zero: callers rely on this instead of a failure.
    Vec3D& Normalize() {
        T l = Length();
        if (l > 0) { x /= l; y /= l; z /= l; }
        return *this;
    }
    Vec3D Normalized() const { Vec3D r(*this); r.Normalize(); return r; }
};

template <typename T>
constexpr Vec3D<T> operator*(T s, const Vec3D<T>& v) { return v * s; }

#endif
