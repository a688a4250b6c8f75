// The simulation step: bonds, contacts, integration, statistics, stop
// conditions and readouts.
#include <algorithm>
#include <cmath>
#include <exception>
#include <new>
#include <unistd.h>
#include <thread>

#include "core/environment/VX_Environment.h"
#include "core/sim/VX_Sim.h"

bool CVX_Sim::Step(std::string* Message)
{
    const uint32_t feat = FeatureFlags;
    if (feat & FeatSelfCollision) {
        try {
            RefreshContacts();
        } catch (const std::bad_alloc&) {
            if (Message) *Message += "Insufficient memory. Reduce model size.";
            return false;
        }
    } else if (ContactsDirty) {
        ContactsDirty = false;
        ClearContacts();
    }
    if (Environment) Environment->UpdateCurTemp(SimTime, &LocalObject);

    uint32_t req = StatRequests;
    if (StopConditionType == StopConstantEnergy) req |= StatKineticEnergy | StatStrainEnergy;
    if (StopConditionType == StopKineticFloor) req |= StatKineticEnergy;
    if (StopConditionType == StopMotionFloor) req |= StatMaxVelocity;
    if (feat & FeatEquilibrium) req |= StatKineticEnergy;
    if (feat & FeatSelfCollision) req |= StatMaxVelocity;  // paces the contact rebuilds
    StepStatRequests = req;

    if (!IntegrateAll()) {
        if (Message) *Message = "Simulation Diverged. Please reduce forces or accelerations.\n";
        return false;
    }
    if ((feat & FeatEquilibrium) && EnergyPeaked()) {
        ZeroMotion();
        MotionZeroed = true;
    } else {
        MotionZeroed = false;
    }
    ComputeStatistics(&StepBondStats, &StepVoxelStats);
    return true;
}

void CVX_Sim::SetThreadCount(int n)
{
    Threads = n > 0 ? n : ParallelThreads();
    if (Pool && Pool->Threads() != Threads) Pool.reset();
}

void CVX_Sim::UpdateBondIndex()
{
    BondIndexDirty = false;
    const int n = static_cast<int>(Voxels.size()), nb = static_cast<int>(InternalBonds.size());
    VoxelBondStart.assign(static_cast<size_t>(n) + 1, nb);
    MaxBondSpan = 0;
    if (!BondsInVoxelOrder) return;
    int i = 0;
    for (int v = 0; v <= n; ++v) {
        while (i < nb && InternalBonds[static_cast<size_t>(i)].Vox1Index < v) ++i;
        VoxelBondStart[static_cast<size_t>(v)] = i;
    }
    for (const CVXS_BondInternal& b : InternalBonds) MaxBondSpan = std::max(MaxBondSpan, b.Vox2Index - b.Vox1Index);
}

int CVX_Sim::BondBlockCount() const
{
    if (BondsInVoxelOrder) return VoxelBlockCount();
    return (static_cast<int>(InternalBonds.size()) + BlockBonds - 1) / BlockBonds;
}

void CVX_Sim::BondBlockRange(int k, int& Begin, int& End) const
{
    if (BondsInVoxelOrder) {
        // the bonds that start at the block's voxels
        const int n = static_cast<int>(Voxels.size());
        Begin = VoxelBondStart[static_cast<size_t>(std::min(k * BlockVoxels, n))];
        End = VoxelBondStart[static_cast<size_t>(std::min((k + 1) * BlockVoxels, n))];
    } else {
        const int nb = static_cast<int>(InternalBonds.size());
        Begin = std::min(k * BlockBonds, nb);
        End = std::min((k + 1) * BlockBonds, nb);
    }
}

int CVX_Sim::PartVoxelBegin(int Part) const
{
    return std::min(PartFirstBlock(Part, VoxelBlockCount()) * BlockVoxels, static_cast<int>(Voxels.size()));
}

void CVX_Sim::BondPassJob(void* Sim, int Part, int) { static_cast<CVX_Sim*>(Sim)->StepBondPass(Part); }

void CVX_Sim::VoxelPassJob(void* Sim, int Part, int) { static_cast<CVX_Sim*>(Sim)->StepVoxelPass(Part); }

void CVX_Sim::OnePassJob(void* Sim, int Part, int)
{
    CVX_Sim* s = static_cast<CVX_Sim*>(Sim);
    s->StepIncomingBonds(Part);
    s->StepVoxelPass(Part);
}

