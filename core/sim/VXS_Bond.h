// The bonds of the simulation: the shared constant table entries, the lattice
// beam between neighbours and the contact spring, laid out for the cache.

#ifndef KUBRIX_VXS_BOND_H
#define KUBRIX_VXS_BOND_H

#include "core/model/Quaternion.h"
#include "core/model/Vec3D.h"

class CVX_Sim;
class CVXS_SimVoxel;

// The rotation of a unit quaternion as a matrix: nine products and six sums
// per vector instead of the two quaternion products of Quaternion::Rotate.
// The step makes one per voxel and applies it to all the bonds it starts.
struct CVX_Rotation {
    double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

    CVX_Rotation() = default;
    explicit CVX_Rotation(const Quaternion& q) { Set(q); }
    void Set(const Quaternion& q)
    {
        const double xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
        const double xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
        const double wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
        m[0][0] = 1 - 2 * (yy + zz);
        m[0][1] = 2 * (xy - wz);
        m[0][2] = 2 * (xz + wy);
        m[1][0] = 2 * (xy + wz);
        m[1][1] = 1 - 2 * (xx + zz);
        m[1][2] = 2 * (yz - wx);
        m[2][0] = 2 * (xz - wy);
        m[2][1] = 2 * (yz + wx);
        m[2][2] = 1 - 2 * (xx + yy);
    }
    // q v q*
    Vec3D<> Apply(const Vec3D<>& v) const
    {
        return Vec3D<>(m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                       m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z);
    }
    // q* v q
    Vec3D<> ApplyInverse(const Vec3D<>& v) const
    {
        return Vec3D<>(m[0][0] * v.x + m[1][0] * v.y + m[2][0] * v.z, m[0][1] * v.x + m[1][1] * v.y + m[2][1] * v.z,
                       m[0][2] * v.x + m[1][2] * v.y + m[2][2] * v.z);
    }
};

// The constants of a bond. They follow from the two voxels' materials, sizes
// and masses and the bond's axis alone, so the thousands of bonds of a block
// share a handful of entries (CVX_Sim::BondConstants) instead of each
// carrying its own 368 bytes through the cache every step. Only doubles, so
// two entries are equal exactly when their bytes are.
struct CVX_BondConstants {
    double E = 0, Nu = 0, CTE = 0, E3D = 0;
    double E1 = 0, E2 = 0, Nu1 = 0, Nu2 = 0, CTE1 = 0, CTE2 = 0;
    double L = 0, W = 0, H = 0;
    // the two voxels' nominal sizes added (the step then reads one cache
    // line of each voxel)
    double NominalSum = 0;
    // Stiffness factor of the bond's direction: 0.5 along z in layered (FDM)
    // mode, where layers bond more weakly than the strands within one; the
    // moduli above and the axial stress both carry it.
    double LayerFactor = 1;
    double G = 0, A = 0, Iy = 0, Iz = 0, J = 0;
    double Ka = 0, Kt = 0, K12y = 0, K6y = 0, K2y = 0, K12z = 0, K6z = 0, K2z = 0;
    double HalfInvKa = 0, HalfInvKt = 0, ThirdInvK2y = 0, ThirdInvK2z = 0;
    // critical damping coefficients 2 sqrt(k x) of stiffness k against
    // mass (m), first moment (t) or inertia (I) of voxel 1 or 2
    double CKa_m1 = 0, CKa_m2 = 0, CKt_I1 = 0, CKt_I2 = 0;
    double CK12y_m1 = 0, CK12y_m2 = 0, CK12z_m1 = 0, CK12z_m2 = 0;
    double CK6y_t1 = 0, CK6y_t2 = 0, CK6z_t1 = 0, CK6z_t2 = 0;
    double CK2y_I1 = 0, CK2y_I2 = 0, CK2z_I1 = 0, CK2z_I2 = 0;

    // all zero: the constants of a bond that is not linked
    static const CVX_BondConstants None;
};

// What a bond knows from its two voxels; fixed during a run. All stiffness
// and damping constants are computed once when linking and kept in the
// simulator's shared table.
class CVX_Bond {
public:
    CVX_Sim* Sim = nullptr;
    int Vox1Index = -1, Vox2Index = -1;
    CVXS_SimVoxel* Vox1 = nullptr;
    CVXS_SimVoxel* Vox2 = nullptr;
    // entry of CVX_Sim::BondConstants (-1: None) and a pointer to it
    int ConstIndex = -1;
    int Axis = 0;  // 1 x, 2 y, 3 z, 0 not lattice neighbours
    const CVX_BondConstants* K = &CVX_BondConstants::None;
    // last, so a running bond's flags fill the padding behind it
    bool Homogeneous = false;

