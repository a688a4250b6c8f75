// CVX_FRegion (see VX_FRegion.h): deep copies of the shape, the shape
// factories, and reading and writing the FRegion element.

#include "core/environment/VX_FRegion.h"

#include "core/mesh/MeshXml.h"
#include "core/model/XmlTree.h"

// Every field is copied; the shape goes through its Clone, so the copy owns a separate shape, and
// a region without a shape copies to one without a shape.
CVX_FRegion::CVX_FRegion(const CVX_FRegion& r)
    : DofFixed(r.DofFixed), Force(r.Force), Torque(r.Torque), Displace(r.Displace), AngDisplace(r.AngDisplace),
      Prim(r.Prim ? r.Prim->Clone() : nullptr)
{
}

CVX_FRegion& CVX_FRegion::operator=(const CVX_FRegion& r)
{
    // The self-test keeps a region assigned to itself from cloning its own shape.
    if (this != &r) {
        DofFixed = r.DofFixed;
        Force = r.Force;
        Torque = r.Torque;
        Displace = r.Displace;
        AngDisplace = r.AngDisplace;
        Prim = r.Prim ? r.Prim->Clone() : nullptr;
    }
    return *this;
}

void CVX_FRegion::CreateBox(const Vec3D<>& Pos, const Vec3D<>& Size)
{
    // Geometry is set before UpdateExtent, so the extent matches the new position and size before
    // the region is used.
    Prim = std::make_unique<CP_Box>(Pos, Size);
    Prim->UpdateExtent();
}

void CVX_FRegion::CreateCylinder(const Vec3D<>& Pos, const Vec3D<>& Size, double Radius)
{
    // Pos is the shape's corner X, Y, Z and Size its dX, dY, dZ. The extent is refreshed only
    // after every field is set, and only then does the shape replace the old one.
    auto c = std::make_unique<CP_Cylinder>();
    c->X = Pos.x; c->Y = Pos.y; c->Z = Pos.z;
    c->dX = Size.x; c->dY = Size.y; c->dZ = Size.z;
    c->Radius = Radius;
    c->UpdateExtent();
    Prim = std::move(c);
}

void CVX_FRegion::CreateSphere(const Vec3D<>& Pos, double Radius)
{
    auto s = std::make_unique<CP_Sphere>();
    s->X = Pos.x; s->Y = Pos.y; s->Z = Pos.z;
    s->Radius = Radius;
    s->UpdateExtent();
    Prim = std::move(s);
}

void CVX_FRegion::CreateMesh(const CMesh* pMesh, const Vec3D<>& Pos, const Vec3D<>& Size)
{
    auto m = std::make_unique<CP_Mesh>();
    // A null pMesh leaves the new shape's default mesh, but position, size and extent are still
    // set.
    if (pMesh) m->Mesh = *pMesh;
    m->X = Pos.x; m->Y = Pos.y; m->Z = Pos.z;
    m->dX = Size.x; m->dY = Size.y; m->dZ = Size.z;
    m->UpdateExtent();
    Prim = std::move(m);
}

void CVX_FRegion::CreateMesh()
{
    Prim = std::make_unique<CP_Mesh>();
    Prim->UpdateExtent();
}

void CVX_FRegion::SetColor(double r, double g, double b, double a)
{
    if (Prim) Prim->SetColor(r, g, b, a);
}

bool CVX_FRegion::WriteXML(CXmlTree& X) const
{
    if (!Prim) return false;
    const CPrimitive& p = *Prim;
    X.NewElement("FRegion");
    // Radius and the colour are written for every shape type, so the reader always finds the same
    // fields.
    X.Element("PrimType", p.Type());
    X.Element("X", p.X);
    X.Element("Y", p.Y);
    X.Element("Z", p.Z);
    X.Element("dX", p.dX);
    X.Element("dY", p.dY);
    X.Element("dZ", p.dZ);
    X.Element("Radius", p.Radius);
    X.Element("R", p.R);
    X.Element("G", p.G);
    X.Element("B", p.B);
    X.Element("alpha", p.alpha);
    X.Element("DofFixed", static_cast<int>(DofFixed));
    X.Element("ForceX", Force.x);
    X.Element("ForceY", Force.y);
    X.Element("ForceZ", Force.z);
    X.Element("TorqueX", Torque.x);
    X.Element("TorqueY", Torque.y);
    X.Element("TorqueZ", Torque.z);
    X.Element("DisplaceX", Displace.x);
    X.Element("DisplaceY", Displace.y);
    X.Element("DisplaceZ", Displace.z);
    X.Element("AngDisplaceX", AngDisplace.x);
    X.Element("AngDisplaceY", AngDisplace.y);
    X.Element("AngDisplaceZ", AngDisplace.z);
    // Only a mesh shape adds its mesh, after the plain fields and inside this FRegion element,
    // where ReadXML looks for it.
    if (p.Type() == CPrimitive::PRIM_MESH) WriteMeshXml(static_cast<const CP_Mesh&>(p).Mesh, &X, false);
    X.UpElement();
    return true;
}

