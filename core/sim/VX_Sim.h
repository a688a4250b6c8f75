// The physics simulator: its set-up, settings, state and the step's
// declarations.
#ifndef KUBRIX_VX_SIM_H
#define KUBRIX_VX_SIM_H

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/mesh/Mesh.h"
#include "core/model/CopiedPtr.h"
#include "core/model/VX_Object.h"
#include "core/model/Vec3D.h"
#include "core/parallel/ThreadCount.h"
#include "core/parallel/ThreadPool.h"
#include "core/sim/LargeArray.h"
#include "core/sim/VXS_Bond.h"
#include "core/sim/VXS_Voxel.h"

class CVX_Environment;
class CXmlTree;

// Fixed-length history, newest first: a push inserts at the front and drops
// the oldest entry. A ring underneath, so pushing never allocates.
class CSimHistory {
public:
    static constexpr int Length = 500;
    CSimHistory() { Fill(-1); }
    void Fill(double v)
    {
        Data.fill(v);
        Head = 0;
    }
    void Push(double v)
    {
        Head = (Head + Length - 1) % Length;
        Data[static_cast<size_t>(Head)] = v;
    }
    double operator[](int k) const { return Data[static_cast<size_t>((Head + k) % Length)]; }
    int size() const { return Length; }

private:
    std::array<double, Length> Data;
    int Head = 0;
};

// The dynamic physics simulator: the voxel object of an environment as rigid
// voxels joined by beam bonds, stepped explicitly. Voxels and bonds live by
// value in flat arrays and refer to each other by index; their pointers are
// rebuilt from the indices after anything that may move an array (including
// copying the simulator, which gives an independent snapshot).
class CVX_Sim {
public:
    enum : uint32_t {
        FeatSelfCollision = 0x1,
        FeatGravity = 0x2,
        FeatFloor = 0x4,
        FeatTemperature = 0x8,
        FeatTemperatureVary = 0x10,
        FeatPlasticity = 0x20,
        FeatFailure = 0x40,
        FeatBlending = 0x80,
        FeatVolumeEffects = 0x100,
        FeatMaxVelLimit = 0x200,
        FeatEquilibrium = 0x400,
        FeatLayeredZ = 0x800,
    };
    enum : uint32_t {
        StatCoM = 0x1,
        StatDisplacement = 0x2,
        StatMaxVelocity = 0x4,
        StatKineticEnergy = 0x8,
        StatStrainEnergy = 0x10,
        StatStrain = 0x20,
        StatStress = 0x40,
        StatPressure = 0x80,
    };
    enum {
        StopNone = 0,
        StopTimeSteps = 1,
        StopSimTime = 2,
        StopTempCycles = 3,
        StopConstantEnergy = 4,
        StopKineticFloor = 5,
        StopMotionFloor = 6,
    };
    static constexpr double MaxFloat = 3.4028234663852886e38;

    CVX_Sim();
    CVX_Sim(const CVX_Sim& Other);
    CVX_Sim& operator=(const CVX_Sim& Other);
    virtual ~CVX_Sim();

    virtual void WriteExtraXML(CXmlTree& X);
    virtual bool ReadExtraXML(CXmlTree& X, std::string* Message);

    CVX_Environment* Environment = nullptr;
    CVX_Object LocalObject;
    LargeArray<CVXS_SimVoxel> Voxels;
    LargeArray<CVXS_BondInternal> InternalBonds;
    std::vector<CVXS_BondCollision> ContactBonds;
    // The distinct constants of all bonds, lattice and contact, shared by
    // index. A deque, so adding an entry never moves the ones bonds point at.
    std::deque<CVX_BondConstants> BondConstants;
    // The distinct voxel constants, shared by index the same way.
    std::deque<CVX_VoxelConstants> VoxelConstants;
    std::vector<int> LatticeToSim, SimToLattice;
    std::vector<int> SurfaceVoxels;
    // What the fixed voxels are held at, by CVXS_SimVoxel::FixIndex.
    std::vector<CVX_VoxelFix> VoxelFixes;
    // The scale of every region's load and prescribed motion (the tensile
    // test ramps it).
    double LoadScale = 1.0;
    // The one voxel the user drags (-1: none), and the force that pulls it.
    int DragVoxel = -1;
    Vec3D<> DragForce;
    CCopiedPtr<CMesh> SurfaceMesh;

