// sweep: many analyses from one table, on every core or across the ranks of
// an MPI job.
//
// Cases run in child processes of this program, one per slot, each case
// single-threaded and built from its files alone: a case that crashes or
// runs out of memory is one failed row, not the end of the sweep, and a
// case's figures do not depend on what else ran. The parent hands out cases
// as slots become free and appends each result row to the results file as
// it arrives, flushed, so a killed sweep loses only the cases in flight; at
// the end the file is rewritten sorted in the sweep's order.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/CliCommon.h"
#include "cli/OutputStage.h"
#include "core/environment/VX_Environment.h"
#include "core/fea/VX_FEA.h"
#include "core/model/VX_Object.h"
#include "core/model/XmlTree.h"
#include "core/parallel/ThreadCount.h"
#include "core/sim/HeadlessRun.h"
#include "core/sim/VX_Sim.h"
#include "core/sim/VX_TensileTest.h"

#ifdef KUBRIX_SWEEP_MPI
#include <mpi.h>
#endif

namespace {

// ---- CSV ----------------------------------------------------------------

struct CsvRecord {
    int Line = 0;  // line of the file where the record starts, from 1
    std::vector<std::string> Fields;
};

// RFC 4180 records: quoted fields may hold commas, quotes ("") and line
// breaks; blank lines are skipped. Complete: only records that end with a
// line break (a file cut while a row was written loses that row).
bool ParseCsv(const std::string& Text, std::vector<CsvRecord>* Out, bool CompleteOnly, std::string* Error)
{
    size_t i = 0;
    int line = 1;
    while (i < Text.size()) {
        CsvRecord rec;
        rec.Line = line;
        std::string field;
        bool quoted = false, ended = false;
        while (i < Text.size()) {
            const char c = Text[i++];
            if (quoted) {
                if (c == '"') {
                    if (i < Text.size() && Text[i] == '"') {
                        field += '"';
                        ++i;
                    } else
                        quoted = false;
                } else {
                    if (c == '\n') ++line;
                    field += c;
                }
            } else if (c == '"') {
                quoted = true;
            } else if (c == ',') {
                rec.Fields.push_back(field);
                field.clear();
            } else if (c == '\n') {
                ++line;
                ended = true;
                break;
            } else if (c != '\r') {
                field += c;
            }
        }
        if (quoted) {
            if (CompleteOnly) break;
            *Error = "line " + std::to_string(rec.Line) + ": a quoted field is not closed";
            return false;
        }
        if (!ended && CompleteOnly) break;
        rec.Fields.push_back(field);
        if (rec.Fields.size() == 1 && rec.Fields[0].empty()) continue;  // blank line
        Out->push_back(rec);
    }
    return true;
}

std::string CsvField(const std::string& S)
{
    if (S.find_first_of(",\"\n\r") == std::string::npos) return S;
    std::string q = "\"";
    for (char c : S) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

std::string CsvLine(const std::vector<std::string>& Fields)
{
    std::string s;
    for (size_t i = 0; i < Fields.size(); ++i) s += (i ? "," : "") + CsvField(Fields[i]);
    return s + "\n";
}

// Every digit, so a figure reads back as the same double.
std::string Num(double V)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", V);
    return buf;
}

std::string Triple(const Vec3D<>& V) { return Num(V.x) + " " + Num(V.y) + " " + Num(V.z); }

// ---- the sweep table ----------------------------------------------------

// The results file's columns: the case, how it went, then the figures of
// each analysis (empty where they do not apply).
const std::vector<std::string> kResultColumns = {
    "name",        "analysis", "status", "message", "wall_s", "steps", "time", "com_x", "com_y", "com_z", "distance_xy",
    "kinetic_energy", "stop_met", "max_displacement", "region_displacement", "region_reaction", "force", "modulus"};
const size_t kCaseColumns = 5;  // name .. wall_s
// what a case reports: status, message and the figures
const size_t kReportFields = 2 + kResultColumns.size() - kCaseColumns;

struct Override {
    std::string Column, Value;
};

struct SweepCase {
    int Line = 0;
    std::string Name, Analysis, Document, Bcx;
    int Steps = 0;  // 0: the analysis's default
    std::vector<Override> Overrides;
};

std::string Lower(const std::string& S) { return QString::fromStdString(S).toLower().toStdString(); }

bool ReadSweep(const std::string& Path, std::vector<SweepCase>* Cases, std::string* Error)
{
    QFile f(QString::fromStdString(Path));
    if (!f.open(QIODevice::ReadOnly)) {
        *Error = Path + ": cannot read the sweep file (" + f.errorString().toStdString() + ")";
        return false;
    }
    const QByteArray bytes = f.readAll();
    std::vector<CsvRecord> recs;
    std::string err;
    if (!ParseCsv(bytes.toStdString(), &recs, false, &err)) {
        *Error = Path + " " + err;
        return false;
    }
    if (recs.empty()) {
        *Error = Path + ": the sweep file is empty (expected a header row name,analysis,document,...)";
        return false;
    }
    const std::vector<std::string>& head = recs[0].Fields;
    int cName = -1, cAnalysis = -1, cDoc = -1, cBcx = -1, cSteps = -1;
    std::vector<std::pair<int, std::string>> overrides;
    for (size_t c = 0; c < head.size(); ++c) {
        const std::string h = QString::fromStdString(head[c]).trimmed().toStdString();
        const std::string l = Lower(h);
        int* known = l == "name" ? &cName : l == "analysis" ? &cAnalysis : l == "document" ? &cDoc
                   : l == "bcx" ? &cBcx : l == "steps" ? &cSteps : nullptr;
        if (known) {
            if (*known >= 0) {
                *Error = Path + ": column '" + h + "' appears twice";
                return false;
            }
            *known = static_cast<int>(c);
        } else if (l.rfind("sim:", 0) == 0 || l.rfind("env:", 0) == 0 || l.rfind("material:", 0) == 0) {
            overrides.emplace_back(static_cast<int>(c), h);
        } else {
            *Error = Path + ": unknown column '" + h +
                     "' (expected name, analysis, document, bcx, steps, or sim:SETTING, env:SETTING, "
                     "material:MATERIAL:PROPERTY)";
            return false;
        }
    }
    if (cName < 0 || cAnalysis < 0 || cDoc < 0) {
        *Error = Path + ": the header must name the columns name, analysis and document";
        return false;
    }
    const QDir base = QFileInfo(QString::fromStdString(Path)).absoluteDir();
    auto resolve = [&base](const std::string& P) {
        return P.empty() ? P : QDir::cleanPath(base.absoluteFilePath(QString::fromStdString(P))).toStdString();
    };
    std::set<std::string> names;
    for (size_t r = 1; r < recs.size(); ++r) {
        const CsvRecord& rec = recs[r];
        const std::string where = Path + " row " + std::to_string(rec.Line);
        if (rec.Fields.size() > head.size()) {
            *Error = where + ": more fields than the header has columns";
            return false;
        }
        auto cell = [&rec](int C) {
            return C >= 0 && static_cast<size_t>(C) < rec.Fields.size()
                       ? QString::fromStdString(rec.Fields[static_cast<size_t>(C)]).trimmed().toStdString()
                       : std::string();
        };
        SweepCase k;
        k.Line = rec.Line;
        k.Name = cell(cName);
        k.Analysis = Lower(cell(cAnalysis));
        k.Document = resolve(cell(cDoc));
        k.Bcx = resolve(cell(cBcx));
        if (k.Name.empty()) {
            *Error = where + ": the case has no name";
            return false;
        }
        if (!names.insert(k.Name).second) {
            *Error = where + ": the name '" + k.Name + "' is used by an earlier row";
            return false;
        }
        if (k.Analysis != "simulate" && k.Analysis != "fea" && k.Analysis != "tensile") {
            *Error = where + ", column analysis: '" + cell(cAnalysis) + "' is not simulate, fea or tensile";
            return false;
        }
        if (k.Document.empty()) {
            *Error = where + ", column document: no document";
            return false;
        }
        const std::string steps = cell(cSteps);
        if (!steps.empty() && !ParseCount("steps", steps, &k.Steps, &err)) {
            *Error = where + ", column " + err;
            return false;
        }
        for (const auto& o : overrides) {
            const std::string v = cell(o.first);
            if (!v.empty()) k.Overrides.push_back({o.second, v});
        }
        Cases->push_back(k);
    }
    return true;
}

// ---- the inputs of one case ---------------------------------------------

// The first element below From (itself excluded) whose tag is Tag.
QDomElement FindBelow(const QDomElement& From, const QString& Tag)
{
    const QDomNodeList l = From.elementsByTagName(Tag);
    return l.isEmpty() ? QDomElement() : l.at(0).toElement();
}

QDomElement FindFrom(const QDomElement& Root, const QString& Tag)
{
    return Root.tagName() == Tag ? Root : FindBelow(Root, Tag);
}

// The element an override names in a document, null when it names nothing.
// Material properties may be named with or without their "Material" prefix
// (TempPhase for MaterialTempPhase).
QDomElement OverrideTarget(QDomDocument& Doc, const std::string& Column)
{
    const QStringList parts = QString::fromStdString(Column).split(':');
    const QString kind = parts[0].toLower();
    const QDomElement root = Doc.documentElement();
    if ((kind == "sim" || kind == "env") && parts.size() == 2 && !parts[1].isEmpty()) {
        const QDomElement scope = FindFrom(root, kind == "sim" ? "Simulator" : "Environment");
        if (scope.isNull()) return QDomElement();
        // settings, not the regions' own values
        const QDomNodeList l = scope.elementsByTagName(parts[1]);
        for (int i = 0; i < l.size(); ++i) {
            QDomElement e = l.at(i).toElement();
            bool inRegion = false;
            for (QDomNode p = e.parentNode(); !p.isNull() && p != scope; p = p.parentNode())
                inRegion = inRegion || p.toElement().tagName() == "FRegion";
            if (!inRegion && e.firstChildElement().isNull()) return e;
        }
        return QDomElement();
    }
    if (kind == "material" && parts.size() == 3 && !parts[2].isEmpty()) {
        const QDomElement palette = FindFrom(root, "Palette");
        if (palette.isNull()) return QDomElement();
        for (QDomElement m = palette.firstChildElement("Material"); !m.isNull(); m = m.nextSiblingElement("Material")) {
            if (m.firstChildElement("Name").text() != parts[1]) continue;
            for (const QString& tag : {parts[2], "Material" + parts[2]}) {
                const QDomElement e = FindBelow(m, tag);
                if (!e.isNull() && e.firstChildElement().isNull()) return e;
            }
        }
    }
    return QDomElement();
}

enum class Prepared { Ok, Unreadable, BadOverride };

// The files a case reads: its own, or copies in Dir with its overrides
// applied. A simulation of a .kbx/.tsl with a .bcx reads the analysis
// document "convert DOC OUT.tsa --bcx BC.bcx" makes of them.
struct CaseInputs {
    std::string Tsa, Document, Bcx;
};

Prepared PrepareInputs(const SweepCase& K, const std::string& SweepPath, const QString& Dir, CaseInputs* In,
                       std::string* Error)
{
    const std::string docExt = Ext(K.Document);
    In->Document = K.Document;
    In->Bcx = K.Bcx;
    if (K.Analysis == "simulate") {
        if (docExt == "tsa") {
            if (!K.Bcx.empty()) {
                *Error = "an analysis document (.tsa) holds its boundary conditions: the bcx column must be empty";
                return Prepared::Unreadable;
            }
            In->Tsa = K.Document;
        } else if (docExt == "kbx" || docExt == "tsl") {
            CVX_Object obj;
            CVX_Environment env;
            env.pObj = &obj;
            if (!ReadDocument(K.Document, obj, Error)) return Prepared::Unreadable;
            if (!K.Bcx.empty() && !env.LoadBCX(K.Bcx, Error)) {
                *Error = K.Bcx + ": " + (Error->empty() ? std::string("could not read the boundary conditions") : *Error);
                return Prepared::Unreadable;
            }
            CVX_Sim sim;
            sim.Environment = &env;
            In->Tsa = (Dir + "/case.tsa").toStdString();
            if (!sim.WriteTSAFile(In->Tsa, Error)) return Prepared::Unreadable;
        } else {
            *Error = "unsupported document type '" + docExt + "' (expected .tsa, or .kbx or .tsl with a .bcx)";
            return Prepared::Unreadable;
        }
    } else {
        if (docExt != "kbx" && docExt != "tsl") {
            *Error = "unsupported document type '" + docExt + "' (expected .kbx or .tsl with a .bcx)";
            return Prepared::Unreadable;
        }
        if (K.Bcx.empty()) {
            *Error = "the " + K.Analysis + " analysis needs a .bcx in the bcx column";
            return Prepared::Unreadable;
        }
    }
    if (K.Overrides.empty()) return Prepared::Ok;

    // Each override replaces the text of one element of the XML the case
    // reads, as given in the sweep: no digits are lost on the way.
    struct Target {
        std::string* Path;
        CXmlTree Tree;
        bool Loaded = false, Changed = false;
    };
    Target tsa{&In->Tsa, {}}, doc{&In->Document, {}}, bcx{&In->Bcx, {}};
    for (const Override& o : K.Overrides) {
        const std::string kind = Lower(o.Column.substr(0, o.Column.find(':')));
        Target* t = !In->Tsa.empty() ? &tsa : kind == "material" ? &doc : kind == "env" ? &bcx : nullptr;
        const std::string where = SweepPath + " row " + std::to_string(K.Line) + ", column " + o.Column;
        if (!t) {
            *Error = where + ": the " + K.Analysis + " analysis has no simulator settings";
            return Prepared::BadOverride;
        }
        if (!t->Loaded) {
            std::string e;
            if (!t->Tree.LoadFile(*t->Path, &e)) {
                while (!e.empty() && e.back() == '\n') e.pop_back();
                *Error = e.empty() ? *t->Path + ": could not read the file" : e;
                return Prepared::Unreadable;
            }
            t->Loaded = true;
        }
        QDomElement e = OverrideTarget(t->Tree.Doc, o.Column);
        if (e.isNull()) {
            *Error = where + ": names nothing in " + QFileInfo(QString::fromStdString(*t->Path)).fileName().toStdString();
            return Prepared::BadOverride;
        }
        while (e.hasChildNodes()) e.removeChild(e.firstChild());
        e.appendChild(t->Tree.Doc.createTextNode(QString::fromStdString(o.Value)));
        t->Changed = true;
    }
    for (Target* t : {&tsa, &doc, &bcx}) {
        if (!t->Changed) continue;
        const std::string to = (Dir + "/override." + QString::fromStdString(Ext(*t->Path))).toStdString();
        if (!t->Tree.SaveFile(to, Error)) return Prepared::Unreadable;
        *t->Path = to;
    }
    return Prepared::Ok;
}

// ---- one case -------------------------------------------------------------

struct CaseReport {
    bool Ok = false;
    std::string Message;
    std::map<std::string, std::string> Figures;

