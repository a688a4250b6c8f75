// The layer editor's painting tools: picking a voxel of the current layer,
// the stroke protocol and the four tools, and layer copy and paste.
#include <algorithm>
#include <cmath>

#include "gui/view/QDM_Edit.h"
#include "gui/view/VoxelEdit.h"

namespace {

// Index 0 picks x, 1 picks y, and any other index picks z; SetComp below uses the same mapping to
// write.
double Comp(const Vec3D<>& v, int k) { return k == 0 ? v.x : k == 1 ? v.y : v.z; }
void SetComp(Vec3D<>& v, int k, double d) { (k == 0 ? v.x : k == 1 ? v.y : v.z) = d; }

}  // namespace

int CQDM_Edit::Count(int Axis) const
{
    return Axis == 0 ? Structure.X_Voxels : Axis == 1 ? Structure.Y_Voxels : Structure.Z_Voxels;
}

// The spacing is the axis's adjustment factor times the lattice dimension. The tools use half of
// it as a voxel's half-width.
double CQDM_Edit::Pitch(int Axis) const
{
    const double adj = Axis == 0 ? Lattice.X_Dim_Adj : Axis == 1 ? Lattice.Y_Dim_Adj : Lattice.Z_Dim_Adj;
    return adj * Lattice.Lattice_Dim;
}

// Gives the two axes other than CurAxis - 1, in ascending order: editing x gives y and z (1, 2), y
// gives x and z (0, 2), z gives x and y (0, 1).
void CQDM_Edit::InPlaneAxes(int* u, int* v) const
{
    const int a = CurAxis - 1;
    *u = a == 0 ? 1 : 0;
    *v = a == 2 ? 1 : 2;
}

// Cell (i, j) of the current layer, with i along u and j along v. Callers skip a negative result
// as lying outside the structure.
int CQDM_Edit::LayerIndex(int u, int v, int i, int j) const
{
    int c[3] = {0, 0, 0};
    c[CurAxis - 1] = CurLayer;
    c[u] = i;
    c[v] = j;
    return IndexOf(c[0], c[1], c[2]);
}

// The point is first moved onto the layer's plane. A proportional guess then finds the cell, and
// the 3 x 3 in-plane block around the guess is searched, because the guess can be one cell off.
int CQDM_Edit::PickVoxel(Vec3D<> P) const
{
    const Vec3D<> W = WorkspaceSize();
    const int a = CurAxis - 1;
    if (a < 0 || a > 2) return -1;
    int first[3] = {0, 0, 0};
    first[a] = CurLayer;
    const int f = IndexOf(first[0], first[1], first[2]);
    // Fails when CurLayer lies outside the axis, for example -1 on an axis with no voxels.
    if (f < 0) return -1;
    SetComp(P, a, Comp(VoxelPosition(f, true), a));

    int est[3];
    for (int k = 0; k < 3; k++) {
        const double p = Comp(P, k), w = Comp(W, k);
        if (!(p >= 0) || p > w || !(w > 0)) return -1;  // also refuses NaN
        // With a workspace 10 wide holding 5 voxels, p = 4.1 gives est = 2. At p = w the guess is
        // 5, one past the end, and the du = -1 neighbour still finds the last voxel.
        est[k] = static_cast<int>(p / w * Count(k));
    }
    int u, v;
    InPlaneAxes(&u, &v);
    const double hu = Pitch(u) / 2, hv = Pitch(v) / 2;
    for (int du = -1; du <= 1; du++)
        for (int dv = -1; dv <= 1; dv++) {
            const int idx = LayerIndex(u, v, est[u] + du, est[v] + dv);
            if (idx < 0) continue;
            const Vec3D<> c = VoxelPosition(idx, true);
            // The test is strict, so a point exactly on the border between two voxels matches
            // neither and the result is -1.
            if (std::fabs(Comp(P, u) - Comp(c, u)) < hu && std::fabs(Comp(P, v) - Comp(c, v)) < hv) return idx;
        }
    return -1;
}

// ------------------------------------------------------------------ stroke

