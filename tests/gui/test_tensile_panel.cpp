// The tensile-test panel and the test as the window runs it: presets, the
// questions of the set-up, the result file, the progress dialog's Cancel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QProgressDialog>
#include <QSignalSpy>
#include <QTimer>

#include "DialogAnswers.h"
#include "core/environment/VX_Environment.h"
#include "gui/sim/Dlg_Tensile.h"
#include "core/sim/VX_Sim.h"

namespace {

// One message box as the hook received it; tests compare its icon, title and text with the
// expected ones.
struct Message {
    QMessageBox::Icon Icon;
    QString Title, Text;
};

// An n x 1 x 1 bar of 1 mm voxels fixed at both ends, the far end pulled by
// D along x, behind a main simulator; the panel's message boxes are
// recorded and answered with Reply.
class TensilePanel : public DialogAnswers {
protected:
    CVX_Object Obj;
    CVX_Environment Env;
    CVX_Sim Sim;
    // Held by pointer so that TearDown can destroy the panel before the message hook is cleared,
    // undoing SetUp in reverse order.
    std::unique_ptr<Dlg_Tensile> Panel;
    // Filled by the hook in the order the boxes were raised; cases clear it before each click so
    // that only that click's boxes are counted.
    QList<Message> Messages;
    // Returned by the hook for every box whatever buttons it offers; a case sets it before
    // clicking Start to accept or decline a question.
    QMessageBox::StandardButton Reply = QMessageBox::Yes;

