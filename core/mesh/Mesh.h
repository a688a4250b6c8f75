// The indexed triangle mesh (geometry only: its STL and XML forms are in
// StlFormat.h and MeshXml.h).
#ifndef KUBRIX_MESH_H
#define KUBRIX_MESH_H

#include "core/mesh/VertexHashGrid.h"
#include "core/model/Vec3D.h"

#include <cstdint>
#include <string>
#include <vector>

class CArray3Df;

// RGBA colour with components in 0..1.
struct CColor {
    double r, g, b, a;
    constexpr CColor(double R = 1.0, double G = 1.0, double B = 1.0, double A = 1.0) : r(R), g(G), b(B), a(A) {}
    constexpr bool operator==(const CColor& c) const { return r == c.r && g == c.g && b == c.b && a == c.a; }
    constexpr bool operator!=(const CColor& c) const { return !(*this == c); }
};

// One triangle. The facet normal follows the right-hand rule over Vi[0], Vi[1], Vi[2].
class CFacet {
public:
    Vec3D<> Normal;
    CColor Color;
    int32_t Vi[3] = {0, 0, 0};
    int32_t Name = -1; // GL selection name, -1 for none

    CFacet() = default;
    CFacet(int32_t V0, int32_t V1, int32_t V2) : Vi{V0, V1, V2} {}
};

class CVertex {
public:
    Vec3D<> Normal;
    Vec3D<> Position;
    CColor Color;
    Vec3D<> DrawOffset; // displacement used by drawing, normals and displaced export

    Vec3D<> DrawnPosition() const { return Position + DrawOffset; }
};

class CLine {
public:
    int32_t Vi[2] = {0, 0};

    CLine() = default;
    CLine(int32_t V0, int32_t V1) : Vi{V0, V1} {}
};

// Indexed triangle mesh in double precision. A plain value: copying copies the
// geometry but never the lookup caches.
//
// The caches (the inside-test slices and the vertex-welding grid) are rebuilt
// on demand and dropped by every member that changes geometry. Code that edits
// Vertices positions directly must call InvalidateCache() before the next
// IsInside or AddFacet.
class CMesh {
public:
    std::vector<CFacet> Facets;
    std::vector<CVertex> Vertices;
    std::vector<CLine> Lines;
    Vec3D<> BoundsMin, BoundsMax;
    bool DrawSmooth = true;

    CMesh() = default;
    CMesh(const CMesh& m);
    CMesh(CMesh&& m) noexcept;
    CMesh& operator=(const CMesh& m);
    CMesh& operator=(CMesh&& m) noexcept;

    void Clear();

    // Corners closer than the welding tolerance in every axis to an existing
    // vertex reuse the most recently added such vertex.
    void AddFacet(const Vec3D<>& p1, const Vec3D<>& p2, const Vec3D<>& p3,
                  const CColor& c1, const CColor& c2, const CColor& c3);
    void AddFacet(const Vec3D<>& p1, const Vec3D<>& p2, const Vec3D<>& p3);

    void CalcFaceNormals();
    // The normals of facets [Begin, End) only.
    void CalcFaceNormals(size_t Begin, size_t End);
    void CalcVertNormals();
    void UpdateBoundingBox();

    void RotateX(double Angle); // radians
    void RotateY(double Angle);
    void RotateZ(double Angle);
    void Scale(const Vec3D<>& s);
    void Translate(const Vec3D<>& d);

    void WeldClose(float Distance);

    // Whether every edge, taken without direction, is shared by exactly two
    // facets. False without facets and when a facet names a missing vertex.
    bool IsClosed() const;

    // Parity of the surface crossings along +x up to p. Mutates the caches,
    // so concurrent calls on one mesh must be serialised.
    bool IsInside(const Vec3D<>& p);

    // Smooth iso-surface of sampled fields; replaces this mesh (MarchingCubes.cpp).
    bool MarchingCubes(const std::vector<const CArray3Df*>& Grids, bool SumMode,
                       const std::vector<CColor>* Colors, float Iso, float Size,
                       std::string* Error = nullptr);
    bool MarchingCubes(const CArray3Df& Grid, float Iso, float Size, std::string* Error = nullptr);

    void InvalidateCache();

    // Whether the facet's three vertices exist.
    bool FacetValid(const CFacet& f) const;

    // Replaces the facets and vertices by the facets of Runs (nine float bit
    // patterns per facet, finite, the runs in order), welded as AddFacet
    // welds, with their normals: how a file of loose triangles becomes a mesh.
    void SetFromCorners(const std::vector<const std::vector<uint32_t>*>& Runs);

    // The welding tolerance of AddFacet (the single-precision value of 1e-10).
    static constexpr double WeldTolerance = static_cast<double>(1e-10f);

private:
    int32_t FindOrAddVertex(const Vec3D<>& p, const CColor& c);

    // inside-test cache
    std::vector<int32_t> SliceFacets;
    double SliceZ = 0.0;
    std::vector<double> Crossings;
    double CrossingsY = 0.0;
    bool SliceZCached = false;
    bool CrossingsYCached = false;

    CVertexHashGrid WeldGrid;
};

#endif
