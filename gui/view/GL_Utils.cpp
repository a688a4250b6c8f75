// The immediate-mode shapes of GL_Utils.h and their per-view display lists.

#include "gui/view/GL_Utils.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

int CurrentViewIndex = 0;

namespace {

const double Pi = 4 * std::atan(1.0);

// Display-list names per view; 0 means "not built in that view yet".
GLuint CubeLists[GL_MAX_CACHED_VIEWS] = {};
GLuint CubeWireLists[GL_MAX_CACHED_VIEWS] = {};
GLuint SphereLists[GL_MAX_CACHED_VIEWS] = {};

// Where drawers remember the current colour before they change it.
GLfloat SavedColor[4];

void RememberColor() { glGetFloatv(GL_CURRENT_COLOR, SavedColor); }
void RestoreColor() { glColor4fv(SavedColor); }

void ApplyColor(const GLColor& c)
{
    if (c.IsValid()) glColor4d(c.r, c.g, c.b, c.a);
}

void ApplyLineWidth(float w)
{
    if (w != 0) glLineWidth(w);
}

// Draws body through the current view's cached list, building it on first
// use. Views beyond the cache, or a caller already compiling its own list
// (lists cannot nest their compilation), get the shape drawn directly.
void CallCached(GLuint* lists, void (*body)())
{
    GLint compiling = 0;
    glGetIntegerv(GL_LIST_INDEX, &compiling);
    if (CurrentViewIndex < 0 || CurrentViewIndex >= GL_MAX_CACHED_VIEWS || compiling != 0) {
        body();
        return;
    }
    GLuint& list = lists[CurrentViewIndex];
    if (list == 0) {
        GLuint made = glGenLists(1);
        if (made == 0) {
            body();
            return;
        }
        glNewList(made, GL_COMPILE);
        body();
        glEndList();
        list = made;
    }
    glCallList(list);
}

void CubeBody()
{
    const double h = 0.5;
    glBegin(GL_QUADS);
    // Counter-clockwise seen from outside, so two-sided lighting treats the
    // outer side as the front.
    glNormal3d(0, 0, 1);
    glVertex3d(-h, -h, h); glVertex3d(h, -h, h); glVertex3d(h, h, h); glVertex3d(-h, h, h);
    glNormal3d(0, 0, -1);
    glVertex3d(-h, -h, -h); glVertex3d(-h, h, -h); glVertex3d(h, h, -h); glVertex3d(h, -h, -h);
    glNormal3d(1, 0, 0);
    glVertex3d(h, -h, -h); glVertex3d(h, h, -h); glVertex3d(h, h, h); glVertex3d(h, -h, h);
    glNormal3d(-1, 0, 0);
    glVertex3d(-h, -h, -h); glVertex3d(-h, -h, h); glVertex3d(-h, h, h); glVertex3d(-h, h, -h);
    glNormal3d(0, 1, 0);
    glVertex3d(-h, h, -h); glVertex3d(-h, h, h); glVertex3d(h, h, h); glVertex3d(h, h, -h);
    glNormal3d(0, -1, 0);
    glVertex3d(-h, -h, -h); glVertex3d(h, -h, -h); glVertex3d(h, -h, h); glVertex3d(-h, -h, h);
    glEnd();
}

// Lines only: a line loop compiled into a list crashes Mesa's selection mode.
void CubeWireBody()
{
    const double h = 0.5;
    glBegin(GL_LINES);
    for (double z : {-h, h}) {
        glVertex3d(-h, -h, z); glVertex3d(h, -h, z);
        glVertex3d(h, -h, z); glVertex3d(h, h, z);
        glVertex3d(h, h, z); glVertex3d(-h, h, z);
        glVertex3d(-h, h, z); glVertex3d(-h, -h, z);
    }
    for (double x : {-h, h})
        for (double y : {-h, h}) {
            glVertex3d(x, y, -h);
            glVertex3d(x, y, h);
        }
    glEnd();
}

void SphereVertex(double lat, double lon)
{
    const double nx = std::sin(lat) * std::cos(lon), ny = std::sin(lat) * std::sin(lon), nz = std::cos(lat);
    glNormal3d(nx, ny, nz);
    glVertex3d(0.5 * nx, 0.5 * ny, 0.5 * nz);
}

void SphereBody()
{
    const double step = Pi / 12;
    // Integer counters: 12 latitude bands, 24 longitude segments closing the
    // ring exactly (the longitude runs while below 2.01 pi).
    for (int i = 0; i < 12; i++) {
        const double lat = i * step;
        glBegin(GL_QUAD_STRIP);
        for (int j = 0; j * step < 2.01 * Pi; j++) {
            SphereVertex(lat, j * step);
            SphereVertex(lat + step, j * step);
        }
        glEnd();
    }
}

// Rim angles of cylinders and discs: 36 segments, the last point closing the ring.
constexpr int RimSegments = 36;
double RimAngle(int k) { return k * 2 * Pi / RimSegments; }

// Turns the current frame so that its +z axis points along dir.
void RotateZOnto(const Vec3D<>& dir)
{
    const Vec3D<> d = dir.Normalized();
    Vec3D<> axis = d.Cross(Vec3D<>(0, 0, 1));
    if (axis == Vec3D<>())
        axis = Vec3D<>(1, 0, 0);
    else
        axis.Normalize();
    const double angle = std::acos(std::clamp(d.z, -1.0, 1.0));
    glRotated(-angle * 180 / Pi, axis.x, axis.y, axis.z);
}

// Runs draw with lighting off and puts lighting back as it was (fast mode
// draws unlit, and must stay so).
template <typename F>
void Unlit(F draw)
{
    const GLboolean lit = glIsEnabled(GL_LIGHTING);
    glDisable(GL_LIGHTING);
    draw();
    if (lit) glEnable(GL_LIGHTING);
}

void BoxBody(bool solid, bool wire, float lineWidth, const GLColor& color)
{
    ApplyColor(color);
    RememberColor();
    ApplyLineWidth(lineWidth);
    if (solid && SavedColor[3] != 0) DrawCube();
    if (wire) {
        // The colour in force (the argument's, or the caller's if none was
        // given), made opaque so the edges stay visible on translucent boxes.
        glColor4f(SavedColor[0], SavedColor[1], SavedColor[2], 1);
        Unlit([] { DrawCubeWire(); });
    }
}

void CylinderBody(double topScale, bool solid, bool outline, float lineWidth, const GLColor& color)
{
    ApplyColor(color);
    RememberColor();
    ApplyLineWidth(lineWidth);
    if (solid && SavedColor[3] != 0) DrawCylinder(topScale);
    if (outline) {
        glColor4d(0, 0, 0, 1);
        Unlit([topScale] { DrawCylinderOutline(topScale); });
    }
    RestoreColor();
}

}  // namespace

