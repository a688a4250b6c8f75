// CVX_Object (see VX_Object.h): building and resizing a document, the
// palette and display entries, voxel lookups and measures; the file formats
// are in VX_ObjectKBX/TSL/FAV/KV6/XYZ/Palette.cpp.
#include "core/model/VX_Object.h"

#include <bitset>
#include <climits>
#include <cmath>
#include <deque>
#include <iomanip>
#include <sstream>

namespace {
// AddMaterial refuses once the palette holds this many records, so every record index fits the
// byte a voxel stores.
const int kMaxMaterials = 256;
// Compound materials nest at most this deep; anything deeper is a cycle.
const int kMaxResolveSteps = 100;
}  // namespace

// Every new document starts from the same state Clear gives.
CVX_Object::CVX_Object() { Clear(); }

void CVX_Object::Clear()
{
    Lattice.Clear();
    Voxel.Clear();
    Structure = CVX_Structure();
    ColorMode = 1;
    // ResetPalette always leaves record 0 and display entry 0 as "Erase", so index 0 exists after
    // any reset.
    ResetPalette();
}

void CVX_Object::ResetPalette()
{
    ShowVoxels = true;
    ShowMesh = ShowSmoothMesh = false;
    ResetMaterials();
    CVX_DisplayEntry erase;
    erase.Name = "Erase";
    erase.Id = 0;
    erase.MatIndex = 0;
    erase.R = erase.G = erase.B = erase.A = 0;
    // Entry 0 is fully transparent and links to record 0, so value 0 draws and resolves as empty.
    DisplayEntries.assign(1, erase);
    CVX_FavGeometry g;
    g.Id = 0;
    FavGeometries.assign(1, g);
    FavMaterials.assign(1, CVX_FavMaterialInfo());
}

void CVX_Object::ResetMaterials()
{
    CVX_Material erase;
    erase.Name = "Erase";
    erase.SetColor(0, 0, 0, 0);
    Palette.clear();
    Palette.push_back(erase);
}

bool CVX_Object::InitDocument(double LatDim, int NX, int NY, int NZ, std::string* Error)
{
    // The order matters. Clear empties the palette, LoadDefaultPalette fills it, and only then can
    // AddDefaultDisplayEntry read record 1's colour.
    Clear();
    LoadDefaultPalette();
    AddDefaultDisplayEntry();
    Lattice.Clear();
    Lattice.Lattice_Dim = LatDim;
    Voxel.Shape = CVX_Voxel::BOX;
    // The document's success is Resize's result; every voxel starts at 0, empty.
    return Structure.Resize(NX, NY, NZ, 0, Error);
}

int CVX_Object::VoxelValue(int i) const
{
    // -1 marks an index outside the array, distinct from 0, an empty voxel.
    if (i < 0 || i >= static_cast<int>(Structure.Data.size())) return -1;
    return Structure.Data[static_cast<size_t>(i)];
}

bool CVX_Object::SetVoxelValue(int i, int v)
{
    if (i < 0 || i >= static_cast<int>(Structure.Data.size())) return false;
    // A byte holds 0..255: a larger value would wrap and erase the voxel.
    if (v < 0 || v >= static_cast<int>(DisplayEntries.size()) || v > 255) return false;
    Structure.Data[static_cast<size_t>(i)] = static_cast<unsigned char>(v);
    return true;
}

Vec3D<> CVX_Object::VoxelPosition(int i, bool WithOffsets) const
{
    Vec3D<int> c = Structure.IndexToXYZ(i);
    return Lattice.VoxelPosition(c.x, c.y, c.z, WithOffsets);
}

Vec3D<> CVX_Object::WorkspaceSize() const
{
    return Lattice.WorkspaceSize(Structure.X_Voxels, Structure.Y_Voxels, Structure.Z_Voxels);
}