void CQDM_Edit::LMouseDown(Vec3D<> P, bool IsCtrlDown)
{
    // The anchor stays fixed for the whole stroke. Running the tool at once lets a click with no
    // drag still mark a voxel.
    CurPoint = AnchorPoint = P;
    MouseDown = true;
    RunTool(IsCtrlDown);
    emit UpdateGLWindows();
}

void CQDM_Edit::LMouseDownMove(Vec3D<> P)
{
    if (MouseDown) {
        CurPoint = P;
        RunTool(false);
    }
    emit UpdateGLWindows();
}

void CQDM_Edit::LMouseUp(Vec3D<> /*P*/)
{
    // A release after Escape, or one without a press, writes nothing.
    if (!MouseDown) return;
    MouseDown = false;
    int m = 0;
    emit GetCurMaterial(&m);

    // Every highlighted voxel is touched before the loop below writes it; PasteLayerUndoable keeps
    // the same order.
    CVoxelEdit edit(this);
    for (int idx : Highlighted) edit.Touch(idx);
    // Painted voxels carry their own colour, for the colour view.
    const bool colors = Structure.EnsureColors();
    // A voxel keeps its old colour when SetVoxelValue declines it or the colour arrays could not
    // be made.
    for (int idx : Highlighted) {
        if (!SetVoxelValue(idx, m) || !colors) continue;
        // Paint the voxel's own colour from its record; a value without a
        // record takes its display entry's colour, or black.
        float r = 0, g = 0, b = 0;
        if (m >= 0 && m < static_cast<int>(Palette.size())) {
            r = Palette[m].Red;
            g = Palette[m].Green;
            b = Palette[m].Blue;
        } else if (m >= 0 && m < static_cast<int>(DisplayEntries.size())) {
            r = DisplayEntries[m].R;
            g = DisplayEntries[m].G;
            b = DisplayEntries[m].B;
        }
        // Truncates after clamping: 0.5 gives 127 and 1.5 gives 255.
        const auto byte = [](float c) { return static_cast<unsigned char>(std::clamp(c, 0.0f, 1.0f) * 255); };
        Structure.ColorR[idx] = byte(r);
        Structure.ColorG[idx] = byte(g);
        Structure.ColorB[idx] = byte(b);
    }
    Highlighted.clear();
    // painting voxels with what they already hold is no change: no undo
    // step, nothing modified
    if (edit.Commit(UndoStack, "Paint", [this] { EditChanged(); })) emit ModelChanged();
    emit UpdateGLWindows();
}

void CQDM_Edit::PressedEscape()
{
    // Cancels the stroke. Its highlights are dropped without writing any value, and the later
    // LMouseUp returns early.
    if (MouseDown) {
        Highlighted.clear();
        MouseDown = false;
    }
    emit UpdateGLWindows();
}

void CQDM_Edit::HoverMove(Vec3D<> P)
{
    CurPoint = P;
    const int v = PickVoxel(P);
    // Skips the redraw while the hover stays on the one voxel already marked.
    if (Highlighted.size() == 1 && Highlighted[0] == v) return;
    Highlighted.clear();
    if (v != -1) Highlighted.push_back(v);
    emit UpdateGLWindows();
}

// ------------------------------------------------------------------ tools

void CQDM_Edit::RunTool(bool IsCtrlDown)
{
    switch (CurTool) {
    case 0: ToolPencil(); break;
    case 1: ToolRectangle(); break;
    case 2: ToolCircle(); break;
    case 3: ToolBucket(IsCtrlDown); break;
    default: break;
    }
}

void CQDM_Edit::ToolPencil()
{
    const int v = PickVoxel(CurPoint);
    if (v == -1) return;
    // The pencil gathers distinct voxels across the whole stroke.
    if (std::find(Highlighted.begin(), Highlighted.end(), v) == Highlighted.end()) Highlighted.push_back(v);
}