    const CVX_BondConstants& Const() const { return *K; }

    // Points Sim, Vox1, Vox2 and K at the simulator's current arrays.
    void RelinkPointers(CVX_Sim* pSim);

protected:
    bool LinkConstants(CVX_Sim* pSim, int a, int b);
};

// Lateral offsets of a bond's far end in the bond frame: y and z only, the
// axial part being the extension. Reads as a vector with x = 0.
struct CVX_LateralOffset {
    double y = 0, z = 0;
    CVX_LateralOffset() = default;
    CVX_LateralOffset(const Vec3D<>& v) : y(v.y), z(v.z) {}
    operator Vec3D<>() const { return Vec3D<>(0, y, z); }
};

// A running bond: the state both kinds share. Five cache lines in all, the
// constants living in the shared table: the fixed part with the flags, then
// what the second voxel reads of the bond, what the first reads, and the
// deformation and stress the bond keeps for itself. A voxel thus gathers one
// line (and the flags) of each bond it is second in, long after the bond ran.
class alignas(64) CVXS_Bond : public CVX_Bond {
public:
    bool Yielded = false, Failed = false;
    // Small-angle formulation in use (lattice bonds only; kept here, where
    // it fits beside the other flags).
    bool SmallAngle = true;

    Vec3D<> Force2, Moment2;
    double Area2 = 0, Strain2 = 0;

    Vec3D<> Force1, Moment1;
    double Area1 = 0, Strain1 = 0;

    // Deformation in the bond frame. Until ComputeForces has taken the rates
    // these hold the previous step's values, so no separate copy is kept.
    double Ext = 0;
    CVX_LateralOffset Lat;
    Vec3D<> Ang1;
    double Stress = 0, RestStrain = 0;
    Vec3D<> Ang2;
    double LatStrain1 = 0, LatStrain2 = 0;
    double Strain = 0, StrainEnergy = 0, MaxStrain = 0;

    explicit CVXS_Bond(CVX_Sim* pSim = nullptr) { Sim = pSim; }

    bool Link(int a, int b);
    virtual void ComputeForces() {}
    virtual void Reset();

    // Stress of the material of Vox at Strain; YieldOut and FailOut report
    // whether the curve's yield or failure point was passed.
    double StressAt(const CVXS_SimVoxel& Vox, double Strain, bool* YieldOut, bool* FailOut) const;
    double ComputeStrainEnergy() const;
    // StressAt and ComputeStrainEnergy as the step's bond runs them.
    inline double StressOf(const CVXS_SimVoxel& Vox, double Eps, bool* YieldOut, bool* FailOut) const;
    inline double StrainEnergyNow() const;
    double MaxVoxelKineticEnergy() const;
    double MaxVoxelDisplacement() const;
};

// A lattice bond: an elastic beam between the centres of two neighbours.
class CVXS_BondInternal final : public CVXS_Bond {
public:
    explicit CVXS_BondInternal(CVX_Sim* pSim = nullptr) : CVXS_Bond(pSim) {}
    // Also writes the voxels' DirStrain and marks them Yielded or Failed
    // when the bond first is.
    void ComputeForces() override;
    // The step's form: writes nothing but the bond itself, so bonds sharing
    // a voxel may run on different threads; each voxel then takes its
    // DirStrain, Yielded and Failed from its bonds itself
    // (CVXS_SimVoxel::GatherBonds). R1: the rotation of the first voxel's
    // orientation.
    void ComputeForcesInStep(const CVX_Rotation& R1);
    void Reset() override;

private:
    template <bool MarkVoxels>
    void Compute(const CVX_Rotation& R1);
    template <bool MarkVoxels>
    void UpdateAxialStress(double Eps);
};

// A repulsive contact spring between two surface voxels.
class CVXS_BondCollision final : public CVXS_Bond {
public:
    explicit CVXS_BondCollision(CVX_Sim* pSim = nullptr) : CVXS_Bond(pSim) {}
    void ComputeForces() override;
};

#endif
