// CVX_FRegion, one boundary-condition region: its shape, fixed degrees of
// freedom and prescribed load or displacement, and its FRegion element.

#ifndef KUBRIX_VX_FREGION_H
#define KUBRIX_VX_FREGION_H

#include <cstdint>
#include <memory>
#include <string>

#include "core/environment/Primitive.h"
#include "core/model/Vec3D.h"

class CXmlTree;

// A boundary-condition region: a shape that fixes degrees of freedom of the
// voxels it touches and prescribes their loads or displacements. A plain
// value; copies own their own shape (and mesh).
class CVX_FRegion {
public:
    // Degrees of freedom as bits of DofFixed.
    enum : uint8_t { DOF_X = 1, DOF_Y = 2, DOF_Z = 4, DOF_TX = 8, DOF_TY = 16, DOF_TZ = 32, DOF_ALL = 63 };

    uint8_t DofFixed = 0;  // set bit = fixed; none set makes a forced region
    Vec3D<> Force;         // N
    Vec3D<> Torque;        // N m
    Vec3D<> Displace;      // m
    Vec3D<> AngDisplace;   // rad
    // The region's shape, or none (a region read with an unknown PrimType).
    // Every user tests it before use.
    std::unique_ptr<CPrimitive> Prim;

    CVX_FRegion() = default;
    CVX_FRegion(const CVX_FRegion& r);
    CVX_FRegion& operator=(const CVX_FRegion& r);
    CVX_FRegion(CVX_FRegion&&) noexcept = default;
    CVX_FRegion& operator=(CVX_FRegion&&) noexcept = default;

    // 0 box, 1 cylinder, 2 sphere, 3 mesh, -1 none
    int PrimType() const { return Prim ? Prim->Type() : CPrimitive::PRIM_NONE; }
    bool IsFixed() const { return DofFixed != 0; }
    bool IsFullyFixed() const { return DofFixed == DOF_ALL; }

    // Each replaces the shape with a new one of default colour, sets the
    // given geometry and refreshes its extent.
    void CreateBox(const Vec3D<>& Pos, const Vec3D<>& Size);
    void CreateCylinder(const Vec3D<>& Pos, const Vec3D<>& Size, double Radius);
    void CreateSphere(const Vec3D<>& Pos, double Radius);
    void CreateMesh(const CMesh* pMesh, const Vec3D<>& Pos, const Vec3D<>& Size);
    void CreateMesh();
    void ClearPrims() { Prim.reset(); }
    void SetColor(double r, double g, double b, double a);

    // The caller has entered the FRegion element. Fails only when PrimType is
    // missing (the region is then unchanged); an unknown PrimType leaves the
    // region without a shape.
    bool ReadXML(CXmlTree& X, std::string* Error = nullptr);
    // Writes one FRegion element. A region without a shape writes nothing
    // and returns false, since it could not be read back as written.
    bool WriteXML(CXmlTree& X) const;

    // "(" then "*" (fixed) or "_" (free) for x, y, z, θx, θy, θz, then ")".
    std::string DofString() const;
};

#endif
