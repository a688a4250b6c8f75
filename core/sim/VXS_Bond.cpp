// The bond physics (see VXS_Bond.h): the constants worked out at link time,
// the stress-strain lookup and the beam and contact forces of a step.

#include "core/sim/VXS_Bond.h"

#include <algorithm>
#include <cmath>

#include "core/model/Quaternion.h"
#include "core/sim/VX_Sim.h"

namespace {

double Crit(double k, double x) { return 2.0 * std::sqrt(k * x); }

// The computation runs as if every bond lay along x; these carry y and z
// bonds into that frame and back.
inline Vec3D<> ToBondAxis(int Axis, const Vec3D<>& v)
{
    if (Axis == 2) return Vec3D<>(v.y, -v.x, v.z);
    if (Axis == 3) return Vec3D<>(v.z, v.y, -v.x);
    return v;
}
inline Quaternion ToBondAxis(int Axis, const Quaternion& q)
{
    if (Axis == 2) return Quaternion(q.w, q.y, -q.x, q.z);
    if (Axis == 3) return Quaternion(q.w, q.z, q.y, -q.x);
    return q;
}
inline Vec3D<> FromBondAxis(int Axis, const Vec3D<>& v)
{
    if (Axis == 2) return Vec3D<>(-v.y, v.x, v.z);
    if (Axis == 3) return Vec3D<>(-v.z, v.y, v.x);
    return v;
}

// Upper hysteresis limits are 1.1 times the lower ones.
const double kRatioLow = 0.05, kRatioHigh = 0.05 * 1.1;
const double kStretchLow = 1.3, kStretchHigh = 1.3 * 1.1;

}  // namespace

void CVX_Bond::RelinkPointers(CVX_Sim* pSim)
{
    Sim = pSim;
    const int n = pSim ? static_cast<int>(pSim->Voxels.size()) : 0;
    Vox1 = Vox1Index >= 0 && Vox1Index < n ? &pSim->Voxels[static_cast<size_t>(Vox1Index)] : nullptr;
    Vox2 = Vox2Index >= 0 && Vox2Index < n ? &pSim->Voxels[static_cast<size_t>(Vox2Index)] : nullptr;
    const int nc = pSim ? static_cast<int>(pSim->BondConstants.size()) : 0;
    K = ConstIndex >= 0 && ConstIndex < nc ? &pSim->BondConstants[static_cast<size_t>(ConstIndex)]
                                           : &CVX_BondConstants::None;
}

const CVX_BondConstants CVX_BondConstants::None{};