// Fused passes in a single hand-over: the bonds that reach into this part
// from earlier parts (their second voxel is here), run before any voxel of
// the part moves; then the word that they are done. The earlier part waits
// for it only before its last MaxBondSpan voxels, the first voxels of its
// own that such a bond starts at: by then the word is long given.
void CVX_Sim::StepIncomingBonds(int Part)
{
    const int a = PartVoxelBegin(Part), b = PartVoxelBegin(Part + 1);
    if (Part > 0) {
        const int from = VoxelBondStart[static_cast<size_t>(std::max(0, a - MaxBondSpan))];
        CVX_Rotation R;
        int rotated = -1;  // the voxel R belongs to
        for (int i = from; i < VoxelBondStart[static_cast<size_t>(a)]; ++i) {
            CVXS_BondInternal& bond = InternalBonds[static_cast<size_t>(i)];
            if (bond.Vox2Index < a || bond.Vox2Index >= b) continue;
            if (bond.Vox1Index != rotated) R.Set(Voxels[static_cast<size_t>(rotated = bond.Vox1Index)].Orientation);
            bond.ComputeForcesInStep(R);
        }
    }
    PartDone[static_cast<size_t>(Part)].Epoch.store(StepEpoch, std::memory_order_release);
}

void CVX_Sim::WaitForLaterParts(int Part) const
{
    for (int q = Part + 1; q < StepParts; ++q) {
        const std::atomic<uint64_t>& e = PartDone[static_cast<size_t>(q)].Epoch;
        for (int k = 0; e.load(std::memory_order_acquire) != StepEpoch; ++k) {
            if (k < 256)
                CThreadPool::Pause();
            else
                std::this_thread::yield();  // its thread may not even run yet
        }
    }
}

// Contacts, and the bonds no voxel may move before: with fused passes those
// from this part's voxels into a later part's (the later part would move
// their second voxel), otherwise all of this part's bonds.
void CVX_Sim::StepBondPass(int Part)
{
    const size_t nc = ContactBonds.size(), parts = static_cast<size_t>(StepParts), p = static_cast<size_t>(Part);
    for (size_t i = nc * p / parts; i < nc * (p + 1) / parts; ++i) ContactBonds[i].ComputeForces();
    if (StepFused) {
        if (Part + 1 >= StepParts) return;
        const int a = PartVoxelBegin(Part), b = PartVoxelBegin(Part + 1);
        const int from = VoxelBondStart[static_cast<size_t>(std::max(a, b - MaxBondSpan))];
        CVX_Rotation R;
        int rotated = -1;  // the voxel R belongs to
        for (int i = from; i < VoxelBondStart[static_cast<size_t>(b)]; ++i) {
            CVXS_BondInternal& bond = InternalBonds[static_cast<size_t>(i)];
            if (bond.Vox2Index < b) continue;
            if (bond.Vox1Index != rotated) R.Set(Voxels[static_cast<size_t>(rotated = bond.Vox1Index)].Orientation);
            bond.ComputeForcesInStep(R);
        }
        return;
    }
    const bool volume = (FeatureFlags & FeatVolumeEffects) != 0;
    const int nbb = BondBlockCount();
    for (int k = PartFirstBlock(Part, nbb); k < PartFirstBlock(Part + 1, nbb); ++k) {
        BondStatSums& sums = BlockBondStats[static_cast<size_t>(k)];
        sums = BondStatSums();
        sums.Requests = StepBondStats.Requests;
        int begin, end;
        BondBlockRange(k, begin, end);
        CVX_Rotation R;
        int rotated = -1;
        for (int i = begin; i < end; ++i) {
            CVXS_BondInternal& b = InternalBonds[static_cast<size_t>(i)];
            if (b.Vox1Index != rotated) R.Set(Voxels[static_cast<size_t>(rotated = b.Vox1Index)].Orientation);
            b.ComputeForcesInStep(R);
            // written so that a NaN strain diverges too
            if (!(b.Strain <= 100)) sums.Diverged = true;
            if (sums.Requests) sums.Add(b);
            // The largest one sets the time step; a maximum skips NaNs and
            // does not depend on the order, so blocks may take their own.
            if (volume) sums.MaxRate = std::max(sums.MaxRate, BondRate(b, true));
        }
    }
}