// Voxels of the current layer in index order.
template <typename F>
void CQDM_Edit::ForEachLayerVoxel(F&& Visit) const
{
    // Does nothing when CurLayer is outside the axis. Unlike the inclusive window in
    // DrawVoxelTiles, the upper bounds here are exclusive.
    const int a = CurAxis - 1;
    if (a < 0 || a > 2 || CurLayer < 0 || CurLayer >= Count(a)) return;
    int lo[3] = {0, 0, 0}, hi[3] = {Structure.X_Voxels, Structure.Y_Voxels, Structure.Z_Voxels};
    lo[a] = CurLayer;
    hi[a] = CurLayer + 1;
    for (int z = lo[2]; z < hi[2]; z++)
        for (int y = lo[1]; y < hi[1]; y++)
            for (int x = lo[0]; x < hi[0]; x++) Visit(IndexOf(x, y, z));
}

void CQDM_Edit::ToolRectangle()
{
    // The rectangle is rebuilt from scratch on each move and widened by half a pitch. With pitch
    // 1, an anchor u of 0.3 and a current u of 1.2 give bounds -0.2 to 1.7, which take the centres
    // 0.5 and 1.5.
    Highlighted.clear();
    int u, v;
    InPlaneAxes(&u, &v);
    const double lu = std::min(Comp(AnchorPoint, u), Comp(CurPoint, u)) - Pitch(u) / 2;
    const double hu = std::max(Comp(AnchorPoint, u), Comp(CurPoint, u)) + Pitch(u) / 2;
    const double lv = std::min(Comp(AnchorPoint, v), Comp(CurPoint, v)) - Pitch(v) / 2;
    const double hv = std::max(Comp(AnchorPoint, v), Comp(CurPoint, v)) + Pitch(v) / 2;
    ForEachLayerVoxel([&](int idx) {
        const Vec3D<> c = VoxelPosition(idx, true);
        const double cu = Comp(c, u), cv = Comp(c, v);
        if (cu > lu && cu < hu && cv > lv && cv < hv) Highlighted.push_back(idx);
    });
}

void CQDM_Edit::ToolCircle()
{
    Highlighted.clear();
    // Corners are taken in all three coordinates; PickVoxel replaces the layer-normal one anyway.
    const Vec3D<> lo(std::min(AnchorPoint.x, CurPoint.x), std::min(AnchorPoint.y, CurPoint.y),
                     std::min(AnchorPoint.z, CurPoint.z));
    const Vec3D<> hi(std::max(AnchorPoint.x, CurPoint.x), std::max(AnchorPoint.y, CurPoint.y),
                     std::max(AnchorPoint.z, CurPoint.z));
    auto centre = [&](const Vec3D<>& p) {
        const int i = PickVoxel(p);
        return i < 0 ? Vec3D<>(-1, -1, -1) : VoxelPosition(i, true);
    };
    const Vec3D<> c1 = centre(lo), c2 = centre(hi);
    int u, v;
    InPlaneAxes(&u, &v);
    // The ellipse snaps outwards to whole voxels.
    const double su0 = Comp(c1, u) - Pitch(u) / 2, su1 = Comp(c2, u) + Pitch(u) / 2;
    const double sv0 = Comp(c1, v) - Pitch(v) / 2, sv1 = Comp(c2, v) + Pitch(v) / 2;
    const double mu = (su0 + su1) / 2, mv = (sv0 + sv1) / 2;
    // Snapped to centres 0.5 and 2.5 with pitch 1, the span is 0 to 3, so mu = 1.5 and ra = 1.5.
    const double ra = (su1 - su0) / 2, rb = (sv1 - sv0) / 2;
    // Returns with nothing marked when either radius is zero, negative or NaN.
    if (!(ra > 0) || !(rb > 0)) return;
    ForEachLayerVoxel([&](int idx) {
        const Vec3D<> c = VoxelPosition(idx, true);
        const double du = (Comp(c, u) - mu) / ra, dv = (Comp(c, v) - mv) / rb;
        // The small margin above 1 keeps centres that lie exactly on the ellipse despite rounding.
        if (du * du + dv * dv < 1.0001) Highlighted.push_back(idx);
    });
}

