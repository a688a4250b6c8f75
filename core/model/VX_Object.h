// The voxel document CVX_Object: lattice, voxel shape, the byte voxel array,
// the palette with its display entries and the FAV records; its file
// formats are defined one per file beside it (VX_Object*.cpp).
#ifndef KUBRIX_VX_OBJECT_H
#define KUBRIX_VX_OBJECT_H

#include <array>
#include <string>
#include <vector>

#include "core/model/CopiedPtr.h"
#include "core/model/VX_Fav.h"
#include "core/model/VX_Lattice.h"
#include "core/model/VX_Material.h"
#include "core/model/VX_Structure.h"
#include "core/model/Vec3D.h"

class CImportedMesh;
class CMesh;
class CXmlTree;

// The voxel document: lattice, voxel shape, the array of one-byte voxel
// values, the palette of property records with the display entries that give
// voxel values their meaning, and the FAV records. A plain value: copies are
// deep (the simulator and the structure editor work on private copies).
class CVX_Object {
public:
    CVX_Lattice Lattice;
    CVX_Voxel Voxel;
    CVX_Structure Structure;
    std::vector<CVX_Material> Palette;
    std::vector<CVX_FavMaterialInfo> FavMaterials;
    std::vector<CVX_FavGeometry> FavGeometries;
    std::vector<CVX_DisplayEntry> DisplayEntries;
    // The meshes belong to the mesh layer, which builds on this one: the
    // document only holds them (mesh/ObjectMesh.h works with them).
    CCopiedPtr<CMesh> SmoothMesh;             // made by the smooth-surface command; null until then
    CCopiedPtr<CImportedMesh> ImportedMesh;  // source of the voxelizer; null until an import succeeded
    bool ShowVoxels = true, ShowMesh = false, ShowSmoothMesh = false;
    int ColorMode = 1;  // 0 colour view, 1 material view
    std::string MetaAuthor, MetaTitle, MetaLicense;

    CVX_Object();

    // life cycle
    void Clear();
    void ResetPalette();
    void ResetMaterials();
    bool InitDocument(double LatDim, int NX, int NY, int NZ, std::string* Error = nullptr);

    // voxel access (linear index i = x + X*(y + Y*z))
    int VoxelValue(int i) const;
    bool SetVoxelValue(int i, int v);
    int IndexOf(int x, int y, int z) const { return Structure.IndexOf(x, y, z); }
    void IndexToXYZ(int i, int* x, int* y, int* z) const { Structure.IndexToXYZ(i, x, y, z); }
    Vec3D<int> IndexToXYZ(int i) const { return Structure.IndexToXYZ(i); }
    int NumVoxels() const { return Structure.NumVoxels; }
    Vec3D<> VoxelPosition(int i, bool WithOffsets = true) const;
    Vec3D<> WorkspaceSize() const;
    bool AreNeighbours(int i1, int i2, bool IncludeEmpty = false, Vec3D<>* Diff = nullptr) const;
    int FilledVoxelCount() const;
    int LeafMaterialCount() const;
    int CountVoxelsOf(int m, bool Leaf) const;

    // palette
    int AddMaterial(const CVX_Material& Mat, bool Basic = true, std::string* Error = nullptr);
    int AddMaterial(const std::string& Name, double ElasticMod = 1000000, double PoissonsRatio = 0.35,
                    std::string* Error = nullptr);
    int AddDisplayEntry(const std::string& Name, int Id, double R, double G, double B);
    // Display entry 1 ("Default") in the colour of property record 1 (grey
    // when there is none), so the two show the material alike.
    int AddDefaultDisplayEntry();
    bool MaterialNameExists(const std::string& Name) const;
    void LoadDefaultPalette();
    int ResolveLeafMaterial(int VoxIndex, bool* Visible = nullptr) const;
    int ResolveStep(int& x, int& y, int& z, int Mat, bool* Visible = nullptr) const;
    bool ContainsMaterial(int A, int B) const;

