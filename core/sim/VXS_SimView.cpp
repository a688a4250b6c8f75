// The headless half of CVXS_SimView (see VXS_SimView.h): colouring, legend,
// frame capture and hand-over; the GL drawing is in the GUI library.

#include "core/sim/VXS_SimView.h"

#include "core/sim/VX_Sim.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// Each of the three frames is allocated here, and the swaps only exchange them, so Back, Middle
// and Front are never null; CurrentFrame and Capture dereference them without a check.
CVXS_SimView::CVXS_SimView(CVX_Sim* pSim)
    : Sim(pSim), Back(new CSimFrame), Middle(new CSimFrame), Front(new CSimFrame)
{
}

CVXS_SimView::~CVXS_SimView() = default;

void CVXS_SimView::SetViewMode(int Mode)
{
    ViewMode = Mode;
    // Every setter raises StatsWanted so that the loop asks for the statistics a changed view
    // needs on its next step.
    StatsWanted = true;
}

void CVXS_SimView::SetColorMode(int Mode)
{
    ColorMode = Mode;
    StatsWanted = true;
}

void CVXS_SimView::SetVoxelStyle(int Style)
{
    VoxelStyle = Style;
    StatsWanted = true;
}

void CVXS_SimView::SetShowForces(bool Show)
{
    ShowForces = Show;
    StatsWanted = true;
}

void CVXS_SimView::SetShowLocalFrames(bool Show)
{
    ShowLocalFrames = Show;
    StatsWanted = true;
}

// Maps the colouring to the single statistic its scale needs. Type and state colouring read only
// the palette and the flags, and a disabled view draws nothing, so these ask for none.
uint32_t CVXS_SimView::RequiredStats() const
{
    if (ViewMode == VIEW_DISABLED) return 0;
    switch (ColorMode.load()) {
    case COLOR_KINETIC: return CVX_Sim::StatKineticEnergy;
    case COLOR_DISPLACEMENT: return CVX_Sim::StatDisplacement;
    case COLOR_STRAIN_ENERGY: return CVX_Sim::StatStrainEnergy;
    case COLOR_STRAIN: return CVX_Sim::StatStrain;
    case COLOR_STRESS: return CVX_Sim::StatStress;
    case COLOR_PRESSURE: return CVX_Sim::StatPressure;
    default: return 0;
    }
}

CColor CVXS_SimView::ColorMap(double x)
{
    if (!(x > 0)) x = 0;  // NaN too
    if (x > 1) x = 1;
    // Four linear pieces, each a quarter wide. For x = 0.9 the colour is (1, 0.4, 0), near red;
    // for 0.6 it is (0.4, 1, 0); for 0.1 it is (0, 0.4, 1); x = 0 gives pure blue.
    if (x > 0.75) return CColor(1, 4 - 4 * x, 0, 1);
    if (x > 0.5) return CColor(4 * x - 2, 1, 0, 1);
    if (x > 0.25) return CColor(0, 1, 2 - 4 * x, 1);
    return CColor(0, 4 * x, 1, 1);
}

namespace {

// A zero maximum, as in a frame at rest, gives 0 and so blue, rather than an infinite or NaN
// ratio.
double Ratio(double a, double b) { return b == 0 ? 0 : a / b; }

// Failed is tested before Yielded, so a failed voxel or bond shows red even when it has also
// yielded; one with neither flag shows white.
CColor StateColor(uint8_t Flags)
{
    if (Flags & CSimFrame::Failed) return CColor(1, 0, 0, 1);
    if (Flags & CSimFrame::Yielded) return CColor(1, 1, 0, 1);
    return CColor(1, 1, 1, 1);
}

}  // namespace

