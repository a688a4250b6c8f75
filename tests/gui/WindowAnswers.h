#ifndef KUBRIX_TESTS_WINDOWANSWERS_H
#define KUBRIX_TESTS_WINDOWANSWERS_H

#include "DialogAnswers.h"
#include "app/Kubrix.h"

// DialogAnswers for the main window: its questions are answered with Reply
// and their titles recorded.
class WindowAnswers : public DialogAnswers {
protected:
    QStringList Questions;
    QMessageBox::StandardButton Reply = QMessageBox::No;

    void SetUp() override
    {
        DialogAnswers::SetUp();
        Kubrix::QuestionHook = [this](const QString& title, const QString&, QMessageBox::StandardButtons) {
            Questions << title;
            return Reply;
        };
    }
    void TearDown() override
    {
        Kubrix::QuestionHook = nullptr;
        DialogAnswers::TearDown();
    }
};

#endif
