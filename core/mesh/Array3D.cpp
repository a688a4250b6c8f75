// CArray3Df's allocation, which refuses negative or unaffordable dimensions
// instead of throwing (see Array3D.h).

#include "core/mesh/Array3D.h"

#include <new>
#include <stdexcept>

CArray3Df::CArray3Df(int XSize, int YSize, int ZSize, float Fill)
{
    Resize(XSize, YSize, ZSize, Fill);
}

void CArray3Df::Clear()
{
    Nx = Ny = Nz = 0;
    std::vector<float>().swap(Values);
}

bool CArray3Df::Resize(int XSize, int YSize, int ZSize, float Fill, std::string* Error)
{
    Clear();
    if (XSize < 0 || YSize < 0 || ZSize < 0) {
        if (Error) *Error += "Array dimensions must not be negative.\n";
        return false;
    }
    // The product of three ints fits in 64 bits; the vector refuses what the
    // address space cannot hold.
    const unsigned long long n = static_cast<unsigned long long>(XSize) * static_cast<unsigned long long>(YSize) *
                                 static_cast<unsigned long long>(ZSize);
    try {
        if (n > Values.max_size()) throw std::bad_alloc();
        Values.assign(static_cast<size_t>(n), Fill);
    } catch (const std::bad_alloc&) {
        Clear();
        if (Error) *Error += "Insufficient memory. Reduce model size.\n";
        return false;
    } catch (const std::length_error&) {
        Clear();
        if (Error) *Error += "Insufficient memory. Reduce model size.\n";
        return false;
    }
    Nx = XSize;
    Ny = YSize;
    Nz = ZSize;
    return true;
}