// Diff receives the offset once both indices are valid and the emptiness test passes, even when
// the answer is false.
bool CVX_Object::AreNeighbours(int i1, int i2, bool IncludeEmpty, Vec3D<>* Diff) const
{
    int n = static_cast<int>(Structure.Data.size());
    if (i1 < 0 || i1 >= n || i2 < 0 || i2 >= n) return false;
    if (!IncludeEmpty && (VoxelValue(i1) == 0 || VoxelValue(i2) == 0)) return false;
    Vec3D<> d = VoxelPosition(i2, true) - VoxelPosition(i1, true);
    if (Diff) *Diff = d;
    const double L = Lattice.Lattice_Dim;
    if (Lattice.IsCubic()) {
        const double cx = Lattice.X_Dim_Adj * L, cy = Lattice.Y_Dim_Adj * L, cz = Lattice.Z_Dim_Adj * L;
        const double dx = std::fabs(d.x), dy = std::fabs(d.y), dz = std::fabs(d.z);
        // Only face neighbours count on a cubic lattice: one axis between half and one and a half
        // pitches, the others within half a pitch. With L = 0.001 and unit pitch factors, a
        // difference of (0.001, 0, 0) passes, but (0.001, 0.001, 0) fails.
        return (dy < cy / 2 && dz < cz / 2 && cx / 2 < dx && dx < 1.5 * cx) ||
               (dx < cx / 2 && dz < cz / 2 && cy / 2 < dy && dy < 1.5 * cy) ||
               (dx < cx / 2 && dy < cy / 2 && cz / 2 < dz && dz < 1.5 * cz);
    }
    // Staggered lattices use a plain distance test against 1.4 base edges, ignoring the pitch
    // factors.
    return d.Length() < 1.4 * L;
}

int CVX_Object::FilledVoxelCount() const
{
    int n = 0;
    for (unsigned char v : Structure.Data) n += v != 0;
    return n;
}

// Only the first entry with a given Id is used. Ids outside 0..255 are skipped, and values with no
// entry map to record 0.
std::array<int, 256> CVX_Object::ValueToMatIndex() const
{
    std::array<int, 256> map;
    map.fill(0);
    std::bitset<256> seen;
    for (const CVX_DisplayEntry& d : DisplayEntries) {
        if (d.Id < 0 || d.Id > 255 || seen[static_cast<size_t>(d.Id)]) continue;
        seen[static_cast<size_t>(d.Id)] = true;
        map[static_cast<size_t>(d.Id)] = d.MatIndex;
    }
    return map;
}

// Counts the distinct leaf records, index 1 and up, reached by any voxel, resolving each one at
// its own coordinates.
int CVX_Object::LeafMaterialCount() const
{
    std::array<int, 256> map = ValueToMatIndex();
    std::bitset<256> leaves;
    const int n = static_cast<int>(Structure.Data.size());
    for (int i = 0; i < n; i++) {
        Vec3D<int> c = Structure.IndexToXYZ(i);
        int m = ResolveFrom(map[Structure.Data[static_cast<size_t>(i)]], c.x, c.y, c.z, nullptr);
        if (m >= 1) leaves[static_cast<size_t>(m)] = true;
    }
    return static_cast<int>(leaves.count());
}

// With Leaf false, m is compared with raw voxel values. With Leaf true, it is compared with each
// voxel's resolved record index.
int CVX_Object::CountVoxelsOf(int m, bool Leaf) const
{
    int count = 0;
    const int n = static_cast<int>(Structure.Data.size());
    if (!Leaf) {
        for (unsigned char v : Structure.Data) count += v == m;
        return count;
    }
    std::array<int, 256> map = ValueToMatIndex();
    for (int i = 0; i < n; i++) {
        Vec3D<int> c = Structure.IndexToXYZ(i);
        count += ResolveFrom(map[Structure.Data[static_cast<size_t>(i)]], c.x, c.y, c.z, nullptr) == m;
    }
    return count;
}

bool CVX_Object::MaterialNameExists(const std::string& Name) const
{
    for (const CVX_Material& m : Palette)
        if (m.Name == Name) return true;
    return false;
}

