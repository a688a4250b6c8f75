// CQDM_Edit (see QDM_Edit.h): the edited layer and section, and drawing the
// object, its layer and its tiles.
#include "gui/view/QDM_Edit.h"

#include <GL/gl.h>

#include <QUndoStack>
#include <algorithm>

#include "core/mesh/ImportedMesh.h"
#include "core/mesh/Mesh.h"
#include "core/mesh/ObjectMesh.h"
#include "gui/view/BoxFaceBatch.h"
#include "gui/view/GL_Utils.h"
#include "gui/view/MeshDraw.h"
#include "gui/view/ObjectDraw.h"

CQDM_Edit::CQDM_Edit(QWidget* parent) : QVX_Object(parent), UndoStack(new QUndoStack(this)) {}

CQDM_Edit::~CQDM_Edit() = default;

int CQDM_Edit::BoxBatchBuilds() const { return BoxBatch ? BoxBatch->Builds() : 0; }
int CQDM_Edit::BoxBatchUploads() const { return BoxBatch ? BoxBatch->Uploads() : 0; }

int CQDM_Edit::AxisCount() const
{
    switch (CurAxis) {
    case 1: return Structure.X_Voxels;
    case 2: return Structure.Y_Voxels;
    default: return Structure.Z_Voxels;
    }
}

void CQDM_Edit::ClampLayer()
{
    if (CurLayer < 0) CurLayer = 0;
    const int n = AxisCount();
    if (CurLayer >= n) CurLayer = n - 1;  // -1 when the axis holds no voxels
}

void CQDM_Edit::SetSectionView(bool On)
{
    SectionView = On;
    if (!On) return;
    CurAxis = 3;
    CurLayer = 0;
    ViewFlipped = false;
}

void CQDM_Edit::SetV2D(int Axis, bool Flipped)
{
    CurAxis = Axis;
    ViewFlipped = Flipped;
    ClampLayer();
}

// Forward comes toward the viewer and Back goes away: seen from the axis's
// positive side (from the top), Forward is the next layer up, so "+" raises
// the layer number the status bar shows.
void CQDM_Edit::MoveLayer(int Step)
{
    CurLayer += ViewFlipped ? Step : -Step;
    ClampLayer();
    emit UpdateGLWindows();
}

void CQDM_Edit::LayerBack() { MoveLayer(1); }
void CQDM_Edit::LayerForward() { MoveLayer(-1); }

void CQDM_Edit::CtrlMouseRoll(bool Positive)
{
    if (Positive)
        LayerForward();
    else
        LayerBack();
}

void CQDM_Edit::DrawSceneView(bool FastMode)
{
    DrawVoxels(FastMode, ALL_LAYERS);
    if (SectionView) DrawSectionPlane(FastMode);
}

void CQDM_Edit::DrawSceneEdit(bool FastMode)
{
    DrawVoxels(FastMode, 0);
    DrawEditLayer();
}

namespace {

double& Component(Vec3D<>& v, int k) { return k == 0 ? v.x : k == 1 ? v.y : v.z; }

// Index 0, 1, 2 of the axis numbered 1, 2, 3 (anything else is z).
int AxisSlot(int CurAxis) { return CurAxis == 1 || CurAxis == 2 ? CurAxis - 1 : 2; }

}  // namespace

Vec3D<> CQDM_Edit::AxisUnit() const
{
    Vec3D<> n;
    Component(n, AxisSlot(CurAxis)) = 1;
    return n;
}

void CQDM_Edit::DrawVoxels(bool /*FastMode*/, int LayerCount)
{
    LastDrawStats = DrawStats();
    if (ShowVoxels) {
        // Voxel faces meet at right angles along every edge. A depth bias
        // that grows with a face's slope pushes a face seen edge-on behind
        // the faces it meets, which then show through as lines along its
        // edges; voxels take only the constant part of the view's bias.
        // Smoothed polygon edges would blend each face's rim with whatever
        // lies behind it.
        glPushAttrib(GL_POLYGON_BIT);
        GLfloat units = 0;
        glGetFloatv(GL_POLYGON_OFFSET_UNITS, &units);
        glPolygonOffset(0, units);
        glDisable(GL_POLYGON_SMOOTH);
        DrawVoxelTiles(LayerCount);
        glPopAttrib();
    }
    DrawMeshes();
}

