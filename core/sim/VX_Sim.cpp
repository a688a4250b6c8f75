// The simulator's set-up: copies, features and settings, and the import of
// the document into simulated voxels and bonds.
#include "core/sim/VX_Sim.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <sstream>

#include "core/environment/VX_Environment.h"

namespace {
// Appended through say when an allocation fails anywhere in the import's try block, which then
// returns false.
const char* kNoMemory = "Insufficient memory. Reduce model size.\n";
}

// Starting through ClearModel gives a new simulator the same empty tables, a load scale of 1, no
// drag voxel and -1-filled histories that a cleared one has.
CVX_Sim::CVX_Sim() { ClearModel(); }

// Copying goes through operator=, so a copied simulator also runs RelinkAll and its voxels and
// bonds point at it rather than at Other.
CVX_Sim::CVX_Sim(const CVX_Sim& Other) { *this = Other; }

CVX_Sim& CVX_Sim::operator=(const CVX_Sim& Other)
{
    if (this == &Other) return *this;
    Environment = Other.Environment;
    LocalObject = Other.LocalObject;
    Voxels = Other.Voxels;
    InternalBonds = Other.InternalBonds;
    ContactBonds = Other.ContactBonds;
    BondConstants = Other.BondConstants;
    BondConstantsLookup = Other.BondConstantsLookup;
    VoxelConstants = Other.VoxelConstants;
    VoxelConstantsLookup = Other.VoxelConstantsLookup;
    LatticeToSim = Other.LatticeToSim;
    SimToLattice = Other.SimToLattice;
    SurfaceVoxels = Other.SurfaceVoxels;
    VoxelFixes = Other.VoxelFixes;
    LoadScale = Other.LoadScale;
    DragVoxel = Other.DragVoxel;
    DragForce = Other.DragForce;
    ContactsOfVoxel = Other.ContactsOfVoxel;
    NeighbourhoodStart = Other.NeighbourhoodStart;
    NeighbourhoodItems = Other.NeighbourhoodItems;
    SurfaceMesh = Other.SurfaceMesh;
    DtFrac = Other.DtFrac;
    OptimalDt = Other.OptimalDt;
    Dt = Other.Dt;
    SimTime = Other.SimTime;
    StepCount = Other.StepCount;
    BondDampingZ = Other.BondDampingZ;
    ColDampingZ = Other.ColDampingZ;
    SlowDampingZ = Other.SlowDampingZ;
    ColSystem = Other.ColSystem;
    CollisionHorizon = Other.CollisionHorizon;
    MotionSinceRebuild = Other.MotionSinceRebuild;
    ContactsDirty = Other.ContactsDirty;
    MaxVoxVelLimit = Other.MaxVoxVelLimit;
    MixRadius = Other.MixRadius;
    BlendModel = Other.BlendModel;
    PolyExp = Other.PolyExp;
    StopConditionType = Other.StopConditionType;
    StopConditionValue = Other.StopConditionValue;
    FeatureFlags = Other.FeatureFlags;
    StatRequests = Other.StatRequests;
    StepStatRequests = Other.StepStatRequests;
    SavedBondDampingZ = Other.SavedBondDampingZ;
    SavedSlowDampingZ = Other.SavedSlowDampingZ;
    SavedMaxVelLimit = Other.SavedMaxVelLimit;
    MotionZeroed = Other.MotionZeroed;
    LayeredZ = Other.LayeredZ;
    Imported = Other.Imported;
    BondRateDt = Other.BondRateDt;
    BondRateInv = Other.BondRateInv;
    BondRateDtOf = Other.BondRateDtOf;
    FusedPasses = Other.FusedPasses;
    BondsInVoxelOrder = Other.BondsInVoxelOrder;
    // The thread count is applied through SetThreadCount instead of being copied as a field, and
    // BondIndexDirty is set on the copy whatever Other's value is.
    SetThreadCount(Other.Threads);
    BondIndexDirty = true;
    CoM = Other.CoM;
    MeanStepTravel = Other.MeanStepTravel;
    StartCoM = Other.StartCoM;
    MeanStepTravelNorm = Other.MeanStepTravelNorm;
    MaxDisplacement = Other.MaxDisplacement;
    MaxVoxelVelocity = Other.MaxVoxelVelocity;
    MaxVoxelKE = Other.MaxVoxelKE;
    TotalKE = Other.TotalKE;
    PeakStrainEnergy = Other.PeakStrainEnergy;
    TotalStrainEnergy = Other.TotalStrainEnergy;
    PeakStrain = Other.PeakStrain;
    PeakStress = Other.PeakStress;
    MaxPressure = Other.MaxPressure;
    MinPressure = Other.MinPressure;
    KineticHistory = Other.KineticHistory;
    EnergyHistory = Other.EnergyHistory;
    MotionHistory = Other.MotionHistory;
    DataCurveValid = Other.DataCurveValid;
    // The copied voxels and bonds still point into Other's arrays.
    RelinkAll();
    return *this;
}

