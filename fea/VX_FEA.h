#ifndef KUBRIX_VX_FEA_H
#define KUBRIX_VX_FEA_H

#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "model/Vec3D.h"

class CVX_Environment;

// Linear static analysis of the voxel object of an environment. Every stiff
// voxel is a node with six degrees of freedom (ux, uy, uz, rx, ry, rz, global
// number 6 n + d); face neighbours are joined by Euler-Bernoulli frame
// elements; fixed regions prescribe displacements and the other regions
// apply forces. The stiffness matrix is kept as 1-based compressed rows of
// its upper triangle and solved by a sparse Cholesky factorisation, or by
// preconditioned conjugate gradients when the factor would not fit in memory.
class CVX_FEA {
public:
    CVX_FEA();
    CVX_FEA(const CVX_FEA&) = delete;
    CVX_FEA& operator=(const CVX_FEA&) = delete;
    virtual ~CVX_FEA() = default;

    CVX_Environment* pEnv = nullptr;
    bool ComputeExtras = true;       // ForceOut, StrainOut and the per-node results are filled
    bool ApplyDisplacements = true;  // Displace of fixed regions is prescribed

    // Progress of a solve, written by the worker and read by the progress
    // dialog: both sides hold ProgressLock (see SetProgress, ReadProgress).
    int Progress = 0, ProgressMax = 1;
    std::string StatusMessage;
    bool CancelFlag = false;
    std::mutex ProgressLock;

    int DofPerVoxel = 6;
    int EntriesPerVoxel = 12;  // stored entries of a node's own block
    int EntriesPerBond = 18;   // stored entries of a bond's coupling block

    // Bonds: lattice indices of both voxels (BondVox2 the larger) and the
    // axis (0 x, 1 y, 2 z), in order of the first voxel, then x, y, z.
    std::vector<int> BondVox1, BondVox2, BondAxis;
    int NumBonds = 0;
    std::vector<int> VoxIndex;           // node number per lattice site, -1 when not a node
    // per node: the fixed degrees of freedom as bits (1 ux .. 32 rz); 0 free
    std::vector<unsigned char> Fixed;
    std::vector<int> NodeMaterial;       // per node: its leaf material

    // Upper triangle, compressed rows, 1-based, columns ascending per row.
    std::vector<double> KValues;
    std::vector<int> KColumns, KRowStart;
    std::vector<double> F, X;  // right-hand side (reactions after solving); displacements
    std::vector<double> Load;  // the applied forces and moments, per degree of freedom
    int NumDOF = -1;           // -1: no model

    // results and display settings
    bool Solved = false;
    int ViewMode = 0;       // 0 displacement, 1 force, 2 strain, 3 reaction
    int ViewComponent = 3;  // 0 x, 1 y, 2 z, 3 magnitude
    float IsoThreshold = 0;
    float SectionHeight = 1.0f;
    float DeflectionScale = 2.0f;
    std::vector<double> ForceOut, StrainOut;                    // per degree of freedom
    std::vector<float> ForceMag, DispMag, ReactionMag, StrainMag;  // per node
    float MaxDisp = 0, MaxDispX = 0, MaxDispY = 0, MaxDispZ = 0;
    float MaxForce = 0, MaxForceX = 0, MaxForceY = 0, MaxForceZ = 0;
    float MaxReaction = 0, MaxReactionX = 0, MaxReactionY = 0, MaxReactionZ = 0;
    float MaxStrain = 0, MaxStrainX = 0, MaxStrainY = 0, MaxStrainZ = 0;

    // Which solver produced the results: "sparse Cholesky (CHOLMOD)" or
    // "conjugate gradients"; empty before a solve.
    std::string SolverUsed;
    // Factor size at which conjugate gradients replace the factorisation;
    // 0 means half of the memory available when the solve starts.
    double MaxFactorBytes = 0;
    // Bytes the symbolic analysis predicted for the factor (last solve).
    double EstimatedFactorBytes = 0;
    // Voxels the last Solve emptied in the object through RemoveDisconnected,
    // as (lattice index, former value), so an editor can put them back.
    std::vector<std::pair<int, int>> RemovedVoxels;

    // Binds to Env when given and sizes the arrays for the current object.
    bool ImportModel(CVX_Environment* Env, std::string* Message = nullptr);
    // Removes disconnected voxels, forms the model, solves and fills the
    // results. False with a message on failure or cancellation.
    bool Solve(std::string* Message = nullptr);
    // Releases everything and restores the display defaults.
    void ResetFEA();

    // The steps of forming the model, in the order Solve runs them.
    void NumberDOFs();
    void FindBonds();
    void BuildStiffness();
    void AddElementStiffness(int Bond);
    void ApplyForces();
    void ApplyConstraints();
    void RemoveZeros();

    // The stored entry (Row, Col) of the matrix, 0-based; 0 when not stored.
    double KEntry(int Row, int Col) const;
    int NumNodes() const { return NumDOF < 0 ? 0 : NumDOF / DofPerVoxel; }

    // Average translation of the nodes touching each region (zero when none).
    std::vector<Vec3D<>> RegionAverageDisplacements() const;
    // Per region, the summed force its supports exert on the structure (the
    // simulator's sign); zero for a region that fixes nothing.
    std::vector<Vec3D<>> RegionReactions() const;
    // Degree of freedom d (6 n + k) is fixed.
    bool IsFixedDof(int d) const { return (Fixed[static_cast<size_t>(d / 6)] >> (d % 6)) & 1; }

    // The information texts of the panel: the summary of ViewMode and the
    // text of one voxel (lattice index). Empty unless Solved.
    std::string InfoString() const;
    std::string InfoString(int VoxIndex) const;

    // Progress shared with the GUI thread. SetProgress returns false once
    // the solve was cancelled; a null message keeps the current one.
    bool SetProgress(int Value, const char* Message = nullptr);
    void ReadProgress(int* Value, int* Max, std::string* Message);
    void Cancel();
    bool IsCancelled();

    // The coloured, optionally deformed voxels (GUI library). Selected is
    // the lattice index drawn highlighted, or -1.
    void DrawFEA(int Selected) const;

    // Colour of a normalised value v in [0, 1]: blue, cyan, green, yellow, red.
    static void ValueColor(float v, float rgb[3]);
    // The normalised display value of node b for ViewMode and ViewComponent.
    float NodeValue(int b) const;

private:
    bool IsNodeSite(int i) const;
    bool CheckSupported(std::string* Message) const;
    bool SolveSystem(std::string* Message);
    void ComputeResults();
};

#endif
