// MakeSimGrid and CSimVtuSeries (see SimVtk.h): the deformed voxel boxes and
// their cell data, and the collection rewritten after every file.

#include "core/sim/SimVtk.h"

#include <QFileInfo>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <new>

#include "core/sim/VX_Sim.h"

namespace {

// Corner q of a hexahedron in VTK's order, as steps (0 or 1) along x, y, z.
constexpr int kCorner[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};

bool EndsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() &&
           QString::fromStdString(s.substr(s.size() - tail.size())).compare(QString::fromStdString(tail),
                                                                          Qt::CaseInsensitive) == 0;
}

}  // namespace

CVtuGrid MakeSimGrid(const CVX_Sim& Sim)
{
    CVtuGrid g;
    const size_t n = Sim.Voxels.size();
    if (!Sim.Imported || n == 0) return g;
    g.Points.resize(24 * n);
    g.Connectivity.resize(8 * n);
    std::vector<int32_t> material(n);
    std::vector<uint8_t> state(n);
    std::vector<float> disp(3 * n), dispMag(n), vel(3 * n), ke(n), pressure(n);
    for (size_t v = 0; v < n; ++v) {
        const CVXS_SimVoxel& x = Sim.Voxels[v];
        // the box's extents on each side (+x, +y, +z, -x, -y, -z), turned by
        // the voxel's orientation about its centre
        const double* k = x.Corner;
        const CVX_Rotation R(x.Orientation);
        for (int q = 0; q < 8; ++q) {
            const Vec3D<> local(kCorner[q][0] ? k[0] : k[3], kCorner[q][1] ? k[1] : k[4], kCorner[q][2] ? k[2] : k[5]);
            const Vec3D<> p = x.Pos + R.Apply(local);
            const size_t i = 8 * v + static_cast<size_t>(q);
            g.Connectivity[i] = static_cast<int64_t>(i);
            g.Points[3 * i] = static_cast<float>(p.x);
            g.Points[3 * i + 1] = static_cast<float>(p.y);
            g.Points[3 * i + 2] = static_cast<float>(p.z);
        }
        material[v] = x.MaterialIndex;
        state[v] = x.Failed ? 2 : x.Yielded ? 1 : 0;
        const Vec3D<> d = x.Pos - x.StartPos;
        disp[3 * v] = static_cast<float>(d.x);
        disp[3 * v + 1] = static_cast<float>(d.y);
        disp[3 * v + 2] = static_cast<float>(d.z);
        dispMag[v] = static_cast<float>(d.Length());
        const Vec3D<> xv = x.Velocity();
        vel[3 * v] = static_cast<float>(xv.x);
        vel[3 * v + 1] = static_cast<float>(xv.y);
        vel[3 * v + 2] = static_cast<float>(xv.z);
        ke[v] = static_cast<float>(x.KineticEnergy());
        pressure[v] = static_cast<float>(x.PressureFromStrain());
    }
    // Bond quantities, one pass over the bonds: each bond's strain energy (as
    // the last step computed it) is shared equally by its two voxels (so the cells add up to the total),
    // and each voxel shows the largest energy, strain and stress of its bonds
    // as the display colours it.
    std::vector<double> energy(n, 0.0), maxEnergy(n, 0.0), maxStrain(n, 0.0), maxStress(n, 0.0);
    for (size_t b = 0; b < Sim.InternalBonds.size(); ++b) {
        const CVXS_BondInternal& bond = Sim.InternalBonds[b];
        const double e = bond.StrainEnergy;
        for (int end : {bond.Vox1Index, bond.Vox2Index}) {
            if (end < 0 || static_cast<size_t>(end) >= n) continue;
            const size_t v = static_cast<size_t>(end);
            energy[v] += e / 2;
            maxEnergy[v] = std::max(maxEnergy[v], e);
            maxStrain[v] = std::max(maxStrain[v], bond.Strain);
            maxStress[v] = std::max(maxStress[v], bond.Stress);
        }
    }
    auto floats = [](const std::vector<double>& d) { return std::vector<float>(d.begin(), d.end()); };

    g.AddCellInts("Material", material);
    g.AddCellFloats("Displacement (m)", 3, disp);
    g.AddCellFloats("Displacement magnitude (m)", 1, dispMag);
    g.AddCellFloats("Velocity (m/s)", 3, vel);
    g.AddCellFloats("Kinetic energy (J)", 1, ke);
    g.AddCellFloats("Strain energy (J)", 1, floats(energy));
    g.AddCellFloats("Max bond strain energy (J)", 1, floats(maxEnergy));
    g.AddCellFloats("Max bond strain (m/m)", 1, floats(maxStrain));
    g.AddCellFloats("Max bond stress (Pa)", 1, floats(maxStress));
    g.AddCellFloats("Pressure (Pa)", 1, pressure);
    g.AddCellBytes("State", state);
    g.ActiveCellScalars = "Displacement magnitude (m)";
    g.ActiveCellVectors = "Velocity (m/s)";

    g.AddFieldDoubles("TimeValue", {Sim.SimTime});
    g.AddFieldDoubles("Step", {static_cast<double>(Sim.StepCount)});
    std::vector<std::string> names;
    for (const CVX_Material& m : Sim.LocalObject.Palette) names.push_back(m.Name);
    g.AddFieldStrings("Material names", names);
    g.AddFieldStrings("Units", {"SI: positions and displacements m, velocities m/s, energies J, stresses and "
                                "pressures Pa, strains m/m, time s; State: 0 intact, 1 yielded, 2 failed"});
    return g;
}

uint32_t CSimVtuSeries::RequiredStats() { return CVX_Sim::StatStrainEnergy; }

std::string CSimVtuSeries::FramePath(const std::string& Stem, int Step)
{
    char n[24];
    std::snprintf(n, sizeof n, "_%06d.vtu", Step);
    return Stem + n;
}

void CSimVtuSeries::Begin(const std::string& Out, const CVtuOptions& Options)
{
    Stem = Out;
    if (EndsWith(Stem, ".pvd") || EndsWith(Stem, ".vtu")) Stem.resize(Stem.size() - 4);
    Pvd = Stem + ".pvd";
    Opts = Options;
    Written.clear();
    Listed.clear();
    Last = -1;
}

bool CSimVtuSeries::Record(const CVX_Sim& Sim, std::string* Error)
{
    if (Pvd.empty()) {
        if (Error) *Error += "No series was begun.\n";
        return false;
    }
    if (Sim.StepCount == Last) return true;
    const std::string path = FramePath(Stem, Sim.StepCount);
    try {
        if (!MakeSimGrid(Sim).Write(path, Opts, Error)) return false;
        Written.emplace_back(Sim.SimTime, path);
        // the collection names its files relative to its own folder
        Listed.emplace_back(Sim.SimTime, QFileInfo(QString::fromStdString(path)).fileName().toStdString());
    } catch (const std::bad_alloc&) {
        if (Error) *Error += "Insufficient memory. Reduce model size.\n";
        return false;
    }
    Last = Sim.StepCount;
    return WritePvd(Pvd, Listed, Error);
}