bool CVX_Bond::LinkConstants(CVX_Sim* pSim, int a, int b)
{
    ConstIndex = -1;
    K = &CVX_BondConstants::None;
    if (!pSim) return false;
    const int n = static_cast<int>(pSim->Voxels.size());
    if (a < 0 || a >= n || b < 0 || b >= n) return false;
    Vox1Index = a;
    Vox2Index = b;
    if (a == b) return true;
    RelinkPointers(pSim);
    if (!Vox1 || !Vox2) {
        Vox1Index = Vox2Index = -1;
        return false;
    }
    const CVXS_SimVoxel& v1 = *Vox1;
    const CVXS_SimVoxel& v2 = *Vox2;
    Homogeneous = v1.MaterialIndex == v2.MaterialIndex;

    const Vec3D<>& p1 = v1.StartPos;
    const Vec3D<>& p2 = v2.StartPos;
    if (p1.x != p2.x)
        Axis = (p1.y == p2.y && p1.z == p2.z) ? 1 : 0;
    else if (p1.y == p2.y)
        Axis = 3;
    else
        Axis = p1.z == p2.z ? 2 : 0;

    CVX_BondConstants c;
    c.E1 = v1.Const().E;
    c.E2 = v2.Const().E;
    c.Nu1 = v1.Const().Nu;
    c.Nu2 = v2.Const().Nu;
    c.CTE1 = v1.Const().CTE;
    c.CTE2 = v2.Const().CTE;
    // A Poisson ratio of 0.5 makes E3D infinite, and a massless voxel would
    // give an infinite spring-to-mass ratio and so a zero time step.
    if (!(c.E1 > 0) || !(c.E2 > 0) || !std::isfinite(c.E1) || !std::isfinite(c.E2)) return false;
    if (!(c.Nu1 > -1 && c.Nu1 < 0.5) || !(c.Nu2 > -1 && c.Nu2 < 0.5)) return false;
    if (!(v1.Mass() > 0) || !(v2.Mass() > 0)) return false;

    c.LayerFactor = pSim->LayeredZ && Axis == 3 ? 0.5 : 1.0;
    c.E = 2 * c.E1 * c.E2 / (c.E1 + c.E2) * c.LayerFactor;
    // The harmonic mean of ratios of opposite sign (an auxetic material
    // against an ordinary one) can divide by zero; their plain mean cannot.
    if (c.Nu1 * c.Nu2 < 0)
        c.Nu = (c.Nu1 + c.Nu2) / 2;
    else
        c.Nu = (c.Nu1 == 0 && c.Nu2 == 0) ? 0 : 2 * c.Nu1 * c.Nu2 / (c.Nu1 + c.Nu2);
    c.CTE = (c.CTE1 + c.CTE2) / 2;
    const double e1 = c.E1 / ((1 - 2 * c.Nu1) * (1 + c.Nu1)), e2 = c.E2 / ((1 - 2 * c.Nu2) * (1 + c.Nu2));
    c.E3D = 2 * e1 * e2 / (e1 + e2);

    c.NominalSum = v1.NominalSize + v2.NominalSize;
    const double size = (v1.NominalSize + v2.NominalSize) / 2;
    c.L = c.W = c.H = size;
    // On a lattice with unequal pitch factors the neighbours along y or z are
    // not one nominal size apart; resting at any other length would pre-strain
    // those bonds. Cubic lattices keep the exact nominal size.
    if (Axis != 0) {
        const double d = (p2 - p1).Length();
        const CVX_Lattice& lat = pSim->LocalObject.Lattice;
        if (!(lat.X_Dim_Adj == lat.Y_Dim_Adj && lat.Y_Dim_Adj == lat.Z_Dim_Adj)) c.L = d;
    }

    c.G = c.E / (2 * (1 + c.Nu));
    c.A = c.W * c.H;
    c.Iy = c.A * c.W * c.W / 12;
    c.Iz = c.A * c.H * c.H / 12;
    c.J = (c.W * c.W + c.H * c.H) * c.A / 12;
    if (c.L != 0) {
        c.Ka = c.A * c.E / c.L;
        c.Kt = c.G * c.J / c.L;
        c.K12y = 12 * c.E * c.Iy / (c.L * c.L * c.L);
        c.K6y = 6 * c.E * c.Iy / (c.L * c.L);
        c.K2y = 2 * c.E * c.Iy / c.L;
        c.K12z = 12 * c.E * c.Iz / (c.L * c.L * c.L);
        c.K6z = 6 * c.E * c.Iz / (c.L * c.L);
        c.K2z = 2 * c.E * c.Iz / c.L;
    } else {
        c.Ka = c.Kt = c.K12y = c.K6y = c.K2y = c.K12z = c.K6z = c.K2z = 0;
    }
    c.HalfInvKa = c.Ka != 0 ? 1 / (2 * c.Ka) : 0;
    c.HalfInvKt = c.Kt != 0 ? 1 / (2 * c.Kt) : 0;
    c.ThirdInvK2y = c.K2y != 0 ? 1 / (3 * c.K2y) : 0;
    c.ThirdInvK2z = c.K2z != 0 ? 1 / (3 * c.K2z) : 0;

    const double m1 = v1.Mass(), m2 = v2.Mass(), I1 = v1.Const().Inertia, I2 = v2.Const().Inertia, t1 = v1.Const().FirstMoment,
                 t2 = v2.Const().FirstMoment;
    c.CKa_m1 = Crit(c.Ka, m1);
    c.CKa_m2 = Crit(c.Ka, m2);
    c.CKt_I1 = Crit(c.Kt, I1);
    c.CKt_I2 = Crit(c.Kt, I2);
    c.CK12y_m1 = Crit(c.K12y, m1);
    c.CK12y_m2 = Crit(c.K12y, m2);
    c.CK12z_m1 = Crit(c.K12z, m1);
    c.CK12z_m2 = Crit(c.K12z, m2);
    c.CK6y_t1 = Crit(c.K6y, t1);
    c.CK6y_t2 = Crit(c.K6y, t2);
    c.CK6z_t1 = Crit(c.K6z, t1);
    c.CK6z_t2 = Crit(c.K6z, t2);
    c.CK2y_I1 = Crit(c.K2y, I1);
    c.CK2y_I2 = Crit(c.K2y, I2);
    c.CK2z_I1 = Crit(c.K2z, I1);
    c.CK2z_I2 = Crit(c.K2z, I2);
    ConstIndex = pSim->InternBondConstants(c);
    K = &pSim->BondConstants[static_cast<size_t>(ConstIndex)];
    return true;
}

