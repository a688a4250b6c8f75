/*
 * Sends file choices and warnings through optional hooks on QVX_Object, falling back to Qt's modal
 * dialogs, and remembers the folder of the last chosen file in QSettings so the next dialog opens
 * there.
 */
#include "model/QFileChoice.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>

#include "model/QVX_Object.h"

namespace {
const char* kCurrentDir = "CurrentDir";
}  // namespace

QString QVX_Object::CurrentDir() { return QSettings().value(kCurrentDir).toString(); }

QString ChooseFile(bool Save, const QString& Caption, const QString& Filter)
{
    QVX_Object::FileRequest req{Save, Caption, QVX_Object::CurrentDir(), Filter};
    QString path;
    if (QVX_Object::FileDialogHook)
        path = QVX_Object::FileDialogHook(req);
    else if (Save)
        path = QFileDialog::getSaveFileName(nullptr, Caption, req.Dir, Filter);
    else
        path = QFileDialog::getOpenFileName(nullptr, Caption, req.Dir, Filter);
    // An empty path means the dialog or hook was cancelled, so the stored folder is left
    // unchanged.
    if (!path.isEmpty()) QSettings().setValue(kCurrentDir, QFileInfo(path).path());
    return path;
}

void Warn(const QString& Title, const std::string& Text)
{
    QString t = QString::fromStdString(Text).trimmed();
    if (QVX_Object::WarningHook)
        QVX_Object::WarningHook(Title, t);
    else
        QMessageBox::warning(nullptr, Title, t, QMessageBox::Ok);
}
