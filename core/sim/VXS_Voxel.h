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
// than each carrying these 80 bytes through the cache every step. Only
// doubles, so two entries are equal exactly when their bytes are.
struct CVX_VoxelConstants {
    double Mass = 0, Inertia = 0;
    double E = 0, Nu = 0;
    double InvMass = 0, InvInertia = 0;
    double LinDampCoef = 0, RotDampCoef = 0;
    double FirstMoment = 0, CTE = 0;

    // all zero: the constants of a voxel without a usable material
    static const CVX_VoxelConstants None;
};

// What a fixed voxel is held at (CVX_Sim::VoxelFixes): only voxels of a
// fixed region have one, so the others carry no room for it.
struct CVX_VoxelFix {
    Vec3D<> Displacement, Rotation;
};

// One simulated voxel: a rigid cube with mass and rotational inertia from its
// material, joined to its lattice neighbours by up to six bonds. Stored by
// value in CVX_Sim::Voxels; the Sim pointer is rebuilt by the simulator
// whenever its arrays may have moved, bonds are reached by index. Contacts
// are kept by the simulator as indices into CVX_Sim::ContactBonds only, so
// they can never dangle.
// Six cache lines (384 bytes), every one of which the step reads: what it
// needs and nothing more. The step is bound by memory traffic on large
// blocks, so every line here counts; whatever can be derived (the
// velocities, from the momenta), is shared (mass, from the constants), is
// the same for all voxels (the load scale) or belongs to few of them (the
// drag, the prescribed motion, contacts, the contact exclusion list) lives
// outside, with the simulator.
class alignas(64) CVXS_SimVoxel {
public:
    // bond slot / strain direction order
    enum { PX = 0, NX = 1, PY = 2, NY = 3, PZ = 4, NZ = 5 };

    // Ordered by use: the first cache line holds what a bond reads of its
    // voxels; then what every step writes; then what it only reads.

    // read by the bonds
    Vec3D<> Pos;
    Quaternion Orientation;
    double Size = 0;

    // state, written every step
    Vec3D<> Momentum;
    Vec3D<> AngMomentum;
    double DirStrain[6] = {0, 0, 0, 0, 0, 0};
    double Corner[6] = {0, 0, 0, 0, 0, 0};
    Vec3D<> LastForce;
    double Pressure = 0;
    CVX_Sim* Sim = nullptr;
    // entry of CVX_Sim::VoxelConstants (-1: None) and a pointer to it
    const CVX_VoxelConstants* K = &CVX_VoxelConstants::None;

    // read every step, written only at set-up
    double NominalSize = 0;
    Vec3D<> StartPos;
    Vec3D<> ExternalForce, ExternalMoment;
    int ConstIndex = -1;
    // Indices into CVX_Sim::InternalBonds (-1: none). No pointer copy: it
    // would add 48 bytes to every voxel the step streams through.
    int BondIndex[6] = {-1, -1, -1, -1, -1, -1};
    int Index = -1;
    int MaterialIndex = -1;
    // entry of CVX_Sim::VoxelFixes (-1: nothing prescribed)
    int FixIndex = -1;
    bool StaticFriction = false, Yielded = false, Failed = false;
    uint8_t DofFlags = 0;

    CVXS_SimVoxel() = default;
    CVXS_SimVoxel(CVX_Sim* pSim, int SimIndex, int MatIndex, const Vec3D<>& Start, double Nominal);

    const CVX_VoxelConstants& Const() const { return *K; }
    double Mass() const { return K->Mass; }
    // The velocities of the present momenta (what the step's integration
    // leaves them at).
    Vec3D<> Velocity() const { return Momentum * K->InvMass; }
    Vec3D<> AngVelocity() const { return AngMomentum * K->InvInertia; }
    // What the voxel is held at (zero where nothing is prescribed).
    Vec3D<> PrescribedDisplacement() const;
    Vec3D<> PrescribedRotation() const;
    // The indices into CVX_Sim::ContactBonds of the voxel's contacts.
    const std::vector<int>& ContactIndex() const;
    double LoadScale() const;

    bool SetMaterial(int Index);
    void Reset();
    // The voxels within Depth lattice bonds, breadth first, itself first,
    // appended to Out. Mark is scratch of at least one entry per voxel, all
    // different from Stamp on entry; it keeps the walk linear instead of
    // searching the list for every candidate.
    void AppendNeighbourhood(const CVX_Sim* pSim, int Depth, std::vector<int>& Mark, int Stamp,
                             std::vector<int>& Out) const;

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
    // The step's form of the two: GatherBonds, then Integrate.
    void GatherAndIntegrate();

    double FloorPenetration() const;
    double MaxBondStrain() const;
    double MaxBondStrainEnergy() const;
    double MaxBondStress() const;
    double Displacement() const { return (Pos - StartPos).Length(); }
    // The pressure of the present directional strains (what a step that
    // requests pressure stores in Pressure).
    double PressureFromStrain() const;
    // Translational and rotational kinetic energy of the present motion.
    double KineticEnergy() const
    {
        return 0.5 * K->Mass * Velocity().Length2() + 0.5 * K->Inertia * AngVelocity().Length2();
    }

    bool AllFixed() const { return (DofFlags & 0x3f) == 0x3f; }

    // The lattice bond in slot s (PX..NZ), or null.
    CVXS_BondInternal* BondAt(int s) const;

private:
    void ApplyVolumeEffects();
};

static_assert(sizeof(CVXS_SimVoxel) == 384, "six cache lines");

#endif