int CVX_Object::AddMaterial(const CVX_Material& Mat, bool Basic, std::string* Error)
{
    // An empty name and a single space are both rejected.
    if (Mat.Name.empty() || Mat.Name == " ") {
        if (Error) *Error += "Invalid material Name\n";
        return -1;
    }
    if (static_cast<int>(Palette.size()) >= kMaxMaterials) {
        if (Error) *Error += "Maximum number of materials reached!";
        return -1;
    }
    CVX_Material m(Mat);
    // A taken name gets the lowest free positive number appended. If "Steel" exists the copy is
    // "Steel1"; if that exists too, "Steel2". The suffix is always added to Mat.Name.
    if (MaterialNameExists(m.Name)) {
        for (int k = 1;; k++) {
            std::string candidate = Mat.Name + std::to_string(k);
            if (!MaterialNameExists(candidate)) {
                m.Name = candidate;
                break;
            }
        }
    }
    if (Basic) m.MatType = CVX_Material::BASIC;
    Palette.push_back(std::move(m));
    // The index of the new record is the palette's last position.
    return static_cast<int>(Palette.size()) - 1;
}

int CVX_Object::AddMaterial(const std::string& Name, double ElasticMod, double PoissonsRatio, std::string* Error)
{
    // Builds a basic record with fixed defaults for density and friction, then goes through the
    // checks and renaming of the record overload.
    CVX_Material m;
    m.Name = Name;
    m.SetColor(0.5f, 0.5f, 0.5f, 1.0f);
    m.Density = 1.0;
    m.Elastic_Mod = ElasticMod;
    m.Poissons_Ratio = PoissonsRatio;
    m.uStatic = 1.0;
    m.uDynamic = 0.5;
    return AddMaterial(m, true, Error);
}

int CVX_Object::AddDisplayEntry(const std::string& Name, int Id, double R, double G, double B)
{
    CVX_FavMaterialInfo info;
    // Each entry gets its own FAV material info and geometry. Their ids are their positions in
    // those lists.
    info.Id = static_cast<int>(FavMaterials.size());
    FavMaterials.push_back(info);
    CVX_FavGeometry geometry;
    geometry.Id = static_cast<int>(FavGeometries.size());
    FavGeometries.push_back(geometry);

    CVX_DisplayEntry d;
    d.Name = Name;
    d.Id = Id;
    d.R = static_cast<float>(R);
    d.G = static_cast<float>(G);
    d.B = static_cast<float>(B);
    d.A = 1.0f;
    d.GeometryId = geometry.Id;
    // Linking to the record of the same number keeps palette rows parallel:
    // row i is display entry i and property record i.
    d.MatIndex = Id;
    // Id 0, the erase value, gets no composition record.
    if (Id != 0) d.MaterialInfo.push_back(CVX_MaterialInfoRef{info.Id, 1.0});
    d.NumMaterialInfo = static_cast<int>(d.MaterialInfo.size());
    DisplayEntries.push_back(d);
    return static_cast<int>(DisplayEntries.size()) - 1;
}

void CVX_Object::LoadDefaultPalette()
{
    // When LoadPalette returns true, nothing else is added.
    if (LoadPalette("Default.tsp", nullptr, false)) return;
    // Grey, as its display entry: one material shown in two colours (the
    // palettes, the status bar, the analysis views) would look like two.
    int i = AddMaterial("Default");
    // AddMaterial gives -1 when it refuses, for example when the palette is full; then no density
    // or modulus is set.
    if (i < 0) return;
    CVX_Material& m = Palette[static_cast<size_t>(i)];
    m.Density = 1.0;
    m.Elastic_Mod = 1000000;
}

int CVX_Object::AddDefaultDisplayEntry()
{
    // the colour of the record it stands for, whatever palette was loaded
    double r = 0.5, g = 0.5, b = 0.5;
    // Without record 1 the entry stays mid grey, the same grey AddMaterial gives a new record.
    if (Palette.size() > 1) {
        const CVX_Material& m = Palette[1];
        r = m.Red, g = m.Green, b = m.Blue;
    }
    return AddDisplayEntry("Default", 1, r, g, b);
}

