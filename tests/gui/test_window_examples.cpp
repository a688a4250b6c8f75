// The examples as a user runs them: opened with File > Open, run with the
// window's own controls, and the figure read where the window shows it (the
// physics panel's Output or trace, the tensile panel's result table),
// against the figure examples/README.md promises.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFile>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QtTest/QTest>
#include <algorithm>
#include <functional>
#include <map>

#include "WindowAnswers.h"
#include "gui/environment/Dlg_BCs.h"
#include "gui/sim/Dlg_Physics.h"
#include "gui/sim/Dlg_Tensile.h"
#include "gui/sim/QSimplePlot.h"

namespace {

const QString kExamples = KUBRIX_TEST_DATA "/../../examples/";

// A README figure `KEY = VALUE UNIT ± TOL%` in the unit the window shows it
// in (mm or N), and its tolerance as a fraction.
struct Figure {
    double Value = 0, Tolerance = 0;
};

Figure ReadmeFigure(const QString& Key)
{
    QFile f(kExamples + "README.md");
    EXPECT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString text = QString::fromUtf8(f.readAll());
    const QRegularExpression re("`" + QRegularExpression::escape(Key) + " = ([-+0-9.eE]+) ?(mm|mN|N) ± ([0-9.]+)%`");
    const QRegularExpressionMatch m = re.match(text);
    EXPECT_TRUE(m.hasMatch()) << Key.toStdString();
    const std::map<QString, double> scale = {{"mm", 1}, {"N", 1}, {"mN", 1e-3}};
    return {m.captured(1).toDouble() * scale.at(m.hasMatch() ? m.captured(2) : "mm"), m.captured(3).toDouble() / 100};
}

// The three numbers after "LABEL X:", "Y:", "Z:" in the Output text.
bool ReadXYZ(const QString& Text, const QString& Label, double* pX, double* pY, double* pZ)
{
    const QRegularExpression re(QRegularExpression::escape(Label) +
                                R"( *X:\s*([-+0-9.eE]+)\s+Y:\s*([-+0-9.eE]+)\s+Z:\s*([-+0-9.eE]+) mm)");
    const QRegularExpressionMatch m = re.match(Text);
    if (!m.hasMatch()) return false;
    *pX = m.captured(1).toDouble();
    *pY = m.captured(2).toDouble();
    *pZ = m.captured(3).toDouble();
    return true;
}

class ExampleWindow : public WindowAnswers {
protected:
    std::unique_ptr<Kubrix> W;
    void SetUp() override
    {
        WindowAnswers::SetUp();
        W = std::make_unique<Kubrix>();
        W->resize(1200, 900);
        W->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(W.get()));
    }
    void TearDown() override
    {
        W.reset();
        WindowAnswers::TearDown();
    }
    static bool WaitFor(const std::function<bool()>& Done, int Ms = 240000)
    {
        QElapsedTimer t;
        t.start();
        while (!Done()) {
            if (t.elapsed() > Ms) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(2);
        }
        return true;
    }
    // File > Open, the file typed into its dialog.
    void Open(const QString& Name)
    {
        Answers << kExamples + Name;
        W->ui.actionOpen->trigger();
        ASSERT_GT(W->VoxObj.FilledVoxelCount(), 0) << Name.toStdString();
    }
    QString Output() const { return W->PhysicsDlg->ui.OutputText->toPlainText(); }
    // Analyze > Physics Sandbox starts the run; waits for it to reach the
    // stop condition the document holds. Watching, when given, runs while
    // the run goes on (a user looking at the panel).
    void RunSandboxToItsEnd(const std::function<void()>& Watching = nullptr)
    {
        W->ui.actionPhysics->trigger();
        ASSERT_EQ(W->CurMode, MODE_PHYSICS);
        ASSERT_TRUE(W->PhysicsDockWidget->isVisible());
        ASSERT_TRUE(WaitFor([&] {
            if (Watching) Watching();
            return Output().contains("Simulation stopped.");
        })) << Output().toStdString();
        EXPECT_TRUE(Output().contains("Simulation stop condition reached.")) << Output().toStdString();
        // the panel's buttons follow the end of the run through their own queued signal
        EXPECT_TRUE(WaitFor([&] { return W->PhysicsDlg->ui.PauseButton->text() == "Start"; }, 10000))
            << W->PhysicsDlg->ui.PauseButton->text().toStdString();
        // the normal end of a run is no error
        QTest::qWait(50);
        EXPECT_TRUE(Warnings.isEmpty()) << Warnings.join("; ").toStdString();
    }
};

}  // namespace

TEST_F(ExampleWindow, CantileverSettlesToTheReadmeTipInTheSandbox)
{
    Open("cantilever.tsa");
    RunSandboxToItsEnd();
    // the tip is the second region; its displacement is in the final Output
    const QString out = Output();
    const int at = out.indexOf("Boundary Condition 1:");
    ASSERT_GE(at, 0) << out.toStdString();
    double x, y, z;
    ASSERT_TRUE(ReadXYZ(out.mid(at), "Displacement", &x, &y, &z)) << out.toStdString();
    const Figure want = ReadmeFigure("cantilever.sim_tip");
    EXPECT_NEAR(-z, want.Value, want.Tolerance * want.Value) << out.toStdString();
}

