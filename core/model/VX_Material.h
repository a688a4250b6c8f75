// The palette's property records (CVX_Material), the display entries that map
// voxel values to them, and the dither hash compound records pick with.

#ifndef KUBRIX_VX_MATERIAL_H
#define KUBRIX_VX_MATERIAL_H

#include <memory>
#include <string>
#include <vector>

#include "core/model/VX_Structure.h"

// A property record of the palette: display colour, type, and the mechanical
// and physical properties the analyses use. Compound records (structure,
// dither) refer to other records by palette index. Field names are the
// document's element names.
class CVX_Material {
public:
    enum { BASIC = 0, STRUCTURE = 1, EXTERNAL = 2, DITHER = 3 };
    enum { MDL_LINEAR = 0, MDL_LINEAR_FAIL = 1, MDL_BILINEAR = 2, MDL_DATA = 3 };

    float Red = 0.5f, Green = 0.5f, Blue = 0.5f, Alpha = 1.0f;
    std::string Name;
    int MatType = BASIC;
    int MatModel = MDL_LINEAR;
    int FailModel = 0;  // 0 fails at Fail_Stress, 1 at Fail_Strain
    bool Visible = true;
    double Density = 0;
    double Elastic_Mod = 0;
    double Yield_Stress = 0;
    double Plastic_Mod = 0;
    double Fail_Stress = 0;
    double Fail_Strain = 0;
    double Poissons_Ratio = 0;
    double CTE = 0;
    double CurMatTemp = 25.0;
    double MaterialTempPhase = 0;
    double uStatic = 0, uDynamic = 0;
    std::vector<double> StressData, StrainData;
    // The repeating block of a structure-type record; null until needed.
    std::unique_ptr<CVX_Structure> Structure;
    int X_Offset = 0, Y_Offset = 0, Z_Offset = 0;
    int StructRotateAxis = 0;    // 0 x, 1 y, 2 z
    int StructRotateAmount = 0;  // quarter turns
    int RandIndex1 = 0, RandIndex2 = 0;
    double PercIndex1 = 0.5;

    CVX_Material() = default;
    CVX_Material(const CVX_Material& Other);
    CVX_Material& operator=(const CVX_Material& Other);
    CVX_Material(CVX_Material&&) noexcept = default;
    CVX_Material& operator=(CVX_Material&&) noexcept = default;

    void SetColor(float R, float G, float B, float A = 1.0f);
    // 0, 1 and 3 set the type (1 makes an empty 2x2x2 block when there is
    // none); anything else is ignored.
    void SetMatType(int t);
    void SetMatModel(int m);
    // Checks the stress-strain table and derives the linear and yield values
    // from it; on failure the table stays and nothing else changes.
    bool ValidateSSData(std::string* Error = nullptr);
    // Stores the table only when it validates; otherwise the previous table
    // and values stay.
    bool SetSSData(const std::vector<double>& Strain, const std::vector<double>& Stress, std::string* Error = nullptr);
};

// One record of a voxel's FAV material composition.
struct CVX_MaterialInfoRef {
    int Id = 0;
    double Ratio = 1.0;
};

// What a voxel value means: its identifier, name and colour, and the palette
// record it links to (the FAV "voxel" definition).
class CVX_DisplayEntry {
public:
    std::vector<CVX_MaterialInfoRef> MaterialInfo;
    int MatIndex = 0;
    int Id = 0;
    std::string Name;
    int GeometryId = 0;
    int NumMaterialInfo = 0;
    float R = 0.5f, G = 0.5f, B = 0.5f, A = 1.0f;
};

// Deterministic value in [0, 1] per lattice position, from which dithers pick
// their material. Bit-exact: documents rely on the same pattern everywhere.
double DitherHash(int x, int y, int z, int n);

#endif
