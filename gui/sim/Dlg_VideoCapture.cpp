// Dlg_VideoCapture (see Dlg_VideoCapture.h): the default folder, the stored
// choices and the controls filled from them.

#include "gui/sim/Dlg_VideoCapture.h"

#include <QDir>
#include <QDoubleValidator>
#include <QFileDialog>
#include <QIntValidator>
#include <QSettings>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <algorithm>
#include <memory>
#include <vector>

#include "gui/sim/QVX_Sim.h"

// Empty unless set. When set, it replaces QFileDialog in ClickedSelectFolderButton.
std::function<QString(const QString&)> Dlg_VideoCapture::FolderDialogHook;

namespace {
// Settings keys. The stop fields (AutoStop, StopMode, StopSteps, StopTime, StopCycles) have no key
// and are never stored.
const char* kFolder = "VideoCapture/Folder";
const char* kWidth = "VideoCapture/WidthPix";
const char* kHeight = "VideoCapture/HeightPix";
const char* kSpeed = "VideoCapture/VideoSpeed";
const char* kFps = "VideoCapture/OutputFps";
const char* kFactor = "VideoCapture/OutputSpeedFactor";
const char* kReset = "VideoCapture/ResetSimOnBegin";
const char* kMovie = "VideoCapture/MakeMovie";

// Radios that may all be off (a custom size): exclusivity is lifted while
// they are set.
void SetRadio(QRadioButton* r, bool On)
{
    // A checked radio in an auto-exclusive group cannot be unchecked by setChecked(false).
    // Exclusivity is turned off around the call and then put back as it was.
    const bool ex = r->autoExclusive();
    r->setAutoExclusive(false);
    r->setChecked(On);
    r->setAutoExclusive(ex);
}
}  // namespace

QString Dlg_VideoCapture::DefaultFolder()
{
    QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // With no pictures location, the home folder is used instead.
    if (pictures.isEmpty()) pictures = QDir::homePath();
    return QDir::toNativeSeparators(QDir(pictures).filePath("Kubrix frames"));
}