    std::vector<std::string> Fields() const
    {
        std::vector<std::string> f{Ok ? "ok" : "failed", Message};
        for (size_t c = kCaseColumns; c < kResultColumns.size(); ++c) {
            const auto it = Figures.find(kResultColumns[c]);
            f.push_back(it == Figures.end() ? std::string() : it->second);
        }
        return f;
    }
};

std::string OneLine(std::string S)
{
    while (!S.empty() && (S.back() == '\n' || S.back() == ' ')) S.pop_back();
    for (char& c : S)
        if (c == '\n' || c == '\r') c = ' ';
    return S;
}

// The same run as "kubrix-cli simulate" (the shared headless set-up).
void RunSimulate(const CaseInputs& In, int Steps, CaseReport* R)
{
    CVX_Object obj;
    CVX_Environment env;
    env.pObj = &obj;
    CVX_Sim sim;
    sim.Environment = &env;
    std::string msg;
    if (!OpenHeadlessRun(sim, In.Tsa, &msg)) {
        R->Message = msg;
        return;
    }
    auto finite = [&sim]() { return HeadlessStateFinite(sim); };
    bool stopped = false;
    for (int n = 0; n < Steps; ++n) {
        std::string stepMsg;
        if (!sim.Step(&stepMsg) || !finite()) {
            R->Message = stepMsg.empty() ? "Simulation Diverged. Please reduce forces or accelerations." : stepMsg;
            R->Figures["steps"] = std::to_string(sim.StepCount);
            return;
        }
        if (sim.StopConditionMet()) {
            stopped = true;
            break;
        }
    }
    R->Ok = true;
    R->Figures = {{"steps", std::to_string(sim.StepCount)},
                  {"time", Num(sim.SimTime)},
                  {"com_x", Num(sim.CoM.x)},
                  {"com_y", Num(sim.CoM.y)},
                  {"com_z", Num(sim.CoM.z)},
                  {"distance_xy", Num(std::hypot(sim.CoM.x - sim.StartCoM.x, sim.CoM.y - sim.StartCoM.y))},
                  {"kinetic_energy", Num(sim.TotalKE)},
                  {"stop_met", stopped ? "1" : "0"}};
}

bool ReadDocAndBcx(const CaseInputs& In, CVX_Object& Obj, CVX_Environment& Env, std::string* Error)
{
    if (!ReadDocument(In.Document, Obj, Error)) return false;
    Env.pObj = &Obj;
    std::string err;
    if (!Env.LoadBCX(In.Bcx, &err)) {
        *Error = In.Bcx + ": " + (err.empty() ? std::string("could not read the boundary conditions") : err);
        return false;
    }
    return true;
}

// The same sequence as "kubrix-cli fea" in one process.
void RunFea(const CaseInputs& In, CaseReport* R)
{
    CVX_Object obj;
    CVX_Environment env;
    if (!ReadDocAndBcx(In, obj, env, &R->Message)) return;
    CVX_FEA fea;
    std::string msg;
    if (!fea.ImportModel(&env, &msg) || !fea.Solve(&msg)) {
        R->Message = msg;
        return;
    }
    std::string disp, react;
    const std::vector<Vec3D<>> avg = fea.RegionAverageDisplacements(), reac = fea.RegionReactions();
    for (size_t i = 0; i < avg.size(); ++i) disp += (i ? ";" : "") + Triple(avg[i]);
    for (size_t i = 0; i < reac.size(); ++i) react += (i ? ";" : "") + Triple(reac[i]);
    R->Ok = true;
    R->Figures = {{"max_displacement", Num(fea.MaxDisp)}, {"region_displacement", disp}, {"region_reaction", react}};
}

// The same set-up as "kubrix-cli tensile" with its defaults.
void RunTensile(const CaseInputs& In, int Steps, const QString& Dir, CaseReport* R)
{
    CVX_Object obj;
    CVX_Environment env;
    if (!ReadDocAndBcx(In, obj, env, &R->Message)) return;
    CVX_TensileTest test;
    test.AutoThreshold = true;
    test.MaxRelaxSteps = 200000;
    CVX_TensileTest::PresetDivisor("balanced", &test.ThresholdDivisor);
    test.ResultPath = (Dir + "/tensile.txt").toStdString();
    std::string msg;
    if (!test.SetUpTest(env, false, Steps, 1e-7, Vec3D<>(), 0, 0, &msg)) {
        R->Message = msg;
        return;
    }
    const CVX_TensileTest::SetUpCheck check = test.CheckSetUp(&msg);
    if (CVX_TensileTest::Refused(check)) {
        R->Message = msg;
        return;
    }
    if (check == CVX_TensileTest::CheckLargeStep) {
        R->Message = "Displacement steps are larger than the voxel size. This may cause instability.";
        return;
    }
    if (!test.RunTensileTest(&msg)) {
        R->Message = msg.substr(0, msg.find("\nThe results of the first"));
        return;
    }
    R->Ok = true;
    if (!test.Rows.empty() && test.Rows.back().size() >= 2) R->Figures["force"] = Num(test.Rows.back()[1]);
    if (!test.Rows.empty() && test.Rows.back().size() >= 5) R->Figures["modulus"] = Num(test.Rows.back()[4]);
}

// Runs case Index of the sweep in this process; its report as a CSV line.
std::string RunCaseHere(const std::vector<SweepCase>& Cases, const std::string& SweepPath, int Index)
{
    CaseReport r;
    QTemporaryDir dir;
    std::string err;
    if (Index < 0 || static_cast<size_t>(Index) >= Cases.size()) {
        r.Message = "no case " + std::to_string(Index);
    } else if (!dir.isValid()) {
        r.Message = "cannot make a temporary folder: " + dir.errorString().toStdString();
    } else {
        const SweepCase& k = Cases[static_cast<size_t>(Index)];
        CaseInputs in;
        if (PrepareInputs(k, SweepPath, dir.path(), &in, &err) != Prepared::Ok)
            r.Message = err;
        else if (k.Analysis == "simulate")
            RunSimulate(in, k.Steps > 0 ? k.Steps : 10000, &r);
        else if (k.Analysis == "fea")
            RunFea(in, &r);
        else
            RunTensile(in, k.Steps > 0 ? k.Steps : 10, dir.path(), &r);
    }
    r.Message = OneLine(r.Message);
    return CsvLine(r.Fields());
}

// What marks a report on the case process's output.
const char* kReportMark = "@case ";

// ---- running cases --------------------------------------------------------

// The environment of a case's process: one thread, and none of the MPI
// launcher's variables (the child is not a rank of the sweep's job).
QProcessEnvironment CaseEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& k : env.keys())
        if (k.startsWith("OMPI_") || k.startsWith("PMIX_") || k.startsWith("PMI_") || k.startsWith("ORTE_") ||
            k.startsWith("OPAL_") || k == "SLURM_PROCID" || k == "SLURM_STEP_NUM_TASKS")
            env.remove(k);
    for (const char* k : {"OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"}) env.insert(k, "1");
    return env;
}

