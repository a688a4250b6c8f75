#include "gui/sim/QVX_Sim.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cmath>

#include "core/environment/VX_Environment.h"
#include "gui/model/QFileChoice.h"
#include "gui/model/QVX_Object.h"
#include "gui/sim/Dlg_VideoCapture.h"
#include "core/sim/VXS_SimView.h"
#include "gui/view/QOpenGL.h"
#include "gui/view/SimViewDraw.h"

std::function<bool(Dlg_VideoCapture&)> QVX_Sim::VideoDialogHook;
std::function<QString()> QVX_Sim::FfmpegHook;

namespace {

// shortest of fixed and exponent notation, three significant digits
QString N3(double v) { return QString::number(v, 'g', 3); }
QString N6(double v) { return QString::number(v, 'g', 6); }

}  // namespace

QVX_Sim::QVX_Sim(QWidget* parent) : QWidget(parent), View(std::make_unique<CVXS_SimView>(this))
{
    SimThread.pArg = &ThreadMessage;
    connect(&SimThread, SIGNAL(CallFunc(QString*)), this, SLOT(SimLoop(QString*)), Qt::DirectConnection);
    connect(this, SIGNAL(SimEndedInternally(QString)), this, SLOT(CatchInternalSimEnding(QString)),
            Qt::QueuedConnection);
}

// A run still going is ended before anything it reads goes away.
QVX_Sim::~QVX_Sim()
{
    StopRequested = true;
    {
        std::lock_guard<std::mutex> lock(ReqMutex);
    }
    ReqCv.notify_all();
    SimThread.wait();
}

// ------------------------------------------------------------------ settings

CSimSettings QVX_Sim::ReadSettings() const
{
    CSimSettings s;
    s.DtFrac = DtFrac;
    s.BondDampingZ = BondDampingZ;
    s.SlowDampingZ = SlowDampingZ;
    s.ColDampingZ = ColDampingZ;
    s.MaxVoxVelLimit = MaxVoxVelLimit;
    s.FeatureFlags = FeatureFlags;
    s.StopConditionType = StopConditionType;
    s.StopConditionValue = StopConditionValue;
    s.OptimalDt = OptimalDt;
    if (Environment) {
        // the environment's switches are the ones the next import takes
        auto bit = [&s](uint32_t f, bool on) { s.FeatureFlags = on ? (s.FeatureFlags | f) : (s.FeatureFlags & ~f); };
        bit(FeatGravity, Environment->GravEnabled);
        bit(FeatFloor, Environment->FloorEnabled);
        bit(FeatTemperature, Environment->TempEnabled);
        bit(FeatTemperatureVary, Environment->VaryTempEnabled);
        s.GravAcc = Environment->GravAcc;
        s.TempAmplitude = Environment->TempAmplitude;
        s.TempBase = Environment->TempBase;
        s.TempPeriod = Environment->TempPeriod;
    }
    return s;
}

void QVX_Sim::ApplySettings(const CSimSettings& S)
{
    const uint32_t current = ReadSettings().FeatureFlags;
    DtFrac = S.DtFrac;
    BondDampingZ = S.BondDampingZ;
    SlowDampingZ = S.SlowDampingZ;
    ColDampingZ = S.ColDampingZ;
    MaxVoxVelLimit = S.MaxVoxVelLimit;
    StopConditionType = S.StopConditionType;
    StopConditionValue = S.StopConditionValue;
    if (Environment) {
        Environment->GravAcc = S.GravAcc;
        Environment->TempAmplitude = S.TempAmplitude;
        Environment->TempBase = S.TempBase;
        Environment->TempPeriod = S.TempPeriod;
    }
    // switched through SetFeature, for its side effects (equilibrium mode
    // takes over the damping, volume effects change the optimal step)
    const uint32_t changed = current ^ S.FeatureFlags;
    for (uint32_t bit = 1; bit != 0 && bit <= changed; bit <<= 1)
        if (changed & bit) SetFeature(bit, (S.FeatureFlags & bit) != 0);
}

CSimSettings QVX_Sim::Settings() const
{
    std::lock_guard<std::mutex> lock(ReqMutex);
    return Active ? Shadow : ReadSettings();
}

void QVX_Sim::ChangeSettings(const std::function<void(CSimSettings&)>& Edit)
{
    std::unique_lock<std::mutex> lock(ReqMutex);
    if (Active) {
        Edit(Shadow);
        SettingsDirty = true;
        Pending = true;
        lock.unlock();
        ReqCv.notify_all();
        return;
    }
    lock.unlock();
    CSimSettings s = ReadSettings();
    Edit(s);
    ApplySettings(s);
}