    double DtFrac = 0.9, OptimalDt = 0, Dt = 0, SimTime = 0;
    int StepCount = 0;
    double BondDampingZ = 0.1, ColDampingZ = 1.0, SlowDampingZ = 0.001;
    int ColSystem = 3;
    double CollisionHorizon = 3.0;
    double MotionSinceRebuild = MaxFloat;
    bool ContactsDirty = false;
    double MaxVoxVelLimit = 0.1;
    Vec3D<> MixRadius;
    int BlendModel = 0;
    double PolyExp = 1.0;
    int StopConditionType = 0;
    double StopConditionValue = 0;
    uint32_t FeatureFlags = FeatPlasticity | FeatFailure;
    uint32_t StatRequests = 0xffff;
    // The requests of the step in progress: StatRequests plus those the run
    // itself needs (stop condition, equilibrium mode, self-collision).
    uint32_t StepStatRequests = 0xffff;
    double SavedBondDampingZ = 0.1, SavedSlowDampingZ = 0.001;
    bool SavedMaxVelLimit = false, MotionZeroed = false;
    bool LayeredZ = false;
    bool Imported = false;
    // The step that bonds take their damping rates over: the one that led to
    // the current state (Dt of the previous step).
    double BondRateDt = 0;
    // 1 / BondRateDtOf, for the bonds of a step (BondRateDtOf: the step's
    // BondRateDt)
    double BondRateInv = 0, BondRateDtOf = 0;
    // Lets IntegrateAll run each voxel right after its last bond, while its
    // data are still in cache. Results are bit-identical to separate passes;
    // switching it off keeps the two passes (used to prove that).
    bool FusedPasses = true;

    // The threads a step runs on, the caller included; 0 or less: the
    // process-wide ParallelThreads() (the default, read when the simulator is
    // made). Results are bit-identical for any count.
    void SetThreadCount(int Threads);
    int ThreadCount() const { return Threads; }

    // statistics (valid when requested in the step that computed them)
    Vec3D<> CoM, MeanStepTravel, StartCoM;
    double MeanStepTravelNorm = 0, MaxDisplacement = 0, MaxVoxelVelocity = 0, MaxVoxelKE = 0, TotalKE = 0;
    double PeakStrainEnergy = 0, TotalStrainEnergy = 0, PeakStrain = 0, PeakStress = 0;
    double MaxPressure = 0, MinPressure = 0;
    CSimHistory KineticHistory, EnergyHistory, MotionHistory;

    // Per palette entry of LocalObject: a data material whose table has at
    // least two points and validates; other data materials stay linear.
    std::vector<char> DataCurveValid;

    // set-up
    bool ImportModel(CVX_Environment* pEnvironment, const CMesh* pSurfaceMesh = nullptr,
                     std::string* Message = nullptr);
    void ClearModel();
    // The settings a run can use: DtFrac in (0, 1], a positive
    // CollisionHorizon, and a positive MaxVoxVelLimit while the limit is on.
    // False with a message naming the setting otherwise.
    bool CheckSettings(std::string* Message = nullptr) const;
    // A material a voxel can be made of: positive modulus and density, a
    // Poisson ratio in (-1, 0.5). False with a message naming the material
    // and the field otherwise.
    static bool CheckMaterial(const CVX_Material& M, std::string* Message = nullptr);
    void ResetState();
    void ResetHistories();
    void SetFeature(uint32_t Flag, bool State);
    bool IsFeatureEnabled(uint32_t Flag) const { return (FeatureFlags & Flag) != 0; }
    void SetEquilibriumMode(bool State);
    int CreateInternalBond(int a, int b);
    // Index of the entry of BondConstants equal to C, added if there is none.
    int InternBondConstants(const CVX_BondConstants& C);
    int InternVoxelConstants(const CVX_VoxelConstants& C);
    // Points every voxel and bond at the current arrays and this simulator.
    void RelinkAll();

    // analysis document
    // False when the file cannot be read, a setting is refused (a
    // non-positive CollisionHorizon or MaxVoxVelLimit) or the object's voxel
    // layers cannot be decoded; Message says why.
    bool ReadTSAFile(const std::string& Path, std::string* Message = nullptr);
    bool WriteTSAFile(const std::string& Path, std::string* Error = nullptr);
    bool ReadTSA(CXmlTree& X, std::string* Message = nullptr);
    void WriteTSA(CXmlTree& X);
    bool ReadSimulatorXML(CXmlTree& X, std::string* Message = nullptr);
    void WriteSimulatorXML(CXmlTree& X);

    // stepping
    bool Step(std::string* Message = nullptr);
    bool IntegrateAll();
    void RefreshContacts();
    void RebuildContacts(double Horizon);
    void ClearContacts();
    int CreateContactBond(int a, int b);
    // The indices into ContactBonds of voxel v's contacts.
    const std::vector<int>& VoxelContacts(int v) const;
    // Whether voxel j is within the contact exclusion reach of surface
    // voxel i (itself included): neighbours through so few bonds never pair.
    bool InNeighbourhood(int i, int j) const;
    // The pairs (voxel indices) a rebuild with horizon h makes contacts for,
    // in creation order: through a uniform hash grid, and by testing every
    // pair of surface voxels (the reference the grid must agree with).
    void FindContactPairs(double Horizon, std::vector<std::pair<int, int>>& Pairs);
    void FindContactPairsPairwise(double Horizon, std::vector<std::pair<int, int>>& Pairs) const;
    void ComputeStatistics();
    bool StopConditionMet() const;
    bool EnergyPeaked() const;
    void ZeroMotion();
    double ComputeOptimalDt() const;
    void UpdateDt();