CVX_Sim::~CVX_Sim() { ClearModel(); }

void CVX_Sim::WriteExtraXML(CXmlTree&) {}

bool CVX_Sim::ReadExtraXML(CXmlTree&, std::string*) { return true; }

// Rebuilds every pointer from the stored indices: bonds first, then each voxel's Sim and K, then
// contacts. It is needed after anything that moves Voxels, InternalBonds, ContactBonds or
// VoxelConstants, such as a copy or a reallocating push_back.
void CVX_Sim::RelinkAll()
{
    for (CVXS_BondInternal& b : InternalBonds) b.RelinkPointers(this);
    for (CVXS_BondCollision& b : ContactBonds) b.RelinkPointers(this);
    for (CVXS_SimVoxel& v : Voxels) {
        v.Sim = this;
        // A ConstIndex of -1 means the voxel had no usable material; it then shares the all-zero
        // None entry.
        v.K = v.ConstIndex >= 0 ? &VoxelConstants[static_cast<size_t>(v.ConstIndex)] : &CVX_VoxelConstants::None;
    }
    RelinkContacts();
}

void CVX_Sim::SetFeature(uint32_t Flag, bool State)
{
    if (State)
        FeatureFlags |= Flag;
    else
        FeatureFlags &= ~Flag;
    // The switch matches Flag exactly, so a mask of several features changes only the bits and
    // gets none of these side effects.
    switch (Flag) {
    case FeatSelfCollision: ContactsDirty = true; break;
    case FeatGravity:
        if (Environment) Environment->GravEnabled = State;
        break;
    case FeatFloor:
        if (Environment) Environment->FloorEnabled = State;
        break;
    case FeatTemperature:
        if (Environment) Environment->TempEnabled = State;
        break;
    case FeatTemperatureVary:
        if (Environment) Environment->VaryTempEnabled = State;
        break;
    // Turning volume effects on or off recomputes OptimalDt.
    case FeatVolumeEffects: OptimalDt = ComputeOptimalDt(); break;
    // SetEquilibriumMode turns FeatMaxVelLimit back through SetFeature, which lands in the default
    // case, so there is no recursion into equilibrium mode.
    case FeatEquilibrium: SetEquilibriumMode(State); break;
    case FeatLayeredZ: LayeredZ = State; break;
    default: break;
    }
}

// Entering saves the bond damping, slow damping and velocity-limit flag, then runs with no slow
// damping, a bond damping of 0.1 and no limit; leaving restores the saved three. Entering twice in
// a row saves the equilibrium values themselves, so leaving restores those.
void CVX_Sim::SetEquilibriumMode(bool State)
{
    if (State) {
        SavedBondDampingZ = BondDampingZ;
        SavedSlowDampingZ = SlowDampingZ;
        SavedMaxVelLimit = IsFeatureEnabled(FeatMaxVelLimit);
        SlowDampingZ = 0;
        BondDampingZ = 0.1;
        SetFeature(FeatMaxVelLimit, false);
    } else {
        BondDampingZ = SavedBondDampingZ;
        SlowDampingZ = SavedSlowDampingZ;
        SetFeature(FeatMaxVelLimit, SavedMaxVelLimit);
    }
}

// Called by both ClearModel and ResetState, so either leaves the three histories filled with -1.
void CVX_Sim::ResetHistories()
{
    KineticHistory.Fill(-1);
    EnergyHistory.Fill(-1);
    MotionHistory.Fill(-1);
}