namespace {

template <class T>
inline void PrefetchLines(const T* p, int Lines)
{
    const char* c = reinterpret_cast<const char*>(p);
    for (int l = 0; l < Lines; ++l) __builtin_prefetch(c + 64 * l);
}

// How many voxels ahead the pass asks for the lines it will touch: far
// enough to cover a miss to memory, near enough to stay in the first-level
// cache until used.
constexpr int kAhead = 6;
// The same for the voxel's own lines and its bonds, which the step reads in
// order: the processor's stream prefetch stops at every 4 KB page (every six
// voxels or thirteen bonds) and takes a few misses to pick up again.
constexpr int kStreamAhead = 4;
// the lines of a voxel and of a bond the step touches
constexpr int kVoxelLines = 6, kBondLines = static_cast<int>(sizeof(CVXS_BondInternal) / 64);
static_assert(sizeof(CVXS_SimVoxel) >= 64 * kVoxelLines, "the step's lines of a voxel");

size_t SecondLevelCacheBytes()
{
    static const size_t bytes = [] {
#ifdef _SC_LEVEL2_CACHE_SIZE
        const long b = sysconf(_SC_LEVEL2_CACHE_SIZE);
        if (b > 0) return static_cast<size_t>(b);
#endif
        return static_cast<size_t>(1) << 20;
    }();
    return bytes;
}

}  // namespace

int CVX_Sim::PrefetchPlan() const
{
    const size_t cache = SecondLevelCacheBytes();
    int plan = 0;
    // the whole of the voxels and bonds: once they outgrow the cache, every
    // step streams them in from further out
    const size_t all = Voxels.size() * sizeof(CVXS_SimVoxel) + InternalBonds.size() * sizeof(CVXS_BondInternal);
    if (all > cache) plan |= PrefetchStreams;
    // what the step touches between a z bond's run and its second voxel's
    // gathering: a layer's voxels and their bonds
    const size_t layer = static_cast<size_t>(MaxBondSpan) * (sizeof(CVXS_SimVoxel) + 3 * sizeof(CVXS_BondInternal));
    if (layer > cache / 2) plan |= PrefetchLayer;
    return plan;
}

// Asks for what voxel v of a step pass touches out of cache, a few voxels
// before it is needed: the voxel and the bonds it starts, which the pass
// reads in order; and, on a block whose layers outgrow the second-level
// cache, the z bond a voxel gathers, which ran a whole layer earlier, and
// the voxel a z bond reads, a layer ahead. Both have left the cache, and the
// processor's own prefetch does not follow these strides.
void CVX_Sim::PrefetchVoxel(int v, int Plan) const
{
    const int n = static_cast<int>(Voxels.size());
    if ((Plan & PrefetchStreams) && v + kStreamAhead < n) {
        const size_t s = static_cast<size_t>(v + kStreamAhead);
        PrefetchLines(&Voxels[s], kVoxelLines);
        const int first = VoxelBondStart[s], last = VoxelBondStart[s + 1];
        if (StepFused && first < last) PrefetchLines(InternalBonds.data() + first, kBondLines * (last - first));
    }
    const int w = v + kAhead;
    if (!(Plan & PrefetchLayer) || w >= n) return;
    // the fixed part and the second voxel's line of its bond from below
    const int zb = Voxels[static_cast<size_t>(w)].BondIndex[CVXS_SimVoxel::NZ];
    if (zb >= 0) PrefetchLines(InternalBonds.data() + zb, 2);
    // what a bond reads of its voxels, a layer ahead
    if (w + MaxBondSpan < n) PrefetchLines(&Voxels[static_cast<size_t>(w + MaxBondSpan)], 1);
}

// The voxels of this part in index order. Fused, each voxel first runs the
// bonds it starts (those the bond pass left), while its data are in cache:
// a voxel's other bonds come from lower voxels, done before it, and the
// bonds that follow never read it. Hence the numbers of separate passes.
void CVX_Sim::StepVoxelPass(int Part)
{
    const int n = static_cast<int>(Voxels.size()), nvb = VoxelBlockCount();
    const int partEnd = PartVoxelBegin(Part + 1);
    // one hand-over: where this part's bonds into later parts begin
    const int prefetch = PrefetchPlan();
    const int waitAt = StepOnePass && Part + 1 < StepParts ? std::max(PartVoxelBegin(Part), partEnd - MaxBondSpan) : -1;
    for (int k = PartFirstBlock(Part, nvb); k < PartFirstBlock(Part + 1, nvb); ++k) {
        VoxelStatSums& vs = BlockVoxelStats[static_cast<size_t>(k)];
        vs = VoxelStatSums();
        vs.Requests = StepVoxelStats.Requests;
        BondStatSums* bs = nullptr;
        if (StepFused) {
            bs = &BlockBondStats[static_cast<size_t>(k)];
            *bs = BondStatSums();
            bs->Requests = StepBondStats.Requests;
        }
        const int end = std::min(n, (k + 1) * BlockVoxels);
        CVX_Rotation R;  // of the voxel whose bonds run
        for (int v = k * BlockVoxels; v < end; ++v) {
            CVXS_SimVoxel& vox = Voxels[static_cast<size_t>(v)];
            if (v == waitAt) WaitForLaterParts(Part);
            if (prefetch) PrefetchVoxel(v, prefetch);
            if (bs) {
                const int first = VoxelBondStart[static_cast<size_t>(v)], last = VoxelBondStart[static_cast<size_t>(v) + 1];
                if (first < last) R.Set(vox.Orientation);
                for (int i = first; i < last; ++i) {
                    CVXS_BondInternal& b = InternalBonds[static_cast<size_t>(i)];
                    if (b.Vox2Index < partEnd) b.ComputeForcesInStep(R);
                    if (!(b.Strain <= 100)) bs->Diverged = true;
                    if (bs->Requests) bs->Add(b);
                }
            }
            vox.GatherAndIntegrate();
            if (vs.Requests) vs.Add(vox, Dt);
        }
    }
}

