#ifndef KUBRIX_GL_UTILS_H
#define KUBRIX_GL_UTILS_H

// The few shapes every 3D picture is made of, drawn immediate-mode into the
// current GL context with the current matrices. Only the three shapes drawn
// once per voxel (solid cube, wire cube, sphere) are cached, as display lists
// per view, because list names belong to one context.
//
// This header deliberately includes no GL header, so declaring a drawer does
// not drag OpenGL into its user's header.

#include "core/model/Vec3D.h"

// RGBA colour of a drawer. The default, or any component outside [0, 1],
// means "keep the current GL colour": a caller can set, for example, a
// translucent highlight before calling and pass the default.
struct GLColor {
    double r = -1, g = -1, b = -1, a = -1;

    constexpr GLColor() = default;
    constexpr GLColor(double R, double G, double B, double A = 1) : r(R), g(G), b(B), a(A) {}

    bool IsValid() const
    {
        return r >= 0 && r <= 1 && g >= 0 && g <= 1 && b >= 0 && b <= 1 && a >= 0 && a <= 1;
    }
};

// Number of views whose display lists can be cached; a view with a higher
// index still draws, only without lists.
constexpr int GL_MAX_CACHED_VIEWS = 10;

// Index of the view drawing at the moment; the OpenGL view sets it to its own
// index at the start of every frame so the caches pick that view's lists.
extern int CurrentViewIndex;

// Forgets the cached lists of a view whose GL context was (re)created: list
// names of the old context mean nothing in the new one.
void ResetViewLists(int viewIndex);

// Unit shapes, centred on the origin, size 1, in the current colour.
void DrawCube();
void DrawCubeWire();
void DrawSphere();                                  // radius 0.5
void DrawCylinder(double topScale = 1.0);           // z from -0.5 to 0.5, radius 0.5 (top 0.5 * topScale)
void DrawCylinderOutline(double topScale = 1.0);    // the two rims of DrawCylinder
void DrawPoint();
void DrawDisc(bool fill = true, float lineWidth = 1, GLColor color = GLColor());    // radius 1, xy plane
void DrawSquare(bool fill = true, float lineWidth = 1, GLColor color = GLColor());  // corners (+-0.5, +-0.5, 0)

// Placed shapes. A line width of 0 keeps the current one.
void DrawBox(const Vec3D<>& c1, const Vec3D<>& c2, bool solid = true, bool wire = false,
             float lineWidth = 0, GLColor color = GLColor());
void DrawBoxAt(const Vec3D<>& centre, double size, const Vec3D<>& scale, bool solid = true,
               bool wire = false, float lineWidth = 0, GLColor color = GLColor());
void DrawSphereAt(const Vec3D<>& centre, double radius, const Vec3D<>& scale = Vec3D<>(1, 1, 1),
                  GLColor color = GLColor());
void DrawCylinderBetween(const Vec3D<>& p1, const Vec3D<>& p2, double r1, double r2,
                         const Vec3D<>& scale, bool solid = true, bool outline = false,
                         float lineWidth = 0, GLColor color = GLColor());
void DrawCylinderBetween(const Vec3D<>& p1, const Vec3D<>& p2, double r, const Vec3D<>& scale,
                         bool solid = true, bool outline = false, float lineWidth = 0,
                         GLColor color = GLColor());
void DrawArrow(const Vec3D<>& p1, const Vec3D<>& p2, GLColor color = GLColor());
void DrawArrowVec(const Vec3D<>& p, const Vec3D<>& v, GLColor color = GLColor());
// A thin arrow of lines; it is never pickable.
void DrawLineArrow(const Vec3D<>& p1, const Vec3D<>& p2, float lineWidth = 1,
                   GLColor color = GLColor(0, 0, 0, 1));
void DrawDiscAt(const Vec3D<>& centre, double radius, const Vec3D<>& normal, const Vec3D<>& scale,
                bool fill = true, float lineWidth = 1, GLColor color = GLColor());
void DrawSquareAt(const Vec3D<>& centre, double size, const Vec3D<>& normal, const Vec3D<>& scale,
                  bool fill = true, float lineWidth = 1, GLColor color = GLColor());
// A rectangle lying in the plane where c1 and c2 share a coordinate (x, else y, else z).
void DrawFlatRect(const Vec3D<>& c1, const Vec3D<>& c2, bool fill = true, float lineWidth = 0,
                  GLColor color = GLColor());

#endif
