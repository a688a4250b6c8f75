// The analysis as the window uses it (worker solve, warnings, document edits,
// drawing) and the FEA panel.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressDialog>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest/QTest>
#include <array>
#include <map>
#include <set>
#include <vector>

#include "core/environment/VX_Environment.h"
#include "gui/fea/Dlg_FEAInfo.h"
#include "gui/fea/QVX_FEA.h"
#include "gui/model/QVX_Object.h"
#include "core/model/VX_Object.h"
#include "gui/view/GL_Utils.h"

#include "GLTestUtils.h"

namespace {

// A 1 x 1 x N column of box voxels (1 mm, 1 MPa) in a 3 x 1 x N lattice,
// fixed at the bottom and pulled up at the top.
struct Column {
    CVX_Object Obj;
    CVX_Environment Env;
    QVX_FEA Fea;
    QStringList Warnings;

    explicit Column(int N, bool Fixed = true)
    {
        // The lattice is 3 x 1 x N voxels of 1 mm, but only the x = 0 column is filled.
        Obj.InitDocument(0.001, 3, 1, N);
        Obj.Palette.resize(1);
        Obj.DisplayEntries.resize(1);
        // Material 1 is A, with E = 1e6 Pa and Poisson's ratio 0.3.
        Obj.AddMaterial("A", 1e6, 0.3);
        Obj.AddDisplayEntry("A", 1, 1, 0, 0);
        Obj.Voxel.Shape = CVX_Voxel::BOX;
        for (int z = 0; z < N; ++z) Obj.SetVoxelValue(Obj.IndexOf(0, 0, z), 1);
        Env.pObj = &Obj;
        // Width 0.3 of 3 voxels reaches only the filled column, and 0.5/N of the height covers the
        // bottom half of the first layer. With Fixed false its DOF mask is 0, so no region is
        // fixed at all.
        Env.AddFixedRegion(Vec3D<>(0, 0, 0), Vec3D<>(0.3, 1, 0.5 / N), Fixed ? CVX_FRegion::DOF_ALL : 0);
        // A 1e-3 N pull along +z on the top half of the last layer.
        Env.AddForcedRegion(Vec3D<>(0, 0, 1 - 0.5 / N), Vec3D<>(0.3, 1, 0.5 / N), Vec3D<>(0, 0, 1e-3));
        Fea.pEnv = &Env;
        // The hook captures this, so the destructor clears it before the Column goes away.
        QVX_Object::WarningHook = [this](const QString& t, const QString& m) { Warnings << t + ": " + m; };
    }
    ~Column() { QVX_Object::WarningHook = nullptr; }
};

}  // namespace

TEST(FEAPanel, SolveWithoutFullyFixedRegionWarnsAndFails)
{
    Column c(4, false);
    QSignalSpy result(&c.Fea, &QVX_FEA::SolveResult);
    // SolveResult is emitted once even when the solve gives up.
    c.Fea.RequestSolveSystem();
    ASSERT_EQ(result.count(), 1);
    EXPECT_FALSE(result[0][0].toBool());
    EXPECT_EQ(c.Warnings, QStringList{"Warning: No fixed regions found. Aborting."});
    EXPECT_FALSE(c.Fea.Solved);
}