// A voxel out of range, or a frame without a model, gives white. The selected voxel is found
// through SimToLattice, because Selected is a lattice index, and its magenta overrides every
// colouring.
CColor CVXS_SimView::VoxelColor(const CSimFrame& F, int Voxel, int Selected) const
{
    if (!F.Model || Voxel < 0 || static_cast<size_t>(Voxel) >= F.Poses.size()) return CColor(1, 1, 1, 1);
    const size_t v = static_cast<size_t>(Voxel);
    if (Selected >= 0 && v < F.Model->SimToLattice.size() && F.Model->SimToLattice[v] == Selected)
        return CColor(1, 0, 1, 1);
    const double value = v < F.Value.size() ? F.Value[v] : 0;
    switch (F.ColorMode) {
    case COLOR_TYPE: {
        const int m = v < F.Model->MaterialOf.size() ? F.Model->MaterialOf[v] : -1;
        const std::vector<CVX_Material>& pal = F.Model->Object.Palette;
        if (m < 0 || static_cast<size_t>(m) >= pal.size()) return CColor(1, 1, 1, 1);
        const CVX_Material& mat = pal[static_cast<size_t>(m)];
        return CColor(mat.Red, mat.Green, mat.Blue, mat.Alpha);
    }
    case COLOR_KINETIC: return ColorMap(Ratio(value, F.MaxVoxelKE));
    case COLOR_DISPLACEMENT: return ColorMap(Ratio(value, F.MaxDisplacement));
    case COLOR_STATE: return StateColor(v < F.Flags.size() ? F.Flags[v] : 0);
    case COLOR_STRAIN_ENERGY: return ColorMap(Ratio(value, F.PeakStrainEnergy));
    case COLOR_STRAIN: return ColorMap(Ratio(value, F.PeakStrain));
    case COLOR_STRESS: return ColorMap(Ratio(value, F.PeakStress));
    // Equal or inverted extremes mean no spread, so the lowest colour is used.
    case COLOR_PRESSURE:
        if (F.MaxPressure <= F.MinPressure) return ColorMap(0);
        // The scale is symmetric about zero and centred at 0.5, with the sign reversed. With
        // MinPressure -2 and MaxPressure 4 the divisor is 8, so a value of 4 maps to 0 (blue) and
        // -2 maps to 0.75 (yellow).
        return ColorMap(0.5 - Ratio(value, 2 * std::max(-F.MinPressure, F.MaxPressure)));
    default: return CColor(1, 1, 1, 1);
    }
}

// A bond outside the model, or a frame captured without bonds, draws black.
CColor CVXS_SimView::BondColor(const CSimFrame& F, int Bond) const
{
    if (!F.Model || !F.HasBonds || Bond < 0 || static_cast<size_t>(Bond) >= F.Model->Bonds.size())
        return CColor(0, 0, 0, 1);
    const size_t b = static_cast<size_t>(Bond);
    const uint8_t flags = b < F.BondFlags.size() ? F.BondFlags[b] : 0;
    const double own = b < F.BondValue.size() ? F.BondValue[b] : 0;
    // Kinetic energy and displacement exist only per voxel, so a bond shows the larger value of
    // its two voxels, skipping invalid indices. The strain-like colourings use the bond's own
    // value.
    auto larger = [&]() {
        double m = 0;
        for (int v : F.Model->Bonds[b])
            if (v >= 0 && static_cast<size_t>(v) < F.Value.size()) m = std::max(m, F.Value[static_cast<size_t>(v)]);
        return m;
    };
    switch (F.ColorMode) {
    // Under type colouring a bond shows green when it runs in the small-angle formulation and
    // black otherwise.
    case COLOR_TYPE: return flags & CSimFrame::SmallAngle ? CColor(0.3, 0.7, 0.3, 1) : CColor(0, 0, 0, 1);
    case COLOR_KINETIC: return ColorMap(Ratio(larger(), F.MaxVoxelKE));
    case COLOR_DISPLACEMENT: return ColorMap(Ratio(larger(), F.MaxDisplacement));
    case COLOR_STATE: return StateColor(flags);
    case COLOR_STRAIN_ENERGY: return ColorMap(Ratio(own, F.PeakStrainEnergy));
    case COLOR_STRAIN: return ColorMap(Ratio(own, F.PeakStrain));
    case COLOR_STRESS: return ColorMap(Ratio(own, F.PeakStress));
    // Pressure has no value per bond, so every bond takes the lowest colour.
    case COLOR_PRESSURE: return ColorMap(0);
    default: return CColor(1, 1, 1, 1);
    }
}

void CVXS_SimView::VoxelColors(const CSimFrame& F, int Selected, std::vector<CColor>* Out) const
{
    // The output holds one entry per captured pose. Entries for voxels a skin-only frame skipped
    // still get a colour, computed from stale values.
    Out->resize(F.Poses.size());
    for (size_t v = 0; v < F.Poses.size(); ++v) (*Out)[v] = VoxelColor(F, static_cast<int>(v), Selected);
}

