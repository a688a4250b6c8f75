// CVX_TensileTest, the headless tensile test the window and kubrix-cli share:
// a simulator on its own copy of the set-up, pulled in relaxed load steps.

#ifndef KUBRIX_VX_TENSILETEST_H
#define KUBRIX_VX_TENSILETEST_H

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/environment/VX_Environment.h"
#include "core/model/VX_Object.h"
#include "core/model/Vec3D.h"
#include "core/sim/VX_Sim.h"

// How blended moduli are meant to vary across a graded interface. Stored
// with the simulator; the blending itself is linear in the modulus.
enum MatBlendModel { MB_LINEAR = 0, MB_EXPONENTIAL = 1, MB_POLYNOMIAL = 2 };

// The tensile test without a user interface: a simulator of its own over
// private copies of the environment and its object, pulled quasi-statically
// in load steps, each relaxed in equilibrium mode, with one result row per
// load step. The window's QVX_TensileTest and kubrix-cli share it.
//
// Threads: RunTensileTest runs on a worker. Progress, ProgressMax, Cancel
// and TestMessage are shared with the thread that watches the test and are
// only touched under ProgressLock.
class CVX_TensileTest : public CVX_Sim {
public:
    CVX_TensileTest();
    CVX_TensileTest(const CVX_TensileTest&) = delete;
    CVX_TensileTest& operator=(const CVX_TensileTest&) = delete;

    // Outcome of the set-up check.
    enum SetUpCheck { CheckOk = 0, CheckNoDisplacement = 1, CheckLargeStep = 2, CheckBadRegion = 3 };
    // A set-up the test cannot run at all (a large step may still be forced).
    static bool Refused(SetUpCheck Check) { return Check == CheckNoDisplacement || Check == CheckBadRegion; }

    // The relaxation presets every front end offers, in this order: each
    // divides the automatic convergence threshold (a larger divisor settles
    // each load step further).
    struct RelaxPreset {
        const char* Name;
        double Divisor;
    };
    static const std::array<RelaxPreset, 3>& RelaxPresets();
    // The divisor of the preset named Name (as RelaxPresets spells it);
    // false when no preset has that name.
    static bool PresetDivisor(const std::string& Name, double* Divisor);
    // "fast, balanced, accurate": the names, for messages.
    static std::string PresetNames();

    std::string ResultPath;
    bool StandardSpecimen = false;
    double CrossArea = 0, GaugeLength = 0;  // m^2, m
    int TestAxis = 1;                       // 1 x, 2 y, 3 z
    std::atomic<bool> Testing{false};
    int NumSteps = 10;
    double ConvThreshold = 1e-7;  // mm per step
    bool AutoThreshold = true;
    double ThresholdDivisor = 2.0;
    // Relaxation steps a load step may take before the test gives up as not
    // converging; 0: no limit (the window's user can cancel instead).
    int MaxRelaxSteps = 0;

    std::mutex ProgressLock;
    int Progress = 0, ProgressMax = 0;
    bool Cancel = false;
    std::string TestMessage = "Initializing...";

    CVX_Environment TestEnvironment;
    CVX_Object TestObject;

    // One recorded load step: per displaced region disp (m) and force (N),
    // and for a standard specimen strain (%), stress (MPa) and modulus (MPa;
    // NaN on the first row).
    std::vector<std::vector<double>> Rows;
    // Regions with a prescribed displacement, in order: one group of
    // columns each.
    std::vector<int> DisplacedRegions;
    // Relaxation steps each recorded load step took.
    std::vector<int> RelaxSteps;
    // Load steps relaxed and recorded in the last run.
    int CompletedSteps = 0;

    // Called on the worker after each recorded row.
    std::function<void(int LoadStep, int Steps)> OnLoadStep;
    // Called on the worker around every step: BeforeStep returns the
    // statistics a display wants from it, AfterStep lets the display take
    // the new state.
    std::function<uint32_t()> BeforeStep;
    std::function<void()> AfterStep;

    // Copies Env and its object, blends when any component of MixRadIn is
    // not 0, and imports the copy with the test's settings. False with the
    // reason (to be shown as a warning) when blending is impossible or the
    // import fails.
    bool SetUpTest(const CVX_Environment& Env, bool VolumeEffects, int NumStepIn, double ConvThreshIn,
                   const Vec3D<>& MixRadIn = Vec3D<>(), int ModelIn = 0, double PolyExpIn = 0,
                   std::string* Error = nullptr);
    // Checks the imported set-up and recognises a standard specimen. Message
    // receives the text of a failure or of the question to ask.
    SetUpCheck CheckSetUp(std::string* Message = nullptr);
    // Replaces the palette of TestObject by 100 graded materials between its
    // softest and stiffest and assigns each voxel the one nearest its
    // weighted mean modulus over MixRadius. False (with the text) for more
    // than two materials.
    bool Blend(std::string* Error = nullptr);

    // The load-step loop; writes ResultPath through a temporary file. A
    // cancelled or failed test keeps the rows recorded so far. Returns true
    // when every load step was relaxed and recorded; otherwise pMessage
    // says what happened to the file.
    bool RunTensileTest(std::string* pMessage = nullptr);

    // The force region r applies to the specimen along its prescribed
    // displacement: positive when it pulls.
    double PullForce(int Region);
    // Header line of the result file and of its CSV form.
    std::string HeaderLine() const;
    std::string CsvHeader() const;
    // One row as the result file writes it (tab after every field), or as
    // CSV with every digit.
    std::string FormatRow(const std::vector<double>& Row) const;
    std::string FormatCsvRow(const std::vector<double>& Row) const;

    void SetMessage(const std::string& Text);
    std::string Message();
    bool Cancelled();
    void RequestCancel();

private:
    // Relaxes the current load step; false when the test ends (cancel or a
    // failed step, with TestMessage saying which).
    bool Relax(int LoadStep, bool* ThresholdKnown, double* LastMotion, int* StepsTaken);
    int CountFailedBonds() const;
};

#endif