TEST_F(ExampleWindow, DropComesToRestAtTheReadmeHeight)
{
    Open("drop.tsa");
    RunSandboxToItsEnd();
    // the final position of the centre of mass, however short the run was
    double x, y, z;
    ASSERT_TRUE(ReadXYZ(Output(), "CoM ", &x, &y, &z)) << Output().toStdString();
    const Figure want = ReadmeFigure("drop.rest_height");
    EXPECT_NEAR(z, want.Value, want.Tolerance * want.Value) << Output().toStdString();
    const QRegularExpression dist(R"(COM_Dist = ([-+0-9.eE]+) mm)");
    const QRegularExpressionMatch m = dist.match(Output());
    ASSERT_TRUE(m.hasMatch());
    EXPECT_GT(m.captured(1).toDouble(), 2.0) << "it fell";

    // Reset: the Output of the run before no longer stands
    W->PhysicsDlg->ui.ResetButton->click();
    EXPECT_TRUE(Output().isEmpty());
}

TEST_F(ExampleWindow, ActuatorTracePeaksAtTheReadmeDisplacement)
{
    Open("actuator.tsa");
    // the trace's default variable and direction: the largest displacement
    EXPECT_EQ(W->PhysicsDlg->ui.VariableCombo->currentText(), "Displacement");
    EXPECT_EQ(W->PhysicsDlg->ui.DirectionCombo->currentText(), "Maximum");
    // every step on the trace, as the panel offers: points taken by the clock
    // would miss the top of a swing on a fast machine
    if (!W->PhysicsDlg->ui.LogEachCheck->isChecked()) W->PhysicsDlg->ui.LogEachCheck->click();
    ASSERT_TRUE(W->Sim.LogEachStep);
    // the trace spans the last seconds of the run: its top as it goes by
    double peak = 0, lowest = 0;
    RunSandboxToItsEnd([&] {
        double ymin = 0, ymax = 0;
        W->PhysicsDlg->Plot->Ranges(nullptr, nullptr, &ymin, &ymax);
        peak = std::max(peak, ymax);
        lowest = std::min(lowest, ymin);
    });
    EXPECT_EQ(W->PhysicsDlg->Plot->Unit, "mm");
    ASSERT_GT(W->PhysicsDlg->Plot->Points().size(), 10u);
    const Figure want = ReadmeFigure("actuator.peak_displacement");
    EXPECT_NEAR(peak, want.Value, want.Tolerance * want.Value);
    EXPECT_GE(lowest, 0.0) << "a largest displacement is never negative";
}

TEST_F(ExampleWindow, TensileBarPullsTheReadmeForceIntoThePanelsTable)
{
    Open("tensile.kbx");
    // its conditions, loaded in the boundary-condition panel
    W->ui.actionBCs->trigger();
    Answers << kExamples + "tensile.bcx";
    W->BCsDlg->ui.LoadBCButton->click();
    ASSERT_EQ(W->Env.Regions.size(), 2u);

    // the README's settings: 4 load steps, mixed over 2 mm along x, a
    // threshold of 0.001 mm per step
    W->ui.actionTensile->trigger();
    ASSERT_EQ(W->CurMode, MODE_TENSILE);
    Dlg_Tensile& p = *W->TensileDlg;
    EXPECT_FALSE(p.ResultGroup->isVisible()) << "no result before a test";
    p.ui.NumStepsSpin->setValue(4);
    p.ui.MixXEdit->setText("2");
    p.ui.ManualRadio->click();
    p.ui.ThresholdEdit->setText("0.001");
    Answers << Path("tensile.txt");

    // the progress box stands over the window, not at a corner of the screen
    QWidget* progressParent = nullptr;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* d : QApplication::topLevelWidgets())
            if (auto* pd = qobject_cast<QProgressDialog*>(d); pd && pd->isVisible()) progressParent = pd->parentWidget();
    });
    poll.start(20);
    p.ui.StartButton->click();
    poll.stop();
    EXPECT_EQ(progressParent, W.get());
    EXPECT_TRUE(Warnings.isEmpty()) << Warnings.join("; ").toStdString();

    // the table shows what the file holds; its last force is the README's
    ASSERT_TRUE(p.ResultGroup->isVisible());
    EXPECT_TRUE(p.ResultLabel->text().startsWith("Tensile test complete: 4 load steps")) << p.ResultLabel->text().toStdString();
    QTableWidget& t = *p.ResultTable;
    ASSERT_EQ(t.rowCount(), 4);
    ASSERT_GE(t.columnCount(), 2);
    EXPECT_EQ(t.horizontalHeaderItem(1)->text(), "Force (N)");
    QFile f(Path("tensile.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines.last().split('\t')[1], t.item(3, 1)->text());
    const Figure want = ReadmeFigure("tensile.force");
    EXPECT_NEAR(std::abs(t.item(3, 1)->text().toDouble()), want.Value, want.Tolerance * want.Value);

    // and the curve: from the unloaded start through every load step
    const auto pts = p.ResultPlot->Points();
    ASSERT_EQ(pts.size(), 5u);
    EXPECT_EQ(pts.front(), std::make_pair(0.0, 0.0));
    EXPECT_DOUBLE_EQ(pts.back().second, p.TensileTest.Rows.back()[p.TensileTest.StandardSpecimen ? 3 : 1]);
}
