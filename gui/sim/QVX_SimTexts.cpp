// The texts of a run: the status shown while it goes, the final figures,
// and the regions' reactions and displacements.
#include "gui/sim/QVX_Sim.h"

#include "core/environment/VX_Environment.h"

namespace {

// shortest of fixed and exponent notation, three significant digits
QString N3(double v) { return QString::number(v, 'g', 3); }

}  // namespace

// Returns the label of the tracked point and, when pPos is non-null, writes that point's position
// in metres. The tracked point is the selected voxel if SelectedVoxel is a valid index into
// LatticeToSim and the mapped index is a valid index into Voxels. Otherwise it is the centre of
// mass. FinalText passes null because it needs only the label.
QString QVX_Sim::TrackedLabel(Vec3D<>* pPos) const
{
    const int sel = SelectedVoxel;
    if (sel >= 0 && sel < static_cast<int>(LatticeToSim.size())) {
        const int s = LatticeToSim[static_cast<size_t>(sel)];
        if (s >= 0 && s < static_cast<int>(Voxels.size())) {
            if (pPos) *pPos = Voxels[static_cast<size_t>(s)].Pos;
            return "Vox " + QString::number(s) + " (sim)";
        }
    }
    if (pPos) *pPos = CoM;
    return "CoM ";
}

QString QVX_Sim::StatusText(int StepsSinceText, const Vec3D<>& LastCoM)
{
    // Display Rate is reported as twice StepsSinceText, in steps per second.
    QString t = "Time " + N3(SimTime) + " sec" + "\nStep Num " + QString::number(StepCount) + "\nTime Step = " +
                N3(Dt) + " sec" + "\nDisplay Rate  = " + QString::number(2 * StepsSinceText) + " Steps/sec" + "\n";
    Vec3D<> p;
    t += TrackedLabel(&p);
    // Positions are held in metres and shown in millimetres.
    p = p * 1000.0;
    t += " X:" + N3(p.x) + "  Y:" + N3(p.y) + "  Z:" + N3(p.z) + " mm";
    const double travel = StepsSinceText * Dt;
    // Velocity is the CoM movement since LastCoM divided by the simulated time of those steps. For
    // example, 10 steps of Dt 1e-4 s give 1e-3 s; a move of 2e-6 m is 2e-3 mm, which gives 2 mm/s.
    // When no step has passed, or Dt is zero, the velocity is shown as 0 instead of dividing by
    // zero.
    const double vel = travel > 0 ? (CoM - LastCoM).Length() * 1000.0 / travel : 0.0;
    t += "\nCoM Displacement = " + N3((CoM - StartCoM).Length() * 1000.0) + " mm" + "\nCoM Velocity = " + N3(vel) +
         " mm/s" + "\n";
    t += RegionTexts();
    const int sel = SelectedVoxel;
    if (sel >= 0 && sel < static_cast<int>(LatticeToSim.size())) {
        const int s = LatticeToSim[static_cast<size_t>(sel)];
        if (s >= 0 && s < static_cast<int>(Voxels.size())) {
            const CVXS_SimVoxel& v = Voxels[static_cast<size_t>(s)];
            // The box size on each axis is Corner[k] minus Corner[k+3], scaled to mm. The volume
            // is the product of the three sizes, in mm^3.
            const double sx = (v.Corner[0] - v.Corner[3]) * 1000.0, sy = (v.Corner[1] - v.Corner[4]) * 1000.0,
                         sz = (v.Corner[2] - v.Corner[5]) * 1000.0;
            t += "\n\nSize X:" + N3(sx) + " Y:" + N3(sy) + " Z:" + N3(sz) + " mm\nVolume = " + N3(sx * sy * sz) +
                 " mm^3";
        }
    }
    // The ground contact count is added only while the floor feature is on.
    if (IsFeatureEnabled(FeatFloor)) t += "\n\nVoxels touching ground: " + QString::number(CountTouchingFloor());
    t += "\n";
    return t;
}

QString QVX_Sim::RegionTexts()
{
    QString t;
    // With no environment there are no regions, so the text is empty.
    const int nRegions = Environment ? static_cast<int>(Environment->Regions.size()) : 0;
    for (int k = 0; k < nRegions; ++k) {
        const Vec3D<> r = RegionReaction(k);
        // Reactions stay in newtons; only displacements are scaled from metres to mm.
        const Vec3D<> d = RegionDisplacement(k) * 1000.0;
        t += "\nBoundary Condition " + QString::number(k) + ":" + "\n  Force X:" + N3(r.x) + "N" + "\n  Force Y:" +
             N3(r.y) + "N" + "\n  Force Z:" + N3(r.z) + "N" + "\n  Displacement X:" + N3(d.x) + "  Y:" + N3(d.y) +
             "  Z:" + N3(d.z) + " mm";
    }
    return t;
}

QString QVX_Sim::FinalText(const Vec3D<>& LastTracked)
{
    const Vec3D<> p = LastTracked * 1000.0;
    QString t = "Time " + N3(SimTime) + " Sec" + "\nStep Num " + QString::number(StepCount) + "\nTime Step = " +
                N3(Dt) + " Sec" + "\n" + TrackedLabel(nullptr) + " X:" + N3(p.x) + "  Y:" + N3(p.y) + "  Z:" +
                N3(p.z) + " mm" + "\nCOM_Dist = " + N3((CoM - StartCoM).Length() * 1000.0) + " mm\n";
    // where the regions ended up: what a settled run is read for
    const QString regions = Imported ? RegionTexts() : QString();
    // Region figures appear only for Imported runs. An empty region text adds no extra blank line.
    if (!regions.isEmpty()) t += regions + "\n";
    return t + "\n";
}