TEST(FEAPanel, SolveRunsOnTheWorkerAndRemovesLooseVoxelsFromTheDocument)
{
    // The same solve runs once with the progress dialog and once without it.
    for (bool dialog : {true, false}) {
        Column c(6);
        // two loose voxels on the far column, apart from the structure
        c.Obj.SetVoxelValue(c.Obj.IndexOf(2, 0, 2), 1);
        c.Obj.SetVoxelValue(c.Obj.IndexOf(2, 0, 3), 1);
        // A snapshot of the voxels, taken to check that RemovedVoxels restores them exactly.
        const std::vector<unsigned char> before = c.Obj.Structure.Data;
        c.Fea.ShowProgressDialog = dialog;
        QSignalSpy result(&c.Fea, &QVX_FEA::SolveResult), removed(&c.Fea, &QVX_FEA::VoxelsRemoved);
        c.Fea.RequestSolveSystem();
        ASSERT_EQ(result.count(), 1);
        EXPECT_TRUE(result[0][0].toBool()) << c.Warnings.join("|").toStdString();
        EXPECT_TRUE(c.Warnings.isEmpty());
        EXPECT_TRUE(c.Fea.Solved);
        EXPECT_FALSE(c.Fea.IsBusy());
        EXPECT_EQ(c.Fea.pEnv, &c.Env) << "the worker's private environment is gone";
        EXPECT_EQ(c.Obj.VoxelValue(c.Obj.IndexOf(2, 0, 2)), 0);
        EXPECT_EQ(c.Obj.VoxelValue(c.Obj.IndexOf(2, 0, 3)), 0);
        ASSERT_EQ(removed.count(), 1);
        EXPECT_EQ(removed[0][0].toInt(), 2);
        // what a later Undo needs
        for (const auto& r : c.Fea.RemovedVoxels) c.Obj.SetVoxelValue(r.first, r.second);
        EXPECT_EQ(c.Obj.Structure.Data, before);
        // Six voxels put 5 mm between the bottom and top voxel centres, so F·L/(E·A) = 1e-3 ×
        // 0.005 / (1e6 × 1e-6) = 5e-6 m.
        EXPECT_NEAR(c.Fea.MaxDisp, 1e-3 * 0.005 / (1e6 * 1e-6), 1e-9);

        QString text;
        c.Fea.GetFEAInfoString(&text);
        // 5e-6 m is printed as 0.005mm.
        EXPECT_TRUE(text.startsWith("Maximum Displacement:\nMax: 0.005mm\n")) << text.toStdString();
        c.Fea.GetFEAInfoString(c.Obj.IndexOf(0, 0, 5), &text);
        EXPECT_TRUE(text.startsWith("Voxel (0,0,5)\nDisplacement: 0.005mm\n")) << text.toStdString();
    }
}

// While an iteration runs the progress dialog names the iteration and its
// residual; its Cancel ends the solve within a second, without a warning.
TEST(FEAPanel, ProgressDialogFollowsTheIterationAndCancelsIt)
{
    Column c(4);
    // a block solved to a tolerance it never meets, so only Cancel ends it
    c.Obj.InitDocument(0.001, 14, 14, 14);
    for (int i = 0; i < c.Obj.NumVoxels(); ++i) c.Obj.SetVoxelValue(i, 1);
    c.Env.Regions.clear();
    c.Env.AddFixedRegion(Vec3D<>(0, 0, 0), Vec3D<>(1, 1, 0.03));
    c.Env.AddForcedRegion(Vec3D<>(0, 0, 0.97), Vec3D<>(1, 1, 0.03), Vec3D<>(1, 0, 0));
    // Either choice iterates, so the progress dialog has iterations to report.
    c.Fea.SolverChoice = CVX_FEA::PetscAvailable() ? CVX_FEA::Solver::Petsc : CVX_FEA::Solver::CG;
    c.Fea.IterativeTolerance = 1e-300;
    QString seen;
    QElapsedTimer sinceCancel;
    QTimer poll;
    // Every 10 ms the timer looks for a visible progress dialog whose label names an iteration,
    // records the label and cancels it; once sinceCancel is running, no further cancel is sent.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            QProgressDialog* dlg = qobject_cast<QProgressDialog*>(w);
            if (!dlg || !dlg->isVisible() || sinceCancel.isValid()) continue;
            const QString label = dlg->findChild<QLabel*>()->text();
            if (!label.contains("iteration")) continue;
            seen = label;
            sinceCancel.start();
            dlg->cancel();
        }
    });
    poll.start(10);
    QSignalSpy result(&c.Fea, &QVX_FEA::SolveResult);
    c.Fea.RequestSolveSystem();
    // RequestSolveSystem returns only when the solve ends, and the timer fires while it waits, so
    // this is the time from Cancel to return, or -1 if Cancel was never sent.
    const qint64 ms = sinceCancel.isValid() ? sinceCancel.elapsed() : -1;
    poll.stop();
    EXPECT_TRUE(seen.contains(", residual ")) << seen.toStdString();
    ASSERT_GE(ms, 0) << "the dialog never showed an iteration";
    EXPECT_LT(ms, 1000);
    ASSERT_EQ(result.count(), 1);
    EXPECT_FALSE(result[0][0].toBool());
    EXPECT_TRUE(c.Warnings.isEmpty()) << c.Warnings.join("|").toStdString();
    EXPECT_FALSE(c.Fea.Solved);
}

