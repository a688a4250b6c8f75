// The child side of a mesh import: the mesh library runs here, under the
// limits the parent passes, so that its crashes and hangs end this process
// only. Not listed in the help; CImportedMesh starts it.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/CliCommon.h"
#include "core/mesh/ImportedMesh.h"

// --import-mesh IN OUT [--memory BYTES] [--cpu SECONDS]
int ImportMeshChild(const std::vector<std::string>& Args)
{
    CliArgs a;
    std::string err;
    if (!ParseArgs(Args, {"--memory", "--cpu"}, 2, &a, &err)) return Fail(err);
    if (a.Positional.size() != 2) return Fail("usage: kubrix-cli --import-mesh IN OUT [--memory BYTES] [--cpu SECONDS]");
    const unsigned long long memory = std::strtoull(a.Option("--memory").c_str(), nullptr, 10);
    const int cpu = std::atoi(a.Option("--cpu").c_str());
    const int code = CImportedMesh::RunImportChild(a.Positional[0], a.Positional[1], memory, cpu);
    // Leave without the exit handlers: under the memory limit a linked
    // library's worker thread can be stuck retrying an allocation, and the
    // handler that joins it would then wait forever.
    std::fflush(nullptr);
    std::_Exit(code);
}