namespace {
// Only the running statistics are zeroed; StartCoM and the histories are left as they are.
void ZeroStatistics(CVX_Sim& s)
{
    s.CoM = s.MeanStepTravel = Vec3D<>();
    s.MeanStepTravelNorm = s.MaxDisplacement = s.MaxVoxelVelocity = s.MaxVoxelKE = s.TotalKE = 0;
    s.PeakStrainEnergy = s.TotalStrainEnergy = s.PeakStrain = s.PeakStress = 0;
    s.MaxPressure = s.MinPressure = 0;
}
}  // namespace

// Environment and the settings (DtFrac, damping, FeatureFlags and the like) survive a clear; only
// the model, its derived tables, the time and the statistics go. Imported is false until an import
// completes.
void CVX_Sim::ClearModel()
{
    Imported = false;
    LocalObject.Clear();
    Voxels.clear();
    InternalBonds.clear();
    BondsInVoxelOrder = true;
    BondIndexDirty = true;
    SurfaceVoxels.clear();
    VoxelFixes.clear();
    LoadScale = 1.0;
    DragVoxel = -1;
    DragForce = Vec3D<>();
    ContactsOfVoxel.clear();
    NeighbourhoodStart.clear();
    NeighbourhoodItems.clear();
    LatticeToSim.clear();
    SimToLattice.clear();
    ContactBonds.clear();
    BondConstants.clear();
    BondConstantsLookup.clear();
    VoxelConstants.clear();
    VoxelConstantsLookup.clear();
    DataCurveValid.clear();
    MotionSinceRebuild = MaxFloat;
    ResetHistories();
    Dt = SimTime = BondRateDt = BondRateInv = BondRateDtOf = 0;
    StepCount = 0;
    ZeroStatistics(*this);
    SurfaceMesh.reset();
}

// Keeps the model and returns every voxel and bond to its start; ResetHistories and ZeroStatistics
// then make the statistics begin again at step 0.
void CVX_Sim::ResetState()
{
    for (CVXS_SimVoxel& v : Voxels) v.Reset();
    for (CVXS_BondInternal& b : InternalBonds) b.Reset();
    // Contacts go, and no voxel may keep the index of one that went.
    ClearContacts();
    ContactsDirty = true;
    SimTime = 0;
    StepCount = 0;
    MotionZeroed = false;
    ResetHistories();
    ZeroStatistics(*this);
}

// An index outside the palette yields the base temperature, so in Integrate such a voxel's CTE
// term is zero: its Size factor is max(0.1, 1 + CTE * 0), that is 1.
double CVX_Sim::MaterialTemp(int MatIndex) const
{
    if (MatIndex < 0 || MatIndex >= static_cast<int>(LocalObject.Palette.size())) return BaseTemp();
    return LocalObject.Palette[static_cast<size_t>(MatIndex)].CurMatTemp;
}

// Without an environment the base temperature is 25 and gravity is 0.
double CVX_Sim::BaseTemp() const { return Environment ? Environment->TempBase : 25.0; }

double CVX_Sim::GravityAcc() const { return Environment ? Environment->GravAcc : 0.0; }

bool CVX_Sim::RegionTouchesVoxel(int Region, int VoxIndex) const
{
    // Out-of-range region or voxel, or a region without a primitive, counts as not touching.
    if (!Environment || Region < 0 || Region >= static_cast<int>(Environment->Regions.size())) return false;
    if (VoxIndex < 0 || VoxIndex >= static_cast<int>(Voxels.size())) return false;
    CPrimitive* p = Environment->Regions[static_cast<size_t>(Region)].Prim.get();
    if (!p) return false;
    // The simulation index is mapped back to its lattice site, and the same CRegionMembership test
    // as RegionVoxels is used, so both answer alike.
    return CRegionMembership(LocalObject).Touches(*p, SimToLattice[static_cast<size_t>(VoxIndex)]);
}

// Returns an empty vector for a bad region or one without a primitive, otherwise one 0 or 1 per
// voxel in simulation order.
std::vector<char> CVX_Sim::RegionVoxels(int Region) const
{
    std::vector<char> in;
    if (!Environment || Region < 0 || Region >= static_cast<int>(Environment->Regions.size())) return in;
    CPrimitive* p = Environment->Regions[static_cast<size_t>(Region)].Prim.get();
    if (!p) return in;
    in.assign(Voxels.size(), 0);
    const CRegionMembership m(LocalObject);
    for (size_t v = 0; v < Voxels.size(); ++v) in[v] = m.Touches(*p, SimToLattice[v]) ? 1 : 0;
    return in;
}