bool CVXS_Bond::Link(int a, int b)
{
    const bool ok = LinkConstants(Sim, a, b);
    Reset();
    return ok;
}

void CVXS_Bond::Reset()
{
    Force1 = Force2 = Moment1 = Moment2 = Vec3D<>();
    LatStrain1 = LatStrain2 = 0;
    Ext = 0;
    Lat = CVX_LateralOffset();
    Ang1 = Ang2 = Vec3D<>();
    StrainEnergy = Strain = Strain1 = Strain2 = Stress = MaxStrain = RestStrain = 0;
    Yielded = Failed = false;
    Area1 = Area2 = K->W * K->H;
}

void CVXS_BondInternal::Reset()
{
    CVXS_Bond::Reset();
    SmallAngle = true;
}

// Inlined into the step's bond (the functions below are its out-of-line
// forms): a call per bond and step costs a tenth of a plain bond's work.
__attribute__((always_inline)) inline double CVXS_Bond::StressOf(const CVXS_SimVoxel& Vox, double Eps, bool* YieldOut,
                                                               bool* FailOut) const
{
    *YieldOut = *FailOut = false;
    const auto& pal = Sim->LocalObject.Palette;
    if (Vox.MaterialIndex < 0 || Vox.MaterialIndex >= static_cast<int>(pal.size())) return 0;
    const CVX_Material& m = pal[static_cast<size_t>(Vox.MaterialIndex)];
    const double Em = m.Elastic_Mod;
    // asked only by the models that fail this way: the division is a fair
    // part of a plain linear bond's cost
    auto failing = [&] {
        return (m.FailModel == 0 && Eps > m.Fail_Stress / Em) || (m.FailModel == 1 && Eps > m.Fail_Strain);
    };
    switch (m.MatModel) {
    case CVX_Material::MDL_LINEAR_FAIL:
        if (failing()) *YieldOut = *FailOut = true;
        return Em * Eps;
    case CVX_Material::MDL_BILINEAR:
        if (Eps > m.Yield_Stress / Em) {
            *YieldOut = true;
            *FailOut = failing();
            return m.Yield_Stress + (Eps - m.Yield_Stress / Em) * m.Plastic_Mod;
        }
        return Em * Eps;
    case CVX_Material::MDL_DATA: {
        // Only a table that validated (two or more points, increasing
        // strains) is interpolated; anything else would index past its end.
        const size_t mi = static_cast<size_t>(Vox.MaterialIndex);
        if (mi >= Sim->DataCurveValid.size() || !Sim->DataCurveValid[mi]) return Em * Eps;
        const std::vector<double>& s = m.StrainData;
        const std::vector<double>& sig = m.StressData;
        const int n = static_cast<int>(std::min(s.size(), sig.size()));
        if (Eps < m.Fail_Strain) {
            if (n - 1 <= 0) return Em * Eps;
            int i = 0;
            while (!(Eps < s[static_cast<size_t>(i + 1)])) {
                if (++i + 1 >= n) return Em * Eps;
            }
            const size_t k = static_cast<size_t>(i);
            const double st = sig[k] + (Eps - s[k]) / (s[k + 1] - s[k]) * (sig[k + 1] - sig[k]);
            if (st > m.Yield_Stress) *YieldOut = true;
            return st;
        }
        *YieldOut = *FailOut = true;
        const size_t a = static_cast<size_t>(n - 1), b = static_cast<size_t>(n - 2);
        if (sig[a] < sig[b]) return sig[a];
        return sig[a] + (sig[a] - sig[b]) / (s[a] - s[b]) * (Eps - m.Fail_Strain);
    }
    default:
        return Em * Eps;
    }
}