// A child process of this program that runs the cases it is given one
// after another (the hidden command --sweep-cases): it starts once per slot,
// not once per case, and a case that crashes it fails alone (the next case
// starts a new one).
class CaseProcess {
public:
    explicit CaseProcess(const std::string& SweepPath) : Sweep(SweepPath) {}

    // The report fields (status, message, figures) of case Index and its
    // wall seconds.
    std::vector<std::string> Run(int Index, double* Wall)
    {
        QElapsedTimer timer;
        timer.start();
        std::string failure;
        std::string line;
        if (!P || P->state() != QProcess::Running) {
            P.reset(new QProcess);
            P->setProcessEnvironment(CaseEnvironment());
            P->setStandardErrorFile(QProcess::nullDevice());
            P->start(QCoreApplication::applicationFilePath(), {"--sweep-cases", QString::fromStdString(Sweep)});
            if (!P->waitForStarted(-1)) failure = "could not start the case's process: " + P->errorString().toStdString();
        }
        if (failure.empty()) {
            P->write((std::to_string(Index) + "\n").c_str());
            P->waitForBytesWritten(-1);
            for (;;) {
                if (P->canReadLine()) {
                    line = P->readLine().toStdString();
                    if (line.rfind(kReportMark, 0) == 0) break;
                    continue;  // not a report
                }
                if (P->state() != QProcess::Running || !P->waitForReadyRead(-1)) {
                    if (P->state() != QProcess::NotRunning) P->waitForFinished(-1);
                    if (P->canReadLine()) continue;
                    line.clear();
                    failure = P->exitStatus() == QProcess::CrashExit
                                  ? "the case's process crashed"
                                  : "the case's process ended with status " + std::to_string(P->exitCode()) +
                                        " and no result";
                    P.reset();
                    break;
                }
            }
        }
        *Wall = static_cast<double>(timer.nsecsElapsed()) * 1e-9;
        std::vector<CsvRecord> recs;
        std::string err;
        if (failure.empty() && ParseCsv(line.substr(std::string(kReportMark).size()), &recs, true, &err) &&
            recs.size() == 1 && recs[0].Fields.size() == kReportFields)
            return recs[0].Fields;
        std::vector<std::string> f(kReportFields);
        f[0] = "failed";
        f[1] = failure.empty() ? "the case's process gave no readable result" : failure;
        return f;
    }

