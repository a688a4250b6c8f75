// CArray3Df, the bounds-checked float volume that marching cubes extracts
// surfaces from (the voxel occupancy behind the smooth surfaces).

#ifndef KUBRIX_ARRAY3D_H
#define KUBRIX_ARRAY3D_H

#include <cstddef>
#include <string>
#include <vector>

// Three-dimensional array of floats, x fastest: element (i, j, k) is at
// i + XSize·(j + YSize·k). Indices outside the dimensions have no element:
// At returns null, Get returns the fallback and Set does nothing.
class CArray3Df {
public:
    CArray3Df() = default;
    // Invalid or unaffordable dimensions leave an empty (0, 0, 0) array.
    CArray3Df(int XSize, int YSize, int ZSize, float Fill = 0.0f);

    // Allocates and fills. Returns false (array left empty) for negative
    // dimensions or when memory runs out.
    bool Resize(int XSize, int YSize, int ZSize, float Fill = 0.0f, std::string* Error = nullptr);
    void Clear();

    int XSize() const { return Nx; }
    int YSize() const { return Ny; }
    int ZSize() const { return Nz; }
    size_t Size() const { return Values.size(); } // the product of the three

    bool Contains(int i, int j, int k) const { return i >= 0 && j >= 0 && k >= 0 && i < Nx && j < Ny && k < Nz; }
    size_t Index(int i, int j, int k) const
    {
        return static_cast<size_t>(i) + static_cast<size_t>(Nx) * (static_cast<size_t>(j) + static_cast<size_t>(Ny) * static_cast<size_t>(k));
    }
    float* At(int i, int j, int k) { return Contains(i, j, k) ? &Values[Index(i, j, k)] : nullptr; }
    const float* At(int i, int j, int k) const { return Contains(i, j, k) ? &Values[Index(i, j, k)] : nullptr; }
    float Get(int i, int j, int k, float Outside = 0.0f) const { return Contains(i, j, k) ? Values[Index(i, j, k)] : Outside; }
    bool Set(int i, int j, int k, float Value)
    {
        if (!Contains(i, j, k)) return false;
        Values[Index(i, j, k)] = Value;
        return true;
    }
    float* Data() { return Values.data(); }
    const float* Data() const { return Values.data(); }

private:
    int Nx = 0, Ny = 0, Nz = 0;
    std::vector<float> Values;
};

#endif
