// tensile: the tensile test, headless.
#include <QString>
#include <QStringList>
#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "cli/CliCommon.h"
#include "cli/OutputStage.h"
#include "core/environment/VX_Environment.h"
#include "core/model/VX_Object.h"
#include "core/model/XmlTree.h"
#include "core/sim/VX_TensileTest.h"

namespace {

template <typename... T>
std::string Format(const char* Fmt, T... Values)
{
    char buf[256];
    std::snprintf(buf, sizeof buf, Fmt, Values...);
    return buf;
}

bool ParseNumber(const std::string& Option, const std::string& Text, bool Positive, double* Value, std::string* Error)
{
    bool ok = false;
    const double v = QString::fromStdString(Text).toDouble(&ok);
    if (!ok || !std::isfinite(v) || (Positive ? v <= 0 : v < 0)) {
        *Error = Option + ": '" + CXmlTree::Shortened(Text) + "' is not a " + (Positive ? "positive" : "non-negative") + " number";
        return false;
    }
    *Value = v;
    return true;
}

}  // namespace

int Tensile(const std::vector<std::string>& Args)
{
    const char* usage =
        "usage: kubrix-cli tensile DOC --bcx BC.bcx --out RESULT.txt [--steps N] "
        "[--preset fast|balanced|accurate] [--threshold MM] [--mix X,Y,Z] [--csv RESULT.csv] [--force]";
    // --force is the one option without a value
    std::vector<std::string> rest;
    bool force = false;
    for (const std::string& s : Args) {
        if (s == "--force")
            force = true;
        else
            rest.push_back(s);
    }
    CliArgs a;
    std::string err;
    if (!ParseArgs(rest, {"--bcx", "--out", "--steps", "--preset", "--threshold", "--mix", "--csv"}, 1, &a, &err))
        return Fail(err);
    const std::string bcx = a.Option("--bcx"), out = a.Option("--out"), csvPath = a.Option("--csv");
    if (a.Positional.size() != 1 || bcx.empty() || out.empty()) return Fail(usage);

    int steps = 10;
    if (a.Options.count("--steps") && !ParseCount("--steps", a.Option("--steps"), &steps, &err)) return Fail(err);
    if (a.Options.count("--preset") && a.Options.count("--threshold"))
        return Fail("--preset and --threshold exclude each other");
    double divisor = 0;
    CVX_TensileTest::PresetDivisor("balanced", &divisor);
    bool autoThreshold = true;
    double threshold = 1e-7;
    if (a.Options.count("--preset")) {
        const std::string p = QString::fromStdString(a.Option("--preset")).toLower().toStdString();
        if (!CVX_TensileTest::PresetDivisor(p, &divisor))
            return Fail("--preset: '" + CXmlTree::Shortened(a.Option("--preset")) + "' is not one of " +
                        CVX_TensileTest::PresetNames());
    }
    if (a.Options.count("--threshold")) {
        if (!ParseNumber("--threshold", a.Option("--threshold"), true, &threshold, &err)) return Fail(err);
        autoThreshold = false;
    }
    Vec3D<> mix;
    if (a.Options.count("--mix")) {
        const QStringList parts = QString::fromStdString(a.Option("--mix")).split(',');
        if (parts.size() != 3) return Fail("--mix: expected three distances X,Y,Z in mm");
        double v[3];
        for (int i = 0; i < 3; ++i)
            if (!ParseNumber("--mix", parts[i].trimmed().toStdString(), false, &v[i], &err)) return Fail(err);
        mix = Vec3D<>(v[0], v[1], v[2]) / 1000;
    }

    const std::string& doc = a.Positional[0];
    const std::string ext = Ext(doc);
    if (ext != "kbx" && ext != "tsl") return Fail("unsupported input type '" + ext + "' (expected .kbx or .tsl)");
    CVX_Object obj;
    if (!ReadDocument(doc, obj, &err)) return Fail(err);
    CVX_Environment env;
    env.pObj = &obj;
    if (!env.LoadBCX(bcx, &err)) return Fail(bcx + ": " + (err.empty() ? std::string("could not read the boundary conditions") : err));

    // The same set-up as the window's test, with the simulator defaults the
    // window starts with (volume effects off).
    CVX_TensileTest test;
    test.AutoThreshold = autoThreshold;
    // nobody can cancel here: a load step that has not settled after ten
    // times the steps at which the window warns ends the test
    test.MaxRelaxSteps = 200000;
    test.ThresholdDivisor = divisor;
    std::string msg;
    if (!test.SetUpTest(env, false, steps, threshold, mix, 0, 0, &msg)) return Fail(msg);
    const CVX_TensileTest::SetUpCheck check = test.CheckSetUp(&msg);
    if (CVX_TensileTest::Refused(check)) return Fail(msg);
    if (check == CVX_TensileTest::CheckLargeStep && !force)
        return Fail("Displacement steps are larger than the voxel size. This may cause instability. "
                    "Use --force to continue.");
    // Both outputs are staged and moved into place only after a test that
    // succeeded; a failed one leaves the earlier outputs as they were and its
    // relaxed load steps beside them.
    COutputStage stage;
    test.ResultPath = stage.Stage(out, &err);
    if (test.ResultPath.empty()) return Fail(err);
    const std::string csvTo = csvPath.empty() ? std::string() : stage.Stage(csvPath, &err);
    if (!csvPath.empty() && csvTo.empty()) return Fail(err);
    // The step lines are printed once the test has succeeded: a failing
    // command says one line on stderr and nothing else. A terminal sees the
    // current step on a line that is wiped before anything else is printed.
    const bool live = isatty(fileno(stderr));
    std::string progress = Format("Tensile test: %d voxels, %d load steps%s\n", static_cast<int>(test.Voxels.size()),
                                  steps, test.StandardSpecimen ? ", standard specimen" : "");
    test.OnLoadStep = [&test, &progress, steps, live](int s, int relax) {
        const std::vector<double>& row = test.Rows.back();
        const std::string line = Format("load step %d/%d: %d steps, displacement %g m, force %g N", s + 1, steps,
                                        relax, row.empty() ? 0.0 : row[0], row.size() > 1 ? row[1] : 0.0);
        progress += line + "\n";
        if (live) {
            std::fprintf(stderr, "\r\033[K%s", line.c_str());
            std::fflush(stderr);
        }
    };
    const bool ok = test.RunTensileTest(&msg);
    if (live) std::fputs("\r\033[K", stderr);

    // the CSV holds what the result file holds, also after a failed run
    if (!csvPath.empty()) {
        std::string csv = test.CsvHeader();
        for (const std::vector<double>& row : test.Rows) csv += test.FormatCsvRow(row);
        if (!WriteTextFile(csvTo, csv, &err)) return Fail(stage.Unstaged(err));
    }
    if (!ok) {
        // the test's own note on where its rows went does not hold here
        msg = stage.Unstaged(msg.substr(0, msg.find("\nThe results of the first")));
        while (!msg.empty() && msg.back() == '\n') msg.pop_back();
        // the load steps that did relax, when there were any
        if (!test.Rows.empty()) {
            std::string kept;
            for (const std::string& f : {out, csvPath}) {
                if (f.empty()) continue;
                const std::string partial = stage.KeepPartial(f);
                if (!partial.empty()) kept += (kept.empty() ? "" : " and ") + partial;
            }
            if (!kept.empty())
                msg += Format(" The results of the first %d of %d load steps are in ", test.CompletedSteps, steps) +
                       kept + ".";
        }
        return Fail(msg);
    }
    if (!stage.Commit(&err)) return Fail(err);
    std::fputs(progress.c_str(), stderr);
    return 0;
}
