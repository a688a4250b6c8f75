// Drawing of the simulation display and the deformed surface. It lives in
// the GUI library so the core never needs OpenGL; everything drawn comes from
// a published frame, never from the running simulator.

#include <GL/gl.h>
#include <QGLWidget>

#include <algorithm>
#include <cmath>

#include "core/sim/DeformMesh.h"
#include "core/sim/VXS_SimView.h"
#include "core/sim/VX_Sim.h"
#include "gui/view/GL_Utils.h"
#include "gui/view/MeshDraw.h"
#include "gui/view/ObjectDraw.h"
#include "gui/view/SimViewDraw.h"

namespace {

void Color(const CColor& c) { glColor4d(c.r, c.g, c.b, c.a); }
void Vertex(const Vec3D<>& p) { glVertex3d(p.x, p.y, p.z); }

// Whether a full-size box is hidden by its six neighbours: all present,
// opaque and unbroken.
bool Enclosed(const CSimFrame& F, size_t v)
{
    const CSimDisplayModel& m = *F.Model;
    if (!m.Opaque || v >= m.Neighbours.size() || (F.Flags[v] & CSimFrame::Failed)) return false;
    for (int n : m.Neighbours[v])
        if (n < 0 || (F.Flags[static_cast<size_t>(n)] & CSimFrame::Failed)) return false;
    return true;
}

// Voxel boxes at scale c: each one's shape placed, turned and stretched as
// its deformed box is (placed at Pos + c (Corner+ + Corner-) / 2, turned by
// the orientation, stretched by Corner+ - Corner-, drawn at size c). Box
// voxels are drawn as their faces, transformed here, with their outlines in
// one batch; other shapes through the shape's drawer.
void DrawBoxes(const CVXS_SimView& V, const CSimFrame& F, double c, int Selected, bool Section, int Layer)
{
    const CSimDisplayModel& m = *F.Model;
    const CVX_Voxel& shape = m.Object.Voxel;
    const bool box = shape.Shape == CVX_Voxel::BOX;
    const Vec3D<> squeeze = shape.Scale();
    // the boxes are scaled to metres: lighting needs unit normals back
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT);
    glEnable(GL_NORMALIZE);
    static const int quad[6][4] = {{1, 3, 7, 5}, {0, 4, 6, 2}, {2, 6, 7, 3}, {0, 1, 5, 4}, {4, 5, 7, 6}, {0, 2, 3, 1}};
    static const double normal[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    static const int edge[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3}, {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    std::vector<float> outline;  // x y z r g b per point
    for (size_t v = 0; v < F.Poses.size() && v < m.SimToLattice.size(); ++v) {
        const int site = m.SimToLattice[v];
        if (Section && m.Object.IndexToXYZ(site).z > Layer) continue;
        if (c == 1.0 && Enclosed(F, v)) continue;
        const CVoxelPose& p = F.Poses[v];
        const double* k = p.Corner;
        const CColor col = V.VoxelColor(F, static_cast<int>(v), Selected);
        const Vec3D<> at(p.Pos.x + c * (k[0] + k[3]) / 2, p.Pos.y + c * (k[1] + k[4]) / 2, p.Pos.z + c * (k[2] + k[5]) / 2);
        glLoadName(static_cast<GLuint>(site));
        Color(col);
        if (!box) {
            glPushMatrix();
            glTranslated(at.x, at.y, at.z);
            double angle = 0;
            Vec3D<> axis;
            p.Orientation.AngleAxis(angle, axis);
            glRotated(angle * 180.0 / 3.1415926, axis.x, axis.y, axis.z);
            glScaled(k[0] - k[3], k[1] - k[4], k[2] - k[5]);
            DrawVoxelShape(shape, Vec3D<>(0, 0, 0), c);
            glPopMatrix();
            continue;
        }
        const Vec3D<> half((k[0] - k[3]) * c * squeeze.x / 2, (k[1] - k[4]) * c * squeeze.y / 2,
                           (k[2] - k[5]) * c * squeeze.z / 2);
        Vec3D<> corner[8];  // bit 0 +x, bit 1 +y, bit 2 +z
        for (int q = 0; q < 8; ++q)
            corner[q] = at + p.Orientation.Rotate(Vec3D<>(q & 1 ? half.x : -half.x, q & 2 ? half.y : -half.y,
                                                         q & 4 ? half.z : -half.z));
        if (col.a != 0) {
            glBegin(GL_QUADS);
            for (int f = 0; f < 6; ++f) {
                const Vec3D<> n = p.Orientation.Rotate(Vec3D<>(normal[f][0], normal[f][1], normal[f][2]));
                glNormal3d(n.x, n.y, n.z);
                for (int q : quad[f]) Vertex(corner[q]);
            }
            glEnd();
        }
        for (const auto& e : edge)
            for (int q : e) {
                outline.insert(outline.end(), {float(corner[q].x), float(corner[q].y), float(corner[q].z)});
                outline.insert(outline.end(), {float(col.r), float(col.g), float(col.b)});
            }
    }
    if (!outline.empty()) {
        // edges opaque and unlit in the box's colour, as a box voxel is outlined
        glDisable(GL_LIGHTING);
        glLineWidth(1);
        glBegin(GL_LINES);
        for (size_t i = 0; i + 6 <= outline.size(); i += 6) {
            glColor4f(outline[i + 3], outline[i + 4], outline[i + 5], 1);
            glVertex3f(outline[i], outline[i + 1], outline[i + 2]);
        }
        glEnd();
    }
    glPopAttrib();
}

// A bond bent as its two voxels turn: a cubic from voxel 1 to voxel 2 in
// voxel 1's frame, leaving along the bond's rest axis and arriving along that
// axis as voxel 2 has turned.
void DrawCurvedBond(const CVoxelPose& A, const CVoxelPose& B, const Vec3D<>& Dir)
{
    const Vec3D<> d = A.Orientation.RotateInverse(B.Pos - A.Pos);
    const double len = d.Length();
    const Quaternion rel = A.Orientation.Conjugate() * B.Orientation;
    const Vec3D<> t0 = Dir * len, t1 = rel.Rotate(Dir) * len;
    glBegin(GL_LINE_STRIP);
    for (int s = 0; s <= 12; ++s) {
        const double u = s / 12.0, u2 = u * u, u3 = u2 * u;
        const Vec3D<> local = d * (3 * u2 - 2 * u3) + t0 * (u3 - 2 * u2 + u) + t1 * (u3 - u2);
        Vertex(A.Pos + A.Orientation.Rotate(local));
    }
    glEnd();
}

void DrawBonds(const CVXS_SimView& V, const CSimFrame& F, bool Curved)
{
    const CSimDisplayModel& m = *F.Model;
    glLoadName(static_cast<GLuint>(-1));
    glLineWidth(3);
    for (size_t b = 0; b < m.Bonds.size(); ++b) {
        const int v1 = m.Bonds[b][0], v2 = m.Bonds[b][1];
        if (v1 < 0 || v2 < 0 || static_cast<size_t>(v1) >= F.Poses.size() || static_cast<size_t>(v2) >= F.Poses.size())
            continue;
        const CColor c = V.BondColor(F, static_cast<int>(b));
        const CVoxelPose &a = F.Poses[static_cast<size_t>(v1)], &e = F.Poses[static_cast<size_t>(v2)];
        Color(c);
        if (Curved) {
            DrawCurvedBond(a, e, m.BondDir[b]);
        } else if (c.a != 0) {
            glBegin(GL_LINES);
            Vertex(a.Pos);
            Vertex(e.Pos);
            glEnd();
        }
    }
    glBegin(GL_LINES);
    for (size_t k = 0; k < F.Contacts.size(); ++k) {
        const int v1 = F.Contacts[k][0], v2 = F.Contacts[k][1];
        if (v1 < 0 || v2 < 0 || static_cast<size_t>(v1) >= F.Poses.size() || static_cast<size_t>(v2) >= F.Poses.size())
            continue;
        Color(F.ContactFlags[k] & CSimFrame::Pushing ? CColor(1, 0, 0, 1) : CColor(0.3, 0.3, 1, 1));
        Vertex(F.Poses[static_cast<size_t>(v1)].Pos);
        Vertex(F.Poses[static_cast<size_t>(v2)].Pos);
    }
    glEnd();
}

// Each bond's force on each of its voxels, from the face it acts on, scaled
// so the largest is 0.3 voxel long.
void DrawForces(const CSimFrame& F)
{
    const CSimDisplayModel& m = *F.Model;
    double largest = 0;
    for (size_t b = 0; b < F.BondForce1.size(); ++b)
        largest = std::max({largest, F.BondForce1[b].Length(), F.BondForce2[b].Length()});
    if (!(largest > 0)) return;
    glLineWidth(1);
    for (size_t b = 0; b < m.Bonds.size() && b < F.BondForce1.size(); ++b) {
        for (int end = 0; end < 2; ++end) {
            const int v = m.Bonds[b][static_cast<size_t>(end)];
            if (v < 0 || static_cast<size_t>(v) >= F.Poses.size()) continue;
            const CVoxelPose& p = F.Poses[static_cast<size_t>(v)];
            // voxel 1 carries the bond on its + side, voxel 2 on its - side
            const Vec3D<> side = m.BondDir[b] * (end == 0 ? 0.2 : -0.2) * p.NominalSize;
            const Vec3D<> from = p.Pos + p.Orientation.Rotate(side);
            const Vec3D<>& force = end == 0 ? F.BondForce1[b] : F.BondForce2[b];
            DrawLineArrow(from, from + force * (0.3 * p.NominalSize / largest), 1, GLColor(1, 0, 0, 1));
        }
    }
}

void DrawLocalFrames(const CSimFrame& F)
{
    const double len = F.Model->Object.Lattice.Lattice_Dim / 4;
    glLineWidth(2);
    glBegin(GL_LINES);
    for (const CVoxelPose& p : F.Poses) {
        const Vec3D<> axes[3] = {Vec3D<>(1, 0, 0), Vec3D<>(0, 1, 0), Vec3D<>(0, 0, 1)};
        for (int a = 0; a < 3; ++a) {
            glColor4d(a == 0, a == 1, a == 2, 1);
            Vertex(p.Pos);
            Vertex(p.Pos + p.Orientation.Rotate(axes[a]) * len);
        }
    }
    glEnd();
}

void DrawFrictionMarkers(const CSimFrame& F)
{
    glColor4d(1, 1, 0, 1);
    glBegin(GL_TRIANGLES);
    for (size_t v = 0; v < F.Poses.size() && v < F.Flags.size(); ++v) {
        if (!(F.Flags[v] & CSimFrame::StaticFriction)) continue;
        const Vec3D<>& p = F.Poses[v].Pos;
        const double e = F.Poses[v].NominalSize / 3;
        Vertex(p);
        Vertex(Vec3D<>(p.x, p.y - e / 2, p.z + e));
        Vertex(Vec3D<>(p.x, p.y + e / 2, p.z + e));
    }
    glEnd();
}

// The floor's tiles as triangles (x y z, r g b a per corner), built once
// per tile size: ten thousand hexagons cost too much to send one vertex at a
// time every frame.
struct FloorArrays {
    double Size = -1;
    std::vector<float> Points, Colors;
};

// A hexagonal tile, shaded by a fixed pseudo-random value so the floor shows
// its motion relative to the object.
void AddTile(FloorArrays& F, double x, double y, double a, float v)
{
    const int r = static_cast<int>(1000.0f * std::sin(v)) % 10;
    const float g = static_cast<float>(0.7 + 0.02 * r);
    const double cx[7] = {0.5, 0.25, -0.25, -0.5, -0.25, 0.25, 0.5}, cy[7] = {0, 0.433, 0.433, 0, -0.433, -0.433, 0};
    for (int k = 0; k < 6; ++k) {
        const double px[3] = {x, x + cx[k] * a, x + cx[k + 1] * a}, py[3] = {y, y + cy[k] * a, y + cy[k + 1] * a};
        for (int c = 0; c < 3; ++c) {
            F.Points.insert(F.Points.end(), {static_cast<float>(px[c]), static_cast<float>(py[c]), 0.0f});
            F.Colors.insert(F.Colors.end(), {0.3f, g, 0.9f, 1.0f});
        }
    }
}

void DrawFloor(double LatticeDim)
{
    static FloorArrays floor;  // drawing happens on the GUI thread only
    const double a = 4 * LatticeDim;
    if (floor.Size != a) {
        floor = FloorArrays();
        floor.Size = a;
        for (int i = -20; i <= 30; ++i)
            for (int m = -40; m <= 60; ++m) {
                const int j = m + 302;
                const float v1 = static_cast<float>(j - 196) * static_cast<float>(i + 110) * static_cast<float>(j);
                const float v2 =
                    static_cast<float>(j - 199) * static_cast<float>(i + 100) * static_cast<float>(j + 67);
                AddTile(floor, 1.5 * a * i, 0.866 * a * m, a, v1);
                AddTile(floor, 1.5 * a * i + 0.75 * a, 0.866 * a * m + 0.433 * a, a, v2);
            }
    }
    glLoadName(static_cast<GLuint>(-1));  // the floor picks nothing
    glNormal3d(0, 0, 1);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, floor.Points.data());
    glColorPointer(4, GL_FLOAT, 0, floor.Colors.data());
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(floor.Points.size() / 3));
    glPopClientAttrib();
}

}  // namespace

