#ifndef KUBRIX_TESTS_DIALOGANSWERS_H
#define KUBRIX_TESTS_DIALOGANSWERS_H

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include "gui/model/QVX_Object.h"

// Answers the file dialogs of the commands from a queue, records what was
// asked and warned, and runs each test with fresh settings in a temporary
// directory.
class DialogAnswers : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    QStringList Answers;
    QList<QVX_Object::FileRequest> Asked;
    QStringList Warnings;
    // The mesh-unit questions asked, and the answers to give (the
    // preselected choice when none is queued).
    QList<QStringList> UnitQuestions;
    QList<int> UnitAnswers;

    void SetUp() override
    {
        QCoreApplication::setOrganizationName("KubrixTest");
        QCoreApplication::setApplicationName("KubrixTest");
        QSettings().clear();
        QVX_Object::FileDialogHook = [this](const QVX_Object::FileRequest& r) {
            Asked << r;
            return Answers.isEmpty() ? QString() : Answers.takeFirst();
        };
        QVX_Object::WarningHook = [this](const QString& t, const QString& m) { Warnings << t + ": " + m; };
        QVX_Object::UnitQuestionHook = [this](const QStringList& Choices, int Current) {
            UnitQuestions << Choices;
            return UnitAnswers.isEmpty() ? Current : UnitAnswers.takeFirst();
        };
    }
    void TearDown() override
    {
        QVX_Object::FileDialogHook = nullptr;
        QVX_Object::WarningHook = nullptr;
        QVX_Object::UnitQuestionHook = nullptr;
    }
    QString Path(const QString& Name) const { return Dir.filePath(Name); }
};

#endif