TEST(FEAPanel, DisplayOptionSlots)
{
    QVX_FEA f;
    f.SetViewDisplaced(false);
    // Turning the displaced view off sets the scale to 0; turning it on sets 2.
    EXPECT_EQ(f.DeflectionScale, 0.0f);
    f.SetViewDisplaced(true);
    EXPECT_EQ(f.DeflectionScale, 2.0f);
    f.SetViewModeReaction();
    EXPECT_EQ(f.ViewMode, 3);
    f.SetViewModeStrain();
    EXPECT_EQ(f.ViewMode, 2);
    f.SetViewModeForce();
    EXPECT_EQ(f.ViewMode, 1);
    f.SetViewModeDisplacement();
    EXPECT_EQ(f.ViewMode, 0);
    f.ViewMode = 2;
    // DiscardResults also resets the view mode and marks the DOF count as -1.
    f.DiscardResults();
    EXPECT_EQ(f.ViewMode, 0);
    EXPECT_EQ(f.NumDOF, -1);
}

TEST(FEAPanel, PanelEditsTheDisplayFields)
{
    Column c(4);
    // Solved directly, without the worker, so the panel has results to show.
    ASSERT_TRUE(c.Fea.ImportModel(nullptr) && c.Fea.Solve());
    Dlg_FEAInfo panel(&c.Fea);
    EXPECT_EQ(panel.windowTitle(), "FEA Info");
    EXPECT_EQ(panel.ui.FEAInfoLabel->text(), "FEA Info") << "hidden: UpdateUI does nothing";
    QSignalSpy redraw(&panel, &Dlg_FEAInfo::RequestUpdateGL), done(&panel, &Dlg_FEAInfo::DoneAnalyzing);

    c.Fea.ViewMode = 3;
    c.Fea.DeflectionScale = 1.5f;
    panel.UpdateUI();
    EXPECT_EQ(panel.ui.ViewTypeCombo->currentIndex(), 0) << "hidden panel";
    EXPECT_EQ(panel.ui.DefSlider->value(), 0);

    int picked = -1;
    // The panel asks for the picked voxel and its texts through these signals, so the test answers
    // them itself.
    QObject::connect(&panel, &Dlg_FEAInfo::GetCurIndex, [&](int* i) { *i = picked; });
    QObject::connect(&panel, SIGNAL(GetFEAInfoString(QString*)), &c.Fea, SLOT(GetFEAInfoString(QString*)));
    QObject::connect(&panel, SIGNAL(GetFEAInfoString(int, QString*)), &c.Fea, SLOT(GetFEAInfoString(int, QString*)));
    panel.show();
    // UpdateUI acts only on a visible panel, so the test waits until it is exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    panel.UpdateUI();
    EXPECT_EQ(panel.ui.ViewTypeCombo->currentIndex(), 3);
    // The deflection slider reads scale × 200, so 1.5 gives 300 and 1000 gives 5.0. The other two
    // sliders are in thousandths.
    EXPECT_EQ(panel.ui.DefSlider->value(), 300);
    EXPECT_EQ(panel.ui.IsoThreshSlider->value(), 0);
    EXPECT_EQ(panel.ui.SectionSlider->value(), 1000);
    EXPECT_TRUE(panel.ui.DirMaxRadio->isChecked());
    EXPECT_EQ(c.Fea.DeflectionScale, 1.5f) << "showing a value does not write it back";
    EXPECT_EQ(panel.ui.FEAInfoLabel->text().toStdString(), c.Fea.SummaryText());
    // how it was solved: a small model is factorised
    EXPECT_TRUE(panel.ui.SolverLabel->text().startsWith("Solved with sparse Cholesky (CHOLMOD), residual "))
        << panel.ui.SolverLabel->text().toStdString();
    picked = c.Obj.IndexOf(0, 0, 3);
    // UpdateText fetches the pick through GetCurIndex and shows that voxel's text.
    panel.UpdateText();
    EXPECT_EQ(panel.ui.FEAInfoLabel->text().toStdString(), c.Fea.VoxelText(picked));
    EXPECT_TRUE(panel.ui.FEAInfoLabel->text().startsWith("Voxel (0,0,3)\nReaction: "));
    EXPECT_EQ(redraw.count(), 0);

    panel.ui.DefSlider->setValue(1000);
    EXPECT_EQ(c.Fea.DeflectionScale, 5.0f);
    panel.ui.DefSlider->setValue(0);
    EXPECT_EQ(c.Fea.DeflectionScale, 0.0f);
    panel.ui.IsoThreshSlider->setValue(300);
    EXPECT_FLOAT_EQ(c.Fea.IsoThreshold, 0.3f);
    panel.ui.SectionSlider->setValue(500);
    EXPECT_FLOAT_EQ(c.Fea.SectionHeight, 0.5f);
    // Each of the four slider changes asks for one redraw.
    EXPECT_EQ(redraw.count(), 4);

    struct Radio {
        QRadioButton* Button;
        int Component;
    };
    for (const Radio& r : {Radio{panel.ui.DirXRadio, 0}, Radio{panel.ui.DirYRadio, 1}, Radio{panel.ui.DirZRadio, 2},
                           Radio{panel.ui.DirMaxRadio, 3}}) {
        r.Button->click();
        EXPECT_EQ(c.Fea.ViewComponent, r.Component);
    }
    EXPECT_EQ(redraw.count(), 8);
    panel.ui.ViewTypeCombo->setCurrentIndex(1);
    EXPECT_EQ(c.Fea.ViewMode, 1);
    EXPECT_TRUE(panel.ui.FEAInfoLabel->text().startsWith("Voxel (0,0,3)\nForce: "));
    panel.ApplyPreset(7);
    EXPECT_EQ(c.Fea.ViewMode, 1);
    EXPECT_EQ(redraw.count(), 10);
    panel.ui.DoneButton->click();
    EXPECT_EQ(done.count(), 1);
}