void ResetViewLists(int viewIndex)
{
    if (viewIndex < 0 || viewIndex >= GL_MAX_CACHED_VIEWS) return;
    CubeLists[viewIndex] = CubeWireLists[viewIndex] = SphereLists[viewIndex] = 0;
}

void DrawCube() { CallCached(CubeLists, CubeBody); }
void DrawCubeWire() { CallCached(CubeWireLists, CubeWireBody); }
void DrawSphere() { CallCached(SphereLists, SphereBody); }

void DrawCylinder(double topScale)
{
    const double rb = 0.5, rt = 0.5 * topScale;
    glBegin(GL_QUAD_STRIP);
    for (int k = 0; k <= RimSegments; k++) {
        const double c = std::cos(RimAngle(k)), s = std::sin(RimAngle(k));
        glNormal3d(c, s, 1 - topScale);
        // Top before bottom keeps the side counter-clockwise from outside.
        glVertex3d(rt * c, rt * s, 0.5);
        glVertex3d(rb * c, rb * s, -0.5);
    }
    glEnd();
    // Both caps carry +z and wind counter-clockwise seen from +z: the bottom
    // cap is then seen from its back, and two-sided lighting flips its normal
    // to the outside.
    for (double z : {-0.5, 0.5}) {
        const double r = z < 0 ? rb : rt;
        glBegin(GL_TRIANGLE_FAN);
        glNormal3d(0, 0, 1);
        glVertex3d(0, 0, z);
        for (int k = 0; k <= RimSegments; k++) glVertex3d(r * std::cos(RimAngle(k)), r * std::sin(RimAngle(k)), z);
        glEnd();
    }
}

void DrawCylinderOutline(double topScale)
{
    for (double z : {-0.5, 0.5}) {
        const double r = z < 0 ? 0.5 : 0.5 * topScale;
        glBegin(GL_LINE_STRIP);
        for (int k = 0; k <= RimSegments; k++) glVertex3d(r * std::cos(RimAngle(k)), r * std::sin(RimAngle(k)), z);
        glEnd();
    }
}