void CQDM_Edit::ToolBucket(bool IsCtrlDown)
{
    // A flood fill over voxels holding the picked voxel's value. Highlighted doubles as the queue,
    // and k walks it while it grows.
    const int s = PickVoxel(CurPoint);
    Highlighted.clear();
    if (s == -1) return;
    const int m = VoxelValue(s);
    Highlighted.push_back(s);
    // Membership in a bitmap keeps the fill linear in the region it covers.
    std::vector<char> listed(static_cast<size_t>(Structure.NumVoxels), 0);
    listed[static_cast<size_t>(s)] = 1;
    const int a = CurAxis - 1;
    // In section view the fill stays within the layer. Ctrl, or having no section, lets it spread
    // in 3D.
    const bool inLayer = SectionView && !IsCtrlDown;
    for (size_t k = 0; k < Highlighted.size(); k++) {
        const int cur = Highlighted[k];
        int x, y, z;
        IndexToXYZ(cur, &x, &y, &z);
        for (int dx = -1; dx <= 1; dx++)
            for (int dy = -1; dy <= 1; dy++)
                for (int dz = -1; dz <= 1; dz++) {
                    if (dx == 0 && dy == 0 && dz == 0) continue;
                    const int d[3] = {dx, dy, dz};
                    if (inLayer && d[a] != 0) continue;
                    const int n = IndexOf(x + dx, y + dy, z + dz);
                    if (n < 0 || listed[static_cast<size_t>(n)]) continue;
                    // Of the 26 surrounding cells, only those AreNeighbours accepts and that hold
                    // the same value join the fill.
                    if (!AreNeighbours(cur, n, true) || VoxelValue(n) != m) continue;
                    listed[static_cast<size_t>(n)] = 1;
                    Highlighted.push_back(n);
                }
    }
}

// ------------------------------------------------------------------ clipboard

// After an undo or redo of an edit.
void CQDM_Edit::EditChanged()
{
    emit ModelChanged();
    emit UpdateGLWindows();
}

void CQDM_Edit::PasteLayerUndoable(const CVX_Structure* Clip, const QString& Text)
{
    CVoxelEdit edit(this);
    // The whole layer is touched first, because PasteLayer may write any of its voxels.
    ForEachLayerVoxel([&](int idx) { edit.Touch(idx); });
    PasteLayer(Clip);
    if (edit.Commit(UndoStack, Text, [this] { EditChanged(); })) emit ModelChanged();
}

void CQDM_Edit::CopyLayer(CVX_Structure* Clip) const
{
    if (!Clip) return;
    int u, v;
    InPlaneAxes(&u, &v);
    // Clip x runs along u and Clip y along v. Editing y, for example, stores an x-by-z grid.
    const int nu = Count(u), nv = Count(v);
    // If the clip cannot be resized, it is left unfilled.
    if (!Clip->Resize(nu, nv, 1)) return;
    for (int j = 0; j < nv; j++)
        for (int i = 0; i < nu; i++) {
            const int idx = LayerIndex(u, v, i, j);
            // Cells outside the structure are stored as 0.
            Clip->SetValue(Clip->IndexOf(i, j, 0), idx < 0 ? 0 : VoxelValue(idx));
        }
}

void CQDM_Edit::PasteLayer(const CVX_Structure* Clip)
{
    if (!Clip) return;
    int u, v;
    InPlaneAxes(&u, &v);
    // Runs over the clip's own size. A smaller clip leaves the rest of the layer as it is, and
    // cells of a larger clip beyond the layer are skipped.
    for (int j = 0; j < Clip->Y_Voxels; j++)
        for (int i = 0; i < Clip->X_Voxels; i++) {
            const int idx = LayerIndex(u, v, i, j);
            if (idx < 0) continue;
            // Writes Data directly, so unlike a paint stroke no per-voxel colours are set.
            Structure.Data[static_cast<size_t>(idx)] = static_cast<unsigned char>(Clip->GetValue(Clip->IndexOf(i, j, 0)));
        }
}