int CVX_Sim::CreateInternalBond(int a, int b)
{
    const int n = static_cast<int>(Voxels.size());
    // Refuses (returns -1) out-of-range indices, a pair of fully fixed voxels, a failed Link, and
    // pairs that are not along one lattice axis.
    if (a < 0 || a >= n || b < 0 || b >= n) return -1;
    if (Voxels[static_cast<size_t>(a)].AllFixed() && Voxels[static_cast<size_t>(b)].AllFixed()) return -1;
    CVXS_BondInternal bond(this);
    if (!bond.Link(a, b)) return -1;
    if (bond.Axis == 0) return -1;  // not neighbours along one lattice axis
    // The data pointer is taken before push_back so a reallocation can be detected afterwards.
    const CVXS_BondInternal* before = InternalBonds.data();
    // The order flag is cleared once a bond does not go from a lower to a higher voxel, or its
    // first voxel comes before the last stored bond's; bonds added from voxels 0, 0, 1, 3 keep it,
    // then one from voxel 2 clears it. Only ClearModel sets it again.
    if (b <= a || (!InternalBonds.empty() && InternalBonds.back().Vox1Index > a)) BondsInVoxelOrder = false;
    InternalBonds.push_back(bond);
    BondIndexDirty = true;
    const int idx = static_cast<int>(InternalBonds.size()) - 1;
    // Axis 1, 2, 3 gives slot 0, 2, 4 for a (PX, PY, PZ) and the next slot for b: with Axis 2, a
    // stores the index in PY and b in NY, matching the voxel's rule that it is first in its
    // positive-side bonds.
    const int sa = 2 * (bond.Axis - 1);
    Voxels[static_cast<size_t>(a)].BondIndex[sa] = idx;
    Voxels[static_cast<size_t>(b)].BondIndex[sa + 1] = idx;
    // When the array did not move, only the new bond needs its pointers set; earlier bonds still
    // point correctly.
    if (InternalBonds.data() != before) {
        // the array moved: every bond's voxel pointers are rebuilt
        RelinkAll();
    } else {
        InternalBonds[static_cast<size_t>(idx)].RelinkPointers(this);
    }
    return idx;
}

namespace {

// Index of the entry of Table equal to C, added if there is none. Equal
// bytes, not equal values: 0 and -0 (or two NaNs) must stay apart for every
// user to compute exactly what its own copy would have.
template <class T>
int InternConstants(const T& C, std::deque<T>& Table, std::unordered_multimap<uint64_t, int>& Lookup)
{
    // The bytes of C are hashed one at a time, xor then multiply, so equal bytes always give an
    // equal hash.
    static_assert(sizeof(T) % sizeof(double) == 0, "no padding: equal bytes, equal constants");
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&C);
    uint64_t h = 14695981039346656037ull;
    for (size_t i = 0; i < sizeof C; ++i) h = (h ^ p[i]) * 1099511628211ull;
    // The multimap allows several entries per hash; each candidate is confirmed by memcmp, so a
    // hash collision never merges different constants.
    const auto range = Lookup.equal_range(h);
    for (auto it = range.first; it != range.second; ++it)
        if (std::memcmp(&Table[static_cast<size_t>(it->second)], &C, sizeof C) == 0) return it->second;
    // Table is a deque, so push_back keeps references to earlier entries valid; voxel K pointers
    // survive new entries being interned.
    Table.push_back(C);
    const int idx = static_cast<int>(Table.size()) - 1;
    Lookup.emplace(h, idx);
    return idx;
}

}  // namespace

int CVX_Sim::InternBondConstants(const CVX_BondConstants& C)
{
    return InternConstants(C, BondConstants, BondConstantsLookup);
}

int CVX_Sim::InternVoxelConstants(const CVX_VoxelConstants& C)
{
    return InternConstants(C, VoxelConstants, VoxelConstantsLookup);
}

namespace {

// Formats with the stream's default precision, six significant digits, so 0.1234567 shows as
// 0.123457 in a message.
std::string Num(double v)
{
    std::ostringstream os;
    os << v;
    return os.str();
}

}  // namespace