// Resolves one level. It returns 0 for an index outside the palette or an unknown type, and Mat
// itself for a basic record; that fixed point ends ResolveFrom. A structure step also rewrites x,
// y and z into the block's frame, so a nested compound resolves there.
int CVX_Object::ResolveStep(int& x, int& y, int& z, int Mat, bool* Visible) const
{
    if (Mat < 1 || Mat >= static_cast<int>(Palette.size())) return 0;
    const CVX_Material& m = Palette[static_cast<size_t>(Mat)];
    // Visibility is only ever cleared along the way; ResolveFrom sets it true first.
    if (!m.Visible && Visible) *Visible = false;
    switch (m.MatType) {
    case CVX_Material::BASIC:
        return Mat;
    case CVX_Material::DITHER: {
        // The sum is taken in long long so that two large indices cannot overflow before the clamp
        // to int.
        long long n = static_cast<long long>(m.RandIndex1) + m.RandIndex2;
        n = std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, n));
        double r = DitherHash(x, y, z, static_cast<int>(n));
        // PercIndex1 is the share of positions given RandIndex1. With 0.5, about half of them get
        // it.
        return r < m.PercIndex1 ? m.RandIndex1 : m.RandIndex2;
    }
    case CVX_Material::STRUCTURE: {
        // A structure record without a block acts like a basic one and ends resolution at itself.
        if (!m.Structure) return Mat;
        const CVX_Structure& s = *m.Structure;
        const long long SX = s.X_Voxels, SY = s.Y_Voxels, SZ = s.Z_Voxels;
        // A block without extent has no cell to land in.
        if (SX <= 0 || SY <= 0 || SZ <= 0 || s.Data.empty()) return 0;
        long long X = x, Y = y, Z = z, t = 0;
        // -v - 1 mirrors a coordinate within its wrapped block. In a block of 4, y = 0 becomes -1,
        // which wraps to 3, and y = 3 becomes -4, which wraps to 0.
        auto inv = [](long long v) { return -v - 1; };
        const int axis = m.StructRotateAxis, turns = m.StructRotateAmount;
        // Any other axis or turn count leaves the coordinates unrotated.
        if (axis >= 0 && axis <= 2 && turns >= 1 && turns <= 3) {
            switch (axis * 4 + turns) {
            case 0 * 4 + 1: t = Y; Y = Z; Z = inv(t); break;  // (x, z, ~y)
            case 0 * 4 + 2: Y = inv(Y); Z = inv(Z); break;    // (x, ~y, ~z)
            case 0 * 4 + 3: t = Y; Y = inv(Z); Z = t; break;  // (x, ~z, y)
            case 1 * 4 + 1: t = X; X = inv(Z); Z = t; break;  // (~z, y, x)
            case 1 * 4 + 2: X = inv(X); Z = inv(Z); break;    // (~x, y, ~z)
            case 1 * 4 + 3: t = X; X = Z; Z = inv(t); break;  // (z, y, ~x)
            case 2 * 4 + 1: t = X; X = Y; Y = inv(t); break;  // (y, ~x, z)
            case 2 * 4 + 2: X = inv(X); Y = inv(Y); break;    // (~x, ~y, z)
            case 2 * 4 + 3: t = X; X = inv(Y); Y = t; break;  // (~y, x, z)
            default: break;
            }
        }
        auto wrap = [](long long v, long long size) {
            // % keeps the dividend's sign, so a negative remainder is moved up by one block. For
            // example, -1 in a block of 2 becomes -1, then 1.
            v %= size;
            return v < 0 ? v + size : v;
        };
        // Offsets shift the block before wrapping. Each result lies in 0..size-1, so the cast to
        // int cannot overflow.
        x = static_cast<int>(wrap(X - m.X_Offset, SX));
        y = static_cast<int>(wrap(Y - m.Y_Offset, SY));
        z = static_cast<int>(wrap(Z - m.Z_Offset, SZ));
        return s.GetValue(s.IndexOf(x, y, z));
    }
    default:
        return 0;
    }
}

int CVX_Object::ResolveFrom(int m, int x, int y, int z, bool* Visible) const
{
    if (Visible) *Visible = true;
    // Steps until a record maps to itself. For example, a dither picking basic record 1 gives 1 on
    // the first step, and 1 again on the second, which returns it. A cycle runs out of steps and
    // gives 0.
    for (int step = 0; step < kMaxResolveSteps; step++) {
        int n = ResolveStep(x, y, z, m, Visible);
        if (n == m) return m;
        m = n;
    }
    return 0;
}