bool CVX_Sim::IntegrateAll()
{
    BondRateDt = Dt;
    BondRateDtOf = BondRateDt;
    BondRateInv = BondRateDt != 0 ? 1.0 / BondRateDt : 0;
    BondStatSums& stats = StepBondStats;
    stats = BondStatSums();
    stats.Requests = StepStatRequests & (StatStrainEnergy | StatStrain | StatStress);
    VoxelStatSums& vstats = StepVoxelStats;
    vstats = VoxelStatSums();
    vstats.Requests = (FeatureFlags & FeatEquilibrium) ? 0 : StepStatRequests & VoxelStats;

    if (BondIndexDirty || VoxelBondStart.size() != Voxels.size() + 1) UpdateBondIndex();
    // With volume effects the time step depends on every bond's strain, so
    // all bonds must be done before any voxel moves.
    StepFused = FusedPasses && !(FeatureFlags & FeatVolumeEffects) && BondsInVoxelOrder;
    const int nvb = VoxelBlockCount();
    BlockVoxelStats.resize(static_cast<size_t>(nvb));
    BlockBondStats.resize(static_cast<size_t>(StepFused ? nvb : BondBlockCount()));
    StepParts = std::max(1, std::min(Threads, nvb));
    if (StepParts > 1 && (!Pool || Pool->Threads() != Threads)) {
        try {
            Pool.reset(new CThreadPool(Threads));
        } catch (const std::exception&) {
            Pool.reset();  // no threads to be had: the same step on this one
        }
    }
    if (!Pool) StepParts = 1;
    auto run = [this](CThreadPool::Job Job) {
        if (StepParts > 1)
            Pool->Run(Job, this, StepParts);
        else
            Job(this, 0, 1);
    };
    auto gatherBonds = [this, &stats]() {
        for (const BondStatSums& b : BlockBondStats) stats.Merge(b);
        stats.Valid = !stats.Diverged;
        return !stats.Diverged;
    };

    if (StepFused) Dt = OptimalDt * DtFrac;
    // Contacts pair any two voxels, so they need a pass of their own.
    StepOnePass = StepFused && ContactBonds.empty();
    if (StepOnePass) {
        if (PartDoneCount < StepParts) {
            PartDone.reset(new PartWord[static_cast<size_t>(StepParts)]);
            PartDoneCount = StepParts;
        }
        StepEpoch++;
        run(&OnePassJob);
    } else {
        run(&BondPassJob);
        if (!StepFused) {
            if (!gatherBonds()) return false;
            // (the cross-sections change): the largest rate of the blocks, as
            // ComputeOptimalDt would find it, without a serial pass over bonds
            if (FeatureFlags & FeatVolumeEffects)
                OptimalDt = InternalBonds.empty() ? ComputeOptimalDt() : DtForRate(stats.MaxRate);
            Dt = OptimalDt * DtFrac;
        }
        run(&VoxelPassJob);
    }
    // Fused, a diverged bond is known only once every voxel has moved: the
    // step then fails with the same state for any thread count.
    if (StepFused && !gatherBonds()) return false;
    for (const VoxelStatSums& v : BlockVoxelStats) vstats.Merge(v);
    vstats.Valid = vstats.Requests != 0;
    StepCount += 1;
    SimTime += Dt;
    return true;
}

CVX_Sim::VoxelStatSums CVX_Sim::SumVoxelStats(uint32_t Requests) const
{
    VoxelStatSums total;
    total.Requests = Requests;
    const int n = static_cast<int>(Voxels.size());
    for (int k = 0; k < VoxelBlockCount(); ++k) {
        VoxelStatSums block;
        block.Requests = Requests;
        for (int v = k * BlockVoxels; v < std::min(n, (k + 1) * BlockVoxels); ++v)
            block.Add(Voxels[static_cast<size_t>(v)], Dt);
        total.Merge(block);
    }
    return total;
}

