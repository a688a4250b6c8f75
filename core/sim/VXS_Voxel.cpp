// The per-voxel physics of a step (see VXS_Voxel.h): forces and moments from
// the bonds, floor contact and friction, volume effects and integration.

#include "core/sim/VXS_Voxel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/sim/VX_Sim.h"

CVXS_SimVoxel::CVXS_SimVoxel(CVX_Sim* pSim, int SimIndex, int MatIndex, const Vec3D<>& Start, double Nominal)
    : Sim(pSim), NominalSize(Nominal), StartPos(Start), Index(SimIndex)
{
    SetMaterial(MatIndex);
    Reset();
}

const CVX_VoxelConstants CVX_VoxelConstants::None{};

bool CVXS_SimVoxel::SetMaterial(int MatIndex)
{
    MaterialIndex = MatIndex;
    ConstIndex = -1;
    K = &CVX_VoxelConstants::None;
    if (!Sim || MatIndex < 0 || MatIndex >= static_cast<int>(Sim->LocalObject.Palette.size())) return false;
    const CVX_Material& m = Sim->LocalObject.Palette[static_cast<size_t>(MatIndex)];
    const double s = NominalSize, vol = s * s * s;
    CVX_VoxelConstants c;
    const double Mass = c.Mass = vol * m.Density;
    c.Inertia = s * s * Mass / 6.0;
    c.FirstMoment = s * Mass / 2.0;
    // A non-finite or negative value is as unusable as zero: it would give
    // the step a NaN or imaginary damping.
    const bool ok = vol > 0 && Mass > 0 && c.Inertia > 0 && std::isfinite(Mass) && std::isfinite(c.Inertia);
    if (ok) {
        c.E = m.Elastic_Mod;
        c.Nu = m.Poissons_Ratio;
        c.CTE = m.CTE;
        c.InvMass = 1.0 / Mass;
        c.InvInertia = 1.0 / c.Inertia;
        c.LinDampCoef = 2.0 * std::sqrt(std::max(0.0, c.E) * Mass * s);
        c.RotDampCoef = 2.0 * std::sqrt(std::max(0.0, c.E) * c.Inertia * s * s * s);
    }
    ConstIndex = Sim->InternVoxelConstants(c);
    K = &Sim->VoxelConstants[static_cast<size_t>(ConstIndex)];
    return ok;
}

void CVXS_SimVoxel::Reset()
{
    Pos = StartPos;
    Momentum = AngMomentum = LastForce = Vec3D<>();
    Pressure = 0;
    for (double& d : DirStrain) d = 0;
    Orientation = Quaternion();
    Size = NominalSize;
    const double h = NominalSize / 2;
    Corner[0] = Corner[1] = Corner[2] = h;
    Corner[3] = Corner[4] = Corner[5] = -h;
    StaticFriction = Yielded = Failed = false;
}

void CVXS_SimVoxel::AppendNeighbourhood(const CVX_Sim* pSim, int Depth, std::vector<int>& Mark, int Stamp,
                                        std::vector<int>& Out) const
{
    if (!pSim || Index < 0) return;
    const size_t first = Out.size();
    Out.push_back(Index);
    Mark[static_cast<size_t>(Index)] = Stamp;
    size_t passStart = first;
    for (int d = 0; d < Depth; ++d) {
        const size_t passEnd = Out.size();
        if (passStart == passEnd) break;  // nothing new: deeper passes add nothing
        for (size_t k = passStart; k < passEnd; ++k) {
            const CVXS_SimVoxel& v = pSim->Voxels[static_cast<size_t>(Out[k])];
            for (int s = 0; s < 6; ++s) {
                const int b = v.BondIndex[s];
                if (b < 0) continue;
                const CVXS_BondInternal& bond = pSim->InternalBonds[static_cast<size_t>(b)];
                // the voxel is first in its +x, +y, +z bonds
                const int other = (s % 2 == 0) ? bond.Vox2Index : bond.Vox1Index;
                if (other < 0 || Mark[static_cast<size_t>(other)] == Stamp) continue;
                Mark[static_cast<size_t>(other)] = Stamp;
                Out.push_back(other);
            }
        }
        passStart = passEnd;
    }
}

