// The window under random but reproducible input: clicks and drags in the
// view, every enabled action, the panels' controls, keys, mode changes,
// analyses started and stopped, undo and redo, the examples opened. Nothing
// may crash, hang or trip a sanitizer.
//
//   KUBRIX_MONKEY_SEED=N      the run's seed (default 1, so a suite run repeats
//                             the same input; 0 draws a new one, printed)
//   KUBRIX_MONKEY_SECONDS=S   how long to run (default 20)
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QtTest/QTest>

#include <cstdio>
#include <functional>
#include <random>

#include "WindowAnswers.h"
#include "gui/sim/Dlg_VideoCapture.h"
#include "gui/sim/QVX_Sim.h"
#include "gui/sim/QVX_TensileTest.h"

namespace {

QString ExamplesDir() { return QDir::cleanPath(QString(KUBRIX_TEST_DATA) + "/../../examples"); }

qint64 EnvNumber(const char* Name, qint64 Default)
{
    bool ok = false;
    const qint64 v = qEnvironmentVariable(Name).toLongLong(&ok);
    return ok ? v : Default;
}

class Monkey : public WindowAnswers {
protected:
    std::mt19937_64 Rng;
    // the closer runs on a timer, at moments that depend on the machine's
    // speed: it draws from its own sequence so the input's stays the seed's
    std::mt19937_64 CloserRng{7};
    QStringList Examples;
    QTimer Closer;

    int Pick(int n) { return n <= 0 ? 0 : static_cast<int>(Rng() % static_cast<uint64_t>(n)); }
    bool Chance(int PerCent) { return Pick(100) < PerCent; }

    void SetUp() override
    {
        WindowAnswers::SetUp();
        Examples = QDir(ExamplesDir()).entryList({"*.kbx", "*.tsa", "*.bcx", "*.stl"}, QDir::Files);
        // Every file dialog: Cancel, an example, or a new file in the
        // test's directory with the first extension the filter offers.
        QVX_Object::FileDialogHook = [this](const QVX_Object::FileRequest& r) -> QString {
            const int c = Pick(3);
            if (c == 0) return QString();
            if (!r.Save && c == 1 && !Examples.isEmpty())
                return QDir(ExamplesDir()).filePath(Examples[Pick(Examples.size())]);
            const QRegularExpressionMatch m = QRegularExpression("\\*\\.(\\w+)").match(r.Filter);
            return Dir.filePath("monkey" + QString::number(Pick(3)) + "." + (m.hasMatch() ? m.captured(1) : "kbx"));
        };
        QVX_Object::UnitQuestionHook = [this](const QStringList& Choices, int) { return Pick(Choices.size() + 1) - 1; };
        Kubrix::QuestionHook = [this](const QString&, const QString&, QMessageBox::StandardButtons) {
            const QMessageBox::StandardButton b[] = {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel};
            return b[Pick(3)];
        };
        QVX_TensileTest::MessageHook = [this](QMessageBox::Icon, const QString&, const QString&,
                                              QMessageBox::StandardButtons) {
            return Chance(50) ? QMessageBox::Yes : QMessageBox::No;
        };
        QVX_Sim::VideoDialogHook = [](Dlg_VideoCapture&) { return false; };
        QVX_Sim::FfmpegHook = []() { return QString(); };
        Dlg_VideoCapture::FolderDialogHook = [](const QString&) { return QString(); };
        // Whatever else opens modally (a progress dialog, a message box
        // without a seam, a menu) is closed soon after it shows.
        Closer.setInterval(150);
        QObject::connect(&Closer, &QTimer::timeout, [this]() {
            if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
            if (QWidget* modal = QApplication::activeModalWidget())
                if (CloserRng() % 100 < 70) modal->close();
        });
        Closer.start();
    }
    void TearDown() override
    {
        Closer.stop();
        QVX_TensileTest::MessageHook = nullptr;
        QVX_Sim::VideoDialogHook = nullptr;
        QVX_Sim::FfmpegHook = nullptr;
        Dlg_VideoCapture::FolderDialogHook = nullptr;
        WindowAnswers::TearDown();
    }

    // Every action reachable from the menus and tool bars, but the one that
    // quits.
    QList<QAction*> Actions(Kubrix& w)
    {
        QList<QAction*> all;
        std::function<void(QMenu*)> walk = [&](QMenu* m) {
            for (QAction* a : m->actions()) {
                if (a->isSeparator()) continue;
                if (a->menu())
                    walk(a->menu());
                else if (!all.contains(a))
                    all << a;
            }
        };
        for (QAction* a : w.menuBar()->actions())
            if (a->menu()) walk(a->menu());
        for (QToolBar* t : w.findChildren<QToolBar*>())
            for (QAction* a : t->actions())
                if (!a->isSeparator() && !all.contains(a)) all << a;
        all.removeAll(w.QuitAction);
        return all;
    }

    QString RandomText()
    {
        static const char* const texts[] = {"0", "-1", "1", "0.5", "1e308", "-1e308", "1e-300", "nan", "inf",
                                            "", "abc", "99999999999", "0.001", "2", "100"};
        return texts[Pick(static_cast<int>(std::size(texts)))];
    }

    QPoint RandomPoint(QWidget* W) { return QPoint(Pick(std::max(1, W->width())), Pick(std::max(1, W->height()))); }