CVX_Sim::BondStatSums CVX_Sim::SumBondStats(uint32_t Requests)
{
    if (BondIndexDirty || VoxelBondStart.size() != Voxels.size() + 1) UpdateBondIndex();
    BondStatSums total;
    total.Requests = Requests;
    for (int k = 0; k < BondBlockCount(); ++k) {
        BondStatSums block;
        block.Requests = Requests;
        int begin, end;
        BondBlockRange(k, begin, end);
        for (int i = begin; i < end; ++i) block.Add(InternalBonds[static_cast<size_t>(i)]);
        total.Merge(block);
    }
    return total;
}

double CVX_Sim::BondRate(const CVXS_BondInternal& b, bool Volume)
{
    const double k = Volume ? (b.Area1 + b.Area2) * b.K->E3D / (2 * b.K->L * (1 + b.Strain)) : b.K->Ka;
    const double m1 = b.Vox1->Mass(), m2 = b.Vox2->Mass();
    return std::max(k / m1, k / m2);
}

double CVX_Sim::DtForRate(double r)
{
    if (!(r > 0) || !std::isfinite(r)) return 0;
    return 1.0 / (2 * 3.1415926 * std::sqrt(r));
}

double CVX_Sim::ComputeOptimalDt() const
{
    double r = 0;
    if (!InternalBonds.empty()) {
        const bool volume = (FeatureFlags & FeatVolumeEffects) != 0;
        for (const CVXS_BondInternal& b : InternalBonds) r = std::max(r, BondRate(b, volume));
    } else {
        if (Voxels.empty()) return 0;
        // a massless voxel never moves and must not set the step
        for (const CVXS_SimVoxel& v : Voxels)
            if (v.Mass() > 0) r = std::max(r, v.Const().E / v.Mass());
    }
    return DtForRate(r);
}

void CVX_Sim::UpdateDt()
{
    OptimalDt = ComputeOptimalDt();
    Dt = OptimalDt * DtFrac;
}

// ---------------------------------------------------------------- contacts

void CVX_Sim::ClearContacts()
{
    for (std::vector<int>& c : ContactsOfVoxel) c.clear();
    ContactBonds.clear();
}

const std::vector<int>& CVX_Sim::VoxelContacts(int v) const
{
    static const std::vector<int> none;
    return v >= 0 && v < static_cast<int>(ContactsOfVoxel.size()) ? ContactsOfVoxel[static_cast<size_t>(v)] : none;
}

void CVX_Sim::RelinkContacts()
{
    const int n = static_cast<int>(ContactBonds.size());
    for (std::vector<int>& c : ContactsOfVoxel)
        c.erase(std::remove_if(c.begin(), c.end(), [n](int k) { return k < 0 || k >= n; }), c.end());
}

// Exclusion lists: only surface voxels ever pair, so only they need one.
void CVX_Sim::BuildNeighbourhoods()
{
    const double depthD = CollisionHorizon * 1.5;
    const int depth = depthD >= 1e6 ? 1000000 : depthD > 0 ? static_cast<int>(depthD) : 0;
    const size_t n = Voxels.size();
    std::vector<int> mark(n, -1);
    NeighbourhoodStart.assign(n + 1, 0);
    NeighbourhoodItems.clear();
    size_t next = 0;  // the first voxel whose start is not yet set
    for (int s : SurfaceVoxels) {
        const size_t v = static_cast<size_t>(s);
        for (; next <= v; ++next) NeighbourhoodStart[next] = static_cast<int>(NeighbourhoodItems.size());
        Voxels[v].AppendNeighbourhood(this, depth, mark, s, NeighbourhoodItems);
    }
    for (; next <= n; ++next) NeighbourhoodStart[next] = static_cast<int>(NeighbourhoodItems.size());
}

bool CVX_Sim::InNeighbourhood(int i, int j) const
{
    if (i < 0 || static_cast<size_t>(i) + 1 >= NeighbourhoodStart.size()) return false;
    const int* b = NeighbourhoodItems.data() + NeighbourhoodStart[static_cast<size_t>(i)];
    const int* e = NeighbourhoodItems.data() + NeighbourhoodStart[static_cast<size_t>(i) + 1];
    return std::find(b, e, j) != e;
}

void CVX_Sim::RefreshContacts()
{
    MotionSinceRebuild += std::fabs(MaxVoxelVelocity * Dt / LocalObject.Lattice.Lattice_Dim);
    if (ColSystem == 2 || ColSystem == 3) {
        if (MotionSinceRebuild > (CollisionHorizon - 1) * 0.5 || ContactsDirty) {
            ContactsDirty = false;
            RebuildContacts(CollisionHorizon);
            MotionSinceRebuild = 0;
        }
    } else {
        RebuildContacts(CollisionHorizon);
    }
}