// Values are converted for display: joules ×1000 to mJ, metres ×1000 to mm, pascals /1e6 to MPa.
// Strain has no unit.
bool CVXS_SimView::Legend(const CSimFrame& F, std::array<LegendRow, 5>* Rows, std::string* Unit) const
{
    double max = 0, min = 0;
    switch (F.ColorMode) {
    case COLOR_KINETIC: max = F.MaxVoxelKE * 1000, *Unit = "mJ"; break;
    case COLOR_DISPLACEMENT: max = F.MaxDisplacement * 1000, *Unit = "mm"; break;
    case COLOR_STRAIN_ENERGY: max = F.PeakStrainEnergy * 1000, *Unit = "mJ"; break;
    case COLOR_STRAIN: max = F.PeakStrain, *Unit = ""; break;
    case COLOR_STRESS: max = F.PeakStress / 1e6, *Unit = "MPa"; break;
    case COLOR_PRESSURE: {
        // The pressure scale spans ±the larger magnitude. With MaxPressure 3e6 and MinPressure
        // -1e6 the rows read 3, 1.5, 0, -1.5 and -3 MPa.
        const double m = std::max(std::fabs(F.MaxPressure), std::fabs(F.MinPressure)) / 1e6;
        max = m, min = -m, *Unit = "MPa";
        break;
    }
    default: return false;
    }
    for (int i = 0; i < 5; ++i) {
        // Row 0 gets f = 1 (the maximum, red) and row 4 gets f = 0 (the minimum, blue), in steps
        // of 0.25.
        const double f = 1 - i / 4.0;
        (*Rows)[static_cast<size_t>(i)].Color = ColorMap(f);
        (*Rows)[static_cast<size_t>(i)].Value = f * (max - min) + min;
    }
    return true;
}

std::string CVXS_SimView::LegendLabel(double Value, const std::string& Unit)
{
    char buf[64];
    // %.3g turns 0.00123 into "0.00123" and 1234.5 into "1.23e+03". An empty unit adds no trailing
    // space.
    std::snprintf(buf, sizeof buf, "%.3g", Value);
    return Unit.empty() ? std::string(buf) : std::string(buf) + " " + Unit;
}

// --- stepping side ---------------------------------------------------------