    ~CaseProcess()
    {
        if (!P) return;
        P->closeWriteChannel();  // the process ends at the end of its input
        if (!P->waitForFinished(10000)) P->kill();
        P->waitForFinished(-1);
    }

private:
    std::string Sweep;
    std::unique_ptr<QProcess> P;
};

struct ResultsWriter {
    std::mutex M;
    std::FILE* File = nullptr;
    const std::vector<SweepCase>* Cases = nullptr;
    std::map<std::string, std::vector<std::string>> Rows;  // by name
    std::vector<int> Todo;
    size_t Next = 0;
    int Done = 0, Failed = 0;
    bool WriteFailed = false;
    std::string WriteError;

    // the next case to run, -1 when none is left
    int Take()
    {
        std::lock_guard<std::mutex> l(M);
        return Next < Todo.size() ? Todo[Next++] : -1;
    }
    void Record(int Index, const std::vector<std::string>& Report, double Wall)
    {
        const SweepCase& k = (*Cases)[static_cast<size_t>(Index)];
        char wall[32];
        std::snprintf(wall, sizeof wall, "%.3f", Wall);
        std::vector<std::string> row{k.Name, k.Analysis, Report[0], Report[1], wall};
        row.insert(row.end(), Report.begin() + 2, Report.end());
        const std::string line = CsvLine(row);
        std::lock_guard<std::mutex> l(M);
        Rows[k.Name] = row;
        ++Done;
        if (Report[0] != "ok") ++Failed;
        // one write and a flush per row: a killed sweep keeps every row
        // written before
        if (!WriteFailed && (std::fputs(line.c_str(), File) < 0 || std::fflush(File) != 0)) {
            WriteFailed = true;
            WriteError = "cannot append to the results file";
        }
        std::fprintf(stderr, "case %s: %s (%s s)\n", k.Name.c_str(), Report[0].c_str(), wall);
    }
};