int CVX_Sim::CreateContactBond(int a, int b)
{
    CVXS_BondCollision c(this);
    if (!c.Link(a, b)) return -1;
    const int n = static_cast<int>(ContactBonds.size());
    try {
        if (ContactsOfVoxel.size() != Voxels.size()) ContactsOfVoxel.resize(Voxels.size());
        std::vector<int>& ca = ContactsOfVoxel[static_cast<size_t>(a)];
        std::vector<int>& cb = ContactsOfVoxel[static_cast<size_t>(b)];
        // room first, so the three additions below cannot fail halfway
        ca.reserve(ca.size() + 1);
        cb.reserve(cb.size() + 1);
        ContactBonds.push_back(c);
        ca.push_back(n);
        cb.push_back(n);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return n;
}

bool CVX_Sim::PairMakesContact(int i, int j, double CutoffSq, double Horizon) const
{
    const CVXS_SimVoxel& vi = Voxels[static_cast<size_t>(i)];
    const CVXS_SimVoxel& vj = Voxels[static_cast<size_t>(j)];
    const double d2 = (vi.Pos - vj.Pos).Length2();
    if (d2 >= CutoffSq) return false;
    const double near = vi.Size * Horizon;
    // the cheap distance test before the list search; both are pure
    if (!(d2 < near * near)) return false;
    return !InNeighbourhood(i, j);
}

void CVX_Sim::FindContactPairsPairwise(double Horizon, std::vector<std::pair<int, int>>& Pairs) const
{
    Pairs.clear();
    const double a = LocalObject.Lattice.Lattice_Dim, cut = 1.5 * Horizon * a, cut2 = cut * cut;
    const size_t n = SurfaceVoxels.size();
    for (size_t s = 0; s < n; ++s)
        for (size_t t = s + 1; t < n; ++t)
            if (PairMakesContact(SurfaceVoxels[s], SurfaceVoxels[t], cut2, Horizon))
                Pairs.emplace_back(SurfaceVoxels[s], SurfaceVoxels[t]);
}

namespace {

// Cell coordinates clamped well inside 64 bits: clamping is monotone, so
// voxels in neighbouring cells stay in neighbouring cells.
long long CellCoord(double v, double Cell)
{
    const double c = std::floor(v / Cell);
    const double lim = 1099511627776.0;  // 2^40
    return static_cast<long long>(std::max(-lim, std::min(lim, c)));
}

size_t CellHash(long long x, long long y, long long z, size_t Mask)
{
    const unsigned long long h = static_cast<unsigned long long>(x) * 73856093ull ^
                                 static_cast<unsigned long long>(y) * 19349663ull ^
                                 static_cast<unsigned long long>(z) * 83492791ull;
    return static_cast<size_t>((h ^ (h >> 29)) & Mask);
}

}  // namespace

void CVX_Sim::FindContactPairs(double Horizon, std::vector<std::pair<int, int>>& Pairs)
{
    Pairs.clear();
    const double a = LocalObject.Lattice.Lattice_Dim, cut = 1.5 * Horizon * a, cut2 = cut * cut;
    const double cell = std::fabs(cut);
    const size_t n = SurfaceVoxels.size();
    if (n < 2) return;
    if (!(cell > 0) || !std::isfinite(cell)) {
        // no usable cell size: the grid has nothing to offer
        FindContactPairsPairwise(Horizon, Pairs);
        return;
    }
    // Every pair closer than the cutoff lies in the same or a neighbouring
    // cell, so only those buckets are searched. Buckets are filled in
    // surface order and candidates sorted, so pairs come out in the order of
    // the test of every pair.
    size_t nb = 1;
    while (nb < 2 * n) nb <<= 1;
    const size_t mask = nb - 1;
    GridBucketStart.assign(nb + 1, 0);
    GridCells.resize(3 * n);
    GridItems.resize(n);
    const size_t invalid = nb;  // non-finite positions never pair
    std::vector<int>& bucketOf = GridBucketOf;
    bucketOf.resize(n);
    for (size_t s = 0; s < n; ++s) {
        const Vec3D<>& p = Voxels[static_cast<size_t>(SurfaceVoxels[s])].Pos;
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
            bucketOf[s] = static_cast<int>(invalid);
            continue;
        }
        const long long cx = CellCoord(p.x, cell), cy = CellCoord(p.y, cell), cz = CellCoord(p.z, cell);
        GridCells[3 * s] = cx;
        GridCells[3 * s + 1] = cy;
        GridCells[3 * s + 2] = cz;
        const size_t b = CellHash(cx, cy, cz, mask);
        bucketOf[s] = static_cast<int>(b);
        GridBucketStart[b + 1]++;
    }
    for (size_t b = 0; b < nb; ++b) GridBucketStart[b + 1] += GridBucketStart[b];
    // Counting sort into buckets: each start is used as the bucket's fill
    // cursor, which leaves it at the bucket's end, so shift back by one.
    for (size_t s = 0; s < n; ++s) {
        const size_t b = static_cast<size_t>(bucketOf[s]);
        if (b != invalid) GridItems[static_cast<size_t>(GridBucketStart[b]++)] = static_cast<int>(s);
    }
    for (size_t b = nb; b > 0; --b) GridBucketStart[b] = GridBucketStart[b - 1];
    GridBucketStart[0] = 0;

    std::vector<int>& cand = GridCandidates;
    for (size_t s = 0; s < n; ++s) {
        if (static_cast<size_t>(bucketOf[s]) == invalid) continue;
        const long long cx = GridCells[3 * s], cy = GridCells[3 * s + 1], cz = GridCells[3 * s + 2];
        size_t buckets[27];
        int nbk = 0;
        for (long long dz = -1; dz <= 1; ++dz)
            for (long long dy = -1; dy <= 1; ++dy)
                for (long long dx = -1; dx <= 1; ++dx) buckets[nbk++] = CellHash(cx + dx, cy + dy, cz + dz, mask);
        std::sort(buckets, buckets + nbk);
        nbk = static_cast<int>(std::unique(buckets, buckets + nbk) - buckets);
        cand.clear();
        for (int k = 0; k < nbk; ++k)
            for (int q = GridBucketStart[buckets[k]]; q < GridBucketStart[buckets[k] + 1]; ++q)
                if (GridItems[static_cast<size_t>(q)] > static_cast<int>(s)) cand.push_back(GridItems[static_cast<size_t>(q)]);
        std::sort(cand.begin(), cand.end());
        const int i = SurfaceVoxels[s];
        for (int t : cand) {
            const int j = SurfaceVoxels[static_cast<size_t>(t)];
            if (PairMakesContact(i, j, cut2, Horizon)) Pairs.emplace_back(i, j);
        }
    }
}

