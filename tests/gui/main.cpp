// GUI tests need a QApplication (and an X display: run under xvfb-run).
#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "gui/view/QOpenGL.h"

int main(int argc, char** argv)
{
    // Settings of every test live in a directory of their own that goes
    // with the run: the user's real settings are never read or written,
    // whatever organisation name the window sets.
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir settingsDir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    // A slow frame on a software renderer must not stop a test with a
    // modal question; tests of the question set their own answer.
    CQOpenGL::QuestionHook = [](const QString&, const QString&) { return QMessageBox::No; };
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