double CVXS_Bond::StressAt(const CVXS_SimVoxel& Vox, double Eps, bool* YieldOut, bool* FailOut) const
{
    return StressOf(Vox, Eps, YieldOut, FailOut);
}

__attribute__((always_inline)) inline double CVXS_Bond::StrainEnergyNow() const
{
    const CVX_BondConstants& k = *K;
    const Vec3D<>& M1 = Moment1;
    const Vec3D<>& M2 = Moment2;
    return Force1.x * Force1.x * k.HalfInvKa + M1.x * M1.x * k.HalfInvKt +
           (M1.y * M1.y - M1.y * M2.y + M2.y * M2.y) * k.ThirdInvK2y +
           (M1.z * M1.z - M1.z * M2.z + M2.z * M2.z) * k.ThirdInvK2z;
}

double CVXS_Bond::ComputeStrainEnergy() const { return StrainEnergyNow(); }

double CVXS_Bond::MaxVoxelKineticEnergy() const
{
    return std::max(Vox1 ? Vox1->KineticEnergy() : 0.0, Vox2 ? Vox2->KineticEnergy() : 0.0);
}

double CVXS_Bond::MaxVoxelDisplacement() const
{
    return std::max(Vox1 ? Vox1->Displacement() : 0.0, Vox2 ? Vox2->Displacement() : 0.0);
}

template <bool MarkVoxels>
__attribute__((always_inline)) inline void CVXS_BondInternal::UpdateAxialStress(double Eps)
{
    const CVX_BondConstants& k = *K;
    const uint32_t feat = Sim->FeatureFlags;
    const bool plastic = (feat & CVX_Sim::FeatPlasticity) != 0;
    const bool volume = (feat & CVX_Sim::FeatVolumeEffects) != 0;
    Strain = Eps;
    if (plastic && Eps < MaxStrain) {
        Stress = (Eps - RestStrain) * k.E;
    } else {
        MaxStrain = Eps;
        bool yield = false, fail = false;
        if (volume) {
            Stress = k.E3D * ((1 - k.Nu) * Eps + k.Nu * (LatStrain1 + LatStrain2) / 2);
            Strain1 = Strain2 = Eps;
        } else if (Homogeneous) {
            Stress = StressOf(*Vox1, Eps, &yield, &fail);
            Strain1 = Strain2 = Eps;
        } else {
            // two materials in series: shift strain until both carry one stress
            Strain1 = Strain2 = Eps;
            double d = 0;
            for (int pass = 0; pass < 4; ++pass) {
                bool y1, f1, y2, f2;
                const double s1 = StressOf(*Vox1, Strain1, &y1, &f1);
                const double s2 = StressOf(*Vox2, Strain2, &y2, &f2);
                yield = yield || y1 || y2;
                fail = fail || f1 || f2;
                d = s1 + s2;
                if (std::fabs(s1 - s2) <= 5e-4 * std::fabs(d) || pass == 3 || d == 0) break;
                Strain1 *= 2 * s2 / d;
                Strain2 *= 2 * s1 / d;
            }
            Stress = d / 2;
        }
        // the weaker layer bond carries the same strain at less stress, and
        // unloads along its own (weaker) line
        Stress *= k.LayerFactor;
        if (yield && !Yielded) {
            Yielded = true;
            if (MarkVoxels) Vox1->Yielded = Vox2->Yielded = true;
        }
        if (fail && !Failed && (feat & CVX_Sim::FeatFailure)) {
            Failed = true;
            if (MarkVoxels) Vox1->Failed = Vox2->Failed = true;
        }
        if (plastic) RestStrain = MaxStrain - Stress / k.E;
    }
    if (volume && (feat & CVX_Sim::FeatTemperature)) {
        const double T0 = Sim->BaseTemp();
        const double T1 = Sim->MaterialTemp(Vox1->MaterialIndex), T2 = Sim->MaterialTemp(Vox2->MaterialIndex);
        Stress -= 0.5 * k.LayerFactor *
                  (k.CTE2 * k.E2 * (T2 - T0) / (1 - 2 * k.Nu2) + k.CTE1 * k.E1 * (T1 - T0) / (1 - 2 * k.Nu1));
    }
    if (MarkVoxels) {
        const int d1 = 2 * (Axis - 1);
        Vox1->DirStrain[d1] = Strain1;
        Vox2->DirStrain[d1 + 1] = Strain2;
    }
}