void CVX_Sim::RebuildContacts(double Horizon)
{
    ClearContacts();
    FindContactPairs(Horizon, PairScratch);
    for (const std::pair<int, int>& p : PairScratch) CreateContactBond(p.first, p.second);
    RelinkContacts();
}

// ---------------------------------------------------------------- statistics

void CVX_Sim::ComputeStatistics() { ComputeStatistics(nullptr, nullptr); }

void CVX_Sim::ComputeStatistics(const BondStatSums* Gathered, const VoxelStatSums* GatheredVoxels)
{
    if (FeatureFlags & FeatSelfCollision) StepStatRequests |= StatMaxVelocity;
    const uint32_t req = StepStatRequests;
    if (req == 0) return;

    // All voxel statistics, the centre of mass included (the sums of
    // CenterOfMass in its order, so the same value), from one pass.
    const bool com = req & StatCoM, disp = req & StatDisplacement, vel = req & StatMaxVelocity,
               ke = req & StatKineticEnergy, pres = req & StatPressure;
    if (req & VoxelStats) {
        VoxelStatSums sums;
        sums.Requests = req & VoxelStats;
        if (GatheredVoxels && GatheredVoxels->Valid && GatheredVoxels->Requests == sums.Requests)
            sums = *GatheredVoxels;
        else
            sums = SumVoxelStats(sums.Requests);
        if (com) CoM = sums.Mass > 0 ? sums.MassPos / sums.Mass : Vec3D<>();
        if (disp) {
            MeanStepTravel = Voxels.empty() ? Vec3D<>() : sums.Travel / static_cast<double>(Voxels.size());
            MeanStepTravelNorm = MeanStepTravel.Length();
            MaxDisplacement = std::sqrt(sums.MaxDisp2);
        }
        if (vel) MaxVoxelVelocity = std::sqrt(sums.MaxV2);
        if (ke) {
            MaxVoxelKE = sums.MaxKE;
            TotalKE = sums.TotKE;
        }
        if (pres) {
            MaxPressure = sums.MaxP;
            MinPressure = sums.MinP;
        }
    }

    const bool se = req & StatStrainEnergy, strain = req & StatStrain, stress = req & StatStress;
    if (se || strain || stress) {
        BondStatSums sums;
        sums.Requests = req & (StatStrainEnergy | StatStrain | StatStress);
        if (Gathered && Gathered->Valid && Gathered->Requests == sums.Requests)
            sums = *Gathered;
        else
            sums = SumBondStats(sums.Requests);
        if (se) {
            PeakStrainEnergy = sums.PeakSE;
            TotalStrainEnergy = sums.TotalSE;
        }
        if (strain) PeakStrain = sums.PeakStrain;
        if (stress) PeakStress = sums.PeakStress;
    }

    MotionHistory.Push(vel ? MaxVoxelVelocity * Dt : -1);
    KineticHistory.Push(ke ? TotalKE : -1);
    EnergyHistory.Push(ke && se ? TotalKE + TotalStrainEnergy : -1);
}

