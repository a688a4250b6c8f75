// The window-less set-up of a physics run that the command line and the
// Python module share, so both report the same figures for a document.

#ifndef KUBRIX_HEADLESSRUN_H
#define KUBRIX_HEADLESSRUN_H

#include <string>

class CVX_Sim;

// The set-up of a simulation run without a window, shared by kubrix-cli
// simulate and the Python module so that both step the same model and report
// the same figures.

// Reads the analysis document at Path into Sim (whose Environment must be
// bound to an object) and imports it for the run (PrepareHeadlessRun). On
// failure Message holds the one-line reason (and ReadFailed, when given, says
// whether the file could not be read rather than the model not imported); on
// success Message holds the import's notes.
bool OpenHeadlessRun(CVX_Sim& Sim, const std::string& Path, std::string* Message, bool* ReadFailed = nullptr);

// Requests the statistics such a run reports (centre of mass, kinetic and
// strain energy, largest voxel speed) and takes the starting centre of mass.
void PrepareHeadlessRun(CVX_Sim& Sim);

// Every figure such a run reports is a finite number; false once the run
// has diverged.
bool HeadlessStateFinite(const CVX_Sim& Sim);

#endif
