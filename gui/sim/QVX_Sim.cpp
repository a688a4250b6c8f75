// The simulator in the window: its settings shadowed for the panel, and the
// run-loop protocol between the GUI thread and the stepping thread (start,
// pause, stop, requests handed to the loop, frames asked of the view).
#include "gui/sim/QVX_Sim.h"

#include <QElapsedTimer>
#include <algorithm>
#include <climits>

#include "core/environment/VX_Environment.h"
#include "core/sim/VXS_SimView.h"
#include "gui/model/QFileChoice.h"
#include "gui/view/QOpenGL.h"
#include "gui/view/SimViewDraw.h"

namespace {

// shortest of fixed and exponent notation, six significant digits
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
    DragForce = Vec3D<>();
    DragVoxel = -1;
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
            if (DragVoxel >= 0) {
                DragVoxel = -1;
                DragForce = Vec3D<>();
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

void QVX_Sim::GetCoM(Vec3D<>* pCoM)
{
    if (!pCoM || !Running || !ShowCoM) return;
    std::lock_guard<std::mutex> lock(CoMMutex);
    if (HasPublishedCoM) *pCoM = PublishedCoM;
}

// ------------------------------------------------------------------ legend

void QVX_Sim::DrawColorLegend()
{
    if (GLView) DrawSimColorLegend(*View, GLView);
}
