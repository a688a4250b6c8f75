// The simulator as the window drives it: settings, the run loop on its own
// thread, texts, dragging, video recording and the files a run writes
// (QVX_Sim.cpp and the QVX_Sim*.cpp beside it, one concept each).
#ifndef KUBRIX_QVX_SIM_H
#define KUBRIX_QVX_SIM_H

#include <QString>
#include <QWidget>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "gui/common/Thread.h"
#include "core/model/Vec3D.h"
#include "core/sim/SimVtk.h"
#include "core/sim/VX_Sim.h"

class CQOpenGL;
class CVXS_SimView;
class Dlg_VideoCapture;
class QProcess;
class QProgressDialog;

// What the physics panel edits while a run may be going: the simulator's
// settings and the environment's gravity and temperature.
struct CSimSettings {
    double DtFrac = 0.9, BondDampingZ = 0.1, SlowDampingZ = 0.001, ColDampingZ = 1.0, MaxVoxVelLimit = 0.1;
    uint32_t FeatureFlags = 0;
    int StopConditionType = 0;
    double StopConditionValue = 0;
    double OptimalDt = 0;  // read only: follows the model
    double GravAcc = -9.81, TempAmplitude = 0, TempBase = 25, TempPeriod = 0.1;
};

// The simulator as the GUI sees it. The widget is never shown; it carries the
// signals and slots. A run steps the model on SimThread (SimLoop) while the
// GUI thread draws.
//
// Threads: while a run is going, the loop thread alone touches the
// simulator's state. The GUI never writes it directly: settings go through
// ChangeSettings (kept in a shadow copy the GUI reads, applied by the loop
// between steps), and anything else (reset, drag, pacing, file writes) is
// handed to the loop with RunOnLoop. Flags the loop polls are atomics; every
// wait of the loop can be cut short by the GUI (stop, pause, a request), and
// the GUI never waits for the loop while the loop waits for the GUI.
class QVX_Sim : public QWidget, public CVX_Sim {
    Q_OBJECT
public:
    explicit QVX_Sim(QWidget* parent = nullptr);
    ~QVX_Sim() override;

    Thread SimThread;
    QString ThreadMessage;
    std::unique_ptr<CVXS_SimView> View;
    CQOpenGL* GLView = nullptr;

    std::atomic<bool> LogEachStep{false};
    std::atomic<float> PlotInterval{1.0f};
    std::atomic<bool> Running{false}, Paused{false}, StopRequested{false}, PauseAck{false};
    std::atomic<bool> ShowCoM{false};
    std::atomic<int> SelectedVoxel{-1};

    // recording (Recording, FrameFolder and FrameCount belong to the GUI thread)
    std::atomic<bool> Recording{false};
    std::atomic<int> FrameSkip{-1};
    QString FrameFolder;
    int FrameCount = 0;
    // after the last frame, the frames are made into a movie (when ffmpeg is there)
    bool AssembleMovie = false;
    double MovieFps = 30;

    // mouse drag, owned by the loop thread during a run
    double DragStiffness = 0;
    Vec3D<> DragOffset, DragTarget;

    // Seams for tests: the video dialog (given the prepared dialog; returns
    // whether the user began) and the ffmpeg program ("" when none).
    static std::function<bool(Dlg_VideoCapture&)> VideoDialogHook;
    static std::function<QString()> FfmpegHook;

    // The settings the panel shows and edits; thread-safe from the GUI.
    CSimSettings Settings() const;
    void ChangeSettings(const std::function<void(CSimSettings&)>& Edit);
    void SetFeatureSafe(uint32_t Flag, bool State);

    // Runs Fn where it may touch the model: at once when no run is going,
    // otherwise on the loop thread between two steps; with Wait, returns
    // after it ran (or the run ended).
    void RunOnLoop(std::function<void()> Fn, bool Wait);
    bool LoopActive() const;

    // Simulation-time pacing: frames T simulated seconds apart at step Dt.
    // Dt shrinks to a whole fraction of T; FrameSkip is the steps per frame.
    static void FramePacing(double T, double* pDt, int* pFrameSkip);

    // Texts (public for tests); run on the loop thread or with no run going.
    QString StatusText(int StepsSinceText, const Vec3D<>& LastCoM);
    QString FinalText(const Vec3D<>& LastTracked);
    // The reaction and displacement of every region of the environment.
    QString RegionTexts();
    // Label and position of the tracked point: the selected voxel, else the
    // centre of mass.
    QString TrackedLabel(Vec3D<>* pPos) const;