Vec3D<> CVXS_SimVoxel::PrescribedDisplacement() const
{
    return FixIndex >= 0 ? Sim->VoxelFixes[static_cast<size_t>(FixIndex)].Displacement : Vec3D<>();
}

Vec3D<> CVXS_SimVoxel::PrescribedRotation() const
{
    return FixIndex >= 0 ? Sim->VoxelFixes[static_cast<size_t>(FixIndex)].Rotation : Vec3D<>();
}

const std::vector<int>& CVXS_SimVoxel::ContactIndex() const { return Sim->VoxelContacts(Index); }

double CVXS_SimVoxel::LoadScale() const { return Sim->LoadScale; }

CVXS_BondInternal* CVXS_SimVoxel::BondAt(int s) const
{
    const int b = BondIndex[s];
    return b >= 0 ? Sim->InternalBonds.data() + b : nullptr;
}

void CVXS_SimVoxel::ApplyVolumeEffects()
{
    const double s2 = NominalSize * NominalSize;
    const bool volume = Sim->IsFeatureEnabled(CVX_Sim::FeatVolumeEffects);
    if (!volume) {
        // Each voxel writes only its own side of a bond: the other voxel may
        // be integrating on another thread.
        // Stored only when it differs (it never does after the first step),
        // so the line of a bond the voxel only gathers stays clean.
        for (int s = 0; s < 6; ++s)
            if (CVXS_BondInternal* b = BondAt(s)) {
                double& area = s % 2 == 0 ? b->Area1 : b->Area2;
                if (std::memcmp(&area, &s2, sizeof s2) != 0) area = s2;
            }
        return;
    }
    // Poisson effect: free axes contract by the strains of the constrained ones.
    bool con[3];
    double eps[3];
    for (int a = 0; a < 3; ++a) {
        const bool pos = BondIndex[2 * a] >= 0, neg = BondIndex[2 * a + 1] >= 0;
        const double ext = a == 0 ? ExternalForce.x : a == 1 ? ExternalForce.y : ExternalForce.z;
        con[a] = (pos && neg) || ((pos || neg) && ((DofFlags & (1 << a)) != 0 || ext != 0));
        if (!con[a])
            eps[a] = 0;
        else if (pos && neg)
            eps[a] = (DirStrain[2 * a] + DirStrain[2 * a + 1]) / 2;
        else
            eps[a] = pos ? DirStrain[2 * a] : DirStrain[2 * a + 1];
    }
    const double nu = K->Nu;
    if (con[0] && con[1] && !con[2])
        eps[2] = std::pow(1 + eps[0] + eps[1], -nu) - 1;
    else if (con[0] && con[2] && !con[1])
        eps[1] = std::pow(1 + eps[0] + eps[2], -nu) - 1;
    else if (con[1] && con[2] && !con[0])
        eps[0] = std::pow(1 + eps[1] + eps[2], -nu) - 1;
    else if (con[0] && !con[1] && !con[2])
        eps[1] = eps[2] = std::pow(1 + eps[0], -nu) - 1;
    else if (con[1] && !con[0] && !con[2])
        eps[0] = eps[2] = std::pow(1 + eps[1], -nu) - 1;
    else if (con[2] && !con[0] && !con[1])
        eps[0] = eps[1] = std::pow(1 + eps[2], -nu) - 1;
    else if (!con[0] && !con[1] && !con[2])
        eps[0] = eps[1] = eps[2] = 0;

    for (int s = 0; s < 6; ++s) {
        CVXS_BondInternal* b = BondAt(s);
        if (!b) continue;
        const int a = s / 2, p = (a + 1) % 3, q = (a + 2) % 3;
        const double lat = eps[p] + eps[q];
        const double area = (1 + eps[p]) * (1 + eps[q]) * s2;
        if (s % 2 == 0) {
            b->LatStrain1 = lat;
            b->Area1 = area;
        } else {
            b->LatStrain2 = lat;
            b->Area2 = area;
        }
    }
}