// The panel's texts: no placeholder values for what holds no result, a
// picked voxel headed by its position, rounding noise shown as 0, and the
// legend of each view.
TEST(FEAPanel, TextsAndLegend)
{
    Column c(4);
    // Before a solve there is no text and no legend.
    EXPECT_EQ(c.Fea.SummaryText(), "");
    EXPECT_EQ(c.Fea.VoxelText(0), "");
    QVX_FEA::Legend legend;
    EXPECT_FALSE(c.Fea.GetLegend(&legend));
    ASSERT_TRUE(c.Fea.ImportModel(nullptr) && c.Fea.Solve());

    // nothing picked, an empty site, a region's pick name, out of range: the summary
    const std::string summary = c.Fea.SummaryText();
    // -1, an empty site, a region's pick name and a huge index all fall back to the summary.
    for (int pick : {-1, c.Obj.IndexOf(1, 0, 0), CVX_Environment::RegionNameBase + 1, 1 << 30})
        EXPECT_EQ(c.Fea.VoxelText(pick), summary) << pick;
    EXPECT_EQ(summary.find("-1"), std::string::npos) << summary;
    EXPECT_EQ(summary.find("e-"), std::string::npos) << "noise printed as a value: " << summary;

    // pulled straight up: sideways values are noise at most, and read 0
    const std::string top = c.Fea.VoxelText(c.Obj.IndexOf(0, 0, 3));
    EXPECT_EQ(top.rfind("Voxel (0,0,3)\nDisplacement: ", 0), 0u) << top;
    EXPECT_NE(top.find("  X Dir: 0mm\n"), std::string::npos) << top;
    EXPECT_NE(top.find("  Y Dir: 0mm\n"), std::string::npos) << top;

    struct Case {
        int Mode, Component;
        const char* Head;
        const char* Title;
        const char* Unit;
        double Max;
    };
    // Displacement maxima are stored in metres and shown in millimetres, hence × 1000.
    const Case cases[] = {{0, 3, "Maximum Displacement:\n", "Displacement", "mm", c.Fea.MaxDisp * 1000.0},
                          {0, 2, "Maximum Displacement:\n", "Displacement Z", "mm", c.Fea.MaxDispZ * 1000.0},
                          {1, 3, "Maximum Force:\n", "Force", "N", c.Fea.MaxForce},
                          {2, 0, "Maximum Strain:\n", "Strain X", "", 0.0},
                          {3, 3, "Maximum Reaction:\n", "Reaction", "N", c.Fea.MaxReaction}};
    for (const Case& k : cases) {
        c.Fea.ViewMode = k.Mode;
        c.Fea.ViewComponent = k.Component;
        EXPECT_EQ(c.Fea.SummaryText().rfind(k.Head, 0), 0u) << c.Fea.SummaryText();
        ASSERT_TRUE(c.Fea.GetLegend(&legend));
        EXPECT_EQ(legend.Title, k.Title);
        EXPECT_EQ(legend.Unit, k.Unit);
        EXPECT_EQ(legend.Min, 0);
        EXPECT_NEAR(legend.Max, k.Max, 1e-9 * std::max(1.0, std::fabs(k.Max))) << k.Title;
    }
    EXPECT_GT(c.Fea.MaxDispZ, 0);
}