Dlg_VideoCapture::Dlg_VideoCapture(QWidget* parent) : QDialog(parent)
{
    ui.setupUi(this);
    // The validators accept up to ten times the limits, but WidthPixEditChanged and
    // HeightPixEditChanged clamp to 4096 and 3072. For example, 5000 becomes 4096.
    ui.WidthPixEdit->setValidator(new QIntValidator(1, 4096 * 10, this));
    ui.HeightPixEdit->setValidator(new QIntValidator(1, 3072 * 10, this));
    ui.OutputFpsEdit->setValidator(new QDoubleValidator(this));
    ui.OutputSpdFctrEdit->setValidator(new QDoubleValidator(this));
    ui.TimeStepsEdit->setValidator(new QIntValidator(this));
    ui.SimTimeEdit->setValidator(new QDoubleValidator(this));
    ui.TempCycleEdit->setValidator(new QIntValidator(this));

    // A stored folder that no longer exists is still offered (it is created
    // at the start of a recording); none stored gives the pictures folder.
    QSettings s;
    // Each stored value is read with its default for a missing key.
    Folder = QDir::toNativeSeparators(s.value(kFolder, DefaultFolder()).toString());
    // Out-of-range sizes are clamped: a stored 10000 gives 4096, and 0 gives 1.
    WidthPix = std::clamp(s.value(kWidth, 800).toInt(), 1, 4096);
    HeightPix = std::clamp(s.value(kHeight, 600).toInt(), 1, 3072);
    // A speed outside 0..2 is clamped to the nearest mode.
    VideoSpeed = std::clamp(s.value(kSpeed, 0).toInt(), 0, 2);
    OutputFps = s.value(kFps, 30.0).toDouble();
    OutputSpeedFactor = s.value(kFactor, 1.0).toDouble();
    ResetSimOnBegin = s.value(kReset, false).toBool();
    MakeMovie = s.value(kMovie, false).toBool();
    // The negated test also catches NaN, and a non-numeric value that reads as 0, replacing both
    // with the default.
    if (!(OutputFps > 0)) OutputFps = 30;
    if (!(OutputSpeedFactor > 0)) OutputSpeedFactor = 1;

    connect(ui.SelectFolderButton, SIGNAL(clicked()), this, SLOT(ClickedSelectFolderButton()));
    connect(ui.FolderEdit, SIGNAL(editingFinished()), this, SLOT(FolderEditChanged()));
    connect(ui.WidthPixEdit, SIGNAL(editingFinished()), this, SLOT(WidthPixEditChanged()));
    connect(ui.HeightPixEdit, SIGNAL(editingFinished()), this, SLOT(HeightPixEditChanged()));
    connect(ui.r320x240Radio, SIGNAL(clicked()), this, SLOT(Clickedr320x240Radio()));
    connect(ui.r640x480Radio, SIGNAL(clicked()), this, SLOT(Clickedr640x480Radio()));
    connect(ui.r800x600Radio, SIGNAL(clicked()), this, SLOT(Clickedr800x600Radio()));
    connect(ui.r1024x768Radio, SIGNAL(clicked()), this, SLOT(Clickedr1024x768Radio()));
    connect(ui.r1280x720Radio, SIGNAL(clicked()), this, SLOT(Clickedr1280x720Radio()));
    connect(ui.r1920x1080Radio, SIGNAL(clicked()), this, SLOT(Clickedr1920x1080Radio()));
    connect(ui.OutputFpsEdit, SIGNAL(editingFinished()), this, SLOT(OutputFpsEditChanged()));
    connect(ui.OutputSpdFctrEdit, SIGNAL(editingFinished()), this, SLOT(OutputSpdFctrEditChanged()));
    connect(ui.DisplayTimeRadio, SIGNAL(clicked()), this, SLOT(ClickedDisplayTimeRadio()));
    connect(ui.SimTimeRadio, SIGNAL(clicked()), this, SLOT(ClickedSimTimeRadio()));
    connect(ui.EveryFrameRadio, SIGNAL(clicked()), this, SLOT(ClickedEveryFrameRadio()));
    connect(ui.AutoStopCheck, SIGNAL(clicked(bool)), this, SLOT(ClickedAutoStopCheck(bool)));
    connect(ui.TimeStepsRadio, SIGNAL(clicked()), this, SLOT(ClickedTimeStepsRadio()));
    connect(ui.TimeStepsEdit, SIGNAL(editingFinished()), this, SLOT(TimeStepsEditChanged()));
    connect(ui.SimTimeRadio2, SIGNAL(clicked()), this, SLOT(ClickedSimTimeRadio2()));
    connect(ui.SimTimeEdit, SIGNAL(editingFinished()), this, SLOT(SimTimeEditChanged()));
    connect(ui.TempCycleRadio, SIGNAL(clicked()), this, SLOT(ClickedTempCycleRadio()));
    connect(ui.TempCycleEdit, SIGNAL(editingFinished()), this, SLOT(TempCycleEditChanged()));
    connect(ui.ResetSimCheck, SIGNAL(clicked(bool)), this, SLOT(ClickedResetSimCheck(bool)));
    connect(ui.MakeMovieCheck, SIGNAL(clicked(bool)), this, SLOT(ClickedMakeMovieCheck(bool)));
    connect(ui.BeginButton, SIGNAL(clicked()), this, SLOT(ClickedBegin()));
    connect(ui.CancelButton, SIGNAL(clicked()), this, SLOT(ClickedCancel()));
    // Fills every control from the loaded fields.
    UpdateUI();
}

// Writes the persisted choices. Each slot that changes one of them calls this at once, so there is
// no separate save step.
void Dlg_VideoCapture::Store()
{
    QSettings s;
    s.setValue(kFolder, Folder);
    s.setValue(kWidth, WidthPix);
    s.setValue(kHeight, HeightPix);
    s.setValue(kSpeed, VideoSpeed);
    s.setValue(kFps, OutputFps);
    s.setValue(kFactor, OutputSpeedFactor);
    s.setValue(kReset, ResetSimOnBegin);
    s.setValue(kMovie, MakeMovie);
}