bool CVX_Sim::StopConditionMet() const
{
    const double v = StopConditionValue;
    const double N = static_cast<double>(Voxels.size());
    switch (StopConditionType) {
    // N time steps: the run ends after its Nth step, not one later
    case StopTimeSteps: return StepCount >= static_cast<int>(v + 0.5);
    case StopSimTime: return SimTime > v;
    case StopTempCycles: return Environment && SimTime > v * Environment->TempPeriod;
    case StopConstantEnergy: {
        const double e0 = EnergyHistory[0];
        if (e0 == -1) return false;
        for (int k = 50; k <= 450; k += 50)
            if (EnergyHistory[k] == -1 || std::fabs(EnergyHistory[k] - e0) / N > v * 0.001) return false;
        return true;
    }
    case StopKineticFloor:
        for (int k = 0; k <= 450; k += 50)
            if (KineticHistory[k] == -1 || KineticHistory[k] / N > v * 0.001) return false;
        return true;
    case StopMotionFloor:
        for (int k = 0; k <= 450; k += 50)
            if (MotionHistory[k] == -1 || MotionHistory[k] > v * 0.001) return false;
        return true;
    default: return false;
    }
}

bool CVX_Sim::EnergyPeaked() const
{
    const CSimHistory& h = KineticHistory;
    return h[3] + h[4] + h[5] > h[0] + h[1] + h[2];
}

void CVX_Sim::ZeroMotion()
{
    for (CVXS_SimVoxel& v : Voxels) {
        v.Momentum = v.AngMomentum = Vec3D<>();
    }
}

// ---------------------------------------------------------------- readouts

Vec3D<> CVX_Sim::CenterOfMass() const
{
    // summed by blocks as the step sums it, so CoM is this very value
    const VoxelStatSums s = SumVoxelStats(StatCoM);
    return s.Mass > 0 ? s.MassPos / s.Mass : Vec3D<>();
}

int CVX_Sim::CountTouchingFloor() const
{
    int n = 0;
    for (const CVXS_SimVoxel& v : Voxels)
        if (v.FloorPenetration() > 0) n++;
    return n;
}

Vec3D<> CVX_Sim::RegionReaction(int Region)
{
    // The force the support exerts on the structure (the sign the FEA
    // reports too): what holds each voxel of the region where it is fixed,
    // against everything else acting on it. Free directions carry none, and
    // a region that fixes nothing is no support.
    Vec3D<> r;
    if (!Environment || Region < 0 || Region >= static_cast<int>(Environment->Regions.size())) return r;
    if (!Environment->Regions[static_cast<size_t>(Region)].IsFixed()) return r;
    const std::vector<char> in = RegionVoxels(Region);
    for (size_t v = 0; v < in.size(); ++v) {
        if (!in[v]) continue;
        CVXS_SimVoxel& vx = Voxels[v];
        const Vec3D<> f = vx.ComputeForce();
        if (vx.DofFlags & CVX_FRegion::DOF_X) r.x -= f.x;
        if (vx.DofFlags & CVX_FRegion::DOF_Y) r.y -= f.y;
        if (vx.DofFlags & CVX_FRegion::DOF_Z) r.z -= f.z;
    }
    return r;
}

Vec3D<> CVX_Sim::RegionDisplacement(int Region)
{
    Vec3D<> d;
    int n = 0;
    const std::vector<char> in = RegionVoxels(Region);
    for (size_t v = 0; v < in.size(); ++v) {
        if (!in[v]) continue;
        d += Voxels[v].Pos - Voxels[v].StartPos;
        n++;
    }
    return n > 0 ? d / static_cast<double>(n) : Vec3D<>();
}

double CVX_Sim::RegionReactionAlong(int Region)
{
    const Vec3D<> R = RegionReaction(Region);
    if (!Environment || Region < 0 || Region >= static_cast<int>(Environment->Regions.size())) return R.Length();
    const Vec3D<>& d = Environment->Regions[static_cast<size_t>(Region)].Displace;
    const double l = d.Length();
    return l == 0 ? R.Length() : R.Dot(d) / l;
}
