// AMF export of an N^3 random design (half the sites empty, the rest one of
// three materials, so most voxels show several sides). The export runs in a
// forked child, whose peak resident memory above that of an idle child is
// what the export itself needed; per exposed side it must stay about the
// same from 20^3 to 80^3 (memory linear in the exposed sides, not in the
// lattice or the file).
#include <benchmark/benchmark.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "core/mesh/AmfExport.h"
#include "core/model/VX_Object.h"

namespace {

void RandomDesign(CVX_Object& Obj, int N)
{
    Obj.InitDocument(0.001, N, N, N);
    for (const char* name : {"A", "B", "C"}) Obj.AddMaterial(name);
    unsigned seed = 2024;
    for (unsigned char& v : Obj.Structure.Data) {
        seed = seed * 1103515245u + 12345u;
        const unsigned r = (seed >> 16) % 6;
        v = static_cast<unsigned char>(r < 3 ? 0 : r - 2);
    }
}

// Sides facing an empty site, another material or the workspace boundary:
// the ones the export writes.
long long ExposedSides(const CVX_Object& Obj)
{
    const CVX_Structure& S = Obj.Structure;
    const int d[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    long long n = 0;
    for (int z = 0; z < S.Z_Voxels; z++)
        for (int y = 0; y < S.Y_Voxels; y++)
            for (int x = 0; x < S.X_Voxels; x++) {
                const int v = S.Data[static_cast<size_t>(S.IndexOf(x, y, z))];
                if (v == 0) continue;
                for (const auto& s : d) {
                    const int j = S.IndexOf(x + s[0], y + s[1], z + s[2]);
                    if (j < 0 || S.Data[static_cast<size_t>(j)] != v) n++;
                }
            }
    return n;
}

// Peak resident memory (kB) of a child that runs Work; -1 when it failed.
long ChildPeakKB(const std::function<bool()>& Work)
{
    const pid_t pid = fork();
    if (pid == 0) _exit(Work() ? 0 : 1);
    if (pid < 0) return -1;
    int status = 0;
    rusage u{};
    if (wait4(pid, &status, 0, &u) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return u.ru_maxrss;
}

void BM_AMFExport(benchmark::State& state)
{
    const int N = static_cast<int>(state.range(0));
    CVX_Object obj;
    RandomDesign(obj, N);
    const long long sides = ExposedSides(obj);
    QTemporaryDir dir;
    const std::string path = dir.filePath("design.amf").toStdString();
    long idle = 0, peak = 0;
    for (auto _ : state) {
        idle = ChildPeakKB([] { return true; });
        peak = ChildPeakKB([&] { return WriteAMFFile(obj, path); });
        if (idle < 0 || peak < 0) state.SkipWithError("the export failed");
    }
    const double extra = static_cast<double>(peak - idle) * 1024.0;
    state.counters["sides"] = static_cast<double>(sides);
    state.counters["export_MB"] = extra / 1048576.0;
    state.counters["bytes_per_side"] = extra / static_cast<double>(sides);
    state.counters["file_MB"] = static_cast<double>(QFileInfo(QString::fromStdString(path)).size()) / 1048576.0;
}
BENCHMARK(BM_AMFExport)->Arg(20)->Arg(40)->Arg(80)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