int CVX_Object::ResolveLeafMaterial(int VoxIndex, bool* Visible) const
{
    int value = VoxelValue(VoxIndex);
    int m = 0;
    // With no matching entry, m stays 0, which resolves to 0.
    for (const CVX_DisplayEntry& d : DisplayEntries)
        if (d.Id == value) {
            m = d.MatIndex;
            break;
        }
    Vec3D<int> c = Structure.IndexToXYZ(VoxIndex);
    return ResolveFrom(m, c.x, c.y, c.z, Visible);
}

bool CVX_Object::ContainsMaterial(int A, int B) const
{
    // Equal indices count as contained even when they are outside the palette.
    if (A == B) return true;
    const int P = static_cast<int>(Palette.size());
    if (A < 0 || A >= P || B < 0 || B >= P) return false;
    // Breadth first over "uses" links, at most kMaxResolveSteps deep: a
    // structure or dither that contains itself ends instead of recursing
    // forever, and shared sub-materials are visited once.
    std::vector<int> depth(static_cast<size_t>(P), -1);
    std::deque<int> queue{A};
    depth[static_cast<size_t>(A)] = 0;
    while (!queue.empty()) {
        int a = queue.front();
        queue.pop_front();
        if (depth[static_cast<size_t>(a)] >= kMaxResolveSteps) continue;
        const CVX_Material& m = Palette[static_cast<size_t>(a)];
        std::vector<int> uses;
        if (m.MatType == CVX_Material::STRUCTURE && m.Structure) {
            std::bitset<256> present;
            // A block uses every value it holds that names a palette record.
            for (unsigned char v : m.Structure->Data) present[v] = true;
            for (int i = 0; i < P; i++)
                if (present[static_cast<size_t>(i)]) uses.push_back(i);
        } else if (m.MatType == CVX_Material::DITHER) {
            uses = {m.RandIndex1, m.RandIndex2};
        }
        for (int u : uses) {
            if (u == B) return true;
            // Each record is queued at most once, at its shallowest depth.
            if (u < 0 || u >= P || depth[static_cast<size_t>(u)] >= 0) continue;
            depth[static_cast<size_t>(u)] = depth[static_cast<size_t>(a)] + 1;
            queue.push_back(u);
        }
    }
    return false;
}

bool CVX_Object::DeleteMaterial(int m, bool Flatten, std::string* Error)
{
    if (m == 0) {
        if (Error) *Error += "Cannot delete Null material\n";
        return false;
    }
    // Flattening first gives voxels that resolve through m its one-step result instead of erasing
    // them; its failure on a basic record is ignored.
    if (Flatten) FlattenMaterial(m, Error);  // a basic material has nothing to flatten
    return SubstituteMaterial(m, 0, true, Error);
}

bool CVX_Object::FlattenMaterial(int m, std::string* Error)
{
    if (m < 0 || m >= static_cast<int>(Palette.size()) ||
        Palette[static_cast<size_t>(m)].MatType == CVX_Material::BASIC) {
        if (Error) *Error += "Cannot Flatten a non-compound material\n";
        return false;
    }
    const int P = static_cast<int>(Palette.size());
    const int n = static_cast<int>(Structure.Data.size());
    for (int i = 0; i < n; i++) {
        // Voxel values are taken here as palette indices directly, without the display-entry map.
        int a = Structure.Data[static_cast<size_t>(i)];
        if (a == 0) continue;
        int x, y, z;
        Structure.IndexToXYZ(i, &x, &y, &z);
        // Follow the voxel's resolution until it reaches m, a fixed point or
        // the step limit.
        for (int step = 0; step < kMaxResolveSteps && a != m; step++) {
            int next = ResolveStep(x, y, z, a, nullptr);
            if (next == a) break;
            a = next;
        }
        if (a != m) continue;
        // x, y and z are the coordinates as the earlier steps left them, so m resolves in the
        // frame where it was reached.
        int sub = ResolveStep(x, y, z, m, nullptr);
        // A result that is not a palette index or does not fit a byte becomes empty.
        if (sub < 0 || sub >= P || sub > 255) sub = 0;
        Structure.Data[static_cast<size_t>(i)] = static_cast<unsigned char>(sub);
    }
    return true;
}

