// STL files, binary and ASCII: the reader beside the writer.
#ifndef KUBRIX_STL_FORMAT_H
#define KUBRIX_STL_FORMAT_H

#include <string>

class CMesh;

// Binary or ASCII, detected from the content; replaces the mesh's geometry.
// Returns false (and appends a message to Error) when the file cannot be
// read completely; the facets read before the fault stay in the mesh.
bool ReadStl(const std::string& Path, CMesh* Mesh, std::string* Error = nullptr);

// Writes the facets at their positions, or displaced by each vertex's
// DrawOffset. Atomic: a failed write leaves an earlier file intact.
bool WriteStl(const CMesh& Mesh, const std::string& Path, bool Binary = true, bool Displaced = false,
              std::string* Error = nullptr);

#endif
