// The boundary conditions of a design: regions, gravity, temperature, and
// which voxels each region touches (its file is in VX_EnvironmentBCX.cpp).
#include "core/environment/VX_Environment.h"

#include <algorithm>
#include <cmath>

#include "core/model/VX_Object.h"

// Pos and Size are workspace fractions, as for every CPrimitive. Only the low eight bits of Dof
// survive the cast below.
void CVX_Environment::AddFixedRegion(const Vec3D<>& Pos, const Vec3D<>& Size, int Dof)
{
    CVX_FRegion r;
    r.CreateBox(Pos, Size);
    r.SetColor(0, 0, 0, 1);
    r.DofFixed = static_cast<uint8_t>(Dof);
    Regions.push_back(std::move(r));
}

void CVX_Environment::AddForcedRegion(const Vec3D<>& Pos, const Vec3D<>& Size, const Vec3D<>& Force,
                                      const Vec3D<>& Torque)
{
    CVX_FRegion r;
    r.CreateBox(Pos, Size);
    r.SetColor(0, 0, 0, 1);
    // Set to zero explicitly, so no degree of freedom is held and only Force and Torque describe
    // the region.
    r.DofFixed = 0;
    r.Force = Force;
    r.Torque = Torque;
    Regions.push_back(std::move(r));
}

// Regions that hold only some degrees of freedom are not counted.
int CVX_Environment::GetNumFixedRegions() const
{
    int n = 0;
    for (const CVX_FRegion& r : Regions)
        if (r.IsFullyFixed()) n++;
    return n;
}

Vec3D<> CVX_Environment::VoxelHalfSize(const CVX_Object& Obj)
{
    const CVX_Lattice& l = Obj.Lattice;
    // Example: Lattice_Dim 0.001 m with X_Dim_Adj 1 gives an x half-size of 0.0005 m.
    return Vec3D<>(l.X_Dim_Adj, l.Y_Dim_Adj, l.Z_Dim_Adj) * (0.5 * l.Lattice_Dim);
}

namespace {

// Voxels the array really holds: the byte array and the declared counts
// agree for every document the reader accepts, but nothing here may read
// past either.
size_t VoxelCount(const CVX_Object& o)
{
    const CVX_Structure& s = o.Structure;
    // Any non-positive count gives 0, so callers loop over nothing.
    if (s.X_Voxels <= 0 || s.Y_Voxels <= 0 || s.Z_Voxels <= 0) return 0;
    // Multiplied in size_t, so a large grid does not overflow int.
    const size_t n = static_cast<size_t>(s.X_Voxels) * static_cast<size_t>(s.Y_Voxels) * static_cast<size_t>(s.Z_Voxels);
    // The smaller of the declared product and the byte array size.
    return n < s.Data.size() ? n : s.Data.size();
}

}  // namespace

CRegionMembership::CRegionMembership(const CVX_Object& O) : Obj(&O), W(O.WorkspaceSize())
{
    // Example: a largest side of 0.1 m gives 1e-10 m. Shrinking the half-size by this keeps a
    // voxel whose face lies exactly on a region's edge, up to rounding, from counting as touching.
    const double tol = 1e-9 * std::max(W.x, std::max(W.y, W.z));
    const Vec3D<> h = CVX_Environment::VoxelHalfSize(O);
    Half = Vec3D<>(std::max(0.0, h.x - tol), std::max(0.0, h.y - tol), std::max(0.0, h.z - tol));
}

Vec3D<> CRegionMembership::Centre(int Site) const { return Obj->VoxelPosition(Site, false); }

bool CVX_Environment::SiteTouchesRegion(int i, int Site) const
{
    // A missing object, an out-of-range index or a region without a shape answers false.
    if (!pObj || i < 0 || i >= static_cast<int>(Regions.size()) || !Regions[static_cast<size_t>(i)].Prim) return false;
    if (Site < 0 || Site >= pObj->NumVoxels()) return false;
    // Builds a new CRegionMembership on every call. TouchingMask builds one for all sites.
    return CRegionMembership(*pObj).Touches(*Regions[static_cast<size_t>(i)].Prim, Site);
}

std::vector<bool> CVX_Environment::TouchingMask(int i) const
{
    std::vector<bool> mask;
    if (!pObj || i < 0 || i >= static_cast<int>(Regions.size()) || !Regions[static_cast<size_t>(i)].Prim) return mask;
    CPrimitive& p = *Regions[static_cast<size_t>(i)].Prim;
    const size_t n = VoxelCount(*pObj);
    // Indexed by linear site; empty sites and any tail past VoxelCount stay false.
    mask.assign(n, false);
    const CRegionMembership m(*pObj);
    const unsigned char* d = pObj->Structure.Data.data();
    // Linear index order visits a mesh shape row by row, which is what its
    // inside-test caches are keyed on.
    for (size_t v = 0; v < n; ++v)
        if (d[v] != 0 && m.Touches(p, static_cast<int>(v))) mask[v] = true;
    return mask;
}

// An invalid region gives an empty mask and so 0.
int CVX_Environment::GetNumTouching(int i) const
{
    int n = 0;
    for (bool b : TouchingMask(i))
        if (b) n++;
    return n;
}