    // whole-document material operations
    bool DeleteMaterial(int m, bool Flatten, std::string* Error = nullptr);
    bool FlattenMaterial(int m, std::string* Error = nullptr);
    bool SubstituteMaterial(int From, int To, bool Remove, std::string* Error = nullptr);

    // Documents. Readers return false with a message on input they cannot
    // use and never allocate more than the file's content justifies; writers
    // of files are atomic (the previous file survives a failed write).
    void WriteTSL(CXmlTree& X, int Compression, std::string* Error = nullptr) const;
    bool ReadTSL(CXmlTree& X, bool PaletteOnly, std::string* Error = nullptr);
    void WritePalette(CXmlTree& X, int Compression, std::string* Error = nullptr) const;
    // Reads the Palette element (the current element or a child of it).
    // MaterialsOnly resets just the property records (the KBX variant).
    bool ReadPalette(CXmlTree& X, const std::string& Version, std::string* Error = nullptr,
                     bool MaterialsOnly = false);
    void WriteFAV(CXmlTree& X, int Compression) const;
    bool ReadFAV(CXmlTree& X, bool PaletteOnly, std::string* Error = nullptr,
                 std::vector<bool>* HadMatIndex = nullptr);
    void WriteKBX(CXmlTree& X, int Compression, std::string* Error = nullptr) const;
    bool ReadKBX(CXmlTree& X, std::string* Error = nullptr);
    bool WriteKV6(const std::string& Path, std::string* Error = nullptr) const;
    bool WriteXYZ(const std::string& Path, std::string* Error = nullptr) const;
    bool SavePalette(const std::string& Path, std::string* Error = nullptr) const;
    // LinkEntries gives every record a display entry, as a loaded palette
    // needs; the default palette of a new document leaves that to the caller.
    bool LoadPalette(const std::string& Path, std::string* Error = nullptr, bool LinkEntries = true);
    bool SaveKBXFile(const std::string& Path, int Compression, std::string* Error = nullptr) const;
    bool SaveTSLFile(const std::string& Path, int Compression, std::string* Error = nullptr) const;
    bool SaveFAVFile(const std::string& Path, int Compression, std::string* Error = nullptr) const;
    // Opens a KBX, TSL or FAV document, chosen by its root element. A file
    // that is not XML leaves the object unchanged.
    bool OpenFile(const std::string& Path, std::string* Error = nullptr);
    // False, saying which value is wrong, when the document has a workspace
    // but its lattice dimension or a pitch factor is not a positive number:
    // sizes, volumes and weights would come out zero or negative.
    bool LatticeSound(std::string* Error = nullptr) const;
    bool ImportFAVFile(const std::string& Path, std::string* Error = nullptr);
    // One display entry per property record i >= 1 (identifier i, linked to
    // record i), as the palette rows are.
    void LinkDisplayEntriesToPalette();

    // information texts
    std::string DocumentInfo() const;
    // Kilograms: each voxel weighs what its leaf material weighs.
    double Mass() const;
    std::string VoxelInfo(int i) const;
    // The mesh text for a mesh of NumTriangles facets and the given size
    // (mesh/ObjectMesh.h gives it for the imported mesh).
    static std::string MeshInfo(unsigned NumTriangles, const Vec3D<>& Size);

private:
    void WriteLatticeXML(CXmlTree& X) const;
    void ReadLatticeXML(CXmlTree& X);
    void WriteVoxelXML(CXmlTree& X) const;
    void ReadVoxelXML(CXmlTree& X);
    void ReadMaterialXML(CXmlTree& X, CVX_Material& W, const std::string& Version, std::string* Error);
    bool ReadFavStructure(CXmlTree& X, int dx, int dy, int dz, std::string* Error);

    // Palette index linked from each voxel value (first matching display
    // entry; 0 when none), built once for passes over the whole array.
    std::array<int, 256> ValueToMatIndex() const;
    int ResolveFrom(int m, int x, int y, int z, bool* Visible) const;
};

#endif