void LocalWorkers(ResultsWriter& W, const std::string& SweepPath, int Jobs)
{
    std::vector<std::thread> threads;
    for (int j = 0; j < Jobs; ++j)
        threads.emplace_back([&W, &SweepPath]() {
            CaseProcess cases(SweepPath);
            for (int i = W.Take(); i >= 0; i = W.Take()) {
                double wall = 0;
                const std::vector<std::string> report = cases.Run(i, &wall);
                W.Record(i, report, wall);
            }
        });
    for (std::thread& t : threads) t.join();
}

// Ranks of the MPI job this process was started in (mpirun, srun), from the
// launcher's environment; 1 when started alone.
int LauncherRanks()
{
    for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMI_SIZE", "SLURM_STEP_NUM_TASKS"}) {
        const char* v = std::getenv(name);
        if (v && std::atoi(v) > 1) return std::atoi(v);
    }
    return 1;
}

#ifdef KUBRIX_SWEEP_MPI
enum Tag { TagReady = 1, TagResult = 2, TagWork = 3 };

// Waits for a message without spinning a core: the case processes need them.
void WaitProbe(int Source, int TagWanted, MPI_Status* Status)
{
    int flag = 0;
    for (;;) {
        MPI_Iprobe(Source, TagWanted, MPI_COMM_WORLD, &flag, Status);
        if (flag) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::string RecvString(const MPI_Status& S)
{
    int n = 0;
    MPI_Get_count(&S, MPI_CHAR, &n);
    std::string s(static_cast<size_t>(n), '\0');
    MPI_Status st;
    MPI_Recv(n ? &s[0] : nullptr, n, MPI_CHAR, S.MPI_SOURCE, S.MPI_TAG, MPI_COMM_WORLD, &st);
    return s;
}

// A rank other than 0: asks for a case, runs it, sends the result, until
// told to stop.
void MpiWorker(const std::string& SweepPath)
{
    std::string msg;
    int tag = TagReady;
    CaseProcess cases(SweepPath);
    for (;;) {
        MPI_Send(msg.data(), static_cast<int>(msg.size()), MPI_CHAR, 0, tag, MPI_COMM_WORLD);
        MPI_Status st;
        WaitProbe(0, TagWork, &st);
        int index = -1;
        MPI_Recv(&index, 1, MPI_INT, 0, TagWork, MPI_COMM_WORLD, &st);
        if (index < 0) return;
        double wall = 0;
        const std::vector<std::string> report = cases.Run(index, &wall);
        msg = std::to_string(index) + "\n" + Num(wall) + "\n" + CsvLine(report);
        tag = TagResult;
    }
}

// Rank 0: runs Jobs cases at a time itself and hands out the others one at
// a time to the ranks that ask. Ranks are told to stop only once every case
// is done, so none waits in MPI's own (spinning) finalisation meanwhile.
void MpiLeader(ResultsWriter& W, const std::string& SweepPath, int Jobs, int Ranks)
{
    std::atomic<bool> localDone{false};
    std::thread local([&]() {
        LocalWorkers(W, SweepPath, Jobs);
        localDone = true;
    });
    std::vector<int> idle;
    int busy = 0, heard = 0;
    while (heard < Ranks - 1 || busy > 0 || !localDone) {
        int flag = 0;
        MPI_Status st;
        MPI_Iprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &flag, &st);
        if (!flag) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        const std::string m = RecvString(st);
        if (st.MPI_TAG == TagReady) {
            ++heard;
        } else {
            --busy;
            const size_t a = m.find('\n'), b = m.find('\n', a + 1);
            std::vector<CsvRecord> recs;
            std::string err;
            const int index = std::atoi(m.substr(0, a).c_str());
            // a message that names no case of the table has no row to fill
            if (index < 0 || static_cast<size_t>(index) >= W.Cases->size()) {
            } else if (a != std::string::npos && b != std::string::npos &&
                ParseCsv(m.substr(b + 1), &recs, true, &err) && recs.size() == 1 &&
                recs[0].Fields.size() == kReportFields) {
                W.Record(index, recs[0].Fields, std::atof(m.substr(a + 1, b - a - 1).c_str()));
            } else {
                std::vector<std::string> f(kReportFields);
                f[0] = "failed";
                f[1] = "the result of rank " + std::to_string(st.MPI_SOURCE) + " could not be read";
                W.Record(index, f, 0);
            }
        }
        const int next = W.Take();
        if (next >= 0) {
            MPI_Send(&next, 1, MPI_INT, st.MPI_SOURCE, TagWork, MPI_COMM_WORLD);
            ++busy;
        } else {
            idle.push_back(st.MPI_SOURCE);
        }
    }
    local.join();
    const int stop = -1;
    for (int r : idle) MPI_Send(&stop, 1, MPI_INT, r, TagWork, MPI_COMM_WORLD);
}
#endif

bool ReadWholeFile(const std::string& Path, std::string* Text)
{
    QFile f(QString::fromStdString(Path));
    if (!f.open(QIODevice::ReadOnly)) return false;
    *Text = f.readAll().toStdString();
    return true;
}

// The sweep itself, on rank 0 or alone.
int RunSweep(const std::string& SweepPath, const std::string& Out, int Jobs, bool Resume, int Ranks,
             const std::function<void(ResultsWriter&)>& Run)
{
    std::vector<SweepCase> cases;
    std::string err;
    if (!ReadSweep(SweepPath, &cases, &err)) return Fail(err);

    // every override is checked before any case runs
    {
        QTemporaryDir dir;
        if (!dir.isValid()) return Fail("cannot make a temporary folder: " + dir.errorString().toStdString());
        for (const SweepCase& k : cases) {
            if (k.Overrides.empty()) continue;
            CaseInputs in;
            if (PrepareInputs(k, SweepPath, dir.path(), &in, &err) == Prepared::BadOverride) return Fail(err);
        }
    }

    // rows already there: a resumed sweep skips their cases
    std::vector<std::vector<std::string>> kept;
    std::set<std::string> done;
    std::string text;
    const bool exists = QFileInfo::exists(QString::fromStdString(Out));
    if (exists && !Resume)
        return Fail(Out + " exists: --resume continues that sweep; remove the file to start again");
    if (exists) {
        if (!ReadWholeFile(Out, &text)) return Fail(Out + ": cannot read the results file");
        std::vector<CsvRecord> recs;
        ParseCsv(text, &recs, true, &err);
        if (!recs.empty() && recs[0].Fields != kResultColumns)
            return Fail(Out + ": not a results file of a sweep (its header differs)");
        for (size_t r = 1; r < recs.size(); ++r) {
            if (recs[r].Fields.size() != kResultColumns.size() || done.count(recs[r].Fields[0])) continue;
            done.insert(recs[r].Fields[0]);
            kept.push_back(recs[r].Fields);
        }
    }
    // the file starts with its header and the complete rows it had (a row
    // cut off by a kill is dropped and its case runs again)
    std::string start = CsvLine(kResultColumns);
    for (const auto& row : kept) start += CsvLine(row);
    if (!WriteTextFile(Out, start, &err)) return Fail(err);

    ResultsWriter w;
    w.Cases = &cases;
    for (const auto& row : kept) w.Rows[row[0]] = row;
    for (size_t i = 0; i < cases.size(); ++i)
        if (!done.count(cases[i].Name)) w.Todo.push_back(static_cast<int>(i));
    w.File = std::fopen(Out.c_str(), "ab");
    if (!w.File) return Fail(Out + ": cannot append to the results file");
    std::fprintf(stderr, "Sweep: %zu cases to run (%zu done before), %d at a time on %d process%s\n", w.Todo.size(),
                 kept.size(), Jobs, Ranks, Ranks > 1 ? "es" : "");
    Run(w);
    const bool closed = std::fclose(w.File) == 0;
    if (w.WriteFailed || !closed) return Fail(Out + ": " + (w.WriteError.empty() ? "cannot write the results file" : w.WriteError));

    // sorted in the sweep's order; rows of cases the sweep no longer has
    // stay at the end
    std::string sorted = CsvLine(kResultColumns);
    std::set<std::string> inSweep;
    for (const SweepCase& k : cases) {
        inSweep.insert(k.Name);
        const auto it = w.Rows.find(k.Name);
        if (it != w.Rows.end()) sorted += CsvLine(it->second);
    }
    for (const auto& row : kept)
        if (!inSweep.count(row[0])) sorted += CsvLine(row);
    COutputStage stage;
    if (!stage.Write(Out, [&](const std::string& to, std::string* e) { return WriteTextFile(to, sorted, e); }, &err) ||
        !stage.Commit(&err))
        return Fail(err);
    int failed = 0;
    for (const auto& r : w.Rows) failed += r.second[2] != "ok";
    std::printf("%zu cases: %zu ok, %d failed; results in %s\n", w.Rows.size(), w.Rows.size() - failed, failed,
                Out.c_str());
    return 0;
}

}  // namespace