void CVXS_BondInternal::ComputeForces() { Compute<true>(CVX_Rotation(Vox1->Orientation)); }

void CVXS_BondInternal::ComputeForcesInStep(const CVX_Rotation& R1) { Compute<false>(R1); }

// Flattened: the stress, strain energy and rotation functions it calls are
// inlined into it.
template <bool MarkVoxels>
__attribute__((flatten)) void CVXS_BondInternal::Compute(const CVX_Rotation& R1)
{
    const CVX_BondConstants& k = *K;
    const CVXS_SimVoxel& v1 = *Vox1;
    const CVXS_SimVoxel& v2 = *Vox2;
    // Frames: the bond frame is voxel 1's frame turned so the bond lies
    // along x; R1 carries voxel 1's frame to the world.
    const Vec3D<> d = v2.Pos - v1.Pos;
    const Vec3D<> P = ToBondAxis(Axis, R1.ApplyInverse(d));
    const Quaternion q1c = ToBondAxis(Axis, v1.Orientation).Conjugate();
    const Quaternion qrel = q1c * ToBondAxis(Axis, v2.Orientation);
    const bool volume = Sim->IsFeatureEnabled(CVX_Sim::FeatVolumeEffects);
    double L0;
    if (volume) {
        L0 = k.L;
    } else {
        const double sizes = v1.Size + v2.Size, nominal = k.NominalSum;
        // thermal expansion scales the rest length; L differs from the mean
        // nominal size only on lattices with unequal pitch factors
        L0 = k.L == nominal / 2 ? sizes / 2 : k.L * sizes / nominal;
    }

    const double r = (std::fabs(P.y) + std::fabs(P.z)) / P.x, stretch = P.x / L0;
    const bool was = SmallAngle;
    if (!SmallAngle) {
        if (qrel.w > W_THRESH_ACOS2SQRT_LOWER && r < kRatioLow && stretch < kStretchLow) SmallAngle = true;
    } else if (qrel.w <= W_THRESH_ACOS2SQRT_UPPER || r > kRatioHigh || stretch > kStretchHigh) {
        SmallAngle = false;
    }
    const bool changed = was != SmallAngle;

    // The new deformation goes to locals first: until the rates below are
    // taken, the members still hold the previous step's values.
    // qa: from voxel 1's frame to the one aligned with the bond (general
    // formulation only)
    Quaternion qa;
    double ext;
    Vec3D<> lat, ang1, ang2;
    if (SmallAngle) {
        ang2 = qrel.RotationVector();
        ext = P.x - L0;
        lat = Vec3D<>(0, P.y, P.z);
    } else {
        qa = Quaternion::AlignedToXAxis(P);
        ext = d.Length() - L0;
        ang1 = qa.RotationVector();
        ang2 = (qa * qrel).RotationVector();
    }

    UpdateAxialStress<MarkVoxels>(ext / k.L);

    const double ly = lat.y, lz = lat.z;
    const Vec3D<>& t1 = ang1;
    const Vec3D<>& t2 = ang2;
    Force1 = Vec3D<>((Area1 + Area2) / 2 * Stress, k.K12z * ly - k.K6z * (t1.z + t2.z), k.K12y * lz + k.K6y * (t1.y + t2.y));
    Force2 = -Force1;
    Moment1 = Vec3D<>(k.Kt * (t1.x - t2.x), k.K2y * (2 * t1.y + t2.y) + k.K6z * lz, k.K2z * (2 * t1.z + t2.z) - k.K6y * ly);
    Moment2 = Vec3D<>(k.Kt * (t2.x - t1.x), k.K2y * (2 * t2.y + t1.y) + k.K6z * lz, k.K2z * (2 * t2.z + t1.z) - k.K6y * ly);

    if (Sim->StepStatRequests & CVX_Sim::StatStrainEnergy) StrainEnergy = StrainEnergyNow();

    const double dt = Sim->BondRateDt;
    // Rates across a switch of formulation compare unlike quantities.
    if (!changed && dt != 0) {
        // the step works the inverse out once for all its bonds
        const double inv = dt == Sim->BondRateDtOf ? Sim->BondRateInv : 1.0 / dt;
        const double de = (ext - Ext) * inv;
        const double dly = (lat.y - Lat.y) * inv, dlz = (lat.z - Lat.z) * inv;
        const Vec3D<> d1 = (ang1 - Ang1) * inv, d2 = (ang2 - Ang2) * inv;
        const double c = Sim->BondDampingZ / 2, cm = Sim->BondDampingZ / 4;
        Force1.x += c * k.CKa_m1 * de;
        Force1.y += c * (k.CK12y_m1 * dly - k.CK6z_t1 * (d1.z + d2.z));
        Force1.z += c * (k.CK12z_m1 * dlz + k.CK6y_t1 * (d1.y + d2.y));
        if (!Homogeneous) {
            Force2.x -= c * k.CKa_m2 * de;
            Force2.y += c * (k.CK6z_t2 * (d1.z + d2.z) - k.CK12y_m2 * dly);
            Force2.z -= c * (k.CK12z_m2 * dlz + k.CK6y_t2 * (d1.y + d2.y));
        }
        Moment1.x -= cm * k.CKt_I1 * (d2.x - d1.x);
        Moment1.y += cm * (k.CK2y_I1 * (2 * d1.y + d2.y) + k.CK6z_t1 * dlz);
        Moment1.z += cm * (k.CK2z_I1 * (2 * d1.z + d2.z) - k.CK6y_t1 * dly);
        Moment2.x += cm * k.CKt_I2 * (d2.x - d1.x);
        Moment2.y += cm * (k.CK2y_I2 * (2 * d2.y + d1.y) + k.CK6z_t2 * dlz);
        Moment2.z += cm * (k.CK2z_I2 * (2 * d2.z + d1.z) - k.CK6y_t2 * dly);
    }
    Ext = ext;
    Lat = lat;
    Ang1 = ang1;
    Ang2 = ang2;

    // back to the world
    const bool general = !SmallAngle;
    auto toWorld = [&](const Vec3D<>& v) __attribute__((always_inline)) { return R1.Apply(FromBondAxis(Axis, general ? qa.RotateInverse(v) : v)); };
    Force1 = toWorld(Force1);
    Moment1 = toWorld(Moment1);
    Moment2 = toWorld(Moment2);
    if (Homogeneous)
        Force2 = -Force1;
    else
        Force2 = toWorld(Force2);
}

void CVXS_BondCollision::ComputeForces()
{
    const Vec3D<> D = Vox2->Pos - Vox1->Pos;
    const double d = D.Length();
    const double p = (Vox1->Size + Vox2->Size) * 0.75 - d;
    if (p > 0 && d > 0) {
        Force2 = D * (K->Ka * p / d);
        Force1 = -Force2;
    } else {
        Force1 = Force2 = Vec3D<>();
    }
}