    void StartRecording();
    void StopRecording();
    // A VTK time series of the sandbox (CSimVtuSeries, zlib-compressed):
    // Out names the collection; the loop records every Every steps (and a
    // run not yet stepped at once), until StopVtkSeries, a reset or the end
    // of the run. A file that cannot be written ends the series and emits
    // VtkSeriesFailed.
    void StartVtkSeries(const QString& Out, int Every);
    void StopVtkSeries();
    bool VtkSeriesActive() const { return VtkRecording; }
    void DrawColorLegend();
    // Sets Dt and FrameSkip for frames T simulated seconds apart (loop side).
    void PaceFrames(double T);
    // The path of frame n inside FrameFolder.
    QString FramePath(int n) const;
    // The ffmpeg program to assemble movies with; "" when there is none.
    static QString FfmpegProgram();
    // Assembles the frames 0 .. Count-1 of Folder into Folder/movie.mp4;
    // a message on failure, "" on success. Shows its progress.
    QString AssembleFrames(const QString& Folder, int Count, double Fps);

signals:
    void BCsChanged();
    void IsStatusTextVisible(bool* pVisible);
    void IsPlotVisible(bool* pVisible);
    void GetPlotRqdStats(char* pRqdStats);
    void ReqAddPlotPoint(double Time);
    void UpdateText(QString Text);
    void SimEndedInternally(QString Msg);
    void ReqGLUpdate();
    void ReqUiUpdate();
    void StartExternalGLUpdate(int ms);
    void StopExternalGLUpdate();
    void ResizeGLWindow(int Width, int Height);
    void ResetGLWindow();
    void VtkSeriesFailed(QString Msg);

public slots:
    void SaveTSA();
    void ExportDeformedSTL();
    void RequestBeginSim();
    void SimLoop(QString* pSimMessage);
    void SimLoop() { SimLoop(nullptr); }
    void SimPauseToggle();
    void EndSim();
    void ResetSim();
    void CatchInternalSimEnding(QString Msg);
    void LMouseDown(Vec3D<> P);
    void LMouseUp(Vec3D<> P);
    void LMouseDownMove(Vec3D<> P);
    void GetCoM(Vec3D<>* pCoM);
    void WantFramesAutoSaved(bool* YN);
    void AutoSavePath(QString* pFilePath);

private:
    mutable std::mutex ReqMutex;
    std::condition_variable ReqCv;
    bool Active = false;  // a loop is going (under ReqMutex)
    std::deque<std::function<void()>> Requests;
    uint64_t RequestsQueued = 0, RequestsDone = 0;
    std::atomic<bool> Pending{false};  // requests or settings wait for the loop
    bool SettingsDirty = false;
    CSimSettings Shadow;
    uint64_t FrameSeq = 0, FrameDone = 0;

    mutable std::mutex CoMMutex;
    Vec3D<> PublishedCoM;
    bool HasPublishedCoM = false;

    // the VTK series: the flag and interval for both sides, the series the
    // loop's (touched only through RunOnLoop)
    std::atomic<bool> VtkRecording{false};
    std::atomic<int> VtkEvery{100};
    CSimVtuSeries VtkSeries;
    // Loop side: records the present state; on failure ends the series.
    void RecordVtk();

    bool PausedByRecording = false;
    // the stop condition a recording's auto-stop replaced (type, value)
    bool StopSetByRecording = false;
    std::pair<int, double> StopBeforeRecording{0, 0.0};
    bool FrameWanted = false;  // the loop's frame is being drawn (GUI thread)
    // frame period of a recording begun with no run going, paced after import
    std::atomic<double> PendingFramePeriod{0};
    QString LastFramePath;

    CSimSettings ReadSettings() const;
    void ApplySettings(const CSimSettings& S);
    // Loop side: runs what the GUI handed over. Returns whether a reset ran.
    bool ServiceRequests();
    // Loop side: waits until the GUI finished the frame asked for, or the
    // GUI wants the loop (stop, pause, a request).
    void WaitForFrame();
    void FrameRequested(uint64_t Seq);
    void FinishLoop();
    void PublishCoM();
    void FrameWriteFailed(const QString& Path);
    void ApplyDrag();
};

#endif