    // readouts
    Vec3D<> CenterOfMass() const;
    int CountTouchingFloor() const;
    Vec3D<> RegionReaction(int Region);
    Vec3D<> RegionDisplacement(int Region);
    double RegionReactionAlong(int Region);

    // Whether region r's shape touches the voxel: the environment's one
    // membership test on the voxel's lattice site, which counting, loads and
    // reactions all use.
    bool RegionTouchesVoxel(int Region, int VoxIndex) const;
    // The same for every voxel at once (1 = touches); empty for a region
    // that does not exist or has no shape.
    std::vector<char> RegionVoxels(int Region) const;
    // Current temperature of a palette entry of LocalObject, and the base.
    double MaterialTemp(int MatIndex) const;
    double BaseTemp() const;
    double GravityAcc() const;

private:
    // Fusing is valid while every bond's first voxel precedes its second and
    // bonds are stored in order of their first voxel (as import makes them);
    // kept up to date as bonds are created.
    bool BondsInVoxelOrder = true;
    bool PairMakesContact(int i, int j, double CutoffSq, double Horizon) const;
    // Bond statistics of one step, gathered by IntegrateAll while each bond is
    // still in cache, so Step needs no second pass over all bonds (the
    // largest array). Same bonds, same order: the same sums.
    struct BondStatSums {
        double PeakSE = 0, TotalSE = 0, PeakStrain = 0, PeakStress = 0;
        uint32_t Requests = 0;  // the bond statistics they hold
        bool Valid = false;
        bool Diverged = false;  // a bond's strain above 100 (or not a number)
        double MaxRate = 0;     // largest spring-to-mass ratio (volume effects only)
        // The sums of a later stretch of bonds.
        void Merge(const BondStatSums& o)
        {
            PeakSE = std::max(PeakSE, o.PeakSE);
            TotalSE += o.TotalSE;
            PeakStrain = std::max(PeakStrain, o.PeakStrain);
            PeakStress = std::max(PeakStress, o.PeakStress);
            Diverged = Diverged || o.Diverged;
            MaxRate = std::max(MaxRate, o.MaxRate);
        }
        void Add(const CVXS_BondInternal& b)
        {
            if (Requests & StatStrainEnergy) {
                PeakSE = std::max(PeakSE, b.StrainEnergy);
                TotalSE += b.StrainEnergy;
            }
            if (Requests & StatStrain) PeakStrain = std::max(PeakStrain, b.Strain);
            if (Requests & StatStress) PeakStress = std::max(PeakStress, b.Stress);
        }
    };
    BondStatSums StepBondStats;
    // Voxel statistics of one step, gathered the same way right after each
    // voxel integrates: the pass they replace read 96 bytes of every voxel
    // again, out of cache on large blocks. Not gathered in equilibrium mode,
    // where the motion may be zeroed after integration.
    struct VoxelStatSums {
        Vec3D<> Travel, MassPos;
        double Mass = 0, MaxDisp2 = 0, MaxV2 = 0, MaxKE = 0, TotKE = 0;
        double MaxP = -MaxFloat, MinP = MaxFloat;
        uint32_t Requests = 0;  // the voxel statistics they hold
        bool Valid = false;
        void Merge(const VoxelStatSums& o)
        {
            MassPos += o.MassPos;
            Mass += o.Mass;
            Travel += o.Travel;
            MaxDisp2 = std::max(MaxDisp2, o.MaxDisp2);
            MaxV2 = std::max(MaxV2, o.MaxV2);
            MaxKE = std::max(MaxKE, o.MaxKE);
            TotKE += o.TotKE;
            MaxP = std::max(MaxP, o.MaxP);
            MinP = std::min(MinP, o.MinP);
        }
        void Add(const CVXS_SimVoxel& v, double StepDt)
        {
            if (Requests & StatCoM) {
                MassPos += v.Pos * v.Mass();
                Mass += v.Mass();
            }
            const Vec3D<> vel = v.Velocity();
            if (Requests & StatDisplacement) {
                Travel += Vec3D<>(std::fabs(vel.x), std::fabs(vel.y), std::fabs(vel.z)) * StepDt;
                MaxDisp2 = std::max(MaxDisp2, (v.Pos - v.StartPos).Length2());
            }
            if (Requests & StatMaxVelocity) MaxV2 = std::max(MaxV2, vel.Length2());
            if (Requests & StatKineticEnergy) {
                const double ke = v.KineticEnergy();
                MaxKE = std::max(MaxKE, ke);
                TotKE += ke;
            }
            if (Requests & StatPressure) {
                MaxP = std::max(MaxP, v.Pressure);
                MinP = std::min(MinP, v.Pressure);
            }
        }
    };
    VoxelStatSums StepVoxelStats;
    static constexpr uint32_t VoxelStats = StatCoM | StatDisplacement | StatMaxVelocity | StatKineticEnergy | StatPressure;
    // Gathered: the sums of StepBondStats and StepVoxelStats when valid;
    // else a pass over bonds or voxels.
    void ComputeStatistics(const BondStatSums* Gathered, const VoxelStatSums* GatheredVoxels);