// The folder is kept as chosen, in native form; frame names are joined to
// it with the separator, so no trailing one is needed.
void Dlg_VideoCapture::ClickedSelectFolderButton()
{
    // "" from the hook or the dialog means Cancel, which leaves Folder unchanged.
    QString dir = FolderDialogHook ? FolderDialogHook(Folder)
                                   : QFileDialog::getExistingDirectory(this, "Open Folder", Folder,
                                                                       QFileDialog::ShowDirsOnly);
    if (dir.isEmpty()) return;
    // cleanPath drops doubled and trailing separators; for example, "a//b/" becomes "a/b" before
    // conversion to native form.
    Folder = QDir::toNativeSeparators(QDir::cleanPath(dir));
    Store();
    UpdateUI();
}

void Dlg_VideoCapture::FolderEditChanged()
{
    // Blank text keeps the old folder, and UpdateUI writes it back into the edit.
    const QString t = ui.FolderEdit->text().trimmed();
    if (!t.isEmpty()) Folder = QDir::toNativeSeparators(QDir::cleanPath(t));
    Store();
    UpdateUI();
}

void Dlg_VideoCapture::WidthPixEditChanged()
{
    // Unparsable text reads as 0, which the clamp raises to 1.
    WidthPix = std::clamp(ui.WidthPixEdit->text().toInt(), 1, 4096);
    Store();
    UpdateUI();
}

void Dlg_VideoCapture::HeightPixEditChanged()
{
    HeightPix = std::clamp(ui.HeightPixEdit->text().toInt(), 1, 3072);
    Store();
    UpdateUI();
}

// Called by the preset radios. UpdateUI then checks the radio whose size matches.
void Dlg_VideoCapture::SetSize(int W, int H)
{
    WidthPix = W;
    HeightPix = H;
    Store();
    UpdateUI();
}

// A rate or factor of zero would divide the frame period by zero.
void Dlg_VideoCapture::OutputFpsEditChanged()
{
    // A value of 0 or less, or unparsable text, keeps the old rate. UpdateUI then restores the
    // edit to it.
    const double v = ui.OutputFpsEdit->text().toDouble();
    if (v > 0) OutputFps = v;
    Store();
    UpdateUI();
}

void Dlg_VideoCapture::OutputSpdFctrEditChanged()
{
    const double v = ui.OutputSpdFctrEdit->text().toDouble();
    if (v > 0) OutputSpeedFactor = v;
    Store();
    UpdateUI();
}

void Dlg_VideoCapture::SetSpeed(int Mode)
{
    VideoSpeed = Mode;
    Store();
    UpdateUI();
}

// The stop choices are not stored, so they live only for this dialog.
void Dlg_VideoCapture::ClickedAutoStopCheck(bool Checked)
{
    AutoStop = Checked;
    UpdateUI();
}

void Dlg_VideoCapture::SetStopMode(int Mode)
{
    StopMode = Mode;
    UpdateUI();
}

void Dlg_VideoCapture::TimeStepsEditChanged()
{
    // Negative counts become 0.
    StopSteps = std::max(0, ui.TimeStepsEdit->text().toInt());
    UpdateUI();
}

void Dlg_VideoCapture::SimTimeEditChanged()
{
    // The time has a floor of 1e-4, so 0 or blank gives 0.0001.
    StopTime = std::max(1e-4, ui.SimTimeEdit->text().toDouble());
    UpdateUI();
}

void Dlg_VideoCapture::TempCycleEditChanged()
{
    // Negative counts become 0.
    StopCycles = std::max(0, ui.TempCycleEdit->text().toInt());
    UpdateUI();
}

void Dlg_VideoCapture::ClickedResetSimCheck(bool Checked)
{
    ResetSimOnBegin = Checked;
    Store();
    UpdateUI();
}

void Dlg_VideoCapture::ClickedMakeMovieCheck(bool Checked)
{
    MakeMovie = Checked;
    Store();
    UpdateUI();
}

