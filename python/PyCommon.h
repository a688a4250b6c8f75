// What the Python module's binding files share: the design and conditions
// holders, the exceptions, the number checks and the interruptible worker.

#ifndef KUBRIX_PYTHON_PYCOMMON_H
#define KUBRIX_PYTHON_PYCOMMON_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "core/environment/VX_Environment.h"
#include "core/model/VX_Object.h"

namespace py = pybind11;

// A design: the voxel document. Analyses work on copies of it, so a design
// never changes under a running analysis.
struct PyDesign {
    CVX_Object Obj;
};
using DesignPtr = std::shared_ptr<PyDesign>;

// Boundary conditions: an environment bound to no object; an analysis binds
// a copy of it to its copy of the design.
struct PyConditions {
    CVX_Environment Env;
};

// Failures as Python exceptions, with the core's message.
[[noreturn]] void ThrowValue(const std::string& Message);
[[noreturn]] void ThrowRuntime(const std::string& Message);
// OSError, or FileNotFoundError when Path does not exist.
[[noreturn]] void ThrowFile(const std::string& Path, const std::string& Message);
// The message as the core gives it, without trailing line breaks.
std::string Clean(std::string Message, const std::string& Fallback);

// Checks of numbers from Python: finite, and the range given.
double Finite(const char* What, double v);
double Positive(const char* What, double v);
double NonNegative(const char* What, double v);
Vec3D<> FiniteVec(const char* What, const std::array<double, 3>& v);

// An (N, 3) float64 array from a function of the row.
py::array_t<double> Rows3(size_t N, const std::function<Vec3D<>(size_t)>& Row);

// Runs Work on a worker thread with the GIL released while this thread waits
// and looks for signals (Ctrl+C) every 50 ms; on one, Cancel is called, the
// worker is waited for and the signal's exception raised. An exception of
// Work is raised here.
void RunInterruptible(const std::function<void()>& Work, const std::function<void()>& Cancel);

// Guards an object against use from two Python threads at once (one of them
// may be running it with the GIL released).
class BusyGuard {
public:
    explicit BusyGuard(std::atomic<bool>& Flag, const char* What);
    ~BusyGuard() { Flag.store(false); }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

private:
    std::atomic<bool>& Flag;
};

void BindDesign(py::module_& m);
void BindAnalyses(py::module_& m);

#endif
