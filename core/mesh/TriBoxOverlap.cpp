// The single-precision separating-axis test of a triangle against a box that
// the voxelizer marks cells by (see TriBoxOverlap.h).

#include "core/mesh/TriBoxOverlap.h"

#include <algorithm>
#include <cmath>

namespace {

void Sub(const float a[3], const float b[3], float out[3])
{
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}

void Cross(const float a[3], const float b[3], float out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Is the axis separating? Projects the three vertices and the box on it.
bool Separates(const float axis[3], const float v0[3], const float v1[3], const float v2[3], const float h[3])
{
    const float p0 = Dot(axis, v0), p1 = Dot(axis, v1), p2 = Dot(axis, v2);
    const float lo = std::min(p0, std::min(p1, p2));
    const float hi = std::max(p0, std::max(p1, p2));
    const float rad = h[0] * std::fabs(axis[0]) + h[1] * std::fabs(axis[1]) + h[2] * std::fabs(axis[2]);
    return lo > rad || hi < -rad;
}

} // namespace

bool TriBoxOverlap(const float BoxCenter[3], const float BoxHalfSize[3], const float TriVerts[3][3])
{
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(BoxCenter[i]) || !std::isfinite(BoxHalfSize[i])) return false;
        for (int j = 0; j < 3; ++j)
            if (!std::isfinite(TriVerts[i][j])) return false;
    }

    // Box centre at the origin.
    float v0[3], v1[3], v2[3];
    Sub(TriVerts[0], BoxCenter, v0);
    Sub(TriVerts[1], BoxCenter, v1);
    Sub(TriVerts[2], BoxCenter, v2);
    float e[3][3];
    Sub(v1, v0, e[0]);
    Sub(v2, v1, e[1]);
    Sub(v0, v2, e[2]);

    // The nine cross products of the box axes with the triangle edges.
    static const float Axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int ei = 0; ei < 3; ++ei)
        for (int a = 0; a < 3; ++a) {
            float axis[3];
            Cross(Axes[a], e[ei], axis);
            if (Separates(axis, v0, v1, v2, BoxHalfSize)) return false;
        }

    // The box's own face normals: the triangle's bounding box against the box.
    for (int a = 0; a < 3; ++a) {
        const float lo = std::min(v0[a], std::min(v1[a], v2[a]));
        const float hi = std::max(v0[a], std::max(v1[a], v2[a]));
        if (lo > BoxHalfSize[a] || hi < -BoxHalfSize[a]) return false;
    }

    // The triangle's plane: the box corners nearest and farthest along n.
    float n[3];
    Cross(e[0], e[1], n);
    float vmin[3], vmax[3];
    for (int a = 0; a < 3; ++a) {
        if (n[a] > 0.0f) {
            vmin[a] = -BoxHalfSize[a] - v0[a];
            vmax[a] = BoxHalfSize[a] - v0[a];
        } else {
            vmin[a] = BoxHalfSize[a] - v0[a];
            vmax[a] = -BoxHalfSize[a] - v0[a];
        }
    }
    if (Dot(n, vmin) > 0.0f) return false;
    return Dot(n, vmax) >= 0.0f;
}
