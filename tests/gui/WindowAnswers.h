#ifndef KUBRIX_TESTS_WINDOWANSWERS_H
#define KUBRIX_TESTS_WINDOWANSWERS_H

#include "DialogAnswers.h"
#include "gui/app/Kubrix.h"
#include "gui/view/QOpenGL.h"

// DialogAnswers for the main window: its questions are answered with Reply
// and their titles recorded.
class WindowAnswers : public DialogAnswers {
protected:
    QStringList Questions;
    QMessageBox::StandardButton Reply = QMessageBox::No;

    void SetUp() override
    {
        DialogAnswers::SetUp();
        // the window names its own settings store: start it empty too
        Kubrix::SetApplicationNames();
        QSettings().clear();
        Kubrix::QuestionHook = [this](const QString& title, const QString&, QMessageBox::StandardButtons) {
            Questions << title;
            return Reply;
        };
        CQOpenGL::QuestionHook = [this](const QString& title, const QString&) {
            Questions << title;
            return Reply;
        };
    }
    void TearDown() override
    {
        Kubrix::QuestionHook = nullptr;
        Kubrix::SetApplicationNames();
        QSettings().clear();  // no layout or recent file reaches the next test
        CQOpenGL::QuestionHook = [](const QString&, const QString&) { return QMessageBox::No; };
        DialogAnswers::TearDown();
    }
};

#endif
