// The mesh as an element of the project's XML documents (boundary condition
// shapes, the analysis document's surface).
#ifndef KUBRIX_MESH_XML_H
#define KUBRIX_MESH_XML_H

#include <string>

class CMesh;
class CXmlTree;

// The caller has entered the CMesh element and leaves it afterwards.
// Facets and lines naming missing vertices are dropped and reported.
bool ReadMeshXml(CXmlTree* pXML, CMesh* Mesh, std::string* Error = nullptr);
// Writes a CMesh element; MeshOnly leaves out normals, colours and offsets.
void WriteMeshXml(const CMesh& Mesh, CXmlTree* pXML, bool MeshOnly = false);

#endif
