// The mesh as an XML element: vertices, facets and lines, with or without
// normals, colours and drawing offsets.
#include "core/mesh/MeshXml.h"

#include "core/mesh/Mesh.h"
#include "core/model/XmlTree.h"

namespace {

// Adds Message to the caller's error text; with a null Error the message is discarded, so callers
// need not check first.
void AppendError(std::string* Error, const std::string& Message)
{
    if (Error) *Error += Message;
}

// The normal (when set) and the colour, as a vertex and a facet write them.
void WriteNormalAndColor(CXmlTree* pXML, const Vec3D<>& Normal, const CColor& Color)
{
    // A normal equal to the default vector is left out, and on reading it keeps the default; the
    // four colour components are always written.
    if (Normal != Vec3D<>()) {
        pXML->Element("Nx", Normal.x);
        pXML->Element("Ny", Normal.y);
        pXML->Element("Nz", Normal.z);
    }
    pXML->Element("R", Color.r);
    pXML->Element("G", Color.g);
    pXML->Element("B", Color.b);
    pXML->Element("A", Color.a);
}

// What is there of them; the rest keeps its value.
void ReadNormalAndColor(CXmlTree* pXML, Vec3D<>* Normal, CColor* Color)
{
    pXML->FindLoadElement("Nx", &Normal->x);
    pXML->FindLoadElement("Ny", &Normal->y);
    pXML->FindLoadElement("Nz", &Normal->z);
    pXML->FindLoadElement("R", &Color->r);
    pXML->FindLoadElement("G", &Color->g);
    pXML->FindLoadElement("B", &Color->b);
    pXML->FindLoadElement("A", &Color->a);
}

} // namespace

void WriteMeshXml(const CMesh& Mesh, CXmlTree* pXML, bool MeshOnly)
{
    const Vec3D<> zero;
    pXML->NewElement("CMesh");
    // Written as 1 or 0; ReadMeshXml reads an absent element as false.
    pXML->Element("DrawSmooth", Mesh.DrawSmooth ? 1 : 0);

    pXML->NewElement("Vertices");
    for (const CVertex& v : Mesh.Vertices) {
        pXML->NewElement("Vertex");
        pXML->Element("Vx", v.Position.x);
        pXML->Element("Vy", v.Position.y);
        pXML->Element("Vz", v.Position.z);
        // With MeshOnly, only positions and indices are written, so a reread vertex gets CColor's
        // default opaque white and a reread facet the name -1.
        if (!MeshOnly) {
            WriteNormalAndColor(pXML, v.Normal, v.Color);
            if (v.DrawOffset != zero) {
                pXML->Element("DOx", v.DrawOffset.x);
                pXML->Element("DOy", v.DrawOffset.y);
                pXML->Element("DOz", v.DrawOffset.z);
            }
        }
        // Each NewElement is matched by an UpElement, so the writer ends at the level where the
        // caller entered.
        pXML->UpElement();
    }
    pXML->UpElement();

    pXML->NewElement("Facets");
    for (const CFacet& f : Mesh.Facets) {
        pXML->NewElement("Facet");
        pXML->Element("V0", static_cast<int>(f.Vi[0]));
        pXML->Element("V1", static_cast<int>(f.Vi[1]));
        pXML->Element("V2", static_cast<int>(f.Vi[2]));
        if (!MeshOnly) {
            WriteNormalAndColor(pXML, f.Normal, f.Color);
            pXML->Element("Name", static_cast<int>(f.Name));
        }
        pXML->UpElement();
    }
    pXML->UpElement();

    pXML->NewElement("Lines");
    for (const CLine& l : Mesh.Lines) {
        pXML->NewElement("Line");
        pXML->Element("V0", static_cast<int>(l.Vi[0]));
        pXML->Element("V1", static_cast<int>(l.Vi[1]));
        pXML->UpElement();
    }
    pXML->UpElement();

    pXML->UpElement();
}

