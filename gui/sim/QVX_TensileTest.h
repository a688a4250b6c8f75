// QVX_TensileTest, the window's side of the tensile test: its questions, the
// result file dialog and the worker thread behind a progress dialog.

#ifndef KUBRIX_QVX_TENSILETEST_H
#define KUBRIX_QVX_TENSILETEST_H

#include <QMessageBox>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include "gui/common/Thread.h"
#include "core/model/Vec3D.h"
#include "core/sim/VXS_SimView.h"
#include "core/sim/VX_TensileTest.h"

// The tensile test as the window runs it: the set-up with its questions,
// the result file chosen in a dialog, and the load steps on TestThread
// behind a modal progress dialog with Cancel. The widget is never shown; it
// carries the signals and slots.
class QVX_TensileTest : public QWidget, public CVX_TensileTest {
    Q_OBJECT
public:
    explicit QVX_TensileTest(QWidget* parent = nullptr);
    ~QVX_TensileTest() override;

    // The display of the running test: voxels, deformed, coloured by
    // strain energy unless the main simulator's view says otherwise.
    std::unique_ptr<CVXS_SimView> View;
    Thread TestThread;
    QString ThreadMessage;
    // Off in tests that need no progress dialog.
    bool ShowProgressDialog = true;

    // Seam for the message boxes (warning, critical, question), so tests
    // answer them. Unset: a QMessageBox with no parent.
    static std::function<QMessageBox::StandardButton(QMessageBox::Icon Icon, const QString& Title,
                                                     const QString& Text, QMessageBox::StandardButtons Buttons)>
        MessageHook;

signals:
    void StartExternalGLUpdate(int PeriodMs);
    void StopExternalGLUpdate();

public slots:
    // Sets the test up from the main simulator's environment (and its volume
    // effects; MainView, when given, is the display whose settings the
    // test's display takes), asks for the result file and runs the load steps, waiting
    // with the progress dialog. Distances in metres.
    void BeginTensileTest(CVX_Sim* pSim, int NumStepIn, double ConvThreshIn, Vec3D<double> MixRadIn,
                          int ModelIn, double PolyExpIn);
    void BeginTensileTest(CVX_Sim* pSim, int NumStepIn, double ConvThreshIn, Vec3D<double> MixRadIn, int ModelIn);
    void BeginTensileTest(CVX_Sim* pSim, int NumStepIn, double ConvThreshIn, Vec3D<double> MixRadIn);
    void BeginTensileTest(CVX_Sim* pSim, int NumStepIn, double ConvThreshIn);
    void SetMainView(const CVXS_SimView* MainView) { pMainView = MainView; }
    // The load-step loop, on the worker thread.
    void RunTensileTest(QString* pMessage);
    void RunTensileTest();

private:
    const CVXS_SimView* pMainView = nullptr;
    static QMessageBox::StandardButton Ask(QMessageBox::Icon Icon, const QString& Title, const QString& Text,
                                           QMessageBox::StandardButtons Buttons = QMessageBox::Ok);
};

#endif