void QVX_Sim::SetFeatureSafe(uint32_t Flag, bool State)
{
    ChangeSettings([Flag, State](CSimSettings& s) {
        s.FeatureFlags = State ? (s.FeatureFlags | Flag) : (s.FeatureFlags & ~Flag);
    });
}

bool QVX_Sim::LoopActive() const
{
    std::lock_guard<std::mutex> lock(ReqMutex);
    return Active;
}

void QVX_Sim::RunOnLoop(std::function<void()> Fn, bool Wait)
{
    std::unique_lock<std::mutex> lock(ReqMutex);
    if (!Active) {
        lock.unlock();
        Fn();
        return;
    }
    const uint64_t ticket = ++RequestsQueued;
    Requests.push_back(std::move(Fn));
    Pending = true;
    ReqCv.notify_all();
    if (Wait) ReqCv.wait(lock, [&] { return RequestsDone >= ticket || !Active; });
}

bool QVX_Sim::ServiceRequests()
{
    std::unique_lock<std::mutex> lock(ReqMutex);
    bool ran = false;
    if (SettingsDirty) {
        const uint32_t before = FeatureFlags;
        ApplySettings(Shadow);
        Shadow = ReadSettings();
        SettingsDirty = false;
        // equilibrium mode may have changed what the panel shows
        if (before != FeatureFlags) emit ReqUiUpdate();
    }
    while (!Requests.empty()) {
        std::function<void()> fn = std::move(Requests.front());
        Requests.pop_front();
        lock.unlock();
        fn();
        lock.lock();
        ++RequestsDone;
        ran = true;
    }
    if (ran && !SettingsDirty) Shadow = ReadSettings();
    Pending = false;
    lock.unlock();
    ReqCv.notify_all();
    return ran;
}

// ------------------------------------------------------------------ run

void QVX_Sim::RequestBeginSim()
{
    // Ends the loop only: a recording just begun must survive the restart.
    StopRequested = true;
    {
        std::lock_guard<std::mutex> lock(ReqMutex);
    }
    ReqCv.notify_all();
    SimThread.wait();

    ThreadMessage.clear();
    StopRequested = false;
    Paused = false;
    PauseAck = false;
    {
        std::lock_guard<std::mutex> lock(ReqMutex);
        Shadow = ReadSettings();
        SettingsDirty = false;
        Active = true;
    }
    {
        std::lock_guard<std::mutex> lock(CoMMutex);
        HasPublishedCoM = false;
    }
    Running = true;
    SimThread.Execute(false);
}

void QVX_Sim::FinishLoop()
{
    std::unique_lock<std::mutex> lock(ReqMutex);
    // what the GUI handed over last still runs, so no waiter is left hanging
    while (!Requests.empty()) {
        std::function<void()> fn = std::move(Requests.front());
        Requests.pop_front();
        lock.unlock();
        fn();
        lock.lock();
        ++RequestsDone;
    }
    if (SettingsDirty) {
        ApplySettings(Shadow);
        SettingsDirty = false;
    }
    Pending = false;
    Running = false;
    Paused = false;
    Active = false;
    // A series belongs to one run: the next run starts again at step 0 and
    // would write over its files.
    VtkRecording = false;
    lock.unlock();
    ReqCv.notify_all();
}

void QVX_Sim::PublishCoM()
{
    std::lock_guard<std::mutex> lock(CoMMutex);
    PublishedCoM = CoM;
    HasPublishedCoM = true;
}

void QVX_Sim::ApplyDrag()
{
    if (DraggedVoxel < 0 || DraggedVoxel >= static_cast<int>(Voxels.size())) return;
    CVXS_SimVoxel& v = Voxels[static_cast<size_t>(DraggedVoxel)];
    v.DragForce = (v.Pos - DragTarget) * DragStiffness;
}

void QVX_Sim::FrameRequested(uint64_t Seq)
{
    // the view draws and, while recording, saves the frame; other redraws
    // (resizes, exposures) are not frames of the video
    FrameWanted = true;
    emit ReqGLUpdate();
    FrameWanted = false;
    {
        std::lock_guard<std::mutex> lock(ReqMutex);
        FrameDone = std::max(FrameDone, Seq);
    }
    ReqCv.notify_all();
}