int SweepCaseChild(const std::vector<std::string>& Args)
{
    if (Args.size() != 2) return Fail("usage: kubrix-cli --sweep-cases SWEEP.csv (case numbers on stdin)");
    // every case single-threaded: the sweep runs one per core
    SetParallelThreads(1);
    std::vector<SweepCase> cases;
    std::string err;
    const bool read = ReadSweep(Args[1], &cases, &err);
    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {
        std::string report;
        if (read) {
            report = RunCaseHere(cases, Args[1], std::atoi(line));
        } else {
            CaseReport r;
            r.Message = OneLine(err);
            report = CsvLine(r.Fields());
        }
        std::fputs((kReportMark + report).c_str(), stdout);
        std::fflush(stdout);
    }
    return 0;
}

int Sweep(const std::vector<std::string>& Args)
{
    const char* usage = "usage: kubrix-cli sweep SWEEP.csv --out RESULTS.csv [--jobs N] [--resume]";
    std::vector<std::string> rest;
    bool resume = false;
    for (const std::string& s : Args) {
        if (s == "--resume")
            resume = true;
        else
            rest.push_back(s);
    }
    CliArgs a;
    std::string err;
    if (!ParseArgs(rest, {"--out", "--jobs"}, 1, &a, &err)) return Fail(err);
    const std::string out = a.Option("--out");
    if (a.Positional.size() != 1 || out.empty()) return Fail(usage);
    const std::string& sweep = a.Positional[0];
    const int ranks = LauncherRanks();
    // one case per core alone; under MPI one per rank unless asked
    int jobs = ranks > 1 ? 1 : HardwareThreads();
    if (a.Options.count("--jobs") && !ParseCount("--jobs", a.Option("--jobs"), &jobs, &err)) return Fail(err);

    if (ranks <= 1)
        return RunSweep(sweep, out, jobs, resume, 1, [&](ResultsWriter& w) { LocalWorkers(w, sweep, jobs); });
#ifdef KUBRIX_SWEEP_MPI
    int provided = 0, size = 1, rank = 0, started = 0;
    MPI_Initialized(&started);
    if (!started) MPI_Init_thread(nullptr, nullptr, MPI_THREAD_FUNNELED, &provided);
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    int code = 0;
    if (rank != 0) {
        MpiWorker(sweep);
    } else {
        bool ran = false;
        code = RunSweep(sweep, out, jobs, resume, size, [&](ResultsWriter& w) {
            ran = true;
            MpiLeader(w, sweep, jobs, size);
        });
        // refused before running: the other ranks still wait for word
        if (!ran) {
            const int stop = -1;
            for (int r = 1; r < size; ++r) {
                MPI_Status st;
                WaitProbe(r, TagReady, &st);
                RecvString(st);
                MPI_Send(&stop, 1, MPI_INT, r, TagWork, MPI_COMM_WORLD);
            }
        }
    }
    if (!started) MPI_Finalize();
    return code;
#else
    const char* rank = std::getenv("OMPI_COMM_WORLD_RANK");
    if (rank && std::atoi(rank) != 0) return 1;
    return Fail("this kubrix-cli was built without MPI: run the sweep with --jobs N on one machine");
#endif
}
