// OpenHeadlessRun, PrepareHeadlessRun and HeadlessStateFinite (see
// HeadlessRun.h).

#include "core/sim/HeadlessRun.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "core/sim/VX_Sim.h"

bool OpenHeadlessRun(CVX_Sim& Sim, const std::string& Path, std::string* Message, bool* ReadFailed)
{
    std::string msg;
    // ReadFailed starts true and is cleared only once the read succeeds, so an import failure
    // reports false and a read failure reports true.
    if (ReadFailed) *ReadFailed = true;
    if (!Sim.ReadTSAFile(Path, &msg)) {
        *Message = Path + ": " + (msg.empty() ? std::string("could not read the file") : msg);
        return false;
    }
    if (ReadFailed) *ReadFailed = false;
    // Cleared so the import's notes do not include text left over from the read.
    msg.clear();
    if (!Sim.ImportModel(nullptr, nullptr, &msg)) {
        *Message = msg.empty() ? "the import failed" : msg;
        return false;
    }
    *Message = msg;
    // Runs only after a successful import, so the starting centre of mass comes from the imported
    // model.
    PrepareHeadlessRun(Sim);
    return true;
}

void PrepareHeadlessRun(CVX_Sim& Sim)
{
    Sim.StatRequests = CVX_Sim::StatCoM | CVX_Sim::StatKineticEnergy | CVX_Sim::StatStrainEnergy |
                       CVX_Sim::StatMaxVelocity;
    Sim.StartCoM = Sim.CenterOfMass();
}

bool HeadlessStateFinite(const CVX_Sim& Sim)
{
    const double v[7] = {Sim.SimTime, Sim.CoM.x, Sim.CoM.y, Sim.CoM.z, Sim.TotalKE, Sim.TotalStrainEnergy,
                         Sim.MaxVoxelVelocity};
    // A single NaN or infinity among these seven values makes the state count as diverged.
    return std::all_of(std::begin(v), std::end(v), [](double x) { return std::isfinite(x); });
}
