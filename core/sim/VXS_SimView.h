// The simulation display short of its drawing: the fixed per-run layout, the
// frames the stepping thread publishes and the triple buffer between them.

#ifndef KUBRIX_VXS_SIMVIEW_H
#define KUBRIX_VXS_SIMVIEW_H

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/mesh/Mesh.h"
#include "core/model/VX_Object.h"
#include "core/sim/DeformMesh.h"

class CVX_Sim;

// What the display of one run needs that stays fixed while it runs: a copy
// of the simulated document and its voxel and bond layout, and the two skins
// at rest. Built by the stepping side when a run starts and never changed
// afterwards, so any thread may read it.
struct CSimDisplayModel {
    CVX_Object Object;
    std::vector<int> LatticeToSim, SimToLattice;
    std::vector<int> MaterialOf;  // palette index of each simulated voxel
    std::vector<Vec3D<>> StartPos;
    std::vector<double> NominalSize;
    // Simulated index of the lattice neighbour across each face (+x, -x, +y,
    // -y, +z, -z), -1 for none; and whether every material is opaque, so a
    // voxel boxed in on all sides cannot be seen.
    std::vector<std::array<int, 6>> Neighbours;
    bool Opaque = true;
    // The voxels that carry each skin (sorted simulated indices): a frame
    // that shows only a skin captures only these.
    std::vector<int> VoxelSurfaceCarriers, SmoothSurfaceCarriers;
    std::vector<std::array<int, 2>> Bonds;  // lattice bonds: their voxels
    std::vector<Vec3D<>> BondDir;           // unit vector from voxel 1 to voxel 2 at rest
    CDeformMesh VoxelSurface, SmoothSurface;
    uint64_t Generation = 0;
};

// The state of a run at one moment, as the display draws it. Published by the
// stepping side between steps; the drawing side reads only published frames,
// never the simulator.
struct CSimFrame {
    enum : uint8_t { Failed = 1, Yielded = 2, StaticFriction = 4, SmallAngle = 8, Pushing = 16 };

    std::shared_ptr<const CSimDisplayModel> Model;  // null: nothing to draw
    uint64_t Serial = 0;
    int StepCount = 0;
    double SimTime = 0;
    uint32_t FeatureFlags = 0;
    int ColorMode = 0;  // the colouring Value and BondValue hold
    bool HasBonds = false, HasForces = false;
    // Every voxel captured; otherwise only the carriers of the skin shown,
    // and the other entries below are stale.
    bool AllVoxels = false;
    int SkinStyle = 0;  // the voxel style whose skin carriers were captured

    std::vector<CVoxelPose> Poses;   // per simulated voxel
    std::vector<double> Value;       // per voxel: the coloured quantity of ColorMode
    std::vector<uint8_t> Flags;      // per voxel: Failed, Yielded, StaticFriction
    std::vector<double> BondValue;   // per lattice bond (HasBonds): its own quantity of ColorMode
    std::vector<uint8_t> BondFlags;  // per lattice bond (HasBonds): Failed, Yielded, SmallAngle
    std::vector<Vec3D<>> BondForce1, BondForce2;         // per lattice bond (HasForces)
    std::vector<std::array<int, 2>> Contacts;            // contact bonds (HasBonds, self collision on)
    std::vector<uint8_t> ContactFlags;                   // Pushing

    // the maxima the colour map divides by, over this frame's voxels and bonds
    double MaxVoxelKE = 0, MaxDisplacement = 0, PeakStrainEnergy = 0, PeakStrain = 0, PeakStress = 0;
    double MaxPressure = 0, MinPressure = 0;
};

// The simulation display: voxels as boxes, the deformed or smooth skin, or
// the bond network, coloured by material or by a physical quantity, with
// force arrows, local frames, static-friction markers and a floor.
//
// Two threads meet here. The stepping side (the loop) calls BuildSurfaces
// when a run starts and, between steps, StatsForNextStep before and AfterStep
// after each step (or Publish directly); it alone reads the simulator. The
// drawing side (the GUI thread) draws the frames, calls the setters and
// Clear. Frames pass through three buffers, so neither side ever waits for
// the other longer than a pointer swap and no buffer is written while it is
// read. A frame is captured only when the last one has been drawn and the
// publish interval has passed: a run nobody draws pays one clock read per
// step.
class CVXS_SimView {
public:
    enum { VIEW_DISABLED = 0, VIEW_VOXELS = 1, VIEW_CONNECTIONS = 2 };
    enum { COLOR_TYPE = 0, COLOR_KINETIC = 1, COLOR_DISPLACEMENT = 2, COLOR_STATE = 3, COLOR_STRAIN_ENERGY = 4,
           COLOR_STRAIN = 5, COLOR_STRESS = 6, COLOR_PRESSURE = 7 };
    enum { STYLE_DISCRETE = 0, STYLE_DEFORMED = 1, STYLE_SMOOTH = 2 };

    explicit CVXS_SimView(CVX_Sim* pSim = nullptr);
    CVXS_SimView(const CVXS_SimView&) = delete;
    CVXS_SimView& operator=(const CVXS_SimView&) = delete;
    ~CVXS_SimView();

    CVX_Sim* Sim = nullptr;

