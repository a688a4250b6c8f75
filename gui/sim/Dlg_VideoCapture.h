// The video recording dialog: folder, frame size, speed, automatic stop and
// reset, with the choices that persist in the settings.

#ifndef KUBRIX_DLG_VIDEOCAPTURE_H
#define KUBRIX_DLG_VIDEOCAPTURE_H

#include <QDialog>
#include <QString>
#include <functional>

#include "ui_Dlg_VideoCapture.h"

// The choices of a video recording: output folder, frame size, how simulated
// time maps to video time, an automatic stop and whether to reset first.
// Folder, size, speed and reset persist in the settings store; the caller
// presets the stop from the simulator's stop condition and reads every field
// after the dialog closed.
class Dlg_VideoCapture : public QDialog {
    Q_OBJECT
public:
    explicit Dlg_VideoCapture(QWidget* parent = nullptr);

    Ui::VideoCaptureDlg ui;

    QString Folder;
    int WidthPix = 800, HeightPix = 600;
    int VideoSpeed = 0;  // 0 display time, 1 simulation time, 2 every frame
    double OutputFps = 30, OutputSpeedFactor = 1;
    bool ResetSimOnBegin = false;
    bool AutoStop = false;
    int StopMode = 0;  // 0 time steps, 1 simulation time, 2 temperature cycles
    int StopSteps = 10000, StopCycles = 10;
    double StopTime = 5.0;
    // assemble the frames into an MP4 when recording stops (needs ffmpeg)
    bool MakeMovie = false;
    bool Accepted = false;

    // Where frames go unless the user chose elsewhere: a "Kubrix frames"
    // folder under the user's pictures folder.
    static QString DefaultFolder();
    // Seam for tests: answers the folder dialog ("" = Cancel).
    static std::function<QString(const QString& StartDir)> FolderDialogHook;

public slots:
    void ClickedSelectFolderButton();
    void FolderEditChanged();
    void WidthPixEditChanged();
    void HeightPixEditChanged();
    void Clickedr320x240Radio() { SetSize(320, 240); }
    void Clickedr640x480Radio() { SetSize(640, 480); }
    void Clickedr800x600Radio() { SetSize(800, 600); }
    void Clickedr1024x768Radio() { SetSize(1024, 768); }
    void Clickedr1280x720Radio() { SetSize(1280, 720); }
    void Clickedr1920x1080Radio() { SetSize(1920, 1080); }
    void OutputFpsEditChanged();
    void OutputSpdFctrEditChanged();
    void ClickedDisplayTimeRadio() { SetSpeed(0); }
    void ClickedSimTimeRadio() { SetSpeed(1); }
    void ClickedEveryFrameRadio() { SetSpeed(2); }
    void ClickedAutoStopCheck(bool Checked);
    void ClickedTimeStepsRadio() { SetStopMode(0); }
    void TimeStepsEditChanged();
    void ClickedSimTimeRadio2() { SetStopMode(1); }
    void SimTimeEditChanged();
    void ClickedTempCycleRadio() { SetStopMode(2); }
    void TempCycleEditChanged();
    void ClickedResetSimCheck(bool Checked);
    void ClickedMakeMovieCheck(bool Checked);
    void ClickedBegin();
    void ClickedCancel();
    void UpdateUI();

private:
    void SetSize(int W, int H);
    void SetSpeed(int Mode);
    void SetStopMode(int Mode);
    void Store();
};

#endif