void Dlg_VideoCapture::ClickedBegin()
{
    // Accepted mirrors accept() and reject(), so the caller can read the outcome from the field
    // after the dialog closes.
    Accepted = true;
    accept();
}

void Dlg_VideoCapture::ClickedCancel()
{
    Accepted = false;
    reject();
}

void Dlg_VideoCapture::UpdateUI()
{
    // Signals of every child are blocked while the controls are filled, so the changes below do
    // not reach the slots connected in the constructor. The blockers release when the vector goes
    // out of scope at return.
    const QList<QWidget*> all = findChildren<QWidget*>();
    std::vector<std::unique_ptr<QSignalBlocker>> blockers;
    for (QWidget* w : all) blockers.push_back(std::make_unique<QSignalBlocker>(w));

    ui.FolderEdit->setText(Folder);
    ui.WidthPixEdit->setText(QString::number(WidthPix));
    ui.HeightPixEdit->setText(QString::number(HeightPix));
    const struct {
        QRadioButton* r;
        int w, h;
    } sizes[] = {{ui.r320x240Radio, 320, 240},   {ui.r640x480Radio, 640, 480},   {ui.r800x600Radio, 800, 600},
                 {ui.r1024x768Radio, 1024, 768}, {ui.r1280x720Radio, 1280, 720}, {ui.r1920x1080Radio, 1920, 1080}};
    // All size radios are cleared first, then the one matching the size is checked. A custom size
    // such as 1000×700 leaves none checked.
    for (const auto& s : sizes) SetRadio(s.r, false);
    for (const auto& s : sizes)
        if (s.w == WidthPix && s.h == HeightPix) SetRadio(s.r, true);

    SetRadio(ui.DisplayTimeRadio, VideoSpeed == 0);
    SetRadio(ui.SimTimeRadio, VideoSpeed == 1);
    SetRadio(ui.EveryFrameRadio, VideoSpeed == 2);
    ui.OutputFpsEdit->setText(QString::number(OutputFps, 'g', 6));
    ui.OutputSpdFctrEdit->setText(QString::number(OutputSpeedFactor, 'g', 6));
    // Every-frame mode (2) disables the rate and speed-factor edits.
    ui.OutputFpsEdit->setEnabled(VideoSpeed != 2);
    ui.OutputSpdFctrEdit->setEnabled(VideoSpeed != 2);

    ui.AutoStopCheck->setChecked(AutoStop);
    // The stop radios and edits are usable only with AutoStop on.
    for (QWidget* w : {static_cast<QWidget*>(ui.TimeStepsRadio), static_cast<QWidget*>(ui.SimTimeRadio2),
                       static_cast<QWidget*>(ui.TempCycleRadio), static_cast<QWidget*>(ui.TimeStepsEdit),
                       static_cast<QWidget*>(ui.SimTimeEdit), static_cast<QWidget*>(ui.TempCycleEdit)})
        w->setEnabled(AutoStop);
    // With AutoStop off, all three stop radios show unchecked whatever StopMode holds.
    SetRadio(ui.TimeStepsRadio, AutoStop && StopMode == 0);
    SetRadio(ui.SimTimeRadio2, AutoStop && StopMode == 1);
    SetRadio(ui.TempCycleRadio, AutoStop && StopMode == 2);
    ui.TimeStepsEdit->setText(QString::number(StopSteps));
    ui.SimTimeEdit->setText(QString::number(StopTime, 'g', 6));
    ui.TempCycleEdit->setText(QString::number(StopCycles));
    ui.ResetSimCheck->setChecked(ResetSimOnBegin);

    // Without ffmpeg the box is disabled and shown unchecked, while MakeMovie keeps its stored
    // value.
    const bool ffmpeg = !QVX_Sim::FfmpegProgram().isEmpty();
    ui.MakeMovieCheck->setEnabled(ffmpeg);
    ui.MakeMovieCheck->setChecked(ffmpeg && MakeMovie);
    if (!ffmpeg) ui.MakeMovieCheck->setToolTip("Install ffmpeg to make movies from the frames.");
}
