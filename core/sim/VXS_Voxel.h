// CVXS_SimVoxel, one rigid voxel of the simulation with its shared constants,
// laid out by cache line in the order the step uses its fields.

#ifndef KUBRIX_VXS_VOXEL_H
#define KUBRIX_VXS_VOXEL_H

#include <cstdint>
#include <vector>

#include "core/model/Quaternion.h"
#include "core/model/Vec3D.h"

class CVX_Sim;
class CVXS_BondInternal;

// The constants a voxel takes from its material and nominal size. Voxels of
// one material and size share one entry (CVX_Sim::VoxelConstants) rather
// than each carrying these 72 bytes through the cache every step. Only
// doubles, so two entries are equal exactly when their bytes are.
struct CVX_VoxelConstants {
    double Inertia = 0;
    double E = 0, Nu = 0;
    double InvMass = 0, InvInertia = 0;
    double LinDampCoef = 0, RotDampCoef = 0;
    double FirstMoment = 0, CTE = 0;

    // all zero: the constants of a voxel without a usable material
    static const CVX_VoxelConstants None;
};

// One simulated voxel: a rigid cube with mass and rotational inertia from its
// material, joined to its lattice neighbours by up to six bonds. Stored by
// value in CVX_Sim::Voxels; the Sim pointer is rebuilt by the simulator
// whenever its arrays may have moved, bonds are reached by index. Contacts are kept as
// indices into CVX_Sim::ContactBonds only, so they can never dangle.
// Aligned to cache lines (640 bytes, ten lines): the step's fields then
// span exactly eight lines of every voxel instead of straddling a ninth.
class alignas(64) CVXS_SimVoxel {
public:
    // bond slot / strain direction order
    enum { PX = 0, NX = 1, PY = 2, NY = 3, PZ = 4, NZ = 5 };

    // Ordered by use: the first cache line holds what a bond reads of its
    // voxels; the next four what every step writes; the three after them
    // what it only reads, so those lines stay clean and are never written
    // back; the set-up-only fields come last, so the step's stream of voxels
    // skips their lines. The step is bound by memory traffic on large
    // blocks, so every line here counts.

    // read by the bonds
    Vec3D<> Pos;
    Quaternion Orientation;
    double Size = 0;

    // state, written every step
    Vec3D<> Velocity;
    Vec3D<> Momentum;
    Vec3D<> AngMomentum, AngVelocity;
    double DirStrain[6] = {0, 0, 0, 0, 0, 0};
    double Corner[6] = {0, 0, 0, 0, 0, 0};
    Vec3D<> LastForce;
    double KineticEnergy = 0;
    double Pressure = 0;
    CVX_Sim* Sim = nullptr;
    // entry of CVX_Sim::VoxelConstants (-1: None) and a pointer to it
    const CVX_VoxelConstants* K = &CVX_VoxelConstants::None;
    int ConstIndex = -1;
    bool StaticFriction = false, Yielded = false, Failed = false;
    uint8_t DofFlags = 0;

    // read every step, written only at set-up (or, the drag, between steps)
    double NominalSize = 0;
    double Mass = 0;
    double LoadScale = 1.0;
    Vec3D<> StartPos;
    Vec3D<> ExternalForce, ExternalMoment;
    Vec3D<> DragForce;
    // Indices into CVX_Sim::InternalBonds (-1: none). No pointer copy: it
    // would add 48 bytes to every voxel the step streams through.
    int BondIndex[6] = {-1, -1, -1, -1, -1, -1};
    std::vector<int> ContactIndex;  // indices into CVX_Sim::ContactBonds
    int Index = -1;
    int MaterialIndex = -1;

    // read only at set-up, for fixed voxels or with temperature on
    alignas(64) Vec3D<> PrescribedDisplacement;
    Vec3D<> PrescribedRotation;
    // Contact exclusion list; only surface voxels need one (only they pair).
    std::vector<int> Neighbourhood;

    CVXS_SimVoxel() = default;
    CVXS_SimVoxel(CVX_Sim* pSim, int SimIndex, int MatIndex, const Vec3D<>& Start, double Nominal);

    const CVX_VoxelConstants& Const() const { return *K; }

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

    // What the step's bonds leave for the voxel: its DirStrain from each
    // lattice bond, and Yielded and Failed once any of them is.
    void GatherBonds();

    Vec3D<> ComputeForce();
    Vec3D<> ComputeMoment();
    // Floor reaction (z) and friction (x, y) for the force summed so far
    // (x, y: the applied horizontal force, z: the load pressing the voxel
    // down when negative); sets StaticFriction.
    Vec3D<> FloorForce(const Vec3D<>& Applied);
    void Integrate();

    double FloorPenetration() const;
    double MaxBondStrain() const;
    double MaxBondStrainEnergy() const;
    double MaxBondStress() const;
    double Displacement() const { return (Pos - StartPos).Length(); }
    // The pressure of the present directional strains (what a step that
    // requests pressure stores in Pressure).
    double PressureFromStrain() const;
    // Translational and rotational kinetic energy of the present motion.
    double KineticEnergyNow() const
    {
        return 0.5 * Mass * Velocity.Length2() + 0.5 * K->Inertia * AngVelocity.Length2();
    }

    bool AllFixed() const { return (DofFlags & 0x3f) == 0x3f; }

    // The lattice bond in slot s (PX..NZ), or null.
    CVXS_BondInternal* BondAt(int s) const;

private:
    void ApplyVolumeEffects();
};

#endif