void CQDM_Edit::DrawVoxelTiles(int LayerCount)
{
    const CVX_Structure& S = Structure;
    const int n[3] = {S.X_Voxels, S.Y_Voxels, S.Z_Voxels};
    if (!S.Allocated || static_cast<long long>(S.Data.size()) < static_cast<long long>(n[0]) * n[1] * n[2]) return;

    // Section window, inclusive, clipped to the structure.
    int lo[3] = {0, 0, 0}, hi[3] = {n[0] - 1, n[1] - 1, n[2] - 1};
    const int k = AxisSlot(CurAxis);
    if (SectionView) {
        const long long from = ViewFlipped ? CurLayer : static_cast<long long>(CurLayer) - LayerCount;
        const long long to = ViewFlipped ? static_cast<long long>(CurLayer) + LayerCount : CurLayer;
        lo[k] = static_cast<int>(std::max<long long>(from, 0));
        hi[k] = static_cast<int>(std::min<long long>(to, n[k] - 1));
    }
    if (lo[0] > hi[0] || lo[1] > hi[1] || lo[2] > hi[2]) return;

    const double L = Lattice.Lattice_Dim;
    const Vec3D<> step(n[0] * Lattice.X_Dim_Adj * L, n[1] * Lattice.Y_Dim_Adj * L, n[2] * Lattice.Z_Dim_Adj * L);
    const Vec3D<> scale = Voxel.Scale() * L;

    // Colour per voxel value in material view; values without display entry are black.
    std::array<std::array<float, 4>, 256> matColor;
    for (int v = 0; v < 256; v++) {
        matColor[v] = {0, 0, 0, 1};
        if (ColorMode == 1 && v < static_cast<int>(DisplayEntries.size())) {
            const CVX_DisplayEntry& e = DisplayEntries[static_cast<size_t>(v)];
            matColor[v] = {e.R, e.G, e.B, e.A};
        }
    }
    const bool ownColors = S.ColorR.size() >= S.Data.size() && S.ColorG.size() >= S.Data.size() &&
                           S.ColorB.size() >= S.Data.size();

    // Tiles in order, x outermost; a section spreads only within its own plane.
    const auto forEachTile = [&](auto&& DrawTile) {
        const int tiles = Tiled ? 1 : 0;
        for (int tx = -tiles; tx <= tiles; tx++)
            for (int ty = -tiles; ty <= tiles; ty++)
                for (int tz = -tiles; tz <= tiles; tz++) {
                    const int off[3] = {tx, ty, tz};
                    if (SectionView && off[k] != 0) continue;
                    LastDrawStats.Tiles++;
                    glPushMatrix();
                    glTranslated(tx * step.x, ty * step.y, tz * step.z);
                    DrawTile();
                    glPopMatrix();
                }
    };

    // The batch carries no names, so a picking pass draws voxel by voxel.
    GLint renderMode = GL_RENDER;
    glGetIntegerv(GL_RENDER_MODE, &renderMode);
    if (BatchBoxes && Voxel.Shape == CVX_Voxel::BOX && renderMode != GL_SELECT) {
        CBoxFaceBatch::Input in;
        in.Structure = &S;
        in.Lattice = &Lattice;
        in.Size = scale;
        std::copy(lo, lo + 3, in.Lo);
        std::copy(hi, hi + 3, in.Hi);
        in.HideShared = CullHidden && BoxesCloseCells();
        in.OwnColors = ColorMode == 0 && ownColors;
        in.ValueColor = matColor;
        in.Opaque = OpaqueValues(matColor);
        if (!BoxBatch) BoxBatch = std::make_unique<CBoxFaceBatch>();
        BoxBatch->Update(in);
        forEachTile([&] {
            BoxBatch->Draw();
            LastDrawStats.Voxels += BoxBatch->ShownVoxels();
            LastDrawStats.Hidden += BoxBatch->FilledVoxels() - BoxBatch->ShownVoxels();
            LastDrawStats.Faces += BoxBatch->Faces();
            LastDrawStats.BackCulled += BoxBatch->LastDrawCulled();
        });
        return;
    }

    // A picking pass names every voxel by its index, so a click in the view
    // selects the voxel under the cursor; what is drawn after the voxels
    // (meshes, the section plane) must not carry the last voxel's name.
    GLint nameDepth = 0;
    glGetIntegerv(GL_NAME_STACK_DEPTH, &nameDepth);
    const bool naming = renderMode == GL_SELECT && nameDepth > 0;
    const std::vector<unsigned char> hidden = HiddenVoxels(lo, hi, matColor);
    forEachTile([&] {
        for (int z = lo[2]; z <= hi[2]; z++)
            for (int y = lo[1]; y <= hi[1]; y++)
                for (int x = lo[0]; x <= hi[0]; x++) {
                    const size_t i = static_cast<size_t>(x) + static_cast<size_t>(n[0]) * (y + static_cast<size_t>(n[1]) * z);
                    const int v = S.Data[i];
                    if (v <= 0) continue;
                    if (!hidden.empty() && hidden[i]) {
                        LastDrawStats.Hidden++;
                        continue;
                    }
                    if (ColorMode == 0) {
                        if (ownColors)
                            glColor3f(S.ColorR[i] / 255.0f, S.ColorG[i] / 255.0f, S.ColorB[i] / 255.0f);
                        else
                            glColor3f(0, 0, 0);
                    } else {
                        glColor4fv(matColor[static_cast<size_t>(v)].data());
                    }
                    // names from 100000000 up are boundary-condition regions
                    if (naming) glLoadName(static_cast<GLuint>(i < 100000000 ? i : GLuint(-1)));
                    const Vec3D<> c = Lattice.VoxelPosition(x, y, z, true);
                    glPushMatrix();
                    glTranslated(c.x, c.y, c.z);
                    glScaled(scale.x, scale.y, scale.z);
                    switch (Voxel.Shape) {
                    case CVX_Voxel::SPHERE: DrawSphere(); break;
                    case CVX_Voxel::BOX: DrawCube(); break;
                    case CVX_Voxel::CYLINDER: DrawCylinder(1); break;
                    case CVX_Voxel::POINT: DrawPoint(); break;
                    default: break;
                    }
                    glPopMatrix();
                    LastDrawStats.Voxels++;
                }
    });
    if (naming) glLoadName(static_cast<GLuint>(-1));
}