void DrawDeformMesh(const CDeformMesh& Skin) { DrawMesh(Skin.Mesh, false, true, false, false); }

void DrawSimView(CVXS_SimView& View, int Selected, bool Section, int Layer)
{
    const CSimFrame* f = View.AcquireFrame();
    if (!f) return;
    const CSimFrame& F = *f;
    const int view = View.ViewMode.load();
    const int style = View.DrawableStyle(F);
    // Boxes, frames and markers need every voxel; a frame captured for a skin
    // alone (the switches changed since) shows that skin until the next one.
    const bool all = F.AllVoxels;
    if (view == CVXS_SimView::VIEW_VOXELS) {
        if (style == CVXS_SimView::STYLE_DISCRETE) {
            if (all) DrawBoxes(View, F, 1.0, Selected, Section, Layer);
        } else if (CDeformMesh* skin = View.UpdateSkin(F, Selected)) {
            DrawDeformMesh(*skin);
        }
    } else if (view == CVXS_SimView::VIEW_CONNECTIONS) {
        // lines and arrows unlit; the lighting the view chose comes back after
        const bool forces = View.ShowForces && F.HasForces;
        glPushAttrib(GL_ENABLE_BIT);
        glDisable(GL_LIGHTING);
        if (forces)
            DrawForces(F);
        else if (F.HasBonds)
            DrawBonds(View, F, View.VoxelStyle == CVXS_SimView::STYLE_SMOOTH);
        glPopAttrib();
        if (all) {
            DrawBoxes(View, F, forces ? 0.2 : View.VoxelStyle == CVXS_SimView::STYLE_SMOOTH ? 0.1 : 0.2, Selected, Section,
                      Layer);
            DrawFrictionMarkers(F);
        }
    }
    if (view != CVXS_SimView::VIEW_DISABLED) {
        if (View.ShowLocalFrames && all) {
            glPushAttrib(GL_ENABLE_BIT);
            glDisable(GL_LIGHTING);
            DrawLocalFrames(F);
            glPopAttrib();
        }
        if (F.FeatureFlags & CVX_Sim::FeatFloor) DrawFloor(F.Model->Object.Lattice.Lattice_Dim);
    }
    glLineWidth(1);
    View.StatsWanted = true;
}

void DrawSimColorLegend(const CVXS_SimView& View, QGLWidget* W)
{
    const CSimFrame* f = View.CurrentFrame();
    std::array<CVXS_SimView::LegendRow, 5> rows;
    std::string unit;
    if (!W || !f || View.ViewMode == CVXS_SimView::VIEW_DISABLED || !View.Legend(*f, &rows, &unit)) return;
    const int w = std::max(1, W->width()), h = std::max(1, W->height());
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, w, h, 0, -1, 1);  // pixels, y down
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glBegin(GL_QUADS);
    for (int i = 0; i < 4; ++i) {
        const double y0 = 10 + 50 * i, y1 = y0 + 50;
        Color(rows[static_cast<size_t>(i)].Color);
        glVertex2d(10, y0);
        glVertex2d(40, y0);
        Color(rows[static_cast<size_t>(i + 1)].Color);
        glVertex2d(40, y1);
        glVertex2d(10, y1);
    }
    glEnd();
    glColor4d(0, 0, 0, 1);
    for (int i = 0; i < 5; ++i)
        W->renderText(50, 15 + 50 * i, QString::fromStdString(CVXS_SimView::LegendLabel(rows[static_cast<size_t>(i)].Value, unit)));
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopAttrib();
}