namespace {

double ReadDouble(CXmlTree& X, const char* Tag)
{
    double v = 0;
    // A missing element reads as 0 whatever FindLoadElement may have left in v.
    if (!X.FindLoadElement(Tag, &v)) v = 0;
    return v;
}

}  // namespace

bool CVX_FRegion::ReadXML(CXmlTree& X, std::string* Error)
{
    int type = 0;
    // A missing PrimType and an out-of-range one both return false before anything is assigned.
    // The message is added only when no number fault was recorded, so a bad code is not reported
    // twice.
    if (!X.FindLoadInteger("PrimType", &type, CPrimitive::PRIM_BOX, CPrimitive::PRIM_MESH)) {
        // a code out of range is a fault of the document, which is refused
        if (Error && X.NumberFault().empty()) *Error += "Region without PrimType ignored.\n";
        return false;
    }
    switch (type) {
    case CPrimitive::PRIM_BOX: Prim = std::make_unique<CP_Box>(); break;
    case CPrimitive::PRIM_CYLINDER: Prim = std::make_unique<CP_Cylinder>(); break;
    case CPrimitive::PRIM_SPHERE: Prim = std::make_unique<CP_Sphere>(); break;
    case CPrimitive::PRIM_MESH: Prim = std::make_unique<CP_Mesh>(); break;
    default: Prim.reset(); break;
    }

    // Missing values read as 0, including the colour; the shape's
    // construction defaults do not survive a read.
    double v[11];
    const char* tags[11] = {"X", "Y", "Z", "dX", "dY", "dZ", "Radius", "R", "G", "B", "alpha"};
    for (int i = 0; i < 11; ++i) v[i] = ReadDouble(X, tags[i]);
    if (Prim) {
        CPrimitive& p = *Prim;
        p.X = v[0]; p.Y = v[1]; p.Z = v[2];
        p.dX = v[3]; p.dY = v[4]; p.dZ = v[5];
        p.Radius = v[6];
        p.SetColor(v[7], v[8], v[9], v[10]);
    }

    int dof = 0;
    // DofFixed is a bit set from 0 to 63: for example 7 (1 + 2 + 4) fixes the three translations
    // and leaves the rotations free. When the value is absent or out of range, the old Fixed flag
    // chooses between all bits and none.
    if (X.FindLoadInteger("DofFixed", &dof, 0, DOF_ALL)) {
        DofFixed = static_cast<uint8_t>(dof);
    } else {
        // older files say only whether the region is fixed at all
        bool fixed = false;
        if (!X.FindLoadElement("Fixed", &fixed)) fixed = false;
        DofFixed = fixed ? DOF_ALL : 0;
    }

    Force = Vec3D<>(ReadDouble(X, "ForceX"), ReadDouble(X, "ForceY"), ReadDouble(X, "ForceZ"));
    Torque = Vec3D<>(ReadDouble(X, "TorqueX"), ReadDouble(X, "TorqueY"), ReadDouble(X, "TorqueZ"));
    Displace = Vec3D<>(ReadDouble(X, "DisplaceX"), ReadDouble(X, "DisplaceY"), ReadDouble(X, "DisplaceZ"));
    AngDisplace =
        Vec3D<>(ReadDouble(X, "AngDisplaceX"), ReadDouble(X, "AngDisplaceY"), ReadDouble(X, "AngDisplaceZ"));

    // A mesh region whose CMesh child is missing keeps an empty mesh. After a read, UpElement
    // returns the cursor to the FRegion element.
    if (Prim && Prim->Type() == CPrimitive::PRIM_MESH && X.FindElement("CMesh")) {
        CP_Mesh& m = static_cast<CP_Mesh&>(*Prim);
        ReadMeshXml(&X, &m.Mesh, Error);
        X.UpElement();
    }
    // The extent is refreshed last so that it covers the geometry and any mesh just read.
    if (Prim) Prim->UpdateExtent();
    return true;
}

std::string CVX_FRegion::DofString() const
{
    std::string s = "(";
    // Bit b stands for x, y, z, θx, θy, θz in that order, so DofFixed 7 gives "(***___)".
    for (int b = 0; b < 6; ++b) s += (DofFixed & (1 << b)) ? '*' : '_';
    return s + ")";
}