bool CVX_Object::SubstituteMaterial(int From, int To, bool Remove, std::string* Error)
{
    if (From == To) return true;
    // Record 0 is never removed, only substituted.
    if (From == 0) Remove = false;
    const int P = static_cast<int>(Palette.size());
    if (From < 0 || From >= P) {
        if (Error) *Error += "Invalid material to replace\n";
        return false;
    }
    if (To < 0 || To >= P) {
        if (Error) *Error += "Invalid material to replace to\n";
        return false;
    }
    Structure.ReplaceValue(From, To, Remove);
    for (CVX_Material& m : Palette) {
        if (m.MatType == CVX_Material::STRUCTURE && m.Structure) m.Structure->ReplaceValue(From, To, Remove);
        if (m.MatType == CVX_Material::DITHER) {
            for (int* r : {&m.RandIndex1, &m.RandIndex2}) {
                // A dither reference to From becomes 0, not To. On removal, later indices shift
                // down by one.
                if (*r == From) *r = 0;
                else if (Remove && *r > From) (*r)--;
            }
        }
    }
    // For example, removing record 2 deletes entry Id 2 and moves Id 3 to 2. A MatIndex of 2
    // becomes To, and if To is above 2 it is then lowered by one.
    if (Remove) {
        Palette.erase(Palette.begin() + From);
        // Display entries follow the voxel values and property records they
        // name, so palette rows stay parallel and no entry links past the end.
        for (size_t k = 0; k < DisplayEntries.size();) {
            if (DisplayEntries[k].Id == From) {
                DisplayEntries.erase(DisplayEntries.begin() + static_cast<long>(k));
                continue;
            }
            CVX_DisplayEntry& d = DisplayEntries[k];
            if (d.Id > From) d.Id--;
            if (d.MatIndex == From) d.MatIndex = To;
            if (d.MatIndex > From) d.MatIndex--;
            k++;
        }
    }
    return true;
}

double CVX_Object::Mass() const
{
    std::array<long long, 256> histogram{};
    for (unsigned char v : Structure.Data) histogram[v]++;
    const CVX_Lattice& l = Lattice;
    // The volume is the product of the three pitches. With L = 0.001 and unit factors it is 1e-9,
    // so density 1000 gives 1e-6 per voxel.
    const double voxVol = l.Lattice_Dim * l.Lattice_Dim * l.Lattice_Dim * l.X_Dim_Adj * l.Y_Dim_Adj * l.Z_Dim_Adj;
    // Each voxel weighs what its leaf material weighs, as in the analyses: a
    // value means its display entry, which need not share its number with a
    // property record (FAV documents link every entry to record 1), and a
    // compound has no density of its own. Values that resolve to nothing
    // weigh nothing.
    double mass = 0;
    const std::array<int, 256> map = ValueToMatIndex();
    const int numMats = static_cast<int>(Palette.size());
    auto density = [&](int m) { return m >= 1 && m < numMats ? Palette[static_cast<size_t>(m)].Density : 0.0; };
    std::array<bool, 256> direct{};  // the value links straight to a basic record
    // Values linked to basic or missing records are weighed in bulk from the histogram. The
    // remaining values are resolved voxel by voxel below.
    for (int v = 1; v < 256; v++) {
        const int m = map[static_cast<size_t>(v)];
        direct[static_cast<size_t>(v)] =
            m < 1 || m >= numMats || Palette[static_cast<size_t>(m)].MatType == CVX_Material::BASIC;
        if (direct[static_cast<size_t>(v)]) mass += histogram[v] * voxVol * density(m);
    }
    for (size_t i = 0; i < Structure.Data.size(); i++) {
        const int v = Structure.Data[i];
        if (v == 0 || direct[static_cast<size_t>(v)]) continue;
        const Vec3D<int> c = Structure.IndexToXYZ(static_cast<int>(i));
        mass += voxVol * density(ResolveFrom(map[static_cast<size_t>(v)], c.x, c.y, c.z, nullptr));
    }
    return mass;
}