    // Switches, written by the panel on the GUI thread and read by both
    // sides. Plain assignment works; the setters also ask for fresh
    // statistics, as a changed colouring needs them.
    std::atomic<int> ViewMode{VIEW_VOXELS};
    std::atomic<int> ColorMode{COLOR_TYPE};
    std::atomic<int> VoxelStyle{STYLE_DEFORMED};
    std::atomic<bool> ShowForces{false}, ShowLocalFrames{false};
    // Set when the view has drawn or its colouring changed; the loop then
    // requests RequiredStats for the next step and clears it.
    std::atomic<bool> StatsWanted{true};

    void SetViewMode(int Mode);
    void SetColorMode(int Mode);
    void SetVoxelStyle(int Style);
    void SetShowForces(bool Show);
    void SetShowLocalFrames(bool Show);

    // The statistics requests the colouring needs; 0 when disabled.
    uint32_t RequiredStats() const;

    // --- stepping side ---------------------------------------------------
    // A new run: builds both skins from Sim's freshly imported model and
    // publishes its first frame. False (and nothing to draw) without a model.
    bool BuildSurfaces(const CVX_Sim& Sim, std::string* Error = nullptr);
    // Before a step: whether the step should be published, decided now so
    // its statistics can be requested. Returns the statistics to OR into the
    // step's requests (0 when no frame is due). FrameDue forces a frame
    // (a video frame must show exactly this step).
    uint32_t StatsForNextStep(bool FrameDue = false);
    // After the step: publishes it when StatsForNextStep decided so.
    void AfterStep(const CVX_Sim& Sim);
    // Captures Sim now and hands the frame to the drawing side.
    void Publish(const CVX_Sim& Sim);
    // Shortest time between two frames captured for drawing (33 ms).
    void SetPublishInterval(std::chrono::microseconds Interval) { PublishInterval = Interval; }
    // Frames captured so far (for tests and measurements).
    uint64_t PublishedFrames() const { return Published.load(); }

    // --- drawing side ----------------------------------------------------
    // Takes the newest published frame, if any came since the last call, and
    // returns the frame to draw (null before the first one).
    const CSimFrame* AcquireFrame();
    const CSimFrame* CurrentFrame() const { return Front->Model ? Front.get() : nullptr; }
    // Forgets the run: nothing is drawn until the next BuildSurfaces. Call it
    // when no loop publishes any more (after the loop thread has ended).
    void Clear();

    // The skins as last updated for drawing (GUI side copies of the run's).
    CDeformMesh DeformedSurface, SmoothSurface;

    // Writes the deformed per-material STL files of the current run from
    // Sim's present state, in units of MetresPerUnit metres. Call only while
    // no step runs (loop paused and acknowledged, or ended).
    bool ExportDeformedSTL(const std::string& Path, const CVX_Sim& Sim, std::string* Error = nullptr,
                           std::vector<std::string>* Written = nullptr, double MetresPerUnit = 1.0) const;

    // Colours, for a frame (indices are simulated voxel and lattice bond
    // indices; Selected a lattice index).
    CColor VoxelColor(const CSimFrame& F, int Voxel, int Selected) const;
    CColor BondColor(const CSimFrame& F, int Bond) const;
    // Blue through cyan, green and yellow to red over [0, 1]; outside it,
    // the end colours.
    static CColor ColorMap(double x);

    // The legend of a frame's colouring: five rows from the top (colour and
    // value), and the unit. False for colourings without a scale.
    struct LegendRow {
        CColor Color;
        double Value = 0;
    };
    bool Legend(const CSimFrame& F, std::array<LegendRow, 5>* Rows, std::string* Unit) const;
    // "1.23 mJ": three significant digits and the unit.
    static std::string LegendLabel(double Value, const std::string& Unit);

    // Fills per-voxel colours of F (GUI side scratch exposed for tests and
    // the skin update).
    void VoxelColors(const CSimFrame& F, int Selected, std::vector<CColor>* Out) const;
    // Updates the skin of the current style to F (as drawing does before
    // drawing it) and returns it; null when the style shows no skin. A frame
    // that holds only the carriers of the other skin (the style changed since
    // it was captured) updates and returns that skin.
    CDeformMesh* UpdateSkin(const CSimFrame& F, int Selected);
    // The voxel style F can be drawn in: the current one, or the skin F was
    // captured for when it holds only that skin's carriers.
    int DrawableStyle(const CSimFrame& F) const;

private:
    void Capture(const CVX_Sim& Sim, CSimFrame* F) const;

    std::shared_ptr<const CSimDisplayModel> Model;  // stepping side: the run's model
    uint64_t Generations = 0;
    std::chrono::microseconds PublishInterval{33000};
    std::chrono::steady_clock::time_point LastPublish{};
    bool PublishPending = false;  // stepping side

    std::mutex SwapMutex;
    std::unique_ptr<CSimFrame> Back, Middle, Front;  // stepping side, shared (locked), drawing side
    bool MiddleFresh = false;                        // guarded by SwapMutex
    std::atomic<bool> Taken{true};                   // the last published frame reached the drawing side
    std::atomic<uint64_t> Published{0};
    uint64_t Serials = 0;

    // drawing side
    uint64_t SkinGeneration = 0;
    std::vector<CColor> ColorScratch;
};

#endif