void CVXS_SimVoxel::GatherBonds()
{
    const CVXS_BondInternal* bonds = Sim->InternalBonds.data();
    bool yielded = false, failed = false;
    for (int s = 0; s < 6; ++s) {
        const int b = BondIndex[s];
        if (b < 0) continue;
        const CVXS_BondInternal& bond = bonds[b];
        DirStrain[s] = s % 2 == 0 ? bond.Strain1 : bond.Strain2;
        yielded = yielded || bond.Yielded;
        failed = failed || bond.Failed;
    }
    Yielded = Yielded || yielded;
    Failed = Failed || failed;
}

Vec3D<> CVXS_SimVoxel::ComputeForce()
{
    const uint32_t feat = Sim->FeatureFlags;
    Vec3D<> F = Velocity() * (-Sim->SlowDampingZ * K->LinDampCoef);
    const CVXS_BondInternal* bonds = Sim->InternalBonds.data();
    for (int s = 0; s < 6; ++s) {
        const int b = BondIndex[s];
        if (b >= 0) F += (s % 2 == 0) ? bonds[b].Force1 : bonds[b].Force2;
    }
    if (feat & CVX_Sim::FeatSelfCollision) {
        const CVXS_BondCollision* c = Sim->ContactBonds.data();
        for (int k : ContactIndex()) F += c[k].Vox2Index == Index ? c[k].Force2 : c[k].Force1;
    }
    // Only the dragged voxel has a drag force; subtracting zero from the
    // others changes no bit.
    if (Index == Sim->DragVoxel) F -= Sim->DragForce;
    if (feat & CVX_Sim::FeatGravity) F.z += Sim->GravityAcc() * K->Mass;
    F += ExternalForce * Sim->LoadScale;
    ApplyVolumeEffects();
    if (feat & CVX_Sim::FeatFloor) {
        const Vec3D<> ff = FloorForce(F);
        if (StaticFriction) {
            F.x = F.y = 0;
        } else {
            F.x += ff.x;
            F.y += ff.y;
        }
        F.z += ff.z;
    }
    const double h = NominalSize / 2;
    for (int k = 0; k < 3; ++k) {
        Corner[k] = (1 + DirStrain[2 * k]) * h;
        Corner[3 + k] = -(1 + DirStrain[2 * k + 1]) * h;
    }
    LastForce = F;
    return F;
}

Vec3D<> CVXS_SimVoxel::FloorForce(const Vec3D<>& Applied)
{
    StaticFriction = false;
    const double p = Size / 2 - Pos.z;
    if (p < 0) return Vec3D<>();
    // A voxel exactly on the floor (as every voxel of the bottom layer
    // starts) touches it: no spring force yet, but friction already holds it.
    const double N = 2.0 * K->E * NominalSize * p;
    const Vec3D<> Velocity = this->Velocity();
    Vec3D<> out(0, 0, p > 0 ? N - Sim->ColDampingZ * K->LinDampCoef * Velocity.z : 0.0);
    // Friction acts with the floor's load: the spring's force, or, while the
    // spring is still building up, the load pressing the voxel onto the floor.
    // With the spring alone a load present from the start would slide the
    // voxel before the floor had taken its weight.
    const double Nf = std::max(N, -Applied.z);
    if (!(Nf > 0)) return out;
    double us = 0, ud = 0;
    const auto& pal = Sim->LocalObject.Palette;
    if (MaterialIndex >= 0 && MaterialIndex < static_cast<int>(pal.size())) {
        us = pal[static_cast<size_t>(MaterialIndex)].uStatic;
        ud = pal[static_cast<size_t>(MaterialIndex)].uDynamic;
    }
    const double vx = Velocity.x, vy = Velocity.y;
    const double h = std::sqrt(Applied.x * Applied.x + Applied.y * Applied.y);
    const double kinetic = ud * Nf;
    if (std::sqrt(vx * vx + vy * vy) * K->Mass <= kinetic * Sim->Dt) {
        // One step of kinetic friction removes (or reverses) what sliding is
        // left: the voxel sticks unless the applied force beats static
        // friction, and then slides against that force.
        if (h < us * Nf) {
            StaticFriction = true;
            Momentum.x = Momentum.y = 0;
        } else if (h > 0) {
            out.x = -Applied.x / h * kinetic;
            out.y = -Applied.y / h * kinetic;
        }
    } else {
        const double a = std::atan2(vy, vx);
        out.x = -std::cos(a) * kinetic;
        out.y = -std::sin(a) * kinetic;
    }
    return out;
}

