// libFuzzer entry for every file reader; FUZZ_READER picks the reader this
// binary drives (see fuzz/CMakeLists.txt). The readers take paths, so each
// input goes through a private temporary file. Each reader is the one the
// table of formats names for its extension, as the front ends reach it.
#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/environment/VX_Environment.h"
#include "core/formats/Formats.h"
#include "core/mesh/Mesh.h"
#include "core/model/VX_Material.h"
#include "core/model/VX_Object.h"
#include "core/sim/VX_Sim.h"

namespace {

enum Reader { KBX = 1, TSL, FAV, BCX, TSA, PALETTE, STL_BINARY, STL_ASCII, STRESS_STRAIN };

std::string TempPath()
{
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/kubrix_fuzz_" + std::to_string(getpid());
}

bool WriteFile(const std::string& Path, const uint8_t* Data, size_t Size)
{
    FILE* f = std::fopen(Path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(Data, 1, Size, f) == Size;
    return std::fclose(f) == 0 && ok;
}

// The palette panel's table import: lines up to the first empty one, strain
// before the first tab, stress after it; text that is not a number reads 0.
void StressStrain(const uint8_t* Data, size_t Size)
{
    const QStringList lines = QString::fromLatin1(reinterpret_cast<const char*>(Data), static_cast<int>(Size))
                                  .split(QLatin1Char('\n'));
    std::vector<double> strain, stress;
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        if (line.isEmpty()) break;
        strain.push_back(line.section(QLatin1Char('\t'), 0, 0).toDouble());
        stress.push_back(line.section(QLatin1Char('\t'), 1, 1).toDouble());
    }
    CVX_Material m;
    std::string err;
    if (m.SetSSData(strain, stress, &err)) {
        m.SetMatModel(CVX_Material::MDL_DATA);
        m.ValidateSSData(&err);
    }
}

const CFileFormat& Format(const char* Ext) { return *FindFormat(Ext); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (FUZZ_READER == STRESS_STRAIN) {
        StressStrain(Data, Size);
        return 0;
    }
    static const std::string path = TempPath();
    if (!WriteFile(path, Data, Size)) return 0;
    std::string err;
    switch (FUZZ_READER) {
    case KBX:
    case TSL:
    case FAV: {
        CVX_Object o;
        Format(FUZZ_READER == KBX ? "kbx" : FUZZ_READER == TSL ? "tsl" : "fav").ReadDesign(o, path, &err);
        break;
    }
    case PALETTE: {
        CVX_Object o;
        Format("tsp").ReadPalette(o, path, &err);
        break;
    }
    case BCX: {
        CVX_Object o;
        o.InitDocument(0.001, 4, 4, 4);
        CVX_Environment env;
        env.pObj = &o;
        Format("bcx").ReadConditions(env, path, &err);
        break;
    }
    case TSA: {
        CVX_Object o;
        CVX_Environment env;
        env.pObj = &o;
        CVX_Sim sim;
        sim.Environment = &env;
        Format("tsa").ReadAnalysis(sim, path, &err);
        break;
    }
    case STL_BINARY:
    case STL_ASCII: {
        CMesh m;
        Format("stl").ReadMesh(m, path, &err);
        break;
    }
    default:
        break;
    }
    return 0;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Qt's text codecs and locale need an application object.
    static QCoreApplication app(*argc, *argv);
    return 0;
}