bool CVXS_SimView::BuildSurfaces(const CVX_Sim& S, std::string* Error)
{
    // The model is built whole before it replaces Model. On failure Model is reset, so
    // StatsForNextStep returns 0 and Publish does nothing until the next successful build.
    auto m = std::make_shared<CSimDisplayModel>();
    if (!m->VoxelSurface.BuildVoxelSurface(S, this)) {
        if (Error) *Error += "No simulated model to show.\n";
        Model.reset();
        return false;
    }
    // A smooth skin that cannot be built is not fatal: it is emptied, and any message stays in
    // Error.
    if (!m->SmoothSurface.BuildSmoothSurface(S, this, Error)) m->SmoothSurface.Clear();
    m->Object = S.LocalObject;
    m->Object.ImportedMesh.reset();  // only the voxels are drawn
    m->LatticeToSim = S.LatticeToSim;
    m->SimToLattice = S.SimToLattice;
    m->MaterialOf.resize(S.Voxels.size());
    m->StartPos.resize(S.Voxels.size());
    m->NominalSize.resize(S.Voxels.size());
    for (size_t v = 0; v < S.Voxels.size(); ++v) {
        m->MaterialOf[v] = S.Voxels[v].MaterialIndex;
        m->StartPos[v] = S.Voxels[v].StartPos;
        m->NominalSize[v] = S.Voxels[v].NominalSize;
    }
    // -1 marks a face with no simulated neighbour, either outside the lattice or at an empty site.
    m->Neighbours.assign(S.Voxels.size(), {-1, -1, -1, -1, -1, -1});
    const CVX_Structure& st = S.LocalObject.Structure;
    for (size_t v = 0; v < S.Voxels.size() && v < S.SimToLattice.size(); ++v) {
        const Vec3D<int> c = S.LocalObject.IndexToXYZ(S.SimToLattice[v]);
        const int step[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
        for (int f = 0; f < 6; ++f) {
            const int x = c.x + step[f][0], y = c.y + step[f][1], z = c.z + step[f][2];
            if (x < 0 || y < 0 || z < 0 || x >= st.X_Voxels || y >= st.Y_Voxels || z >= st.Z_Voxels) continue;
            // Sites are numbered x-fastest. In a lattice 4 wide and 3 deep, the site (1, 2, 1) is
            // 1 + 4·(2 + 3·1) = 21.
            const size_t site = static_cast<size_t>(x + st.X_Voxels * (y + st.Y_Voxels * z));
            if (site < S.LatticeToSim.size()) m->Neighbours[v][static_cast<size_t>(f)] = S.LatticeToSim[site];
        }
    }
    // An empty palette leaves Opaque true. A single translucent material makes every voxel
    // potentially visible.
    for (const CVX_Material& mat : S.LocalObject.Palette) m->Opaque = m->Opaque && mat.Alpha >= 1.0f;
    // The flag array removes duplicates, since one voxel can carry many skin vertices, and the
    // scan that follows yields the carriers in ascending order.
    auto carriers = [&](const CDeformMesh& Skin, std::vector<int>* Out) {
        std::vector<char> used(S.Voxels.size(), 0);
        for (const auto& links : Skin.Links)
            for (const CVoxLink& l : links) {
                const int s = l.LatticeIndex >= 0 && static_cast<size_t>(l.LatticeIndex) < S.LatticeToSim.size()
                                  ? S.LatticeToSim[static_cast<size_t>(l.LatticeIndex)]
                                  : -1;
                if (s >= 0) used[static_cast<size_t>(s)] = 1;
            }
        for (size_t v = 0; v < used.size(); ++v)
            if (used[v]) Out->push_back(static_cast<int>(v));
    };
    carriers(m->VoxelSurface, &m->VoxelSurfaceCarriers);
    carriers(m->SmoothSurface, &m->SmoothSurfaceCarriers);
    m->Bonds.resize(S.InternalBonds.size());
    m->BondDir.resize(S.InternalBonds.size());
    for (size_t b = 0; b < S.InternalBonds.size(); ++b) {
        const CVXS_BondInternal& bond = S.InternalBonds[b];
        m->Bonds[b] = {bond.Vox1Index, bond.Vox2Index};
        const size_t n = S.Voxels.size();
        // A bond whose voxel index is out of range is kept as {-1, -1}, so the bond indices still
        // match the simulator's and drawing skips it.
        if (bond.Vox1Index >= 0 && bond.Vox2Index >= 0 && static_cast<size_t>(bond.Vox1Index) < n &&
            static_cast<size_t>(bond.Vox2Index) < n) {
            Vec3D<> d = S.Voxels[static_cast<size_t>(bond.Vox2Index)].StartPos -
                        S.Voxels[static_cast<size_t>(bond.Vox1Index)].StartPos;
            const double len = d.Length();
            // Voxels that start at the same place get the x axis instead of a division by zero.
            m->BondDir[b] = len > 0 ? d / len : Vec3D<>(1, 0, 0);
        } else {
            m->Bonds[b] = {-1, -1};
        }
    }
    // The generation tells UpdateSkin that a new run began and its rest skins must be copied
    // again. It starts at 1, so it never equals the cleared value 0.
    m->Generation = ++Generations;
    Model = std::move(m);
    // The first frame is published right away, without waiting for the interval.
    Publish(S);
    return true;
}

// Frames are not queued: while the last frame is still untaken, nothing is captured unless forced.
// With the 33 ms default, a frame taken 20 ms after the last publish waits a few more steps.
uint32_t CVXS_SimView::StatsForNextStep(bool FrameDue)
{
    PublishPending = false;
    if (!Model) return 0;
    if (FrameDue) {
        PublishPending = true;
    } else if (Taken.load(std::memory_order_acquire)) {
        PublishPending = std::chrono::steady_clock::now() - LastPublish >= PublishInterval;
    }
    if (!PublishPending) return 0;
    // StatsWanted is cleared only when a frame is due. Otherwise the request stays until the next
    // capture.
    StatsWanted = false;
    return RequiredStats();
}

void CVXS_SimView::AfterStep(const CVX_Sim& S)
{
    if (!PublishPending) return;
    // The flag is cleared first, so a second AfterStep without a new decision publishes nothing.
    PublishPending = false;
    Publish(S);
}

void CVXS_SimView::Publish(const CVX_Sim& S)
{
    if (!Model) return;
    // Only the stepping side touches Back, so the costly capture runs outside the lock; the lock
    // covers just the swap.
    Capture(S, Back.get());
    Back->Serial = ++Serials;
    {
        std::lock_guard<std::mutex> lock(SwapMutex);
        // If the drawing side never took the previous Middle, that frame is dropped and becomes
        // the next Back. Only the newest frame survives.
        std::swap(Back, Middle);
        MiddleFresh = true;
        // Taken stays false until AcquireFrame swaps this frame in, which holds back
        // StatsForNextStep's timed captures.
        Taken.store(false, std::memory_order_release);
    }
    LastPublish = std::chrono::steady_clock::now();
    Published.fetch_add(1, std::memory_order_relaxed);
}

void CVXS_SimView::Capture(const CVX_Sim& S, CSimFrame* F) const
{
    F->Model = Model;
    F->StepCount = S.StepCount;
    F->SimTime = S.SimTime;
    F->FeatureFlags = S.FeatureFlags;
    const int mode = ColorMode.load();
    const int view = ViewMode.load();
    F->ColorMode = mode;
    F->HasBonds = view == VIEW_CONNECTIONS;
    F->HasForces = F->HasBonds && ShowForces;

    const int style = VoxelStyle.load();
    // Every voxel is captured except in voxel view with a skin style and no local frames. That
    // case needs only the skin's carriers.
    F->AllVoxels = view != VIEW_VOXELS || style == STYLE_DISCRETE || ShowLocalFrames;
    F->SkinStyle = style;
    const std::vector<int>* only =
        F->AllVoxels ? nullptr : style == STYLE_SMOOTH ? &Model->SmoothSurfaceCarriers : &Model->VoxelSurfaceCarriers;
    const size_t nv = S.Voxels.size();
    F->Poses.resize(nv);
    F->Value.resize(nv);
    F->Flags.resize(nv);
    const bool bondValues = mode == COLOR_STRAIN_ENERGY || mode == COLOR_STRAIN || mode == COLOR_STRESS;
    // All voxels take their bond values from one pass over the bonds below;
    // a few carriers ask their own bonds.
    const bool bondPass = bondValues && !only;
    // Pressure starts from opposite extremes, so the first value sets both bounds.
    double maxKE = 0, maxDisp = 0, peakBond = 0, maxP = -CVX_Sim::MaxFloat, minP = CVX_Sim::MaxFloat;
    const size_t count = only ? only->size() : nv;
    for (size_t n = 0; n < count; ++n) {
        const size_t v = only ? static_cast<size_t>((*only)[n]) : n;
        // A carrier index past the voxel count is skipped rather than read.
        if (v >= nv) continue;
        const CVXS_SimVoxel& vox = S.Voxels[v];
        CVoxelPose& p = F->Poses[v];
        p.Pos = vox.Pos;
        p.Orientation = vox.Orientation;
        std::copy(vox.Corner, vox.Corner + 6, p.Corner);
        p.Size = vox.Size;
        p.NominalSize = v < Model->NominalSize.size() ? Model->NominalSize[v] : vox.NominalSize;
        F->Flags[v] = static_cast<uint8_t>((vox.Failed ? CSimFrame::Failed : 0) | (vox.Yielded ? CSimFrame::Yielded : 0) |
                                           (vox.StaticFriction ? CSimFrame::StaticFriction : 0));
        double value = 0;
        switch (mode) {
        case COLOR_KINETIC: maxKE = std::max(maxKE, value = vox.KineticEnergy()); break;
        case COLOR_DISPLACEMENT: maxDisp = std::max(maxDisp, value = vox.Displacement()); break;
        case COLOR_PRESSURE:
            value = vox.Pressure;
            maxP = std::max(maxP, value);
            minP = std::min(minP, value);
            break;
        case COLOR_STRAIN_ENERGY:
            if (!bondPass) peakBond = std::max(peakBond, value = vox.MaxBondStrainEnergy());
            break;
        case COLOR_STRAIN:
            if (!bondPass) peakBond = std::max(peakBond, value = vox.MaxBondStrain());
            break;
        case COLOR_STRESS:
            if (!bondPass) peakBond = std::max(peakBond, value = vox.MaxBondStress());
            break;
        default: break;
        }
        F->Value[v] = value;
    }
    // If no pressure was read, because there were no voxels or another colouring, the extremes are
    // still inverted and both drop to 0.
    if (count == 0 || maxP < minP) maxP = minP = 0;

    // The maxima the colours are scaled by: over all voxels those captured
    // are exact; a few carriers take the step's own statistics when it
    // computed them (over the whole model).
    const uint32_t computed = only && S.StepCount > 0 ? S.StepStatRequests : 0;
    auto pick = [&](uint32_t Stat, double SimValue, double Captured) {
        return (computed & Stat) ? SimValue : Captured;
    };
    F->MaxVoxelKE = pick(CVX_Sim::StatKineticEnergy, S.MaxVoxelKE, maxKE);
    F->MaxDisplacement = pick(CVX_Sim::StatDisplacement, S.MaxDisplacement, maxDisp);
    F->PeakStrainEnergy = pick(CVX_Sim::StatStrainEnergy, S.PeakStrainEnergy, peakBond);
    F->PeakStrain = pick(CVX_Sim::StatStrain, S.PeakStrain, peakBond);
    F->PeakStress = pick(CVX_Sim::StatStress, S.PeakStress, peakBond);
    F->MaxPressure = pick(CVX_Sim::StatPressure, S.MaxPressure, maxP);
    F->MinPressure = pick(CVX_Sim::StatPressure, S.MinPressure, minP);

    // Bond quantities: one pass over the bonds, each giving its value to both
    // its voxels (a voxel shows the largest of its bonds).
    const size_t nb = S.InternalBonds.size();
    if (bondPass || F->HasBonds) {
        // The maximum over bonds must start from zero; values left from the voxel pass would
        // distort it.
        if (bondPass)
            for (size_t v = 0; v < nv; ++v) F->Value[v] = 0;
        if (F->HasBonds) {
            F->BondValue.assign(nb, 0.0);
            F->BondFlags.resize(nb);
        }
        if (F->HasForces) {
            F->BondForce1.resize(nb);
            F->BondForce2.resize(nb);
        }
        for (size_t b = 0; b < nb; ++b) {
            const CVXS_BondInternal& bond = S.InternalBonds[b];
            double value = 0;
            if (bondValues) {
                // Under any other colouring, BondValue stays 0.
                value = mode == COLOR_STRAIN_ENERGY ? bond.StrainEnergy : mode == COLOR_STRAIN ? bond.Strain : bond.Stress;
                peakBond = std::max(peakBond, value);
                if (bondPass)
                    for (int v : {bond.Vox1Index, bond.Vox2Index})
                        if (v >= 0 && static_cast<size_t>(v) < nv)
                            F->Value[static_cast<size_t>(v)] = std::max(F->Value[static_cast<size_t>(v)], value);
            }
            if (F->HasBonds) {
                F->BondValue[b] = value;
                F->BondFlags[b] = static_cast<uint8_t>((bond.Failed ? CSimFrame::Failed : 0) |
                                                       (bond.Yielded ? CSimFrame::Yielded : 0) |
                                                       (bond.SmallAngle ? CSimFrame::SmallAngle : 0));
            }
            if (F->HasForces) {
                F->BondForce1[b] = bond.Force1;
                F->BondForce2[b] = bond.Force2;
            }
        }
        // The bond maxima are known only after this loop, so the pick is repeated here with the
        // finished peakBond.
        if (bondPass) {
            F->PeakStrainEnergy = pick(CVX_Sim::StatStrainEnergy, S.PeakStrainEnergy, peakBond);
            F->PeakStrain = pick(CVX_Sim::StatStrain, S.PeakStrain, peakBond);
            F->PeakStress = pick(CVX_Sim::StatStress, S.PeakStress, peakBond);
        }
    }
    F->Contacts.clear();
    F->ContactFlags.clear();
    // Contact springs are listed only when bonds are drawn and self collision is on. Otherwise the
    // cleared lists stay empty.
    if (F->HasBonds && (S.FeatureFlags & CVX_Sim::FeatSelfCollision)) {
        for (const CVXS_BondCollision& c : S.ContactBonds) {
            F->Contacts.push_back({c.Vox1Index, c.Vox2Index});
            // A contact counts as pushing when any component of its first force is nonzero.
            const bool pushing = c.Force1.x != 0 || c.Force1.y != 0 || c.Force1.z != 0;
            F->ContactFlags.push_back(pushing ? CSimFrame::Pushing : 0);
        }
    }
}

// --- drawing side ----------------------------------------------------------

const CSimFrame* CVXS_SimView::AcquireFrame()
{
    {
        std::lock_guard<std::mutex> lock(SwapMutex);
        if (MiddleFresh) {
            // Swapping rather than copying hands the drawn frame back as the next Middle, for the
            // stepping side to overwrite through its own swap. Without a fresh frame, Front is
            // drawn again.
            std::swap(Front, Middle);
            MiddleFresh = false;
            Taken.store(true, std::memory_order_release);
        }
    }
    return CurrentFrame();
}

void CVXS_SimView::Clear()
{
    {
        std::lock_guard<std::mutex> lock(SwapMutex);
        // Resetting both models makes CurrentFrame return null. Taken is set so that no stale
        // frame holds back the next run's publishing.
        Middle->Model.reset();
        MiddleFresh = false;
        Taken.store(true, std::memory_order_release);
    }
    Front->Model.reset();
    DeformedSurface.Clear();
    SmoothSurface.Clear();
    // 0 never matches a built generation, so the next UpdateSkin copies the rest skins again.
    SkinGeneration = 0;
}

CDeformMesh* CVXS_SimView::UpdateSkin(const CSimFrame& F, int Selected)
{
    if (!F.Model || ViewMode != VIEW_VOXELS) return nullptr;
    const int style = DrawableStyle(F);
    if (style != STYLE_DEFORMED && style != STYLE_SMOOTH) return nullptr;
    // The working copies are deformed in place, so they are replaced only when a frame of a new
    // run arrives.
    if (SkinGeneration != F.Model->Generation) {
        // a new run: take working copies of its skins at rest
        DeformedSurface = F.Model->VoxelSurface;
        SmoothSurface = F.Model->SmoothSurface;
        SkinGeneration = F.Model->Generation;
    }
    CDeformMesh& skin = style == STYLE_DEFORMED ? DeformedSurface : SmoothSurface;
    // colours of the carriers only: the skin reads no others
    const std::vector<int>& carriers =
        style == STYLE_DEFORMED ? F.Model->VoxelSurfaceCarriers : F.Model->SmoothSurfaceCarriers;
    // Only the carriers get fresh colours. Other entries keep old values, which the skin does not
    // read.
    ColorScratch.resize(F.Poses.size());
    // The selection is highlighted on the deformed skin only; the smooth skin is coloured as if
    // nothing were selected.
    const int selected = style == STYLE_DEFORMED ? Selected : -1;
    for (int v : carriers)
        if (v >= 0 && static_cast<size_t>(v) < ColorScratch.size())
            ColorScratch[static_cast<size_t>(v)] = VoxelColor(F, v, selected);
    skin.UpdatePositions(F.Poses, &ColorScratch);
    return &skin;
}

int CVXS_SimView::DrawableStyle(const CSimFrame& F) const
{
    const int style = VoxelStyle.load();
    // A frame holding only one skin's carriers can draw only that skin. After a style change, the
    // old skin is drawn until a fresh frame arrives.
    if (F.AllVoxels || style == F.SkinStyle) return style;
    return F.SkinStyle;
}

bool CVXS_SimView::ExportDeformedSTL(const std::string& Path, const CVX_Sim& S, std::string* Error,
                                     std::vector<std::string>* Written, double MetresPerUnit) const
{
    // The stepping side's model: the loop is idle, and the model may not
    // have been drawn yet.
    if (!Model || Model->StartPos.size() != S.Voxels.size()) {
        if (Error) *Error += "A deformed STL export needs a running simulation.\n";
        return false;
    }
    std::vector<CVoxelPose> poses;
    // The poses come straight from Sim rather than from a frame, so a skin-only capture cannot
    // leave voxels stale.
    CaptureVoxelPoses(S, &poses);
    return Model->VoxelSurface.ExportSTL(Path, Model->Object, true, Error, Written, &poses, MetresPerUnit);
}
