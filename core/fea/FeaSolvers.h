// The sparse solvers of the frame model's stiffness system, apart from any
// one analysis: they take the matrix as the assembly stores it and a
// right-hand side, and hear about progress and stopping through callbacks.
#ifndef KUBRIX_FEA_SOLVERS_H
#define KUBRIX_FEA_SOLVERS_H

#include <functional>
#include <memory>
#include <string>

// A symmetric matrix as its upper triangle in 1-based compressed rows, the
// assembly's storage (CFeaFrame's KRowStart, KColumns, KValues): row r holds
// entries RowStart[r] - 1 .. RowStart[r + 1] - 2.
struct FeaUpperRows {
    const int* RowStart = nullptr;
    const int* Columns = nullptr;
    const double* Values = nullptr;
    int N = 0;
};

// Bytes the system could still hand out; 0 when unknown.
double AvailableMemory();

// |K x - b| / |b|, or |K x - b| when b is 0.
double RelativeResidual(const FeaUpperRows& K, const double* x, const double* b);

// Sparse Cholesky factorisation (CHOLMOD, supernodal). The symbolic
// analysis runs on construction, so the factor's size is known before any
// numeric work and a caller can refuse a factor that would not fit.
class FeaCholmod {
public:
    explicit FeaCholmod(const FeaUpperRows& K);
    ~FeaCholmod();
    FeaCholmod(const FeaCholmod&) = delete;
    FeaCholmod& operator=(const FeaCholmod&) = delete;

    // CHOLMOD produced a symbolic factor (it gives up on a factor too large
    // for its indices).
    bool Analysed() const;
    // The factor's values, their row indices and the per-column arrays.
    double FactorBytes() const;

    enum class Outcome { Factorised, OutOfMemory, NotPositiveDefinite };
    Outcome Factorise();
    // x = K^-1 b, once factorised.
    void Solve(const double* b, double* x) const;

private:
    struct Impl;
    std::unique_ptr<Impl> P;
};

// What an iterative solve reports to while it runs.
struct FeaSolveWatch {
    // Percent done and what is happening; false stops the solve.
    std::function<bool(int, const std::string&)> Progress;
    // True once the solve is to stop; asked between reports.
    std::function<bool()> Stopped;
};

// Conjugate gradients with an incomplete-Cholesky preconditioner (Eigen),
// from x = 0 until |r| < Tolerance |b|. Iterations holds the iterations
// done so far, also when the solve ends otherwise. Progress goes from 50
// to 90 percent.
enum class FeaCgOutcome { Converged, Stopped, NotPositiveDefinite, PreconditionerFailed, NotConverged };
FeaCgOutcome SolveConjugateGradients(const FeaUpperRows& K, const double* b, double* x, double Tolerance,
                                     const FeaSolveWatch& Watch, int* Iterations);

#endif