namespace {

// Names and polygon colours of one DrawScene, through GL selection and
// feedback under a projection that holds the whole column.
struct Drawn {
    // The innermost name of every selection hit.
    std::set<int> Names;
    std::vector<std::array<float, 4>> Colors;  // first vertex of every polygon
};

// DrawScene is drawn twice with the same matrices: once in selection mode to collect names, and
// once in feedback mode to collect the colour of each polygon's first vertex.
Drawn DrawAndRecord(CQOpenGL& view, QVX_FEA& fea)
{
    Drawn d;
    view.makeCurrent();
    CurrentViewIndex = view.WindowIndex;
    // The matrices are set again before each pass, so both passes draw under the same projection.
    auto setup = [] {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-1, 1, -1, 1, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // Scaling by 50 makes the 3 x 1 x 10 mm lattice 0.15 x 0.05 x 0.5; the shift of -0.01 m
        // (-0.5 after scaling) puts its height at z -0.5 to 0, inside the -1 to 1 range of
        // glOrtho.
        glScaled(50, 50, 50);
        glTranslated(0, 0, -0.01);
        glDisable(GL_CULL_FACE);
        glDisable(GL_LIGHTING);
    };
    std::vector<GLuint> sel(1 << 16);
    glSelectBuffer(GLsizei(sel.size()), sel.data());
    glRenderMode(GL_SELECT);
    glInitNames();
    // A name is pushed so that the stack is not empty when DrawScene replaces the top name with
    // glLoadName.
    glPushName(0);
    setup();
    fea.DrawScene();
    GLint hits = glRenderMode(GL_RENDER);
    EXPECT_GE(hits, 0);
    // Each hit record holds its name count n, the minimum and maximum depth, and then n names; the
    // last of these is the innermost.
    for (GLint h = 0, k = 0; h < hits; ++h) {
        const GLuint n = sel[size_t(k)];
        if (n > 0) d.Names.insert(int(sel[size_t(k) + 3 + n - 1]));
        k += 3 + int(n);
    }

    std::vector<GLfloat> buf(1 << 20);
    glFeedbackBuffer(GLsizei(buf.size()), GL_3D_COLOR, buf.data());
    glRenderMode(GL_FEEDBACK);
    setup();
    fea.DrawScene();
    const GLint n = glRenderMode(GL_RENDER);
    EXPECT_GE(n, 0);
    // GL_3D_COLOR gives every vertex three coordinates and, in RGBA mode, four colour values.
    const int vtx = 3 + 4;  // x y z r g b a
    for (GLint k = 0; k < n;) {
        const GLint token = GLint(buf[size_t(k)]);
        if (token == GL_POLYGON_TOKEN) {
            const int count = int(buf[size_t(k) + 1]);
            // The first vertex's colour follows its three coordinates, right after the token and
            // the vertex count.
            const float* c = &buf[size_t(k) + 2 + 3];
            d.Colors.push_back({c[0], c[1], c[2], c[3]});
            k += 2 + vtx * count;
        } else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
            k += 1 + 2 * vtx;
        } else if (token == GL_POINT_TOKEN) {
            k += 1 + vtx;
        } else {
            k += 2;  // pass-through
        }
    }
    return d;
}

}  // namespace