// Stops at the first failing check, so a message lists one problem at most. The negated
// comparisons also refuse NaN: DtFrac of 0, 1.5 or NaN fails, 1 passes.
bool CVX_Sim::CheckSettings(std::string* Message) const
{
    auto refuse = [Message](const std::string& s) {
        if (Message) *Message += s;
        return false;
    };
    if (!(DtFrac > 0 && DtFrac <= 1))
        return refuse("Invalid simulator setting: DtFrac must lie in (0, 1] (is " + Num(DtFrac) + ").\n");
    if (!(CollisionHorizon > 0) || !std::isfinite(CollisionHorizon))
        return refuse("Invalid simulator setting: CollisionHorizon must be positive (is " + Num(CollisionHorizon) + ").\n");
    // Only a limit in force can freeze the voxels.
    if (IsFeatureEnabled(FeatMaxVelLimit) && (!(MaxVoxVelLimit > 0) || !std::isfinite(MaxVoxVelLimit)))
        return refuse("Invalid simulator setting: MaxVoxVelLimit must be positive (is " + Num(MaxVoxVelLimit) + ").\n");
    return true;
}

// Checks in order Elastic_Mod, Density, Poissons_Ratio and reports only the first failure. Both
// ratio bounds are open, so 0.5 is refused, the value at which PressureFromStrain's denominator
// would be zero.
bool CVX_Sim::CheckMaterial(const CVX_Material& M, std::string* Message)
{
    const char* field = nullptr;
    const char* rule = nullptr;
    double value = 0;
    if (!(M.Elastic_Mod > 0) || !std::isfinite(M.Elastic_Mod))
        field = "Elastic_Mod", rule = "must be positive", value = M.Elastic_Mod;
    else if (!(M.Density > 0) || !std::isfinite(M.Density))
        field = "Density", rule = "must be positive", value = M.Density;
    else if (!(M.Poissons_Ratio > -1 && M.Poissons_Ratio < 0.5))
        field = "Poissons_Ratio", rule = "must lie between -1 and 0.5", value = M.Poissons_Ratio;
    if (!field) return true;
    if (Message)
        *Message += "Material \"" + M.Name + "\": " + field + " " + rule + " (is " + Num(value) + ").\n";
    return false;
}

