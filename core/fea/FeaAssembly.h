// The frame model of a voxel object and its stiffness system: nodes, bonds,
// the element matrices, loads and supports. Kept apart from the static
// solve's progress, results and display settings so that any analysis of the
// same frame (static, modal, buckling) can form the system from it.
#ifndef KUBRIX_FEA_ASSEMBLY_H
#define KUBRIX_FEA_ASSEMBLY_H

#include <cstddef>
#include <string>
#include <vector>

class CVX_Environment;

// Every stiff voxel is a node with six degrees of freedom (ux, uy, uz, rx,
// ry, rz, global number 6 n + d); face neighbours are joined by
// Euler-Bernoulli frame elements; fixed regions prescribe displacements and
// the other regions apply forces. The stiffness matrix is kept as 1-based
// compressed rows of its upper triangle.
class CFeaFrame {
public:
    CVX_Environment* pEnv = nullptr;
    bool ApplyDisplacements = true;  // Displace of fixed regions is prescribed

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

    // The steps of forming the model, in the order a solve runs them.
    void NumberDOFs();
    void FindBonds();
    void BuildStiffness();
    void AddElementStiffness(int Bond);
    void ApplyForces();
    void ApplyConstraints();
    void RemoveZeros();
    // The part of ApplyConstraints that needs no matrix: Fixed, and X set to
    // the prescribed values.
    void MarkConstraints();

    // One upper-triangle entry of a bond's 12 x 12 element matrix: indices
    // 0-5 are the first voxel's degrees of freedom, 6-11 the second's.
    struct ElementEntry {
        int i, j;
        double v;
    };
    static constexpr int MaxElementEntries = 26;
    int ElementEntries(int Bond, ElementEntry Out[MaxElementEntries]) const;

    // The stored entry (Row, Col) of the matrix, 0-based; 0 when not stored.
    double KEntry(int Row, int Col) const;
    int NumNodes() const { return NumDOF < 0 ? 0 : NumDOF / DofPerVoxel; }
    // Degree of freedom d (6 n + k) is fixed.
    bool IsFixedDof(int d) const { return (Fixed[static_cast<size_t>(d / 6)] >> (d % 6)) & 1; }

protected:
    // Drops the model and the system (NumDOF -1).
    void ClearFrame();
    // Site i holds a material that carries load.
    bool IsNodeSite(int i) const;
    // Every group of bonded nodes is held against all rigid motions; false
    // with a message naming the free motion otherwise.
    bool CheckSupported(std::string* Message) const;
};

#endif