Vec3D<> CVXS_SimVoxel::ComputeMoment()
{
    Vec3D<> M;
    const CVXS_BondInternal* bonds = Sim->InternalBonds.data();
    for (int s = 0; s < 6; ++s) {
        const int b = BondIndex[s];
        if (b >= 0) M -= (s % 2 == 0) ? bonds[b].Moment1 : bonds[b].Moment2;
    }
    M += ExternalMoment * Sim->LoadScale;
    if (DofFlags & 0x08) M.x = 0;
    if (DofFlags & 0x10) M.y = 0;
    if (DofFlags & 0x20) M.z = 0;
    return M;
}

namespace {

const CVX_VoxelFix kNoFix{};

Quaternion Normalised(const Quaternion& q)
{
    const double l = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    if (l == 0) return q;
    Quaternion r(q.w / l, q.x / l, q.y / l, q.z / l);
    if (r.w >= 1) return Quaternion();
    return r;
}

}  // namespace

// Flattened: the force, moment, floor and volume functions it calls are
// inlined into it, which saves a tenth of the voxel's share of the step.
__attribute__((flatten)) void CVXS_SimVoxel::Integrate()
{
    const double dt = Sim->Dt;
    const uint32_t feat = Sim->FeatureFlags;
    const bool volume = (feat & CVX_Sim::FeatVolumeEffects) != 0;
    const double LoadScale = Sim->LoadScale;
    const CVX_VoxelFix& fix = FixIndex >= 0 ? Sim->VoxelFixes[static_cast<size_t>(FixIndex)] : kNoFix;
    const Vec3D<>& PrescribedDisplacement = fix.Displacement;
    const Vec3D<>& PrescribedRotation = fix.Rotation;
    if (!AllFixed() || volume) {
        const Vec3D<> F = ComputeForce();
        Momentum += F * dt;
        Vec3D<> d = Momentum * (K->InvMass * dt);
        if (feat & CVX_Sim::FeatMaxVelLimit) {
            const double lim = Sim->MaxVoxVelLimit * NominalSize, len = d.Length();
            if (len > lim) d *= lim / len;
        }
        Pos += d;
        if (DofFlags & 0x1) {
            Momentum.x = 0;
            Pos.x = StartPos.x + LoadScale * PrescribedDisplacement.x;
        }
        if (DofFlags & 0x2) {
            Momentum.y = 0;
            Pos.y = StartPos.y + LoadScale * PrescribedDisplacement.y;
        }
        if (DofFlags & 0x4) {
            Momentum.z = 0;
            Pos.z = StartPos.z + LoadScale * PrescribedDisplacement.z;
        }
        AngMomentum += ComputeMoment() * dt;
        if (volume) {
            AngMomentum *= 0.9900990099009901;
        } else {
            // Clamped: a large ground damping would otherwise flip the sign
            // every step and amplify the rotation until the run diverges.
            const double f = 1.0 - Sim->SlowDampingZ * 10.0 * K->InvInertia * K->RotDampCoef * dt;
            AngMomentum *= std::min(1.0, std::max(0.0, f));
        }
        const Vec3D<> w = AngMomentum * K->InvInertia;
        const Quaternion dq = Quaternion(0, w.x, w.y, w.z) * Orientation;
        const double h = 0.5 * dt;
        Orientation = Normalised(Quaternion(Orientation.w + dq.w * h, Orientation.x + dq.x * h,
                                            Orientation.y + dq.y * h, Orientation.z + dq.z * h));
        if ((DofFlags & 0x38) == 0x38) {
            Orientation = Quaternion::FromRotation(PrescribedRotation * LoadScale);
            AngMomentum = Vec3D<>();
        } else if (DofFlags & 0x38) {
            // Some rotations fixed: those components of the rotation take
            // their prescribed value and stop; the free ones keep turning.
            Vec3D<> r = Orientation.RotationVector();
            if (DofFlags & 0x08) {
                r.x = LoadScale * PrescribedRotation.x;
                AngMomentum.x = 0;
            }
            if (DofFlags & 0x10) {
                r.y = LoadScale * PrescribedRotation.y;
                AngMomentum.y = 0;
            }
            if (DofFlags & 0x20) {
                r.z = LoadScale * PrescribedRotation.z;
                AngMomentum.z = 0;
            }
            Orientation = Quaternion::FromRotation(r);
        }
    } else {
        // its side of each bond is its own to restore (the free voxel only
        // writes its side)
        ApplyVolumeEffects();
        Momentum = Vec3D<>();
        Pos = StartPos + PrescribedDisplacement * LoadScale;
        AngMomentum = Vec3D<>();
        Orientation = Quaternion::FromRotation(PrescribedRotation * LoadScale);
    }

    if (feat & CVX_Sim::FeatTemperature)
        Size = std::max(0.1, 1 + K->CTE * (Sim->MaterialTemp(MaterialIndex) - Sim->BaseTemp())) * NominalSize;
    else
        Size = NominalSize;
    if (Sim->StepStatRequests & CVX_Sim::StatPressure) Pressure = PressureFromStrain();
}