void QVX_Sim::WaitForFrame()
{
    uint64_t seq;
    {
        std::lock_guard<std::mutex> lock(ReqMutex);
        seq = ++FrameSeq;
    }
    // Queued to the GUI thread; a call whose object is gone is dropped.
    QMetaObject::invokeMethod(this, [this, seq] { FrameRequested(seq); }, Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(ReqMutex);
    ReqCv.wait(lock, [&] { return FrameDone >= seq || StopRequested || Paused || Pending; });
}

void QVX_Sim::SimLoop(QString* pSimMessage)
{
    QString local;
    QString* out = pSimMessage ? pSimMessage : &local;
    std::string msg;

    // 1. import
    if (!ImportModel(nullptr, nullptr, &msg)) {
        *out += QString::fromStdString(msg);
        FinishLoop();
        emit SimEndedInternally(*out);
        return;
    }

    // 2. prepare
    std::string viewErr;
    View->BuildSurfaces(*this, &viewErr);  // nothing to draw when it fails; the run goes on
    QElapsedTimer plotClock, textClock;
    plotClock.start();
    textClock.start();
    QElapsedTimer comClock;
    comClock.start();
    emit ReqUiUpdate();
    // a recording begun with this run has set the view's pace already
    if (!Recording) emit StartExternalGLUpdate(33);
    ServiceRequests();  // settings changed during the import, recording pacing
    // a series begun before the run starts with the imported state
    if (VtkRecording) RecordVtk();
    if (PendingFramePeriod > 0) {
        PaceFrames(PendingFramePeriod);
        PendingFramePeriod = 0;
    }
    StartCoM = CenterOfMass();
    CoM = StartCoM;
    PublishCoM();
    Vec3D<> lastCoM = StartCoM, lastTracked;
    TrackedLabel(&lastTracked);
    int steps = 0, stepsAtLastText = 0, textCount = 1, plotCount = 1;
    qint64 lastTextMs = 0;
    bool internalEnd = false;

    // 3. a stop condition that already holds
    bool stopMet = false;
    if (StopConditionMet()) {
        StatRequests = 0xffff;
        ComputeStatistics();
        msg += "Simulation stop condition reached.\n";
        internalEnd = stopMet = true;
    } else {
        // 4. step
        while (true) {
            if (Pending) ServiceRequests();
            StatRequests = 0;

            bool plotDue = false;
            if (LogEachStep || static_cast<qint64>(plotCount) * 30 < plotClock.elapsed()) {
                bool visible = false;
                emit IsPlotVisible(&visible);
                if (visible) {
                    plotDue = true;
                    char rqd = 0;
                    emit GetPlotRqdStats(&rqd);
                    StatRequests |= static_cast<unsigned char>(rqd);
                }
            }

            bool textDue = false;
            if (textClock.elapsed() > static_cast<qint64>(textCount) * 500) {
                bool visible = false;
                emit IsStatusTextVisible(&visible);
                if (visible) {
                    textDue = true;
                    StatRequests |= StatCoM;
                }
            }

            const int skip = FrameSkip;
            const bool frameDue = skip > 0 && steps % skip == 0;
            StatRequests |= View->StatsForNextStep(frameDue);
            // the camera follows the centre of mass at the view's pace
            if (ShowCoM && (frameDue || comClock.elapsed() >= 30)) {
                StatRequests |= StatCoM;
                comClock.restart();
            }

            const bool vtkDue = VtkRecording && (StepCount + 1) % std::max(1, VtkEvery.load()) == 0;
            if (vtkDue) StatRequests |= CSimVtuSeries::RequiredStats();

            ApplyDrag();

            if (!Step(&msg)) {
                internalEnd = true;
                break;
            }
            if (StatRequests & StatCoM) PublishCoM();
            View->AfterStep(*this);
            if (vtkDue) RecordVtk();

            if (frameDue) WaitForFrame();

            if (StopRequested) break;
            if (Paused) {
                std::unique_lock<std::mutex> lock(ReqMutex);
                while (Paused && !StopRequested) {
                    if (!PauseAck) {
                        PauseAck = true;
                        ReqCv.notify_all();
                    }
                    if (Pending) {
                        lock.unlock();
                        ServiceRequests();
                        lock.lock();
                        continue;
                    }
                    ReqCv.wait_for(lock, std::chrono::milliseconds(100),
                                   [&] { return !Paused || StopRequested || Pending; });
                }
            }
            if (StopRequested) break;

            if (textDue) {
                const int since = steps - stepsAtLastText;
                emit UpdateText(StatusText(since, lastCoM));
                TrackedLabel(&lastTracked);
                lastCoM = CoM;
                stepsAtLastText = steps;
                ++textCount;
                const qint64 now = textClock.elapsed();
                // milliseconds per step since the last text
                if (LogEachStep && since > 0) PlotInterval = static_cast<float>(now - lastTextMs) / since;
                lastTextMs = now;
            }
            if (plotDue) {
                if (!LogEachStep) {
                    PlotInterval = 30;
                    ++plotCount;
                }
                emit ReqAddPlotPoint(SimTime);
            }
            if (textCount == INT_MAX) {
                textCount = 1;
                textClock.restart();
                lastTextMs = 0;
            }
            if (plotCount == INT_MAX) {
                plotCount = 1;
                plotClock.restart();
            }

            ++steps;
            if (StopConditionMet()) {
                StatRequests = 0xffff;
                ComputeStatistics();
                msg += "Simulation stop condition reached.\n";
                internalEnd = stopMet = true;
                break;
            }
        }
    }

    // 5. end of run
    if (DraggedVoxel >= 0 && DraggedVoxel < static_cast<int>(Voxels.size()))
        Voxels[static_cast<size_t>(DraggedVoxel)].DragForce = Vec3D<>();
    DraggedVoxel = -1;
    DragStiffness = 0;
    View->Publish(*this);
    emit StopExternalGLUpdate();
    msg += "Simulation stopped.\n";
    // The final figures are those of the last step, not of the last status
    // text: a short run may have ended before any text was due.
    CoM = CenterOfMass();
    PublishCoM();
    TrackedLabel(&lastTracked);
    QString text = FinalText(lastTracked);
    text += QString::fromStdString(msg);
    text += "\nFinal Conditions:\nStep = " + QString::number(StepCount) + "\nTime Step = " + N6(Dt) +
            "\nKinetic Energy = " + N6(TotalKE) + "\n";
    emit UpdateText(text);
    *out += QString::fromStdString(msg);
    FinishLoop();
    // Reaching the stop condition is the run's normal end, shown in the
    // Output; only a failure is worth a warning.
    if (internalEnd) emit SimEndedInternally(stopMet ? QString() : QString::fromStdString(msg));
}

void QVX_Sim::SimPauseToggle()
{
    const bool pausing = !Paused;
    if (pausing) PauseAck = false;
    Paused = pausing;
    {
        std::lock_guard<std::mutex> lock(ReqMutex);
    }
    ReqCv.notify_all();
    emit ReqGLUpdate();
    if (!pausing) return;
    // Returns once the loop is idle, or at once when no loop is going.
    std::unique_lock<std::mutex> lock(ReqMutex);
    ReqCv.wait(lock, [&] { return PauseAck || !Active; });
}

void QVX_Sim::EndSim()
{
    StopRequested = true;
    {
        std::lock_guard<std::mutex> lock(ReqMutex);
    }
    ReqCv.notify_all();
    SimThread.wait();
    StopRecording();
    View->Clear();
    emit ReqGLUpdate();
}

void QVX_Sim::ResetSim()
{
    StopRecording();
    // between two steps on the loop thread when a run is going
    RunOnLoop(
        [this] {
            // the run starts again at step 0, over the series' files
            VtkRecording = false;
            ResetState();
            if (DraggedVoxel >= 0) {
                DraggedVoxel = -1;
                DragStiffness = 0;
            }
            if (Imported) View->Publish(*this);
        },
        true);
    emit ReqGLUpdate();
}

void QVX_Sim::CatchInternalSimEnding(QString Msg)
{
    StopRecording();
    emit ReqGLUpdate();
    if (!Msg.isEmpty()) Warn("Simulation Error", Msg.toStdString());
}

// ------------------------------------------------------------------ texts

QString QVX_Sim::TrackedLabel(Vec3D<>* pPos) const
{
    const int sel = SelectedVoxel;
    if (sel >= 0 && sel < static_cast<int>(LatticeToSim.size())) {
        const int s = LatticeToSim[static_cast<size_t>(sel)];
        if (s >= 0 && s < static_cast<int>(Voxels.size())) {
            if (pPos) *pPos = Voxels[static_cast<size_t>(s)].Pos;
            return "Vox " + QString::number(s) + " (sim)";
        }
    }
    if (pPos) *pPos = CoM;
    return "CoM ";
}

QString QVX_Sim::StatusText(int StepsSinceText, const Vec3D<>& LastCoM)
{
    QString t = "Time " + N3(SimTime) + " sec" + "\nStep Num " + QString::number(StepCount) + "\nTime Step = " +
                N3(Dt) + " sec" + "\nDisplay Rate  = " + QString::number(2 * StepsSinceText) + " Steps/sec" + "\n";
    Vec3D<> p;
    t += TrackedLabel(&p);
    p = p * 1000.0;
    t += " X:" + N3(p.x) + "  Y:" + N3(p.y) + "  Z:" + N3(p.z) + " mm";
    const double travel = StepsSinceText * Dt;
    const double vel = travel > 0 ? (CoM - LastCoM).Length() * 1000.0 / travel : 0.0;
    t += "\nCoM Displacement = " + N3((CoM - StartCoM).Length() * 1000.0) + " mm" + "\nCoM Velocity = " + N3(vel) +
         " mm/s" + "\n";
    t += RegionTexts();
    const int sel = SelectedVoxel;
    if (sel >= 0 && sel < static_cast<int>(LatticeToSim.size())) {
        const int s = LatticeToSim[static_cast<size_t>(sel)];
        if (s >= 0 && s < static_cast<int>(Voxels.size())) {
            const CVXS_SimVoxel& v = Voxels[static_cast<size_t>(s)];
            const double sx = (v.Corner[0] - v.Corner[3]) * 1000.0, sy = (v.Corner[1] - v.Corner[4]) * 1000.0,
                         sz = (v.Corner[2] - v.Corner[5]) * 1000.0;
            t += "\n\nSize X:" + N3(sx) + " Y:" + N3(sy) + " Z:" + N3(sz) + " mm\nVolume = " + N3(sx * sy * sz) +
                 " mm^3";
        }
    }
    if (IsFeatureEnabled(FeatFloor)) t += "\n\nVoxels touching ground: " + QString::number(CountTouchingFloor());
    t += "\n";
    return t;
}

QString QVX_Sim::RegionTexts()
{
    QString t;
    const int nRegions = Environment ? static_cast<int>(Environment->Regions.size()) : 0;
    for (int k = 0; k < nRegions; ++k) {
        const Vec3D<> r = RegionReaction(k);
        const Vec3D<> d = RegionDisplacement(k) * 1000.0;
        t += "\nBoundary Condition " + QString::number(k) + ":" + "\n  Force X:" + N3(r.x) + "N" + "\n  Force Y:" +
             N3(r.y) + "N" + "\n  Force Z:" + N3(r.z) + "N" + "\n  Displacement X:" + N3(d.x) + "  Y:" + N3(d.y) +
             "  Z:" + N3(d.z) + " mm";
    }
    return t;
}

QString QVX_Sim::FinalText(const Vec3D<>& LastTracked)
{
    const Vec3D<> p = LastTracked * 1000.0;
    QString t = "Time " + N3(SimTime) + " Sec" + "\nStep Num " + QString::number(StepCount) + "\nTime Step = " +
                N3(Dt) + " Sec" + "\n" + TrackedLabel(nullptr) + " X:" + N3(p.x) + "  Y:" + N3(p.y) + "  Z:" +
                N3(p.z) + " mm" + "\nCOM_Dist = " + N3((CoM - StartCoM).Length() * 1000.0) + " mm\n";
    // where the regions ended up: what a settled run is read for
    const QString regions = Imported ? RegionTexts() : QString();
    if (!regions.isEmpty()) t += regions + "\n";
    return t + "\n";
}

// ------------------------------------------------------------------ mouse

void QVX_Sim::LMouseDown(Vec3D<> P)
{
    const int sel = SelectedVoxel;
    RunOnLoop(
        [this, sel, P] {
            if (DraggedVoxel >= 0 && DraggedVoxel < static_cast<int>(Voxels.size()))
                Voxels[static_cast<size_t>(DraggedVoxel)].DragForce = Vec3D<>();
            DraggedVoxel = -1;
            DragStiffness = 0;
            if (sel < 0 || sel >= static_cast<int>(LatticeToSim.size())) return;
            const int s = LatticeToSim[static_cast<size_t>(sel)];
            if (s < 0 || s >= static_cast<int>(Voxels.size())) return;
            const CVXS_SimVoxel& v = Voxels[static_cast<size_t>(s)];
            DraggedVoxel = s;
            DragOffset = P - v.Pos;
            DragTarget = P - DragOffset;
            // as stiff as the floor
            DragStiffness = 2 * v.Const().E * v.NominalSize;
        },
        false);
}

void QVX_Sim::LMouseDownMove(Vec3D<> P)
{
    RunOnLoop(
        [this, P] {
            if (DraggedVoxel >= 0) DragTarget = P - DragOffset;
        },
        false);
}

void QVX_Sim::LMouseUp(Vec3D<>)
{
    RunOnLoop(
        [this] {
            if (DraggedVoxel >= 0 && DraggedVoxel < static_cast<int>(Voxels.size()))
                Voxels[static_cast<size_t>(DraggedVoxel)].DragForce = Vec3D<>();
            DraggedVoxel = -1;
            DragStiffness = 0;
        },
        false);
}

void QVX_Sim::GetCoM(Vec3D<>* pCoM)
{
    if (!pCoM || !Running || !ShowCoM) return;
    std::lock_guard<std::mutex> lock(CoMMutex);
    if (HasPublishedCoM) *pCoM = PublishedCoM;
}

// ------------------------------------------------------------------ recording

void QVX_Sim::FramePacing(double T, double* pDt, int* pFrameSkip)
{
    double dt = *pDt;
    int skip = 1;
    if (!(T > 0) || !(dt > 0)) {
        // no usable step yet: a frame after every step
    } else if (dt > T) {
        dt = T;
    } else {
        skip = static_cast<int>(std::min(T / dt, static_cast<double>(INT_MAX - 1))) + 1;
        dt = T / skip;
    }
    *pDt = dt;
    *pFrameSkip = skip;
}

void QVX_Sim::PaceFrames(double T)
{
    UpdateDt();
    double dt = Dt;
    int skip = 1;
    FramePacing(T, &dt, &skip);
    Dt = dt;
    FrameSkip = skip;
}

QString QVX_Sim::FramePath(int n) const
{
    return QDir::toNativeSeparators(QDir(FrameFolder).filePath(QString("%1.jpg").arg(n, 6, 10, QChar('0'))));
}

void QVX_Sim::StartRecording()
{
    if (Recording) return;
    PausedByRecording = false;
    if (LoopActive() && !Paused) {
        SimPauseToggle();
        PausedByRecording = true;
    }
    auto resume = [this] {
        if (PausedByRecording && Paused) SimPauseToggle();
        PausedByRecording = false;
    };

    Dlg_VideoCapture dlg;
    const CSimSettings s = Settings();
    switch (s.StopConditionType) {
    case StopTimeSteps:
        dlg.AutoStop = true;
        dlg.StopMode = 0;
        dlg.StopSteps = static_cast<int>(std::min(s.StopConditionValue, static_cast<double>(INT_MAX)));
        break;
    case StopSimTime:
        dlg.AutoStop = true;
        dlg.StopMode = 1;
        dlg.StopTime = s.StopConditionValue;
        break;
    case StopTempCycles:
        dlg.AutoStop = true;
        dlg.StopMode = 2;
        dlg.StopCycles = static_cast<int>(std::min(s.StopConditionValue, static_cast<double>(INT_MAX)));
        break;
    default: dlg.AutoStop = false; break;
    }
    dlg.UpdateUI();
    bool begin;
    if (VideoDialogHook) {
        begin = VideoDialogHook(dlg);
    } else {
        dlg.exec();
        begin = dlg.Accepted;
    }
    if (!begin) {
        resume();
        return;
    }

    // The frames need a folder that exists and takes files; otherwise say so
    // now rather than drop every frame.
    const QString folder = dlg.Folder;
    bool writable = !folder.isEmpty() && QDir().mkpath(folder);
    if (writable) {
        QTemporaryFile probe(QDir(folder).filePath("probe_XXXXXX"));
        writable = probe.open();
    }
    if (!writable) {
        Warn("Video Capture", "Cannot write frames to the folder " + QDir::toNativeSeparators(folder).toStdString() +
                                  ". Choose a folder that exists and can be written.");
        resume();
        return;
    }

    if (dlg.ResetSimOnBegin) ResetSim();
    emit StopExternalGLUpdate();
    FrameSkip = -1;
    const double fps = dlg.OutputFps > 0 ? dlg.OutputFps : 30.0;
    const double speed = dlg.OutputSpeedFactor > 0 ? dlg.OutputSpeedFactor : 1.0;
    switch (dlg.VideoSpeed) {
    case 0: emit StartExternalGLUpdate(std::max(1, static_cast<int>(speed * 1000.0 / fps))); break;
    case 1: {
        const double T = speed / fps;
        if (LoopActive())
            RunOnLoop([this, T] { PaceFrames(T); }, true);
        else
            PendingFramePeriod = T;  // paced once the run has imported its model
        break;
    }
    default: FrameSkip = 1; break;
    }

    // The dialog's auto-stop holds for this recording only; the panel's own
    // stop condition comes back when the recording ends. A condition the
    // dialog cannot show (settled energy or motion) stays unless it asks
    // for a stop of its own.
    const int type = dlg.AutoStop ? dlg.StopMode + 1 : 0;
    const double value = dlg.StopMode == 0   ? dlg.StopSteps
                         : dlg.StopMode == 1 ? dlg.StopTime
                                             : dlg.StopCycles;
    const bool dialogShowed = s.StopConditionType >= StopTimeSteps && s.StopConditionType <= StopTempCycles;
    if (type != 0 || dialogShowed) {
        StopBeforeRecording = {s.StopConditionType, s.StopConditionValue};
        StopSetByRecording = true;
        ChangeSettings([type, value](CSimSettings& st) {
            st.StopConditionType = type;
            if (type != 0) st.StopConditionValue = value;
        });
    }

    FrameFolder = folder;
    FrameCount = 0;
    LastFramePath.clear();
    AssembleMovie = dlg.MakeMovie && !FfmpegProgram().isEmpty();
    MovieFps = fps;
    emit ResizeGLWindow(dlg.WidthPix, dlg.HeightPix);
    Recording = true;
    if (LoopActive()) {
        if (Paused) SimPauseToggle();
    } else {
        RequestBeginSim();
    }
    PausedByRecording = false;
}

void QVX_Sim::StopRecording()
{
    if (!Recording) return;
    FrameSkip = -1;
    emit StopExternalGLUpdate();
    // the 33 ms redraw only while a run is going
    if (LoopActive()) emit StartExternalGLUpdate(33);
    emit ResetGLWindow();
    Recording = false;
    PendingFramePeriod = 0;
    if (StopSetByRecording) {
        StopSetByRecording = false;
        const auto before = StopBeforeRecording;
        ChangeSettings([before](CSimSettings& st) {
            st.StopConditionType = before.first;
            st.StopConditionValue = before.second;
        });
        emit ReqUiUpdate();
    }
    if (!LastFramePath.isEmpty() && !QFileInfo::exists(LastFramePath)) {
        FrameWriteFailed(LastFramePath);
        return;
    }
    if (AssembleMovie && FrameCount > 0) {
        const QString folder = FrameFolder;
        const int count = FrameCount;
        const double fps = MovieFps;
        // after the slot that stopped the recording has returned
        QTimer::singleShot(0, this, [this, folder, count, fps] {
            const QString err = AssembleFrames(folder, count, fps);
            if (!err.isEmpty()) Warn("Video Capture", err.toStdString());
        });
    }
}

void QVX_Sim::FrameWriteFailed(const QString& Path)
{
    QTimer::singleShot(0, this, [this, Path] {
        StopRecording();
        Warn("Video Capture", "Could not write the frame " + Path.toStdString() +
                                  ". Recording stopped: check that the folder exists and can be written.");
    });
}

void QVX_Sim::WantFramesAutoSaved(bool* YN)
{
    // Paced by steps, only the frames the loop asked for are saved; paced by
    // the view's timer, every redraw is a frame.
    if (YN) *YN = Recording && (FrameSkip <= 0 || FrameWanted);
}

void QVX_Sim::AutoSavePath(QString* pFilePath)
{
    if (!pFilePath) return;
    // The view saves each frame before it asks for the next path: a missing
    // previous frame means the folder no longer takes files.
    if (!LastFramePath.isEmpty() && !QFileInfo::exists(LastFramePath)) {
        const QString failed = LastFramePath;
        LastFramePath.clear();
        pFilePath->clear();
        if (Recording) FrameWriteFailed(failed);
        return;
    }
    *pFilePath = FramePath(FrameCount);
    LastFramePath = *pFilePath;
    ++FrameCount;
}

QString QVX_Sim::FfmpegProgram()
{
    if (FfmpegHook) return FfmpegHook();
    return QStandardPaths::findExecutable("ffmpeg");
}

QString QVX_Sim::AssembleFrames(const QString& Folder, int Count, double Fps)
{
    const QString program = FfmpegProgram();
    const QString dir = QDir::toNativeSeparators(Folder);
    const QString kept = " The frames are kept in " + dir + ".";
    if (program.isEmpty()) return "ffmpeg was not found, so no movie was made." + kept;
    const QString movie = QDir(Folder).filePath("movie.mp4");
    QStringList args{"-y",
                     "-loglevel",
                     "error",
                     "-nostats",
                     "-progress",
                     "pipe:1",
                     "-framerate",
                     QString::number(Fps, 'g', 6),
                     "-i",
                     QDir(Folder).filePath("%06d.jpg"),
                     "-frames:v",
                     QString::number(Count),
                     // H.264 in 4:2:0 needs even sizes
                     "-vf",
                     "scale=trunc(iw/2)*2:trunc(ih/2)*2",
                     "-pix_fmt",
                     "yuv420p",
                     movie};
    QProcess proc;
    proc.start(program, args);
    if (!proc.waitForStarted(10000)) return "ffmpeg could not be started: " + proc.errorString() + "." + kept;

    QProgressDialog progress("Making the movie " + QDir::toNativeSeparators(movie) + " ...", "Cancel", 0, Count);
    progress.setWindowTitle("Video Capture");
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(500);
    QByteArray out;
    while (!proc.waitForFinished(50)) {
        if (proc.state() == QProcess::NotRunning) break;
        out += proc.readAllStandardOutput();
        const int at = out.lastIndexOf("frame=");
        if (at >= 0) {
            const int end = out.indexOf('\n', at);
            if (end > at) progress.setValue(std::min(Count, out.mid(at + 6, end - at - 6).trimmed().toInt()));
        }
        QCoreApplication::processEvents();
        if (progress.wasCanceled()) {
            proc.kill();
            proc.waitForFinished(5000);
            QFile::remove(movie);
            return "Making the movie was cancelled." + kept;
        }
    }
    progress.setValue(Count);
    if (proc.exitStatus() != QProcess::NormalExit || proc.exitCode() != 0) {
        QString why = QString::fromLocal8Bit(proc.readAllStandardError()).trimmed();
        if (why.isEmpty()) why = "exit code " + QString::number(proc.exitCode());
        return "ffmpeg could not make the movie (" + why + ")." + kept;
    }
    return QString();
}

// ------------------------------------------------------------------ files

void QVX_Sim::SaveTSA()
{
    const QString path = ChooseFile(true, "Save Tessela Analysis", "Tessela Analysis Files (*.tsa)");
    if (path.isEmpty()) return;
    std::string err;
    bool ok = false;
    RunOnLoop([&] { ok = WriteTSAFile(path.toStdString(), &err); }, true);
    if (!ok) Warn("TSA Save", err.empty() ? "Could not write " + path.toStdString() : err);
}

void QVX_Sim::ExportDeformedSTL()
{
    bool pausedHere = false;
    if (LoopActive() && !Paused) {
        SimPauseToggle();
        pausedHere = true;
    }
    const QString path = ChooseFile(true, "Export STL", "Stereolithography Files (*.stl)");
    // the unit of the coordinates, asked as for the design's own export
    const double metres =
        path.isEmpty() ? 0 : QVX_Object::AskExportUnit(path, Environment && Environment->pObj
                                                                  ? Environment->pObj->WorkspaceSize()
                                                                  : Vec3D<>());
    if (metres > 0) {
        std::string err;
        bool ok = false;
        RunOnLoop(
            [&] {
                if (Imported)
                    ok = View->ExportDeformedSTL(path.toStdString(), *this, &err, nullptr, metres);
                else
                    err = "There is no simulated model to export: start the simulation first.";
            },
            true);
        if (!ok) Warn("Export STL", err.empty() ? "Could not write " + path.toStdString() : err);
    }
    if (pausedHere && Paused) SimPauseToggle();
}

// ------------------------------------------------------------------ legend

void QVX_Sim::DrawColorLegend()
{
    if (GLView) DrawSimColorLegend(*View, GLView);
}

void QVX_Sim::StartVtkSeries(const QString& Out, int Every)
{
    const std::string out = Out.toStdString();
    RunOnLoop(
        [this, out, Every] {
            CVtuOptions o;
            o.Compress = true;
            VtkSeries.Begin(out, o);
            VtkEvery = std::max(1, Every);
            VtkRecording = true;
            // A run at its start is recorded at once (with no run going,
            // once the next is imported); a run under way from its next due
            // step, the first whose bond energies are computed.
            if (Running && Imported && !Voxels.empty() && StepCount == 0) RecordVtk();
        },
        true);
}

void QVX_Sim::StopVtkSeries()
{
    RunOnLoop([this] { VtkRecording = false; }, true);
}

void QVX_Sim::RecordVtk()
{
    std::string err;
    if (VtkSeries.Record(*this, &err)) return;
    VtkRecording = false;
    emit VtkSeriesFailed(QString::fromStdString(err));
}