// With AnySupport, any region with at least one fixed degree of freedom seeds the walk; otherwise
// only fully fixed regions do.
void CVX_Environment::RemoveDisconnected(bool AnySupport)
{
    if (!pObj) return;
    const size_t n = VoxelCount(*pObj);
    if (n == 0) return;
    const CVX_Structure& s = pObj->Structure;
    const int X = s.X_Voxels, Y = s.Y_Voxels, Z = s.Z_Voxels;
    unsigned char* d = pObj->Structure.Data.data();

    // Seeds: one pass over the voxels per fully fixed region, merged.
    std::vector<char> marked(n, 0);
    for (size_t r = 0; r < Regions.size(); ++r) {
        // Regions without a shape are skipped; TouchingMask would return an empty mask for them
        // anyway.
        if (!(AnySupport ? Regions[r].IsFixed() : Regions[r].IsFullyFixed()) || !Regions[r].Prim) continue;
        const std::vector<bool> m = TouchingMask(static_cast<int>(r));
        for (size_t v = 0; v < m.size(); ++v)
            if (m[v]) marked[v] = 1;
    }
    std::vector<int> queue;
    for (size_t v = 0; v < n; ++v)
        if (marked[v]) queue.push_back(static_cast<int>(v));

    // Breadth-first over face neighbours by lattice index; each voxel is
    // queued at most once, so the walk is linear in the object's size.
    const long long XY = static_cast<long long>(X) * Y;
    for (size_t q = 0; q < queue.size(); ++q) {
        const int v = queue[q];
        // Linear index = x + X·(y + Y·z). Example: X = 4, Y = 3 and v = 17 give x = 1, y = 4 % 3 =
        // 1 and z = 17 / 12 = 1.
        const int x = v % X, y = (v / X) % Y, z = static_cast<int>(v / XY);
        const int nb[6] = {x + 1 < X ? v + 1 : -1,      x > 0 ? v - 1 : -1,
                           y + 1 < Y ? v + X : -1,      y > 0 ? v - X : -1,
                           z + 1 < Z ? static_cast<int>(v + XY) : -1, z > 0 ? static_cast<int>(v - XY) : -1};
        bool anyFilled = false;
        for (int k : nb) {
            // k is checked against n because n can be smaller than X·Y·Z when the data array is
            // shorter.
            if (k < 0 || static_cast<size_t>(k) >= n || d[k] == 0) continue;
            anyFilled = true;
            if (!marked[static_cast<size_t>(k)]) {
                marked[static_cast<size_t>(k)] = 1;
                queue.push_back(k);
            }
        }
        // a lone voxel cannot carry load
        if (!anyFilled) marked[static_cast<size_t>(v)] = 0;
    }

    for (size_t v = 0; v < n; ++v)
        if (!marked[v]) d[v] = 0;
}

// A non-null pObject is used in place of the environment's own object.
double CVX_Environment::UpdateCurTemp(double Time, CVX_Object* pObject)
{
    CVX_Object* o = pObject ? pObject : pObj;
    if (VaryTempEnabled) {
        // A period of zero returns 0 and leaves CurTemp and the materials untouched.
        if (TempPeriod == 0) return 0;
        // Example: at Time = TempPeriod / 4 the sine is about 1, so CurTemp ≈ TempBase +
        // TempAmplitude.
        CurTemp = TempAmplitude * std::sin(6.2831852 * Time / TempPeriod) + TempBase;
        // The per-material phase formula uses the single-precision 2 pi.
        const double TwoPiF = static_cast<double>(6.283185f);
        if (o)
            for (CVX_Material& m : o->Palette)
                m.CurMatTemp = TempAmplitude * std::sin(TwoPiF * Time / TempPeriod + m.MaterialTempPhase) + TempBase;
        return CurTemp;
    }
    // Without variation, the temperature is held at the peak of the varying curve, and every
    // material gets it with its phase ignored.
    CurTemp = TempBase + TempAmplitude;
    if (o)
        for (CVX_Material& m : o->Palette) m.CurMatTemp = CurTemp;
    return CurTemp;
}

std::string CVX_Environment::RegionLabel(int i) const
{
    // For example, i = 2 gives "BC2 : " followed by the DOF text. An out-of-range index keeps only
    // the prefix.
    std::string s = "BC" + std::to_string(i) + " : ";
    if (i >= 0 && i < static_cast<int>(Regions.size())) s += Regions[static_cast<size_t>(i)].DofString();
    return s;
}

void CVX_Environment::RegionColor(const CVX_FRegion& r, bool Selected, double rgba[4])
{
    // Row 1 is the selected colour and row 0 the unselected one; fixed regions are green and
    // forced ones magenta.
    const double fixedCol[2][4] = {{0.4, 0.6, 0.4, 1}, {0, 1, 0, 1}};
    const double forcedCol[2][4] = {{0.6, 0.4, 0.6, 1}, {1, 0, 1, 1}};
    const double* c = r.IsFixed() ? fixedCol[Selected ? 1 : 0] : forcedCol[Selected ? 1 : 0];
    for (int k = 0; k < 4; ++k) rgba[k] = c[k];
}

std::vector<Vec3D<>> CVX_Environment::ArrowOrigins(const CPrimitive& p, const Vec3D<>& W)
{
    std::vector<Vec3D<>> out;
    out.reserve(8);
    // The eight corners of the (X, Y, Z) + (dX, dY, dZ) box in metres, for every shape type. c
    // varies fastest, so the first corner is the minimum and the last the maximum.
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b)
            for (int c = 0; c < 2; ++c)
                out.emplace_back((p.X + a * p.dX) * W.x, (p.Y + b * p.dY) * W.y, (p.Z + c * p.dZ) * W.z);
    return out;
}
