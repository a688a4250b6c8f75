// Video recording of a run: the capture dialog, frames paced by simulated
// time or by the view's timer, the frame files, and the movie made from them
// with ffmpeg.
#include "gui/sim/QVX_Sim.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>
#include <algorithm>
#include <climits>

#include "gui/model/QFileChoice.h"
#include "gui/sim/Dlg_VideoCapture.h"

// Both hooks are empty unless set: StartRecording then runs the real dialog with exec, and
// FfmpegProgram searches the executable path.
std::function<bool(Dlg_VideoCapture&)> QVX_Sim::VideoDialogHook;
std::function<QString()> QVX_Sim::FfmpegHook;

// Dt only ever shrinks, so frames land exactly T apart. For example, T = 0.1 and Dt = 0.03 give
// T/Dt = 3.33, so skip = 3 + 1 = 4 and Dt = 0.025. With Dt > T, Dt becomes T and skip is 1. With T
// or Dt zero, negative or NaN, Dt is left as it is and skip is 1. The INT_MAX - 1 cap keeps the +
// 1 from overflowing.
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
    // Pacing starts from the Dt that UpdateDt leaves, and the result is written back to both Dt
    // and FrameSkip.
    UpdateDt();
    double dt = Dt;
    int skip = 1;
    FramePacing(T, &dt, &skip);
    Dt = dt;
    FrameSkip = skip;
}

QString QVX_Sim::FramePath(int n) const
{
    // The number is padded to six digits, so frame 42 is 000042.jpg. That is the %06d pattern that
    // AssembleFrames hands to ffmpeg.
    return QDir::toNativeSeparators(QDir(FrameFolder).filePath(QString("%1.jpg").arg(n, 6, 10, QChar('0'))));
}

void QVX_Sim::StartRecording()
{
    // A second call during a recording does nothing.
    if (Recording) return;
    PausedByRecording = false;
    // The run is held still while the dialog is open. The resume lambda only undoes a pause made
    // here, never one the user made.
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
    // The dialog starts from the panel's stop condition, as modes 0, 1 and 2. Further down,
    // StopMode + 1 turns a mode back into a type. Counts are capped at INT_MAX to fit the dialog's
    // int fields.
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
    // The probe file is opened to prove the folder takes files. QTemporaryFile removes it again
    // when it goes out of scope.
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

    // The reset comes before the pacing below, so the pacing applies to the fresh run.
    if (dlg.ResetSimOnBegin) ResetSim();
    emit StopExternalGLUpdate();
    // Clearing the old pacing first matters. Mode 0 redraws on a timer: speed 1 at 30 fps gives
    // 1000/30 = 33 ms, with at least 1 ms. Mode 1 paces by simulated time: T = speed/fps, so 1/30
    // simulated second per frame. Any other mode takes a frame after every step.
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
    // A value is picked even when AutoStop is off, but it is only written when type is not 0.
    const double value = dlg.StopMode == 0   ? dlg.StopSteps
                         : dlg.StopMode == 1 ? dlg.StopTime
                                             : dlg.StopCycles;
    const bool dialogShowed = s.StopConditionType >= StopTimeSteps && s.StopConditionType <= StopTempCycles;
    // The panel's condition is also replaced when the dialog showed it, so unticking auto-stop
    // clears it to type 0. The saved pair is put back by StopRecording.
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
    // The movie is only planned when ffmpeg is found at this moment.
    AssembleMovie = dlg.MakeMovie && !FfmpegProgram().isEmpty();
    MovieFps = fps;
    emit ResizeGLWindow(dlg.WidthPix, dlg.HeightPix);
    Recording = true;
    // A paused run is resumed, even one the user paused before. With no run going, a new one is
    // started.
    if (LoopActive()) {
        if (Paused) SimPauseToggle();
    } else {
        RequestBeginSim();
    }
    // The pause made at the top now belongs to the recording, so nothing is left to resume.
    PausedByRecording = false;
}

void QVX_Sim::StopRecording()
{
    if (!Recording) return;
    // The recording state is reset before the last frame is checked. That way a failure found here
    // leaves no pacing or timer behind.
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
    // A missing last frame means the folder stopped taking files. FrameWriteFailed then warns, and
    // no movie is assembled.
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
    // The deferral lets the view's current call return first. Inside the lambda, StopRecording
    // returns at once if the recording has already ended.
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
    // -progress pipe:1 writes key=value lines to stdout, including frame=N, which the loop below
    // reads. -y overwrites an existing movie.mp4.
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
    // The wait for ffmpeg to start is at most 10 seconds.
    if (!proc.waitForStarted(10000)) return "ffmpeg could not be started: " + proc.errorString() + "." + kept;

    QProgressDialog progress("Making the movie " + QDir::toNativeSeparators(movie) + " ...", "Cancel", 0, Count);
    progress.setWindowTitle("Video Capture");
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(500);
    QByteArray out;
    // The loop polls every 50 ms and processes events so the dialog stays live. Only the last
    // complete frame= line counts: "frame=120\n" gives 120, capped at Count. A line without its
    // newline yet waits for the next poll.
    while (!proc.waitForFinished(50)) {
        if (proc.state() == QProcess::NotRunning) break;
        out += proc.readAllStandardOutput();
        const int at = out.lastIndexOf("frame=");
        if (at >= 0) {
            const int end = out.indexOf('\n', at);
            if (end > at) progress.setValue(std::min(Count, out.mid(at + 6, end - at - 6).trimmed().toInt()));
        }
        QCoreApplication::processEvents();
        // On cancel, ffmpeg is killed and the partial movie is deleted. The frames stay.
        if (progress.wasCanceled()) {
            proc.kill();
            proc.waitForFinished(5000);
            QFile::remove(movie);
            return "Making the movie was cancelled." + kept;
        }
    }
    progress.setValue(Count);
    // A crash or a nonzero exit reports stderr, which is errors only because of -loglevel error.
    // If stderr is empty, the exit code is reported instead.
    if (proc.exitStatus() != QProcess::NormalExit || proc.exitCode() != 0) {
        QString why = QString::fromLocal8Bit(proc.readAllStandardError()).trimmed();
        if (why.isEmpty()) why = "exit code " + QString::number(proc.exitCode());
        return "ffmpeg could not make the movie (" + why + ")." + kept;
    }
    return QString();
}