    // Parallel step. Voxels go in blocks of a fixed size, and every sum
    // (statistics, divergence) is taken per block, in index order, and the
    // blocks' sums in block order: the same numbers whatever the thread
    // count. Each thread takes a run of whole blocks.
    static constexpr int BlockVoxels = 128, BlockBonds = 384;
    int Threads = ParallelThreads();
    std::unique_ptr<CThreadPool> Pool;  // made on first use, never copied
    // VoxelBondStart[v]: the first bond whose first voxel is v or later
    // (bonds in voxel order only); MaxBondSpan: the largest index distance
    // between a bond's voxels. Rebuilt when BondIndexDirty.
    std::vector<int> VoxelBondStart;
    int MaxBondSpan = 0;
    bool BondIndexDirty = true;
    std::vector<BondStatSums> BlockBondStats;
    std::vector<VoxelStatSums> BlockVoxelStats;
    // the plan of the step in progress
    bool StepFused = false;
    int StepParts = 1;
    int VoxelBlockCount() const { return (static_cast<int>(Voxels.size()) + BlockVoxels - 1) / BlockVoxels; }
    int BondBlockCount() const;
    // Bond range of bond block k, voxel range of part p of StepParts.
    void BondBlockRange(int k, int& Begin, int& End) const;
    int PartFirstBlock(int Part, int Blocks) const { return static_cast<int>(static_cast<long long>(Blocks) * Part / StepParts); }
    int PartVoxelBegin(int Part) const;
    void UpdateBondIndex();
    void StepBondPass(int Part);
    void StepVoxelPass(int Part);
    void StepIncomingBonds(int Part);
    void WaitForLaterParts(int Part) const;
    static void OnePassJob(void* Sim, int Part, int Parts);
    // Per part: the step (StepEpoch) whose incoming bonds it has run. A line
    // each, so parts do not write into each other's.
    struct alignas(64) PartWord {
        std::atomic<uint64_t> Epoch{0};
    };
    std::unique_ptr<PartWord[]> PartDone;
    int PartDoneCount = 0;
    uint64_t StepEpoch = 0;
    bool StepOnePass = false;
    // What the voxel pass asks for before it needs it (bits, PrefetchPlan).
    enum { PrefetchStreams = 1, PrefetchLayer = 2 };
    int PrefetchPlan() const;
    void PrefetchVoxel(int v, int Plan) const;
    // A bond's spring-to-mass ratio for the stable time step, and that step
    // for the largest ratio.
    static double BondRate(const CVXS_BondInternal& b, bool Volume);
    static double DtForRate(double r);
    static void BondPassJob(void* Sim, int Part, int Parts);
    static void VoxelPassJob(void* Sim, int Part, int Parts);
    VoxelStatSums SumVoxelStats(uint32_t Requests) const;
    BondStatSums SumBondStats(uint32_t Requests);

    // BondConstants by a hash of their bytes
    std::unordered_multimap<uint64_t, int> BondConstantsLookup;
    std::unordered_multimap<uint64_t, int> VoxelConstantsLookup;

    // Contacts of each voxel (empty until self-collision makes any), and the
    // contact exclusion lists of the surface voxels: voxel v's is
    // NeighbourhoodItems[NeighbourhoodStart[v] .. NeighbourhoodStart[v + 1]).
    std::vector<std::vector<int>> ContactsOfVoxel;
    std::vector<int> NeighbourhoodStart, NeighbourhoodItems;
    void BuildNeighbourhoods();
    // Drops contact indices that no longer name a contact bond.
    void RelinkContacts();

    // contact grid scratch, kept so rebuilding allocates nothing once warm
    std::vector<int> GridBucketStart, GridItems, GridCandidates, GridBucketOf;
    std::vector<long long> GridCells;
    std::vector<std::pair<int, int>> PairScratch;
};

#endif
