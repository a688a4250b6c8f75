// ChooseFile, Warn and AskQuestion (see QFileChoice.h), and QVX_Object's
// remembered "CurrentDir" setting they start from.

#include "gui/model/QFileChoice.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSettings>

#include "gui/model/QVX_Object.h"

namespace {
const char* kCurrentDir = "CurrentDir";
}  // namespace

QString QVX_Object::CurrentDir() { return QSettings().value(kCurrentDir).toString(); }

QString FilterSuffix(const QString& Filter)
{
    const QRegularExpressionMatch m = QRegularExpression(R"(\*\.(\w+))").match(Filter);
    return m.hasMatch() ? m.captured(1) : QString();
}

QString ChooseFile(bool Save, const QString& Caption, const QString& Filter)
{
    QVX_Object::FileRequest req{Save, Caption, QVX_Object::CurrentDir(), Filter};
    QString path, chosenFilter = Filter.section(";;", 0, 0);
    if (QVX_Object::FileDialogHook) {
        path = QVX_Object::FileDialogHook(req);
    } else if (Save) {
        // The dialog adds the extension itself, so its overwrite question
        // asks about the file that will really be written.
        QFileDialog dlg(nullptr, Caption, req.Dir, Filter);
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setDefaultSuffix(FilterSuffix(chosenFilter));
        QObject::connect(&dlg, &QFileDialog::filterSelected,
                         [&dlg](const QString& f) { dlg.setDefaultSuffix(FilterSuffix(f)); });
        if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty()) {
            path = dlg.selectedFiles().constFirst();
            chosenFilter = dlg.selectedNameFilter();
        }
    } else {
        path = QFileDialog::getOpenFileName(nullptr, Caption, req.Dir, Filter);
    }
    // A name typed without extension gets the format's, or Open's filter
    // would hide the file and its extension would not say what it holds.
    if (Save && !path.isEmpty() && QFileInfo(path).suffix().isEmpty()) {
        const QString suffix = FilterSuffix(chosenFilter);
        if (!suffix.isEmpty()) path += "." + suffix;
    }
    if (!path.isEmpty()) QSettings().setValue(kCurrentDir, QFileInfo(path).path());
    return path;
}

QMessageBox::StandardButton AskQuestion(const QString& Title, const QString& Text,
                                        QMessageBox::StandardButtons Buttons, QMessageBox::StandardButton Default)
{
    QMessageBox box(QMessageBox::Question, Title, Text, Buttons);
    if (Default != QMessageBox::NoButton) box.setDefaultButton(Default);
    const std::pair<QMessageBox::StandardButton, const char*> texts[] = {
        {QMessageBox::Save, "&Save"}, {QMessageBox::Discard, "&Discard"}, {QMessageBox::Cancel, "&Cancel"},
        {QMessageBox::Ok, "&OK"},     {QMessageBox::Yes, "&Yes"},         {QMessageBox::No, "&No"}};
    for (const auto& t : texts)
        if (QAbstractButton* b = box.button(t.first)) b->setText(t.second);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void Warn(const QString& Title, const std::string& Text)
{
    QString t = QString::fromStdString(Text).trimmed();
    if (QVX_Object::WarningHook)
        QVX_Object::WarningHook(Title, t);
    else
        QMessageBox::warning(nullptr, Title, t, QMessageBox::Ok);
}