// Only boxes on a lattice without offsets close their cells; spheres and
// cylinders leave gaps through which inner voxels show.
bool CQDM_Edit::BoxesCloseCells() const
{
    const CVX_Lattice& La = Lattice;
    return Voxel.Shape == CVX_Voxel::BOX && Voxel.X_Squeeze >= La.X_Dim_Adj && Voxel.Y_Squeeze >= La.Y_Dim_Adj &&
           Voxel.Z_Squeeze >= La.Z_Dim_Adj && La.X_Line_Offset == 0 && La.Y_Line_Offset == 0 &&
           La.X_Layer_Offset == 0 && La.Y_Layer_Offset == 0;
}

// Colour view draws every voxel opaque; material view uses the entry's alpha.
std::array<unsigned char, 256> CQDM_Edit::OpaqueValues(const std::array<std::array<float, 4>, 256>& MatColor) const
{
    std::array<unsigned char, 256> opaque;
    for (int v = 0; v < 256; v++) opaque[v] = v > 0 && (ColorMode != 1 || MatColor[v][3] >= 1.0f);
    return opaque;
}

// Marks the voxels of the window that no ray can reach: the six face
// neighbours are opaque boxes that fill their cells and are drawn too. Voxels on the
// structure's or the window's boundary stay, since a neighbour tile or the
// section exposes them. Empty when nothing can be hidden.
std::vector<unsigned char> CQDM_Edit::HiddenVoxels(const int lo[3], const int hi[3],
                                                   const std::array<std::array<float, 4>, 256>& MatColor) const
{
    if (!CullHidden || !BoxesCloseCells() || hi[0] - lo[0] < 2 || hi[1] - lo[1] < 2 || hi[2] - lo[2] < 2)
        return {};
    const std::array<unsigned char, 256> opaque = OpaqueValues(MatColor);

    const CVX_Structure& S = Structure;
    const size_t X = static_cast<size_t>(S.X_Voxels), XY = X * static_cast<size_t>(S.Y_Voxels);
    const unsigned char* d = S.Data.data();
    std::vector<unsigned char> hidden(S.Data.size(), 0);
    for (int z = lo[2] + 1; z < hi[2]; z++)
        for (int y = lo[1] + 1; y < hi[1]; y++)
            for (int x = lo[0] + 1; x < hi[0]; x++) {
                const size_t i = static_cast<size_t>(x) + X * static_cast<size_t>(y) + XY * static_cast<size_t>(z);
                hidden[i] = opaque[d[i - 1]] && opaque[d[i + 1]] && opaque[d[i - X]] && opaque[d[i + X]] &&
                            opaque[d[i - XY]] && opaque[d[i + XY]];
            }
    return hidden;
}