TEST(FEAPanel, DrawingBySectionThresholdAndSelection)
{
    Column c(10);
    HostedView hv(200, 200);
    ASSERT_TRUE(hv.Show());
    int selected = -1;
    QObject::connect(&c.Fea, &QVX_FEA::GetCurGLSelected, [&](int* s) { *s = selected; });

    // before a solve: the plain document, all ten voxels
    Drawn plain = DrawAndRecord(hv.view, c.Fea);
    EXPECT_EQ(plain.Names.size(), 10u);

    ASSERT_TRUE(c.Fea.ImportModel(nullptr) && c.Fea.Solve());
    Drawn all = DrawAndRecord(hv.view, c.Fea);
    EXPECT_EQ(all.Names.size(), 10u);
    // Every voxel is drawn with the same number of polygons, so the count splits evenly among the
    // ten.
    ASSERT_EQ(all.Colors.size() % 10, 0u);
    const size_t per = all.Colors.size() / 10;
    ASSERT_GT(per, 0u);
    // the bottom voxel does not move (blue), the top one most (red)
    EXPECT_EQ(all.Colors.front(), (std::array<float, 4>{0, 0, 1, 1}));
    EXPECT_EQ(all.Colors.back(), (std::array<float, 4>{1, 0, 0, 1}));

    // Half the height keeps only the lower five layers.
    c.Fea.SectionHeight = 0.5f;
    Drawn half = DrawAndRecord(hv.view, c.Fea);
    std::set<int> lower;
    for (int z = 0; z < 5; ++z) lower.insert(c.Obj.IndexOf(0, 0, z));
    EXPECT_EQ(half.Names, lower);

    // displacement grows as z/9: below 0.3 for z = 0, 1, 2
    c.Fea.SectionHeight = 1;
    c.Fea.IsoThreshold = 0.3f;
    selected = c.Obj.IndexOf(0, 0, 1);
    Drawn iso = DrawAndRecord(hv.view, c.Fea);
    EXPECT_EQ(iso.Names.size(), 10u) << "transparent voxels stay pickable";
    std::map<std::array<float, 4>, size_t> count;
    for (const auto& col : iso.Colors) count[col]++;
    // the drawing primitives skip fully transparent fills
    EXPECT_EQ(iso.Colors.size(), 8 * per);
    for (const auto& col : iso.Colors) EXPECT_FALSE(col[0] == 0 && col[1] < 1) << "a voxel below 0.25 drawn: " << col[1];
    // The selected voxel is filled in magenta, one colour entry for each of its polygons.
    EXPECT_EQ((count[{1, 0, 1, 1}]), per) << "the selected voxel";
}