bool CVX_Sim::ImportModel(CVX_Environment* pEnvironment, const CMesh* pSurfaceMesh, std::string* Message)
{
    auto say = [Message](const std::string& s) {
        if (Message) *Message += s;
    };
    // ClearModel sets Imported to false first, so every early return below leaves the simulator
    // marked as not imported.
    ClearModel();
    // A null argument keeps the environment already set, since ClearModel does not clear it.
    if (pEnvironment) Environment = pEnvironment;
    if (!Environment) {
        say("Invalid Environment pointer");
        return false;
    }
    std::string bad;
    if (!CheckSettings(&bad)) {
        say(bad);
        return false;
    }
    // The features follow the environment's switches; SetFeature writes the same values back to
    // it.
    SetFeature(FeatGravity, Environment->GravEnabled);
    SetFeature(FeatFloor, Environment->FloorEnabled);
    SetFeature(FeatTemperature, Environment->TempEnabled);
    SetFeature(FeatTemperatureVary, Environment->VaryTempEnabled);

    bool nonLinear = false;
    try {
        if (Environment->pObj) LocalObject = *Environment->pObj;
        if (!Environment->pObj) {
            say("No voxels in object");
            return false;
        }

        const CVX_Lattice& lat = LocalObject.Lattice;
        // A lattice without a positive size gives voxels without mass or
        // bonds of zero length: a run of nothing that still "succeeds".
        const std::pair<const char*, double> pitch[4] = {{"Lattice_Dim", lat.Lattice_Dim},
                                                         {"X_Dim_Adj", lat.X_Dim_Adj},
                                                         {"Y_Dim_Adj", lat.Y_Dim_Adj},
                                                         {"Z_Dim_Adj", lat.Z_Dim_Adj}};
        for (const auto& f : pitch)
            if (!(f.second > 0) || !std::isfinite(f.second)) {
                say(std::string("Invalid lattice: ") + f.first + " must be a positive number (is " + Num(f.second) + ").\n");
                return false;
            }
        // never past the byte array nor the declared counts
        const CVX_Structure& st = LocalObject.Structure;
        // The product is taken in long long so large counts such as 2000 cubed cannot overflow
        // int; any count of zero or less gives no sites and the "No voxels" answer.
        const long long declared = st.X_Voxels <= 0 || st.Y_Voxels <= 0 || st.Z_Voxels <= 0
                                       ? 0
                                       : static_cast<long long>(st.X_Voxels) * st.Y_Voxels * st.Z_Voxels;
        const int nSites = static_cast<int>(std::min<long long>(declared, static_cast<long long>(st.Data.size())));
        int nFilled = 0;
        // Any nonzero byte counts as a filled site.
        for (int site = 0; site < nSites; ++site) nFilled += st.Data[static_cast<size_t>(site)] != 0;
        if (nFilled == 0) {
            say("No voxels in object");
            return false;
        }
        // LatticeToSim has one entry per site, -1 where empty; SimToLattice has one per filled
        // site, filled in below.
        LatticeToSim.assign(static_cast<size_t>(nSites), -1);
        SimToLattice.assign(static_cast<size_t>(nFilled), -1);
        Voxels.reserve(static_cast<size_t>(nFilled));

        // Which data materials have a usable table (judged on a copy:
        // validation rewrites the derived values).
        DataCurveValid.assign(LocalObject.Palette.size(), 0);
        for (size_t m = 0; m < LocalObject.Palette.size(); ++m) {
            const CVX_Material& mat = LocalObject.Palette[m];
            if (mat.MatModel != CVX_Material::MDL_DATA) continue;
            CVX_Material probe;
            probe.StrainData = mat.StrainData;
            probe.StressData = mat.StressData;
            DataCurveValid[m] = probe.StrainData.size() >= 2 && probe.ValidateSSData() ? 1 : 0;
        }

        // Voxels: one per filled site in index order, start position on the
        // plain lattice (no offsets).
        const double nominal = lat.Lattice_Dim * lat.X_Dim_Adj;
        std::vector<char> checked(LocalObject.Palette.size(), 0);
        for (int site = 0; site < nSites; ++site) {
            if (st.Data[static_cast<size_t>(site)] == 0) continue;
            const Vec3D<int> c = LocalObject.IndexToXYZ(site);
            // Site coordinates are cell centres: site (0,0,0) with a pitch of 0.01 starts at
            // (0.005, 0.005, 0.005), so a bottom voxel's lower face lies on z = 0 and FloorForce
            // sees a penetration of exactly 0.
            const Vec3D<> pos((c.x + 0.5) * lat.X_Dim_Adj * lat.Lattice_Dim, (c.y + 0.5) * lat.Y_Dim_Adj * lat.Lattice_Dim,
                              (c.z + 0.5) * lat.Z_Dim_Adj * lat.Lattice_Dim);
            const int idx = static_cast<int>(Voxels.size());
            Voxels.emplace_back(this, idx, LocalObject.ResolveLeafMaterial(site), pos, nominal);
            const int mi = Voxels.back().MaterialIndex;
            if (mi >= 0 && mi < static_cast<int>(LocalObject.Palette.size())) {
                // Each material is validated once, at its first voxel; materials no voxel uses are
                // never checked, and a voxel whose material index is out of range is not checked
                // at all.
                if (!checked[static_cast<size_t>(mi)]) {
                    checked[static_cast<size_t>(mi)] = 1;
                    std::string why;
                    if (!CheckMaterial(LocalObject.Palette[static_cast<size_t>(mi)], &why)) {
                        say(why);
                        return false;
                    }
                }
                const int model = LocalObject.Palette[static_cast<size_t>(mi)].MatModel;
                // Any bilinear or data material turns plasticity on at the end of the import.
                if (model == CVX_Material::MDL_BILINEAR || model == CVX_Material::MDL_DATA) nonLinear = true;
            }
            LatticeToSim[static_cast<size_t>(site)] = idx;
            SimToLattice[static_cast<size_t>(idx)] = site;
        }

        // Regions: membership by the one test the environment and the FEA
        // use too, so a region's force is shared among exactly the voxels
        // that receive it.
        const int nRegions = static_cast<int>(Environment->Regions.size());
        for (int r = 0; r < nRegions; ++r) {
            const CVX_FRegion& reg = Environment->Regions[static_cast<size_t>(r)];
            if (!reg.Prim) continue;
            // The region's force and torque are split evenly among the voxels it touches: a force
            // of (3, 0, 0) over 4 voxels gives each 0.75 in x. A voxel in several regions sums
            // their shares and ORs their DofFlags.
            const std::vector<char> touch = RegionVoxels(r);
            int count = 0;
            for (char t : touch) count += t;
            if (count == 0) continue;
            for (size_t v = 0; v < Voxels.size(); ++v) {
                if (!touch[v]) continue;
                CVXS_SimVoxel& vx = Voxels[v];
                vx.DofFlags |= reg.DofFixed;
                vx.ExternalForce += reg.Force / count;
                vx.ExternalMoment += reg.Torque / count;
                // Only regions with a fixed degree of freedom give a voxel a VoxelFixes entry; a
                // voxel in several such regions keeps one entry, and a later region overwrites the
                // components it fixes.
                if (!reg.DofFixed) continue;
                if (vx.FixIndex < 0) {
                    vx.FixIndex = static_cast<int>(VoxelFixes.size());
                    VoxelFixes.emplace_back();
                }
                CVX_VoxelFix& fix = VoxelFixes[static_cast<size_t>(vx.FixIndex)];
                if (reg.DofFixed & CVX_FRegion::DOF_X) fix.Displacement.x = reg.Displace.x;
                if (reg.DofFixed & CVX_FRegion::DOF_Y) fix.Displacement.y = reg.Displace.y;
                if (reg.DofFixed & CVX_FRegion::DOF_Z) fix.Displacement.z = reg.Displace.z;
                if (reg.DofFixed & CVX_FRegion::DOF_TX) fix.Rotation.x = reg.AngDisplace.x;
                if (reg.DofFixed & CVX_FRegion::DOF_TY) fix.Rotation.y = reg.AngDisplace.y;
                if (reg.DofFixed & CVX_FRegion::DOF_TZ) fix.Rotation.z = reg.AngDisplace.z;
            }
        }
        // Bonds to the +x, +y, +z neighbours.
        InternalBonds.reserve(Voxels.size() * 3);
        for (size_t v = 0; v < Voxels.size(); ++v) {
            const Vec3D<int> c = LocalObject.IndexToXYZ(SimToLattice[v]);
            const Vec3D<int> nb[3] = {{c.x + 1, c.y, c.z}, {c.x, c.y + 1, c.z}, {c.x, c.y, c.z + 1}};
            for (const Vec3D<int>& n : nb) {
                // Only the upper bounds need checking, since each neighbour is one step up from a
                // valid coordinate.
                if (n.x >= st.X_Voxels || n.y >= st.Y_Voxels || n.z >= st.Z_Voxels) continue;
                const int site = LocalObject.IndexOf(n.x, n.y, n.z);
                // A site past the end of Data counts as empty.
                if (site < 0 || site >= nSites) continue;
                const int other = LatticeToSim[static_cast<size_t>(site)];
                if (other < 0) continue;
                // Two fully fixed voxels need no bond: neither can move.
                if (Voxels[v].AllFixed() && Voxels[static_cast<size_t>(other)].AllFixed()) continue;
                // A failed bond is reported but the import goes on; the message is appended once
                // per failure.
                if (CreateInternalBond(static_cast<int>(v), other) < 0)
                    say("At least one bond creation failed during import.\n");
            }
        }
        // Sets every voxel's Sim and K and every bond's pointers now that both arrays are final.
        RelinkAll();

        // A surface voxel is one with at least one empty slot, including a fixed voxel whose bond
        // to another fully fixed voxel was skipped; the break adds each voxel once.
        for (const CVXS_SimVoxel& v : Voxels)
            for (int s : v.BondIndex)
                if (s < 0) {
                    SurfaceVoxels.push_back(v.Index);
                    break;
                }

        BuildNeighbourhoods();

        if (pSurfaceMesh) {
            // ClearModel released any earlier mesh, so the owned copy is created anew here.
            if (!SurfaceMesh) SurfaceMesh.reset(new CMesh());
            *SurfaceMesh = *pSurfaceMesh;
        }
    } catch (const std::bad_alloc&) {
        say(kNoMemory);
        return false;
    }

    // The state reset runs after the model exists, which also clears contacts and marks them dirty
    // for the first step.
    ResetState();
    OptimalDt = ComputeOptimalDt();
    // Set either way, so a model of only linear materials clears a plasticity flag left from a
    // previous import.
    SetFeature(FeatPlasticity, nonLinear);
    Imported = true;
    // The summary is appended even when bond failures were reported above.
    say("Completed Simulation Import: " + std::to_string(Voxels.size()) + " Voxels, " +
        std::to_string(InternalBonds.size()) + " Bonds.\n");
    return true;
}
