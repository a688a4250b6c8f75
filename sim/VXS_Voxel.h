#ifndef KUBRIX_VXS_VOXEL_H
#define KUBRIX_VXS_VOXEL_H

#include <cstdint>
#include <vector>

#include "model/Quaternion.h"
#include "model/Vec3D.h"

class CVX_Sim;
class CVXS_BondInternal;

// One simulated voxel: a rigid cube with mass and rotational inertia from its
// material, joined to its lattice neighbours by up to six bonds. Stored by
// value in CVX_Sim::Voxels; the pointers (Sim, Bond) are rebuilt from indices
// by the simulator whenever its arrays may have moved. Contacts are kept as
// indices into CVX_Sim::ContactBonds only, so they can never dangle.
class CVXS_SimVoxel {
public:
    // bond slot / strain direction order
    enum { PX = 0, NX = 1, PY = 2, NY = 3, PZ = 4, NZ = 5 };

    // identity and topology
    CVX_Sim* Sim = nullptr;
    int Index = -1;
    uint8_t DofFlags = 0;
    int BondIndex[6] = {-1, -1, -1, -1, -1, -1};
    CVXS_BondInternal* Bond[6] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    // Contact exclusion list; only surface voxels need one (only they pair).
    std::vector<int> Neighbourhood;
    Vec3D<> StartPos;
    double NominalSize = 0;
    int MaterialIndex = -1;

    // constants from the material
    double Mass = 0, FirstMoment = 0, Inertia = 0;
    double E = 0, Nu = 0, CTE = 0;
    double InvMass = 0, InvInertia = 0;
    double LinDampCoef = 0, RotDampCoef = 0;

    // boundary conditions
    Vec3D<> ExternalForce, PrescribedDisplacement, ExternalMoment, PrescribedRotation;

    // state
    double DirStrain[6] = {0, 0, 0, 0, 0, 0};
    Vec3D<> Pos, Momentum;
    Quaternion Orientation;
    Vec3D<> AngMomentum;
    double Size = 0;
    double Corner[6] = {0, 0, 0, 0, 0, 0};
    bool StaticFriction = false, Yielded = false, Failed = false;
    Vec3D<> Velocity;
    double KineticEnergy = 0;
    Vec3D<> AngVelocity;
    double Pressure = 0;
    double LoadScale = 1.0;
    Vec3D<> DragForce;
    std::vector<int> ContactIndex;  // indices into CVX_Sim::ContactBonds
    Vec3D<> LastForce;

    CVXS_SimVoxel() = default;
    CVXS_SimVoxel(CVX_Sim* pSim, int SimIndex, int MatIndex, const Vec3D<>& Start, double Nominal);

    bool SetMaterial(int Index);
    void Reset();
    // Breadth first over lattice bonds, Depth passes. Mark is scratch of at
    // least one entry per voxel, all different from Stamp on entry; it keeps
    // the walk linear instead of searching the list for every candidate.
    void BuildNeighbourhood(const CVX_Sim* pSim, int Depth, std::vector<int>& Mark, int Stamp);
    bool InNeighbourhood(int VoxIndex) const;

    bool AddContact(int BondIndex);
    // Drops indices that no longer name a contact bond.
    void RelinkContacts();
    void ClearContacts() { ContactIndex.clear(); }

    void SetDirStrain(int Direction, double Value)
    {
        if (Direction >= 0 && Direction < 6) DirStrain[Direction] = Value;
    }

    Vec3D<> ComputeForce();
    Vec3D<> ComputeMoment();
    // Floor reaction (z) and friction (x, y) for the horizontal force h
    // summed so far; sets StaticFriction.
    Vec3D<> FloorForce(const Vec3D<>& Horizontal);
    void Integrate();

    double FloorPenetration() const;
    double MaxBondStrain() const;
    double MaxBondStrainEnergy() const;
    double MaxBondStress() const;
    double Displacement() const { return (Pos - StartPos).Length(); }

    bool AllFixed() const { return (DofFlags & 0x3f) == 0x3f; }

private:
    void ApplyVolumeEffects();
};

#endif