    // The bar and its environment are built and linked to Sim before the panel is created with
    // &Sim. Later calls to MakeBar rebuild Obj and Env in place, and the panel reaches them
    // through Sim.Environment.
    void SetUp() override
    {
        DialogAnswers::SetUp();
        // Records the box and answers with Reply, so no real dialog is shown.
        QVX_TensileTest::MessageHook = [this](QMessageBox::Icon i, const QString& t, const QString& m,
                                              QMessageBox::StandardButtons) {
            Messages << Message{i, t, m};
            return Reply;
        };
        MakeBar(8, 0.0004);
        Sim.Environment = &Env;
        Panel = std::make_unique<Dlg_Tensile>(&Sim);
        // With no progress dialog, Start runs the whole test before the click returns; only the
        // Cancel test turns the dialog back on.
        Panel->TensileTest.ShowProgressDialog = false;
    }
    void TearDown() override
    {
        Panel.reset();
        QVX_TensileTest::MessageHook = nullptr;
        DialogAnswers::TearDown();
    }
    // Rebuilds the bar in place, so a test can call it again per case. Voxels are 1 mm (0.001 m),
    // and material m gets a modulus of 1e6 * (m + 1).
    void MakeBar(int n, double D, int Materials = 1)
    {
        Obj.InitDocument(0.001, n, 1, 1);
        Obj.ResetPalette();
        for (int m = 0; m < Materials; ++m) {
            CVX_Material mat;
            mat.Name = "M" + std::to_string(m);
            mat.Elastic_Mod = 1e6 * (m + 1);
            mat.Poissons_Ratio = 0.3;
            mat.Density = 1000;
            Obj.AddMaterial(mat);
        }
        Obj.LinkDisplayEntriesToPalette();
        // Voxels cycle through the materials; with 3 materials, voxels 0 to 7 get values
        // 1,2,3,1,2,3,1,2.
        for (int x = 0; x < n; ++x) Obj.SetVoxelValue(x, 1 + x % Materials);
        Env.pObj = &Obj;
        Env.GravEnabled = Env.FloorEnabled = Env.TempEnabled = false;
        Env.Regions.clear();
        // The region corners and sizes are fractions of the object, so with n = 8 each end region
        // is 0.0625 wide, half of one voxel's 0.125.
        Env.AddFixedRegion(Vec3D<>(0, 0, 0), Vec3D<>(0.5 / n, 1, 1));
        Env.AddFixedRegion(Vec3D<>(1 - 0.5 / n, 0, 0), Vec3D<>(0.5 / n, 1, 1));
        // Only the far-end region moves. D = 0 makes the no-displacement error case.
        Env.Regions[1].Displace = Vec3D<>(D, 0, 0);
    }
    // Returns an empty list if the file cannot be opened, so size assertions fail instead of
    // reading nothing. Skipping empty parts drops the trailing newline, leaving the header plus
    // one line per load step.
    QStringList ResultLines(const QString& Name) const
    {
        QFile f(Path(Name));
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
};

}  // namespace

TEST_F(TensilePanel, FormStartsBalancedWithTheManualThresholdLocked)
{
    Dlg_Tensile& p = *Panel;
    EXPECT_EQ(p.ui.NumStepsSpin->value(), 10);
    for (QLineEdit* e : {p.ui.MixXEdit, p.ui.MixYEdit, p.ui.MixZEdit}) EXPECT_EQ(e->text(), "0");
    EXPECT_EQ(p.ui.MixLabel->text(), "Mixing distance (mm) (1/2 mix layer)");
    EXPECT_EQ(p.ui.ThresholdLabel->text(), "Convergence threshold\n(mm/timestep)");
    EXPECT_EQ(p.ui.ThresholdEdit->text(), "1e-07");
    EXPECT_EQ(p.Preset, Dlg_Tensile::PRESET_BALANCED);
    EXPECT_EQ(p.ui.BalancedRadio->text(), "Balanced");
    EXPECT_TRUE(p.ui.BalancedRadio->isChecked());
    EXPECT_FALSE(p.ui.ThresholdEdit->isEnabled());
    EXPECT_TRUE(p.ui.MixModelGroup->isHidden());
    EXPECT_TRUE(p.ui.LinearRadio->isChecked());
    EXPECT_EQ(p.ui.ExponentEdit->text(), "2");

    // Clicks every preset and ends on Balanced, which leaves the form as it started. The threshold
    // is editable only under Manual.
    const std::vector<std::pair<QRadioButton*, int>> radios = {{p.ui.ManualRadio, Dlg_Tensile::PRESET_MANUAL},
                                                                {p.ui.FastRadio, Dlg_Tensile::PRESET_FAST},
                                                                {p.ui.AccurateRadio, Dlg_Tensile::PRESET_ACCURATE},
                                                                {p.ui.BalancedRadio, Dlg_Tensile::PRESET_BALANCED}};
    for (const auto& r : radios) {
        r.first->click();
        EXPECT_EQ(p.Preset, r.second);
        EXPECT_EQ(p.ui.ThresholdEdit->isEnabled(), r.second == Dlg_Tensile::PRESET_MANUAL);
    }
    QSignalSpy done(&p, &Dlg_Tensile::DoneTensileTesting);
    p.ui.DoneButton->click();
    EXPECT_EQ(done.count(), 1);
}

TEST_F(TensilePanel, StartRunsThePresetIntoTheChosenFile)
{
    struct Case {
        QRadioButton* Radio;
        bool Auto;
        double Divisor;
    };
    // Each automatic preset has its own threshold divisor. Manual has none and uses the typed
    // threshold instead.
    const std::vector<Case> cases = {{Panel->ui.FastRadio, true, 0.02},
                                     {Panel->ui.BalancedRadio, true, 0.2},
                                     {Panel->ui.AccurateRadio, true, 2.0},
                                     {Panel->ui.ManualRadio, false, 0}};
    for (const Case& c : cases) {
        // The file dialog is answered with this path. Asked is cleared so that only this click's
        // dialogs are counted.
        Answers << Path("result.txt");
        Asked.clear();
        c.Radio->click();
        Panel->ui.NumStepsSpin->setValue(4);
        if (!c.Auto) Panel->ui.ThresholdEdit->setText("3e-07");
        QSignalSpy start(&Panel->TensileTest, &QVX_TensileTest::StartExternalGLUpdate);
        QSignalSpy stop(&Panel->TensileTest, &QVX_TensileTest::StopExternalGLUpdate);
        // The assertions below rely on the click returning only after the run is over: one stop
        // signal, Testing false, and the panel enabled again.
        Panel->ui.StartButton->click();

        ASSERT_EQ(Asked.size(), 1);
        EXPECT_TRUE(Asked[0].Save);
        EXPECT_EQ(Asked[0].Caption, "Save Tensile Test Results");
        EXPECT_EQ(Asked[0].Filter, "TXT Files (*.txt)");
        ASSERT_EQ(start.count(), 1);
        EXPECT_EQ(start[0][0].toInt(), 33);
        EXPECT_EQ(stop.count(), 1);
        EXPECT_FALSE(Panel->TensileTest.Testing);
        EXPECT_TRUE(Panel->isEnabled());
        EXPECT_TRUE(Messages.isEmpty()) << Messages.value(0).Text.toStdString();

        const CVX_TensileTest& t = Panel->TensileTest;
        EXPECT_EQ(t.AutoThreshold, c.Auto);
        if (c.Auto) {
            EXPECT_EQ(t.ThresholdDivisor, c.Divisor);
            EXPECT_GT(t.ConvThreshold, 0) << "found at the first kinetic-energy peak";
        } else {
            EXPECT_EQ(t.ConvThreshold, 3e-7);
            // Under Manual the typed threshold also becomes the stop condition value.
            EXPECT_EQ(t.StopConditionValue, 3e-7);
        }
        const QStringList lines = ResultLines("result.txt");
        // A 0.4 mm pull in 4 steps gives 0.1 mm per step. That makes the header plus rows at
        // 0.0001 through 0.0004 m, 5 lines.
        ASSERT_EQ(lines.size(), 5);
        EXPECT_TRUE(lines[1].startsWith("0.0001\t"));
        EXPECT_TRUE(lines[4].startsWith("0.0004\t"));
    }
}

TEST_F(TensilePanel, SetUpProblemsAreReportedOrAsked)
{
    struct Case {
        const char* Name;
        double D;
        int Materials;
        const char* Mix;
        QMessageBox::StandardButton Reply;
        QMessageBox::Icon Icon;
        const char* Title;
        const char* Text;
        int FileDialogs;
    };
    // No file answer is queued, so any file dialog is cancelled. Only the accepted large-step case
    // reaches it. With the form's 10 steps, 0.02 m gives 0.002 m per step, twice the 1 mm voxel.
    // Three materials with a mixing distance of 1 are refused before the file dialog.
    const std::vector<Case> cases = {
        {"no displacement", 0, 1, "0", QMessageBox::Ok, QMessageBox::Critical, "Tensile test error",
         "At least one fixed boundary condition must have a non-zero displacement. Aborting.", 0},
        {"large step declined", 0.02, 1, "0", QMessageBox::No, QMessageBox::Question, "Tensile test warning",
         "Displacement steps are larger than the voxel size. This may cause instability. Do you want to continue?", 0},
        {"large step accepted", 0.02, 1, "0", QMessageBox::Yes, QMessageBox::Question, "Tensile test warning",
         "Displacement steps are larger than the voxel size. This may cause instability. Do you want to continue?", 1},
        {"three materials blended", 0.0004, 3, "1", QMessageBox::Ok, QMessageBox::Warning, "Warning",
         "Currently blending only supported with 2 or fewer materials. Aborting.", 0},
    };
    for (const Case& c : cases) {
        MakeBar(8, c.D, c.Materials);
        Messages.clear();
        Asked.clear();
        Reply = c.Reply;
        // The panel persists across cases, so the mixing distance is set again each time.
        Panel->ui.MixXEdit->setText(c.Mix);
        QSignalSpy start(&Panel->TensileTest, &QVX_TensileTest::StartExternalGLUpdate);
        Panel->ui.StartButton->click();  // the file dialog is cancelled
        ASSERT_EQ(Messages.size(), 1) << c.Name;
        EXPECT_EQ(Messages[0].Icon, c.Icon) << c.Name;
        EXPECT_EQ(Messages[0].Title, c.Title) << c.Name;
        EXPECT_EQ(Messages[0].Text, c.Text) << c.Name;
        EXPECT_EQ(Asked.size(), c.FileDialogs) << c.Name;
        EXPECT_EQ(start.count(), 0) << c.Name << ": nothing runs without a file";
        EXPECT_FALSE(Panel->TensileTest.Testing) << c.Name;
    }
}

TEST_F(TensilePanel, CancelInTheProgressDialogKeepsTheFinishedLoadSteps)
{
    Panel->TensileTest.ShowProgressDialog = true;
    Panel->ui.NumStepsSpin->setValue(5000);
    // 0.5 m over 5000 steps gives 0.0001 m per step, the same first row as the full run.
    MakeBar(8, 0.5);  // 0.1 mm per load step
    Answers << Path("partial.txt");
    // press Cancel once a few load steps are done
    QTimer poll;
    bool pressed = false;
    // Reads Progress under the test's ProgressLock, the lock that guards it. pressed stops the
    // timer from cancelling twice.
    QObject::connect(&poll, &QTimer::timeout, [&]() {
        int done;
        {
            std::lock_guard<std::mutex> lk(Panel->TensileTest.ProgressLock);
            done = Panel->TensileTest.Progress;
        }
        if (done < 3 || pressed) return;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QProgressDialog*>(w); d && d->isVisible()) {
                d->cancel();
                pressed = true;
            }
    });
    // Fires every 5 ms while the click is still running, through the event loop that the progress
    // dialog keeps going.
    poll.start(5);
    Panel->ui.StartButton->click();
    poll.stop();

    ASSERT_TRUE(pressed);
    const int kept = Panel->TensileTest.CompletedSteps;
    EXPECT_GE(kept, 3);
    EXPECT_LT(kept, 5000);
    const QStringList lines = ResultLines("partial.txt");
    // The header plus one row for each completed step. At most 4999 steps can be kept, since the
    // run was cancelled.
    ASSERT_EQ(lines.size(), kept + 1);
    EXPECT_EQ(lines[0], "Disp (m)\tForce (N)\tStrain (%)\tStress (MPa)\tModulus (MPa)\t");
    EXPECT_TRUE(lines[1].startsWith("0.0001\t"));
    ASSERT_EQ(Messages.size(), 1);
    EXPECT_EQ(Messages[0].Title, "warning");
    EXPECT_TRUE(Messages[0].Text.contains("cancelled")) << Messages[0].Text.toStdString();
    EXPECT_TRUE(Messages[0].Text.contains(QString("first %1 of 5000 load steps").arg(kept)));
    EXPECT_FALSE(Panel->TensileTest.Testing);
}
