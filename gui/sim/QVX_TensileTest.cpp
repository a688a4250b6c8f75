// QVX_TensileTest (see QVX_TensileTest.h): the message-box seam and the set-up
// and run of the test from the window.

#include "gui/sim/QVX_TensileTest.h"

#include "gui/model/QFileChoice.h"

// This is the static hook behind Ask. While it is empty, every question is shown as a parentless
// QMessageBox.
std::function<QMessageBox::StandardButton(QMessageBox::Icon, const QString&, const QString&,
                                          QMessageBox::StandardButtons)>
    QVX_TensileTest::MessageHook;

QVX_TensileTest::QVX_TensileTest(QWidget* parent)
    : QWidget(parent), View(std::make_unique<CVXS_SimView>(this)), TestThread(&ThreadMessage, false)
{
    // These defaults apply until BeginTensileTest copies the main view's settings, if SetMainView
    // has given one.
    View->SetViewMode(CVXS_SimView::VIEW_VOXELS);
    View->SetColorMode(CVXS_SimView::COLOR_STRAIN_ENERGY);
    View->SetVoxelStyle(CVXS_SimView::STYLE_DEFORMED);
    // the worker hands each step to the display, which publishes a frame
    // whenever the last one has been drawn
    BeforeStep = [this]() { return View->StatsForNextStep(); };
    AfterStep = [this]() { View->AfterStep(*this); };
    // DirectConnection runs the slot in whichever thread emits CallFunc, rather than queuing it to
    // this widget's thread. That is how the load-step loop ends up on the worker.
    connect(&TestThread, SIGNAL(CallFunc(QString*)), this, SLOT(RunTensileTest(QString*)), Qt::DirectConnection);
}

QVX_TensileTest::~QVX_TensileTest()
{
    // Cancel first, then wait, so the worker never touches members of a destroyed object.
    RequestCancel();
    TestThread.wait();
}

QMessageBox::StandardButton QVX_TensileTest::Ask(QMessageBox::Icon Icon, const QString& Title, const QString& Text,
                                                 QMessageBox::StandardButtons Buttons)
{
    // A set hook answers instead of a dialog, so tests can pick Yes or No without a user.
    if (MessageHook) return MessageHook(Icon, Title, Text, Buttons);
    QMessageBox box(Icon, Title, Text, Buttons);
    // exec returns the clicked standard button as an int.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void QVX_TensileTest::BeginTensileTest(CVX_Sim* pSim, int NumStepIn, double ConvThreshIn, Vec3D<double> MixRadIn,
                                       int ModelIn, double PolyExpIn)
{
    // one test at a time; and nothing to test without a design
    if (Testing || TestThread.isRunning() || !pSim || !pSim->Environment) return;
    std::string msg;
    // A set-up failure ends with its message shown as a warning, and nothing else happens.
    if (!SetUpTest(*pSim->Environment, pSim->IsFeatureEnabled(FeatVolumeEffects), NumStepIn, ConvThreshIn, MixRadIn,
                   ModelIn, PolyExpIn, &msg)) {
        Ask(QMessageBox::Warning, "Warning", QString::fromStdString(msg).trimmed());
        return;
    }
    // No displacement and a bad region both stop the test. A large step asks Yes/No, and any
    // answer but Yes abandons the test. Every other check result goes ahead.
    switch (CheckSetUp(&msg)) {
    case CheckNoDisplacement:
    case CheckBadRegion:
        Ask(QMessageBox::Critical, "Tensile test error", QString::fromStdString(msg));
        return;
    case CheckLargeStep:
        if (Ask(QMessageBox::Question, "Tensile test warning", QString::fromStdString(msg),
                QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
            return;
        break;
    default: break;
    }

    const QString path = ChooseFile(true, "Save Tensile Test Results", "TXT Files (*.txt)");
    // Without a file there is nothing to run: no redraw timer is started
    // that no test would stop.
    if (path.isEmpty()) return;
    ResultPath = path.toStdString();

    if (pMainView) {
        View->SetViewMode(pMainView->ViewMode);
        View->SetColorMode(pMainView->ColorMode);
        View->SetVoxelStyle(pMainView->VoxelStyle);
        View->SetShowForces(pMainView->ShowForces);
        View->SetShowLocalFrames(pMainView->ShowLocalFrames);
    }
    // Surfaces are built before the redraw timer starts, so the first frame has something to draw.
    View->BuildSurfaces(*this);
    // Asks the window to redraw every 33 ms while the test runs.
    emit StartExternalGLUpdate(33);
    Testing = true;
    TestThread.ShowProgress = ShowProgressDialog;
    TestThread.Title = "Tensile Test";
    TestThread.pProgress = &Progress;
    TestThread.pMaxProgress = &ProgressMax;
    TestThread.pMessage = &TestMessage;
    TestThread.pCancel = &Cancel;
    TestThread.pLock = &ProgressLock;
    // Testing stays true across Execute, so a call to BeginTensileTest made during the run is
    // refused by the guard at the top.
    TestThread.Execute(true);
    Testing = false;
    // The timer is stopped and the display cleared only after Execute returns.
    emit StopExternalGLUpdate();
    View->Clear();

    // Any note the core test left after running is shown as a trimmed warning.
    const std::string note = Message();
    if (!note.empty()) Ask(QMessageBox::Warning, "warning", QString::fromStdString(note).trimmed());
}

void QVX_TensileTest::BeginTensileTest(CVX_Sim* pSim, int NumStepIn, double ConvThreshIn, Vec3D<double> MixRadIn,
                                       int ModelIn)
{
    // An omitted PolyExp defaults to 0.
    BeginTensileTest(pSim, NumStepIn, ConvThreshIn, MixRadIn, ModelIn, 0);
}

void QVX_TensileTest::BeginTensileTest(CVX_Sim* pSim, int NumStepIn, double ConvThreshIn, Vec3D<double> MixRadIn)
{
    // An omitted Model and PolyExp both default to 0.
    BeginTensileTest(pSim, NumStepIn, ConvThreshIn, MixRadIn, 0, 0);
}

void QVX_TensileTest::BeginTensileTest(CVX_Sim* pSim, int NumStepIn, double ConvThreshIn)
{
    // An omitted MixRad is the default-constructed Vec3D.
    BeginTensileTest(pSim, NumStepIn, ConvThreshIn, Vec3D<double>(), 0, 0);
}

void QVX_TensileTest::RunTensileTest(QString* pMessage)
{
    std::string msg;
    // The core loop reports through std::string. A null pMessage simply discards that report.
    CVX_TensileTest::RunTensileTest(&msg);
    if (pMessage) *pMessage = QString::fromStdString(msg);
}

void QVX_TensileTest::RunTensileTest() { RunTensileTest(nullptr); }