__attribute__((flatten)) void CVXS_SimVoxel::GatherAndIntegrate()
{
    GatherBonds();
    Integrate();
}

double CVXS_SimVoxel::PressureFromStrain() const
{
    double ev = 0;
    for (int a = 0; a < 3; ++a) {
        const bool pos = BondIndex[2 * a] >= 0, neg = BondIndex[2 * a + 1] >= 0;
        if (pos && neg)
            ev += (DirStrain[2 * a] + DirStrain[2 * a + 1]) / 2;
        else if (pos)
            ev += DirStrain[2 * a];
        else if (neg)
            ev += DirStrain[2 * a + 1];
    }
    // A Poisson ratio of 0.5 (incompressible) has no finite pressure law.
    const double den = 3.0 * (2.0 * K->Nu - 1.0);
    return den != 0 ? ev * K->E / den : 0;
}

double CVXS_SimVoxel::FloorPenetration() const { return std::max(0.0, Size / 2 - Pos.z); }

double CVXS_SimVoxel::MaxBondStrain() const
{
    double m = 0;
    for (int s = 0; s < 6; ++s)
        if (const CVXS_BondInternal* b = BondAt(s)) m = std::max(m, b->Strain);
    return m;
}

double CVXS_SimVoxel::MaxBondStrainEnergy() const
{
    double m = 0;
    for (int s = 0; s < 6; ++s)
        if (const CVXS_BondInternal* b = BondAt(s)) m = std::max(m, b->StrainEnergy);
    return m;
}

double CVXS_SimVoxel::MaxBondStress() const
{
    double m = 0;
    for (int s = 0; s < 6; ++s)
        if (const CVXS_BondInternal* b = BondAt(s)) m = std::max(m, b->Stress);
    return m;
}