void DrawPoint()
{
    glPointSize(5);
    glBegin(GL_POINTS);
    glVertex3d(0, 0, 0);
    glEnd();
}

namespace {

// Filled flat shape in the colour, then its opaque black outline; the caller's
// colour survives the outline. Flat marks are drawn unlit.
void FlatShape(bool fill, float lineWidth, const GLColor& color, const Vec3D<>* pts, int n)
{
    Unlit([&] {
        if (fill) {
            ApplyColor(color);
            glNormal3d(0, 0, 1);
            glBegin(GL_TRIANGLE_FAN);
            glVertex3d(0, 0, 0);
            for (int k = 0; k < n; k++) glVertex3d(pts[k].x, pts[k].y, pts[k].z);
            glEnd();
        }
        RememberColor();
        glColor4d(0, 0, 0, 1);
        ApplyLineWidth(lineWidth);
        glBegin(GL_LINE_STRIP);
        for (int k = 0; k < n; k++) glVertex3d(pts[k].x, pts[k].y, pts[k].z);
        glEnd();
        RestoreColor();
    });
}

}  // namespace

void DrawDisc(bool fill, float lineWidth, GLColor color)
{
    Vec3D<> rim[RimSegments + 1];
    for (int k = 0; k <= RimSegments; k++) rim[k] = Vec3D<>(std::cos(RimAngle(k)), std::sin(RimAngle(k)), 0);
    FlatShape(fill, lineWidth, color, rim, RimSegments + 1);
}

void DrawSquare(bool fill, float lineWidth, GLColor color)
{
    const Vec3D<> corners[5] = {{-0.5, -0.5, 0}, {0.5, -0.5, 0}, {0.5, 0.5, 0}, {-0.5, 0.5, 0}, {-0.5, -0.5, 0}};
    FlatShape(fill, lineWidth, color, corners, 5);
}

void DrawBox(const Vec3D<>& c1, const Vec3D<>& c2, bool solid, bool wire, float lineWidth, GLColor color)
{
    const Vec3D<> mid = (c1 + c2) / 2.0, ext = c2 - c1;
    glPushMatrix();
    glTranslated(mid.x, mid.y, mid.z);
    glScaled(ext.x, ext.y, ext.z);
    BoxBody(solid, wire, lineWidth, color);
    glPopMatrix();
}

void DrawBoxAt(const Vec3D<>& centre, double size, const Vec3D<>& scale, bool solid, bool wire,
               float lineWidth, GLColor color)
{
    glPushMatrix();
    glTranslated(centre.x, centre.y, centre.z);
    glScaled(size * scale.x, size * scale.y, size * scale.z);
    BoxBody(solid, wire, lineWidth, color);
    glPopMatrix();
}

void DrawSphereAt(const Vec3D<>& centre, double radius, const Vec3D<>& scale, GLColor color)
{
    glPushMatrix();
    glTranslated(centre.x, centre.y, centre.z);
    const double d = 2 * radius;
    glScaled(d * scale.x, d * scale.y, d * scale.z);
    ApplyColor(color);
    RememberColor();
    if (SavedColor[3] != 0) DrawSphere();
    RestoreColor();
    glPopMatrix();
}

void DrawCylinderBetween(const Vec3D<>& p1, const Vec3D<>& p2, double r1, double r2, const Vec3D<>& scale,
                         bool solid, bool outline, float lineWidth, GLColor color)
{
    const Vec3D<> d = p2 - p1;
    glPushMatrix();
    glTranslated(p1.x, p1.y, p1.z);
    RotateZOnto(d);
    glScaled(2 * r1, 2 * r1, d.Length());
    glTranslated(0, 0, 0.5);
    glScaled(scale.x, scale.y, scale.z);
    // A zero first radius would make the ratio infinite; draw a plain cylinder
    // of zero width instead (it is invisible either way).
    CylinderBody(r1 != 0 ? r2 / r1 : 1.0, solid, outline, lineWidth, color);
    glPopMatrix();
}

void DrawCylinderBetween(const Vec3D<>& p1, const Vec3D<>& p2, double r, const Vec3D<>& scale, bool solid,
                         bool outline, float lineWidth, GLColor color)
{
    DrawCylinderBetween(p1, p2, r, r, scale, solid, outline, lineWidth, color);
}

