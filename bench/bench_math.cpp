// Orientation math sits in the simulator's inner loop: these must stay a few
// nanoseconds each and never allocate.
#include <benchmark/benchmark.h>

#include "core/model/Quaternion.h"

static void BM_QuaternionRotateInverse(benchmark::State& state)
{
    Quaternion q = Quaternion::FromRotation({0.1, -0.2, 0.3});
    Vec3D<> v(1, 2, 3);
    for (auto _ : state) {
        v = q.RotateInverse(v);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_QuaternionRotateInverse);

static void BM_QuaternionRoundTrip(benchmark::State& state)
{
    Vec3D<> r(0.01, 0.02, -0.015);
    for (auto _ : state) {
        Quaternion q = Quaternion::FromRotation(r);
        r = q.RotationVector();
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_QuaternionRoundTrip);

static void BM_AlignToXAxis(benchmark::State& state)
{
    Vec3D<> d(0.9, 0.3, -0.2);
    for (auto _ : state) {
        Quaternion q = Quaternion::AlignedToXAxis(d);
        benchmark::DoNotOptimize(q);
    }
}
BENCHMARK(BM_AlignToXAxis);
