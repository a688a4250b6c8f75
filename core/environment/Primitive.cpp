// The inside and touch tests and extents of the region shapes (see
// Primitive.h); their drawing is the 3D view's.

#include "core/environment/Primitive.h"

#include <algorithm>
#include <cmath>

// Radius is a fraction of the largest workspace side, so a shape stays round in a non-cubic
// workspace. For example, W = (0.1, 0.2, 0.05) m and Radius 0.25 give 0.25 × 0.2 = 0.05 m.
double CPrimitive::AbsRadius(const Vec3D<>& W) const { return Radius * std::max(W.x, std::max(W.y, W.z)); }

// Any value outside the four shape types, PRIM_NONE included, is named "None".
const char* CPrimitive::TypeName(int PrimType)
{
    switch (PrimType) {
    case PRIM_BOX: return "Box";
    case PRIM_CYLINDER: return "Cylinder";
    case PRIM_SPHERE: return "Sphere";
    case PRIM_MESH: return "Mesh";
    default: return "None";
    }
}

// ---------------------------------------------------------------- box

CP_Box::CP_Box(const Vec3D<>& Pos, const Vec3D<>& Size)
{
    X = Pos.x; Y = Pos.y; Z = Pos.z;
    dX = Size.x; dY = Size.y; dZ = Size.z;
    // Run after the fields are set, so Extent matches the size given.
    UpdateExtent();
}

bool CP_Box::IsIn(const Vec3D<>& p, const Vec3D<>& W)
{
    const double qx = p.x / W.x, qy = p.y / W.y, qz = p.z / W.z;
    // Strict comparisons, so a point lying exactly on a face is outside. A negative size on any
    // axis makes that interval, and so the test, empty.
    return X < qx && qx < X + dX && Y < qy && qy < Y + dY && Z < qz && qz < Z + dZ;
}

bool CP_Box::IsTouching(const Vec3D<>& p, const Vec3D<>& h, const Vec3D<>& W)
{
    // Compared in workspace fractions, so a region edge placed on a lattice
    // plane meets voxel faces exactly and face contact is not overlap.
    const double qx = p.x / W.x, qy = p.y / W.y, qz = p.z / W.z;
    const double kx = h.x / W.x, ky = h.y / W.y, kz = h.z / W.z;
    // Two intervals overlap on each axis, with strict inequalities. Example: X = 0.5 and dX =
    // 0.25, with a voxel at qx = 0.45 and kx = 0.05. The test 0.5 < 0.5 fails, so a voxel whose
    // face lies on the region's face does not touch it.
    return X < qx + kx && X + dX > qx - kx && Y < qy + ky && Y + dY > qy - ky && Z < qz + kz && Z + dZ > qz - kz;
}

bool CP_Box::IsTouchingRadius(const Vec3D<>& p, double r, const Vec3D<>& W)
{
    const Vec3D<> a = AbsPos(W), s = AbsSize(W);
    // Unlike IsTouching, this compares in metres and uses r as the same half-size on all three
    // axes, so the ball is taken as its bounding cube.
    return p.x + r > a.x && a.x + s.x > p.x - r && p.y + r > a.y && a.y + s.y > p.y - r && p.z + r > a.z &&
           a.z + s.z > p.z - r;
}

void CP_Box::UpdateExtent() { Extent = Size(); }

std::unique_ptr<CPrimitive> CP_Box::Clone() const { return std::make_unique<CP_Box>(*this); }

// ---------------------------------------------------------------- cylinder

CP_Cylinder::CP_Cylinder()
{
    // dX and dY stay 0, so Axis() returns 2: a z cylinder 0.001 long with radius 0.001, in
    // fractions.
    dZ = 0.001;
    Radius = 0.001;
    UpdateExtent();
}

int CP_Cylinder::Axis() const
{
    // The first non-zero component wins. With dX = 0.1 and dZ = 0.3 the axis is x, and dZ is
    // ignored.
    if (dX != 0) return 0;
    if (dY != 0) return 1;
    if (dZ != 0) return 2;
    return -1;
}

bool CP_Cylinder::IsIn(const Vec3D<>& p, const Vec3D<>& W)
{
    const int axis = Axis();
    if (axis < 0) return false;
    const Vec3D<> a = AbsPos(W), s = AbsSize(W);
    const double pc[3] = {p.x, p.y, p.z}, ac[3] = {a.x, a.y, a.z}, sc[3] = {s.x, s.y, s.z};
    // a negative length leaves this interval empty
    if (!(ac[axis] < pc[axis] && pc[axis] < ac[axis] + sc[axis])) return false;
    // u and v are the other two axes in cyclic order; for axis 1 they are 2 and 0.
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    // Measured from the axis line through (X, Y, Z), so that point is the centre of the base
    // circle, not a corner.
    const double du = pc[u] - ac[u], dv = pc[v] - ac[v];
    return std::sqrt(du * du + dv * dv) < AbsRadius(W);
}

