// The shapes a boundary-condition region can take (box, cylinder, sphere,
// mesh), sized in workspace fractions, with their inside and touch tests.

#ifndef KUBRIX_PRIMITIVE_H
#define KUBRIX_PRIMITIVE_H

#include <memory>

#include "core/mesh/Mesh.h"
#include "core/model/Vec3D.h"

// Shape of a boundary-condition region. Positions and sizes are fractions of
// the workspace (0 its minimum side, 1 its maximum side on each axis), so a
// region keeps its meaning when the lattice or the workspace size changes;
// every question therefore takes the workspace size W in metres and answers
// for absolute points.
//
// The queries are not const because a mesh shape's inside test fills the
// mesh's lookup caches.
//
// Drawing lives with the 3D view: it uses the absolute geometry below
// (AbsPos, AbsSize, AbsRadius, MeshScale) and the colour fields.
class CPrimitive {
public:
    enum { PRIM_NONE = -1, PRIM_BOX = 0, PRIM_CYLINDER = 1, PRIM_SPHERE = 2, PRIM_MESH = 3 };

    double X = 0, Y = 0, Z = 0;
    double Radius = 0;  // fraction of the largest workspace side
    double dX = 0, dY = 0, dZ = 0;
    double R = 0.5, G = 0.5, B = 0.5, alpha = 1.0;
    Vec3D<> Extent;  // reference size for aspect-locked editing

    CPrimitive() = default;
    virtual ~CPrimitive() = default;

    // the absolute point p lies inside the shape
    virtual bool IsIn(const Vec3D<>& p, const Vec3D<>& W) = 0;
    // the axis-aligned box of centre p and half-sizes h (a voxel) touches the shape
    virtual bool IsTouching(const Vec3D<>& p, const Vec3D<>& h, const Vec3D<>& W) = 0;
    // the ball (or cube) of radius r around p touches the shape
    virtual bool IsTouchingRadius(const Vec3D<>& p, double r, const Vec3D<>& W) = 0;
    virtual void UpdateExtent() = 0;
    virtual int Type() const = 0;
    // A new shape of the same class and geometry (and its own mesh copy).
    virtual std::unique_ptr<CPrimitive> Clone() const = 0;

    void SetColor(double r, double g, double b, double a) { R = r; G = g; B = b; alpha = a; }
    Vec3D<> Pos() const { return Vec3D<>(X, Y, Z); }
    Vec3D<> Size() const { return Vec3D<>(dX, dY, dZ); }
    Vec3D<> AbsPos(const Vec3D<>& W) const { return Vec3D<>(X * W.x, Y * W.y, Z * W.z); }
    Vec3D<> AbsSize(const Vec3D<>& W) const { return Vec3D<>(dX * W.x, dY * W.y, dZ * W.z); }
    double AbsRadius(const Vec3D<>& W) const;

    static const char* TypeName(int PrimType);

protected:
    CPrimitive(const CPrimitive&) = default;
    CPrimitive& operator=(const CPrimitive&) = default;
};

// Box from the minimum corner (X, Y, Z) over (dX, dY, dZ); open intervals, so
// a voxel that only shares a face with the box does not touch it.
class CP_Box : public CPrimitive {
public:
    CP_Box(const Vec3D<>& Pos = Vec3D<>(), const Vec3D<>& Size = Vec3D<>());
    bool IsIn(const Vec3D<>& p, const Vec3D<>& W) override;
    bool IsTouching(const Vec3D<>& p, const Vec3D<>& h, const Vec3D<>& W) override;
    bool IsTouchingRadius(const Vec3D<>& p, double r, const Vec3D<>& W) override;
    void UpdateExtent() override;
    int Type() const override { return PRIM_BOX; }
    std::unique_ptr<CPrimitive> Clone() const override;
};

// Cylinder starting at (X, Y, Z): the first non-zero of dX, dY, dZ gives the
// axis and its length. A voxel counts only when its centre is inside.
class CP_Cylinder : public CPrimitive {
public:
    CP_Cylinder();
    bool IsIn(const Vec3D<>& p, const Vec3D<>& W) override;
    bool IsTouching(const Vec3D<>& p, const Vec3D<>& h, const Vec3D<>& W) override;
    bool IsTouchingRadius(const Vec3D<>& p, double r, const Vec3D<>& W) override;
    void UpdateExtent() override;
    int Type() const override { return PRIM_CYLINDER; }
    std::unique_ptr<CPrimitive> Clone() const override;
    // 0, 1, 2 for x, y, z; -1 when all three size components are zero.
    int Axis() const;
};

class CP_Sphere : public CPrimitive {
public:
    CP_Sphere();
    bool IsIn(const Vec3D<>& p, const Vec3D<>& W) override;
    // a voxel is a ball of the length of its half-size vector
    bool IsTouching(const Vec3D<>& p, const Vec3D<>& h, const Vec3D<>& W) override;
    bool IsTouchingRadius(const Vec3D<>& p, double r, const Vec3D<>& W) override;
    void UpdateExtent() override;
    int Type() const override { return PRIM_SPHERE; }
    std::unique_ptr<CPrimitive> Clone() const override;
};

// A mesh (in its own coordinates) scaled uniformly to fit the box of the
// shape and placed with its minimum corner at the box's minimum corner.
class CP_Mesh : public CPrimitive {
public:
    CMesh Mesh;

    CP_Mesh();
    bool IsIn(const Vec3D<>& p, const Vec3D<>& W) override;
    bool IsTouching(const Vec3D<>& p, const Vec3D<>& h, const Vec3D<>& W) override;
    bool IsTouchingRadius(const Vec3D<>& p, double r, const Vec3D<>& W) override;
    void UpdateExtent() override;
    int Type() const override { return PRIM_MESH; }
    std::unique_ptr<CPrimitive> Clone() const override;
    // Uniform scale from mesh coordinates to metres: the smallest ratio of
    // the absolute box to the mesh's extent over the axes where the mesh has
    // extent. 0 when there is no such axis or the box is empty.
    double MeshScale(const Vec3D<>& W) const;
};

#endif