void CQDM_Edit::DrawMeshes() const
{
    if (ShowMesh)
        if (const CImportedMesh* mesh = LoadedMesh(*this))
            for (const CImportedSubMesh& part : mesh->Parts) DrawImportedSubMesh(part, 0);
    if (ShowSmoothMesh && SmoothMesh) DrawMesh(*SmoothMesh, false, true, false, false);
}

void CQDM_Edit::DrawSectionPlane(bool FastMode)
{
    const Vec3D<> W = WorkspaceSize();
    const double a = W.Length() / 10;
    const int k = AxisSlot(CurAxis);
    int at[3] = {0, 0, 0};
    at[k] = CurLayer;
    Vec3D<> c = Lattice.VoxelPosition(at[0], at[1], at[2], true);
    const double g = Component(c, k);

    Vec3D<> c1(-a, -a, -a), c2 = W + Vec3D<>(a, a, a);
    Component(c1, k) = Component(c2, k) = g;
    DrawFlatRect(c1, c2, !FastMode, 0, GLColor(0.6, 0.3, 0.3, 0.3));

    // The arrows point away from the viewer, towards the side drawn.
    const Vec3D<> arrow = AxisUnit() * (ViewFlipped ? -a : a);
    const int u = (k + 1) % 3, w = (k + 2) % 3;
    for (int corner = 0; corner < 4; corner++) {
        Vec3D<> p = c1;
        if (corner & 1) Component(p, u) = Component(c2, u);
        if (corner & 2) Component(p, w) = Component(c2, w);
        DrawArrowVec(p, arrow, GLColor(0.6, 0.3, 0.3, 1));
    }
}

void CQDM_Edit::DrawEditLayer()
{
    const int k = AxisSlot(CurAxis);
    const Vec3D<> normal = AxisUnit();
    const double o = Lattice.Lattice_Dim / 1.95;
    glPushMatrix();
    // Just in front of the layer's voxels, so the grid is not buried in them.
    const Vec3D<> shift = normal * (ViewFlipped ? -o : o);
    glTranslated(shift.x, shift.y, shift.z);

    std::vector<int> marked = Highlighted;
    std::sort(marked.begin(), marked.end());
    const int n = NumVoxels();
    for (int i = 0; i < n; i++) {
        const Vec3D<int> p = IndexToXYZ(i);
        if ((k == 0 ? p.x : k == 1 ? p.y : p.z) != CurLayer) continue;
        const bool filled = std::binary_search(marked.begin(), marked.end(), i);
        if (filled) glColor4d(1, 0, 0, 0.1);
        DrawVoxelShape2D(Voxel, VoxelPosition(i), Lattice.Lattice_Dim, normal, filled);
    }
    glPopMatrix();
}