std::string CVX_Object::DocumentInfo() const
{
    std::array<long long, 256> histogram{};
    for (unsigned char v : Structure.Data) histogram[v]++;
    // Filled counts every non-zero value, whatever it links to.
    const long long filled = static_cast<long long>(Structure.Data.size()) - histogram[0];

    std::ostringstream os;
    os << "Total Voxels: " << filled << "\n";
    for (size_t m = 1; m < Palette.size(); m++)
        os << "  " << Palette[m].Name << ": " << (m < 256 ? histogram[m] : 0) << "\n";

    os << std::setprecision(3);
    Vec3D<> size = WorkspaceSize() * 1000.0;
    os << "Size: (" << size.x << "mm," << size.y << "mm," << size.z << "mm)\n";

    const CVX_Lattice& l = Lattice;
    const double voxVol = l.Lattice_Dim * l.Lattice_Dim * l.Lattice_Dim * l.X_Dim_Adj * l.Y_Dim_Adj * l.Z_Dim_Adj;
    const double mass = Mass();
    // 1e9 converts cubic metres to cubic millimetres, and 1000 converts mass to grams when density
    // is per kilogram.
    os << "Volume: " << filled * voxVol * 1e9 << "mm^3, Weight: " << 1000 * mass << "g\n";

    // Exposed faces per axis: a neighbour outside the array or empty.
    long long nf[3] = {0, 0, 0};
    const int X = Structure.X_Voxels, Y = Structure.Y_Voxels, Z = Structure.Z_Voxels;
    if (!Structure.Data.empty()) {
        const unsigned char* d = Structure.Data.data();
        const long long sy = X, sz = static_cast<long long>(X) * Y;
        for (int z = 0; z < Z; z++)
            for (int y = 0; y < Y; y++) {
                const unsigned char* row = d + sz * z + sy * y;
                for (int x = 0; x < X; x++) {
                    if (!row[x]) continue;
                    // || evaluates the edge test first, so the row is never read past its ends. A
                    // lone voxel adds 2 on each axis, giving 6 faces.
                    nf[0] += (x == 0 || !row[x - 1]) + (x == X - 1 || !row[x + 1]);
                    nf[1] += (y == 0 || !row[x - sy]) + (y == Y - 1 || !row[x + sy]);
                    nf[2] += (z == 0 || !row[x - sz]) + (z == Z - 1 || !row[x + sz]);
                }
            }
    }
    // Each face's area is the product of the other two pitches. With L = 0.001 and unit factors, a
    // lone voxel gives 6 mm^2.
    double area = 1e6 * (nf[0] * l.Y_Dim_Adj * l.Z_Dim_Adj + nf[1] * l.X_Dim_Adj * l.Z_Dim_Adj +
                         nf[2] * l.X_Dim_Adj * l.Y_Dim_Adj) * l.Lattice_Dim * l.Lattice_Dim;
    os << "Surface Area: " << area << "mm^2\n";
    return os.str();
}

std::string CVX_Object::VoxelInfo(int i) const
{
    int value = VoxelValue(i);
    if (value < 0) return std::string();
    Vec3D<int> c = Structure.IndexToXYZ(i);
    std::ostringstream os;
    os << "Voxel: " << i << "\n";
    os << "Index: (" << c.x << "," << c.y << "," << c.z << ")\n";
    os << std::setprecision(3);
    Vec3D<> p = VoxelPosition(i, true) * 1000.0;
    os << "Location: (" << p.x << "," << p.y << "," << p.z << ")mm\n";
    // The value names a property record directly; one past the palette (a
    // FAV value without a record) names nothing.
    os << "Top Material: " << (value < static_cast<int>(Palette.size()) ? Palette[static_cast<size_t>(value)].Name : "")
       << "\n";
    os << "Leaf Material: " << Palette[static_cast<size_t>(ResolveLeafMaterial(i))].Name << "\n";
    return os.str();
}

std::string CVX_Object::MeshInfo(unsigned NumTriangles, const Vec3D<>& Size)
{
    std::ostringstream os;
    os << "Number of triangles: " << NumTriangles << "\n";
    // Trunc drops the fraction and saturates values outside the int range.
    os << "Size: (" << CVX_Lattice::Trunc(Size.x) << "mm," << CVX_Lattice::Trunc(Size.y) << "mm,"
       << CVX_Lattice::Trunc(Size.z) << "mm)\n";
    return os.str();
}
