// The boundary conditions of a design (regions, gravity, temperature) and
// their .bcx file (read and written in VX_EnvironmentBCX.cpp).
#ifndef KUBRIX_VX_ENVIRONMENT_H
#define KUBRIX_VX_ENVIRONMENT_H

#include <string>
#include <vector>

#include "core/environment/VX_FRegion.h"
#include "core/model/Vec3D.h"

class CVX_Object;
class CXmlTree;

// The one test of whether a voxel belongs to a region, shared by the region
// counts, the FEA's loads and supports, the simulator's loads, supports and
// reactions, and the panels. A voxel is its cell on the plain lattice (no
// line or layer offsets, as both analyses model it). The cell is shrunk by
// a tolerance of 1e-9 of the workspace, so a cell that only shares a face
// with a region never touches it, however the region's bound rounds: the
// panels snap bounds to voxel faces, so that is the common case.
class CRegionMembership {
public:
    explicit CRegionMembership(const CVX_Object& Obj);
    // Centre of the voxel at a lattice site, on the plain lattice.
    Vec3D<> Centre(int Site) const;
    // The voxel at a lattice site (filled or not) touches the shape.
    bool Touches(CPrimitive& Prim, int Site) const { return TouchesAt(Prim, Centre(Site)); }
    // The voxel centred at C touches the shape.
    bool TouchesAt(CPrimitive& Prim, const Vec3D<>& C) const { return Prim.IsTouching(C, Half, W); }
    const Vec3D<>& Workspace() const { return W; }

private:
    const CVX_Object* Obj;
    Vec3D<> W;     // workspace size
    Vec3D<> Half;  // half-size of a voxel less the tolerance
};

// Everything around a voxel object that an analysis needs: the
// boundary-condition regions, gravity and the floor, and the thermal
// settings. Bound to one voxel object, which it does not own. Stored as the
// Environment element, alone in a .bcx file or inside an analysis document.
class CVX_Environment {
public:
    // Regions are drawn and picked under this name plus their index, so a
    // pick can be told apart from a voxel pick.
    static constexpr int RegionNameBase = 100000000;

    CVX_Object* pObj = nullptr;
    std::vector<CVX_FRegion> Regions;
    bool GravEnabled = true;
    double GravAcc = -9.81;  // m/s^2
    bool FloorEnabled = true;
    bool TempEnabled = true;
    bool VaryTempEnabled = false;
    double TempBase = 25.0;      // degrees C
    double TempAmplitude = 0;    // degrees C
    double TempPeriod = 0.1;     // s
    double CurTemp = 25.0;       // degrees C, derived

    // Box regions at relative position and size, drawn black until the view
    // recolours them.
    void AddFixedRegion(const Vec3D<>& Pos, const Vec3D<>& Size, int Dof = CVX_FRegion::DOF_ALL);
    void AddForcedRegion(const Vec3D<>& Pos, const Vec3D<>& Size, const Vec3D<>& Force,
                         const Vec3D<>& Torque = Vec3D<>());

    // regions fixing all six degrees of freedom
    int GetNumFixedRegions() const;
    // Non-empty voxels of pObj touching region i; 0 for a region without a
    // shape, an index out of range or no object.
    int GetNumTouching(int i) const;
    // Marks, in one pass over the object, the voxels touching region i.
    // Empty when any of the conditions above holds.
    std::vector<bool> TouchingMask(int i) const;
    // Empties every voxel of pObj not connected through face neighbours to a
    // voxel touching a fully fixed region (with AnySupport, a region fixing
    // any degree of freedom: partial supports together may hold a
    // structure). A voxel with no filled neighbour never survives.
    void RemoveDisconnected(bool AnySupport = false);
    // Whether voxel Site of pObj touches region i (the membership test above).
    bool SiteTouchesRegion(int i, int Site) const;

    // Sets the current temperature of the environment and of every material
    // of obj (pObj when null) for the simulation time t in seconds.
    double UpdateCurTemp(double Time, CVX_Object* pObject = nullptr);

    // The caller has made the Environment element current. Replaces all
    // regions; absent sections keep their values. Always succeeds; messages
    // about skipped regions go to Error.
    bool ReadXML(CXmlTree& X, std::string* Error = nullptr);
    void WriteXML(CXmlTree& X) const;
    // The .bcx file (VX_EnvironmentBCX.cpp). A file that cannot be read or
    // parsed leaves the environment unchanged.
    bool LoadBCX(const std::string& Path, std::string* Error = nullptr);
    // Atomic: a failed save leaves any previous file intact.
    bool SaveBCX(const std::string& Path, std::string* Error = nullptr) const;

    // Line of the region list: "BC" i " : (" six "*"/"_" ")".
    std::string RegionLabel(int i) const;

    // Geometry and colours for the drawer of the 3D view.
    // The shape colour of region i given the selected GL name: fixed regions
    // green, forced ones purple, brighter when selected.
    static void RegionColor(const CVX_FRegion& r, bool Selected, double rgba[4]);
    // The eight corners (X + a dX, Y + b dY, Z + c dZ) scaled by W, where the
    // load and displacement arrows of a region start.
    static std::vector<Vec3D<>> ArrowOrigins(const CPrimitive& p, const Vec3D<>& W);

    // Half-size of a voxel of the object's lattice.
    static Vec3D<> VoxelHalfSize(const CVX_Object& Obj);

private:
    void ReadRegionList(CXmlTree& X, const char* CountTag, std::string* Error);
};

#endif
