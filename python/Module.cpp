// The Python module: errors, checks and the interruptible runner shared by
// its parts, and the module itself.
#include <QFileInfo>
#include <QString>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "PyCommon.h"
#include "core/fea/VX_FEA.h"

void ThrowValue(const std::string& Message) { throw py::value_error(Message); }

void ThrowRuntime(const std::string& Message) { throw std::runtime_error(Message); }

void ThrowFile(const std::string& Path, const std::string& Message)
{
    // The Python error is set by hand and error_already_set is thrown, so pybind11 raises that
    // exact type rather than translating a C++ exception.
    const bool missing = !QFileInfo::exists(QString::fromStdString(Path));
    PyErr_SetString(missing ? PyExc_FileNotFoundError : PyExc_OSError, Message.c_str());
    throw py::error_already_set();
}

std::string Clean(std::string Message, const std::string& Fallback)
{
    // "bad file\r\n " becomes "bad file"; a message of only these characters yields Fallback.
    while (!Message.empty() && (Message.back() == '\n' || Message.back() == '\r' || Message.back() == ' '))
        Message.pop_back();
    return Message.empty() ? Fallback : Message;
}

double Finite(const char* What, double v)
{
    if (!std::isfinite(v)) ThrowValue(std::string(What) + " must be a finite number");
    return v;
}

double Positive(const char* What, double v)
{
    // Zero is rejected here but accepted by NonNegative; NaN and infinities fail both.
    if (!std::isfinite(v) || v <= 0) ThrowValue(std::string(What) + " must be a positive number");
    return v;
}

double NonNegative(const char* What, double v)
{
    if (!std::isfinite(v) || v < 0) ThrowValue(std::string(What) + " must be a non-negative number");
    return v;
}

Vec3D<> FiniteVec(const char* What, const std::array<double, 3>& v)
{
    for (double c : v)
        if (!std::isfinite(c)) ThrowValue(std::string(What) + " must hold three finite numbers");
    return Vec3D<>(v[0], v[1], v[2]);
}

py::array_t<double> Rows3(size_t N, const std::function<Vec3D<>(size_t)>& Row)
{
    // N = 0 gives an empty (0, 3) array. Unchecked access is in range because i < N and the
    // columns are 0 to 2.
    py::array_t<double> a({N, size_t(3)});
    auto r = a.mutable_unchecked<2>();
    for (size_t i = 0; i < N; ++i) {
        const Vec3D<> v = Row(i);
        r(i, 0) = v.x;
        r(i, 1) = v.y;
        r(i, 2) = v.z;
    }
    return a;
}

void RunInterruptible(const std::function<void()>& Work, const std::function<void()>& Cancel)
{
    // The worker captures these locals by reference, so the join below must happen before this
    // function returns or throws.
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::exception_ptr failure;
    bool interrupted = false;
    {
        // Work runs on its own thread while this thread holds no GIL.
        py::gil_scoped_release release;
        std::thread worker([&] {
            try {
                Work();
            } catch (...) {
                // The exception is stored and rethrown on the calling thread after the join.
                failure = std::current_exception();
            }
            // done is set under m, so the waiter cannot test it between the check and the wait and
            // miss the notify.
            std::lock_guard<std::mutex> lk(m);
            done = true;
            cv.notify_all();
        });
        std::unique_lock<std::mutex> lk(m);
        while (!done) {
            // The timeout makes the loop poll every 50 ms even with no notification.
            cv.wait_for(lk, std::chrono::milliseconds(50));
            // After an interrupt, the loop only waits for the worker and checks no more signals.
            if (done || interrupted) continue;
            // m is released before the GIL is taken, so the worker can set done meanwhile.
            lk.unlock();
            {
                py::gil_scoped_acquire acquire;
                // a pending signal's handler raises (KeyboardInterrupt for Ctrl+C)
                interrupted = PyErr_CheckSignals() != 0;
            }
            // Cancel runs without m and without the GIL; the worker must still finish for the join
            // to return.
            if (interrupted) Cancel();
            lk.lock();
        }
        lk.unlock();
        worker.join();
    }
    // An interrupt wins over a failure of Work. The GIL is held again here, as the release ended
    // with the block.
    if (interrupted) throw py::error_already_set();
    if (failure) std::rethrow_exception(failure);
}

BusyGuard::BusyGuard(std::atomic<bool>& F, const char* What) : Flag(F)
{
    // exchange returns the previous value. When it was already true, this throws from the
    // constructor, so no destructor runs and the other holder's flag stays set.
    if (Flag.exchange(true)) ThrowRuntime(std::string(What) + " is in use by another thread");
}

PYBIND11_MODULE(kubrix, m)
{
    m.doc() = "Kubrix: voxel designs of several materials, their linear analysis, physics simulation and "
              "tensile test, with NumPy arrays.";
    // a value Python cannot convert is a wrong type, not a failed analysis
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const py::cast_error& e) {
            PyErr_SetString(PyExc_TypeError, e.what());
        }
    });
    BindDesign(m);
    BindAnalyses(m);
    // Set once at import.
    m.attr("petsc_available") = CVX_FEA::PetscAvailable();
    // PETSc and MPI, once started by a solve, end with the interpreter.
    py::module_::import("atexit").attr("register")(py::cpp_function([] {
        // The GIL is released while the parallel runtime shuts down.
        py::gil_scoped_release release;
        CVX_FEA::EndParallel();
    }));
}
