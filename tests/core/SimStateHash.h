/*
 * Fingerprints a simulator's state for determinism tests. StateHash folds bytes into one 64-bit
 * value, and its typed feeders turn doubles, integers, vectors and quaternions into bytes.
 * HashState walks the voxels, the internal bonds, the contact bonds and then the simulator's
 * totals in a fixed order. Hex formats a value for failure messages.
 */
#ifndef KUBRIX_SIMSTATEHASH_H
#define KUBRIX_SIMSTATEHASH_H

#include <cstdint>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <string>

#include "core/sim/VX_Sim.h"

// A hash of the bit patterns of a simulator's whole state: two runs that
// agree on it agree to the last bit.
// FNV-1a over the bit patterns of everything fed in.
class StateHash {
public:
    void Bytes(const void* p, size_t n)
    {
        const unsigned char* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i) {
            // Each byte is xored in and then multiplied, so the same bytes in another order give
            // another hash; the order in which each feeder passes its fields is therefore part of
            // the value.
            h ^= b[i];
            h *= 1099511628211ull;
        }
    }
    void D(double v)
    {
        uint64_t u;
        // The value goes in through its bit pattern, so -0.0 and 0.0 hash apart.
        std::memcpy(&u, &v, sizeof u);
        Bytes(&u, sizeof u);
    }
    // Smaller integers and bools are widened to long long first, and their bytes go in the host's
    // byte order.
    void I(long long v) { Bytes(&v, sizeof v); }
    void V(const Vec3D<>& v)
    {
        D(v.x);
        D(v.y);
        D(v.z);
    }
    void Q(const Quaternion& q)
    {
        D(q.w);
        D(q.x);
        D(q.y);
        D(q.z);
    }
    uint64_t Value() const { return h; }

private:
    uint64_t h = 14695981039346656037ull;
};

inline std::string Hex(uint64_t v)
{
    std::ostringstream s;
    // The output always has 16 hex digits, so Hex(255) is 0x00000000000000ff.
    s << "0x" << std::hex << std::setw(16) << std::setfill('0') << v;
    return s.str();
}

inline void HashBond(StateHash& h, const CVXS_Bond& b)
{
    h.I(b.Vox1Index);
    h.I(b.Vox2Index);
    h.V(b.Force1);
    h.V(b.Force2);
    h.V(b.Moment1);
    h.V(b.Moment2);
    h.D(b.LatStrain1);
    h.D(b.LatStrain2);
    h.D(b.Area1);
    h.D(b.Area2);
    h.D(b.Ext);
    h.V(b.Lat);
    h.V(b.Ang1);
    h.V(b.Ang2);
    h.D(b.StrainEnergy);
    h.D(b.Strain);
    h.D(b.Strain1);
    h.D(b.Strain2);
    h.D(b.Stress);
    h.D(b.MaxStrain);
    h.D(b.RestStrain);
    h.I(b.Yielded);
    h.I(b.Failed);
}

inline uint64_t HashState(const CVX_Sim& s)
{
    StateHash h;
    for (const CVXS_SimVoxel& v : s.Voxels) {
        h.V(v.Pos);
        h.V(v.Momentum);
        h.Q(v.Orientation);
        h.V(v.AngMomentum);
        h.V(v.Velocity());
        h.V(v.AngVelocity());
        h.V(v.LastForce);
        h.D(v.Size);
        h.D(v.KineticEnergy());
        h.D(v.Pressure);
        for (double d : v.DirStrain) h.D(d);
        for (double c : v.Corner) h.D(c);
        h.I(v.StaticFriction);
        h.I(v.Yielded);
        h.I(v.Failed);
        // The count marks where this voxel's contact list ends and the next fields begin.
        h.I(static_cast<long long>(v.ContactIndex().size()));
        for (int c : v.ContactIndex()) h.I(c);
    }
    for (const CVXS_BondInternal& b : s.InternalBonds) {
        HashBond(h, b);
        // Only internal bonds carry SmallAngle; contact bonds hash the shared fields alone.
        h.I(b.SmallAngle);
    }
    for (const CVXS_BondCollision& b : s.ContactBonds) HashBond(h, b);
    h.I(s.StepCount);
    h.D(s.SimTime);
    h.D(s.Dt);
    h.D(s.OptimalDt);
    h.V(s.CoM);
    h.V(s.MeanStepTravel);
    h.D(s.MaxDisplacement);
    h.D(s.MaxVoxelVelocity);
    h.D(s.TotalKE);
    h.D(s.TotalStrainEnergy);
    h.D(s.PeakStrain);
    h.D(s.PeakStress);
    h.D(s.MaxPressure);
    h.D(s.MinPressure);
    return h.Value();
}

#endif