void DrawArrow(const Vec3D<>& p1, const Vec3D<>& p2, GLColor color)
{
    const Vec3D<> d = p2 - p1;
    const double len = d.Length();
    glPushMatrix();
    glTranslated(p1.x, p1.y, p1.z);
    RotateZOnto(d);
    glScaled(len, len, len);

    glPushMatrix();  // head: a cone over the last fifth
    glTranslated(0, 0, 0.8);
    glScaled(0.12, 0.12, 0.2);
    glTranslated(0, 0, 0.5);
    CylinderBody(0.001, true, true, 1, color);
    glPopMatrix();

    glPushMatrix();  // shaft
    glScaled(0.055, 0.055, 0.799);
    glTranslated(0, 0, 0.5);
    CylinderBody(1, true, true, 1, color);
    glPopMatrix();

    glPopMatrix();
}

void DrawArrowVec(const Vec3D<>& p, const Vec3D<>& v, GLColor color) { DrawArrow(p, p + v, color); }

void DrawLineArrow(const Vec3D<>& p1, const Vec3D<>& p2, float lineWidth, GLColor color)
{
    // Only the selection pass has a name stack to write to.
    GLint mode = GL_RENDER, depth = 0;
    glGetIntegerv(GL_RENDER_MODE, &mode);
    glGetIntegerv(GL_NAME_STACK_DEPTH, &depth);
    if (mode == GL_SELECT && depth > 0) glLoadName(static_cast<GLuint>(-1));

    const Vec3D<> d = p2 - p1;
    // Two directions across the shaft, each as long as the shaft: the barbs
    // spread evenly around it whatever its direction.
    Vec3D<> helper = std::fabs(d.x) <= std::fabs(d.y) && std::fabs(d.x) <= std::fabs(d.z) ? Vec3D<>(1, 0, 0)
                   : std::fabs(d.y) <= std::fabs(d.z)                                     ? Vec3D<>(0, 1, 0)
                                                                                          : Vec3D<>(0, 0, 1);
    const double len = d.Length();
    const Vec3D<> u = d.Cross(helper).Normalized() * len;
    const Vec3D<> w = d.Normalized().Cross(u);
    const Vec3D<> back = p2 - d * 0.2;

    Unlit([&] {
        glColor4d(color.r, color.g, color.b, color.a);
        ApplyLineWidth(lineWidth);
        glBegin(GL_LINES);
        glVertex3d(p1.x, p1.y, p1.z);
        glVertex3d(p2.x, p2.y, p2.z);
        for (int k = 0; k < 6; k++) {
            const double a = k * Pi / 3;
            const Vec3D<> end = back + (u * std::cos(a) + w * std::sin(a)) * 0.12;
            glVertex3d(p2.x, p2.y, p2.z);
            glVertex3d(end.x, end.y, end.z);
        }
        glEnd();
    });
}

void DrawDiscAt(const Vec3D<>& centre, double radius, const Vec3D<>& normal, const Vec3D<>& scale, bool fill,
                float lineWidth, GLColor color)
{
    glPushMatrix();
    glTranslated(centre.x, centre.y, centre.z);
    glScaled(radius * scale.x, radius * scale.y, radius * scale.z);
    RotateZOnto(normal);
    DrawDisc(fill, lineWidth, color);
    glPopMatrix();
}

void DrawSquareAt(const Vec3D<>& centre, double size, const Vec3D<>& normal, const Vec3D<>& scale, bool fill,
                  float lineWidth, GLColor color)
{
    glPushMatrix();
    glTranslated(centre.x, centre.y, centre.z);
    glScaled(size * scale.x, size * scale.y, size * scale.z);
    RotateZOnto(normal);
    DrawSquare(fill, lineWidth, color);
    glPopMatrix();
}

void DrawFlatRect(const Vec3D<>& c1, const Vec3D<>& c2, bool fill, float lineWidth, GLColor color)
{
    const Vec3D<> mid = (c1 + c2) / 2.0, ext = c2 - c1;
    glPushMatrix();
    glTranslated(mid.x, mid.y, mid.z);
    glScaled(ext.x, ext.y, ext.z);
    if (c1.x == c2.x)
        glRotated(90, 0, 1, 0);
    else if (c1.y == c2.y)
        glRotated(90, 1, 0, 0);
    DrawSquare(fill, lineWidth, color);
    glPopMatrix();
}