bool CP_Cylinder::IsTouching(const Vec3D<>& p, const Vec3D<>&, const Vec3D<>& W) { return IsIn(p, W); }
bool CP_Cylinder::IsTouchingRadius(const Vec3D<>& p, double, const Vec3D<>& W) { return IsIn(p, W); }

void CP_Cylinder::UpdateExtent()
{
    switch (Axis()) {
    // Whatever the axis, the first component holds the length and the second the diameter.
    case 0: Extent = Vec3D<>(dX, 2 * Radius, 0); break;
    case 1: Extent = Vec3D<>(dY, 2 * Radius, 0); break;
    case 2: Extent = Vec3D<>(dZ, 2 * Radius, 0); break;
    default: Extent = Vec3D<>(0, 0, 0); break;
    }
}

std::unique_ptr<CPrimitive> CP_Cylinder::Clone() const { return std::make_unique<CP_Cylinder>(*this); }

// ---------------------------------------------------------------- sphere

CP_Sphere::CP_Sphere()
{
    Radius = 0.001;
    UpdateExtent();
}

// (X, Y, Z) is the centre here. A point exactly on the surface is outside.
bool CP_Sphere::IsIn(const Vec3D<>& p, const Vec3D<>& W) { return (p - AbsPos(W)).Length() < AbsRadius(W); }

bool CP_Sphere::IsTouching(const Vec3D<>& p, const Vec3D<>& h, const Vec3D<>& W)
{
    // h.Length() is the half-diagonal. A cube of half-size 0.5 mm becomes a ball of about 0.866
    // mm, so voxels just past the sphere near their corners can count.
    return IsTouchingRadius(p, h.Length(), W);
}

bool CP_Sphere::IsTouchingRadius(const Vec3D<>& p, double r, const Vec3D<>& W)
{
    return (p - AbsPos(W)).Length() < AbsRadius(W) + r;
}

void CP_Sphere::UpdateExtent() { Extent = Vec3D<>(2 * Radius, 2 * Radius, 2 * Radius); }

std::unique_ptr<CPrimitive> CP_Sphere::Clone() const { return std::make_unique<CP_Sphere>(*this); }

// ---------------------------------------------------------------- mesh

CP_Mesh::CP_Mesh()
{
    dX = dY = dZ = 0.001;
    UpdateExtent();
}

double CP_Mesh::MeshScale(const Vec3D<>& W) const
{
    // e is in mesh units and s in metres. Example: e = (2, 1, 0) and s = (0.1, 0.1, 0.1) give
    // ratios 0.05 and 0.1, and the flat z axis is skipped, so the scale is 0.05.
    const Vec3D<> e = Mesh.BoundsMax - Mesh.BoundsMin, s = AbsSize(W);
    const double ec[3] = {e.x, e.y, e.z}, sc[3] = {s.x, s.y, s.z};
    // Axes where the mesh is flat would divide by zero; they do not limit
    // the fit.
    double best = 0;
    bool any = false;
    for (int i = 0; i < 3; ++i) {
        if (!(ec[i] > 0)) continue;
        const double r = sc[i] / ec[i];
        if (!any || r < best) best = r;
        any = true;
    }
    // A non-positive result from a negative box size, or a non-finite one, becomes 0, which IsIn
    // then rejects.
    return any && best > 0 && std::isfinite(best) ? best : 0.0;
}

bool CP_Mesh::IsIn(const Vec3D<>& p, const Vec3D<>& W)
{
    const double s = MeshScale(W);
    if (s <= 0 || Mesh.Facets.empty()) return false;
    // Maps metres back to mesh coordinates. With scale 0.05, a point 0.05 m past the box corner in
    // x maps to BoundsMin.x + 1.
    return Mesh.IsInside((p - AbsPos(W)) / s + Mesh.BoundsMin);
}

bool CP_Mesh::IsTouching(const Vec3D<>& p, const Vec3D<>&, const Vec3D<>& W) { return IsIn(p, W); }
bool CP_Mesh::IsTouchingRadius(const Vec3D<>& p, double, const Vec3D<>& W) { return IsIn(p, W); }

// The box size in fractions, not the scaled extent of the mesh.
void CP_Mesh::UpdateExtent() { Extent = Size(); }

std::unique_ptr<CPrimitive> CP_Mesh::Clone() const { return std::make_unique<CP_Mesh>(*this); }