    // One random step of a user.
    void Step(Kubrix& w, const QList<QAction*>& actions)
    {
        QWidget* view = w.pGLWindow;
        switch (Pick(8)) {
        case 0: {  // an action of the menus or tool bars
            QAction* a = actions[Pick(actions.size())];
            if (a->isEnabled() && a->isVisible()) a->trigger();
            break;
        }
        case 1:
        case 2: {  // a click or a drag in the view
            if (!view || !view->isVisible()) break;
            const Qt::MouseButton buttons[] = {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton};
            const Qt::MouseButton b = buttons[Pick(3)];
            const Qt::KeyboardModifiers mods[] = {Qt::NoModifier, Qt::ShiftModifier, Qt::ControlModifier};
            const Qt::KeyboardModifiers m = mods[Pick(3)];
            const QPoint from = RandomPoint(view);
            QTest::mousePress(view, b, m, from);
            for (int k = Pick(4); k > 0; --k) QTest::mouseMove(view, RandomPoint(view));
            QTest::mouseRelease(view, b, m, RandomPoint(view));
            if (Chance(20)) QTest::mouseDClick(view, b, m, from);
            break;
        }
        case 3: {  // a button, check box or radio button of a visible panel
            QList<QAbstractButton*> all;
            for (QAbstractButton* b : w.findChildren<QAbstractButton*>())
                if (b->isVisible() && b->isEnabled()) all << b;
            if (!all.isEmpty()) all[Pick(all.size())]->click();
            break;
        }
        case 4: {  // a slider, spin box or combo box
            QList<QWidget*> all;
            for (QWidget* c : w.findChildren<QWidget*>())
                if (c->isVisible() && c->isEnabled() &&
                    (qobject_cast<QAbstractSlider*>(c) || qobject_cast<QAbstractSpinBox*>(c) || qobject_cast<QComboBox*>(c)))
                    all << c;
            if (all.isEmpty()) break;
            QWidget* c = all[Pick(all.size())];
            if (auto* s = qobject_cast<QAbstractSlider*>(c))
                s->setValue(s->minimum() + Pick(s->maximum() - s->minimum() + 1));
            else if (auto* cb = qobject_cast<QComboBox*>(c))
                cb->setCurrentIndex(Pick(cb->count()));
            else if (auto* sp = qobject_cast<QAbstractSpinBox*>(c))
                sp->stepBy(Pick(21) - 10);
            break;
        }
        case 5: {  // text typed into an edit and confirmed
            QList<QLineEdit*> all;
            for (QLineEdit* e : w.findChildren<QLineEdit*>())
                if (e->isVisible() && e->isEnabled() && !e->isReadOnly()) all << e;
            if (all.isEmpty()) break;
            QLineEdit* e = all[Pick(all.size())];
            e->setFocus();
            e->selectAll();
            QTest::keyClicks(e, RandomText());
            QTest::keyClick(e, Qt::Key_Return);
            break;
        }
        case 6: {  // keys, with and without modifiers, in the view or the focus
            const Qt::Key keys[] = {Qt::Key_Up, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right, Qt::Key_PageUp,
                                    Qt::Key_PageDown, Qt::Key_Delete, Qt::Key_Escape, Qt::Key_Z, Qt::Key_Y,
                                    Qt::Key_C, Qt::Key_V, Qt::Key_X, Qt::Key_A, Qt::Key_1, Qt::Key_Space};
            const Qt::KeyboardModifiers mods[] = {Qt::NoModifier, Qt::ControlModifier, Qt::ShiftModifier};
            QWidget* target = Chance(50) && view ? view : QApplication::focusWidget();
            if (target) QTest::keyClick(target, keys[Pick(static_cast<int>(std::size(keys)))], mods[Pick(3)]);
            break;
        }
        default: {  // a tab of a panel, or a dock shown or hidden
            QList<QTabWidget*> tabs = w.findChildren<QTabWidget*>();
            if (Chance(50) && !tabs.isEmpty()) {
                QTabWidget* t = tabs[Pick(tabs.size())];
                t->setCurrentIndex(Pick(t->count()));
            } else if (Chance(20)) {
                // an example opened by path, as from the recent files
                if (!Examples.isEmpty()) w.OpenPath(QDir(ExamplesDir()).filePath(Examples[Pick(Examples.size())]));
            }
            break;
        }
        }
    }
};

}  // namespace

TEST_F(Monkey, RandomInputNeitherCrashesNorHangs)
{
    qint64 seed = EnvNumber("KUBRIX_MONKEY_SEED", 1);
    if (seed == 0) seed = 1 + QDateTime::currentMSecsSinceEpoch() % 1000000007;
    const qint64 seconds = EnvNumber("KUBRIX_MONKEY_SECONDS", 20);
    // printed first, so a crash still leaves the seed that replays it
    std::fprintf(stderr, "monkey: KUBRIX_MONKEY_SEED=%lld KUBRIX_MONKEY_SECONDS=%lld\n", static_cast<long long>(seed),
                 static_cast<long long>(seconds));
    std::fflush(stderr);
    SCOPED_TRACE("KUBRIX_MONKEY_SEED=" + std::to_string(seed));
    Rng.seed(static_cast<uint64_t>(seed));

    Kubrix w;
    w.resize(1100, 800);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const QList<QAction*> actions = Actions(w);
    ASSERT_FALSE(actions.isEmpty());

    QElapsedTimer t;
    t.start();
    long steps = 0;
    while (t.elapsed() < seconds * 1000) {
        Step(w, actions);
        ++steps;
        // time for analyses and the simulation to run between inputs
        QTest::qWait(Pick(4) == 0 ? 30 : 2);
        if (!w.isVisible()) w.show();
    }
    std::fprintf(stderr, "monkey: %ld steps in %lld s\n", steps, static_cast<long long>(t.elapsed() / 1000));
    // whatever runs is stopped as the window would on closing
    Kubrix::QuestionHook = [](const QString&, const QString&, QMessageBox::StandardButtons) { return QMessageBox::No; };
    w.Sim.EndSim();
    w.close();
    QTest::qWait(50);
    EXPECT_GT(steps, 0);
}