bool ReadMeshXml(CXmlTree* pXML, CMesh* Mesh, std::string* Error)
{
    std::vector<CFacet>& Facets = Mesh->Facets;
    std::vector<CVertex>& Vertices = Mesh->Vertices;
    std::vector<CLine>& Lines = Mesh->Lines;
    // Emptied before reading, so old geometry never mixes with new; InvalidateCache drops the
    // lookups built for the old positions.
    Facets.clear();
    Vertices.clear();
    Lines.clear();
    Mesh->InvalidateCache();

    // Unlike CMesh's default of true, a document without DrawSmooth gives false.
    Mesh->DrawSmooth = false;
    pXML->FindLoadElement("DrawSmooth", &Mesh->DrawSmooth);

    if (pXML->FindElement("Vertices")) {
        // The k-th Vertex element, counting from 0, becomes vertex k; facet and line indices refer
        // to this order.
        while (pXML->FindElement("Vertex")) {
            CVertex v;
            pXML->FindLoadElement("Vx", &v.Position.x);
            pXML->FindLoadElement("Vy", &v.Position.y);
            pXML->FindLoadElement("Vz", &v.Position.z);
            ReadNormalAndColor(pXML, &v.Normal, &v.Color);
            pXML->FindLoadElement("DOx", &v.DrawOffset.x);
            pXML->FindLoadElement("DOy", &v.DrawOffset.y);
            pXML->FindLoadElement("DOz", &v.DrawOffset.z);
            Vertices.push_back(v);
        }
        pXML->UpElement();
    }

    // Indices are checked against the vertex list: a facet naming a missing
    // vertex would make every later pass read past the end.
    size_t dropped = 0;
    // Taken after all vertices are read, since the Vertices element is read before Facets and
    // Lines; int64_t keeps the comparison with int indices signed.
    const int64_t nv = static_cast<int64_t>(Vertices.size());
    if (pXML->FindElement("Facets")) {
        while (pXML->FindElement("Facet")) {
            CFacet f;
            int v[3] = {0, 0, 0};
            pXML->FindLoadElement("V0", &v[0]);
            pXML->FindLoadElement("V1", &v[1]);
            pXML->FindLoadElement("V2", &v[2]);
            f.Vi[0] = v[0];
            f.Vi[1] = v[1];
            f.Vi[2] = v[2];
            ReadNormalAndColor(pXML, &f.Normal, &f.Color);
            // An absent Name gives -1, no selection name.
            int name = -1;
            pXML->FindLoadElement("Name", &name);
            f.Name = name;
            // A dropped facet moves later facets down by one but leaves vertex indices alone, so
            // the kept facets and lines stay valid; with 4 vertices, facet (0, 1, 4) is dropped.
            if (Mesh->FacetValid(f)) Facets.push_back(f);
            else ++dropped;
        }
        pXML->UpElement();
    }
    if (pXML->FindElement("Lines")) {
        while (pXML->FindElement("Line")) {
            int v[2] = {0, 0};
            pXML->FindLoadElement("V0", &v[0]);
            pXML->FindLoadElement("V1", &v[1]);
            // The same range check that FacetValid makes for facets; with nv = 3, line (2, 3) is
            // dropped.
            if (v[0] >= 0 && v[0] < nv && v[1] >= 0 && v[1] < nv) Lines.emplace_back(v[0], v[1]);
            else ++dropped;
        }
        pXML->UpElement();
    }

    // Recomputed even when elements were dropped, so the kept part is a usable mesh when false is
    // returned.
    Mesh->UpdateBoundingBox();
    Mesh->CalcFaceNormals();
    Mesh->CalcVertNormals();
    // For example, two bad facets and one bad line give "3 facets or lines…" and false, and the
    // valid rest stays loaded.
    if (dropped > 0) {
        AppendError(Error, "Mesh: " + std::to_string(dropped) + " facets or lines refer to missing vertices and were dropped.\n");
        return false;
    }
    return true;
}
