// The file dialogs, warnings and questions of the Qt-facing model classes,
// routed through QVX_Object's seams so tests can answer them.

#ifndef KUBRIX_QFILECHOICE_H
#define KUBRIX_QFILECHOICE_H

#include <QMessageBox>
#include <QString>
#include <string>

// File dialogs and warnings shared by the Qt-facing model classes. Both go
// through the seams of QVX_Object (FileDialogHook, WarningHook), so tests
// answer them without native dialogs.

// Shows the open or save dialog starting in the "CurrentDir" setting and
// remembers the directory of the chosen file there. A file to save named
// without extension gets the first extension of the chosen filter. Returns
// "" on Cancel.
QString ChooseFile(bool Save, const QString& Caption, const QString& Filter);

// The first extension a dialog filter names ("kbx" of "Kubrix Files
// (*.kbx)"), or "" when it names none.
QString FilterSuffix(const QString& Filter);

// A message box with the trimmed text.
void Warn(const QString& Title, const std::string& Text);

// A modal question whose answers all have keyboard mnemonics (Alt+S Save,
// Alt+D Discard, ...), whatever texts the platform gives standard buttons.
QMessageBox::StandardButton AskQuestion(const QString& Title, const QString& Text,
                                        QMessageBox::StandardButtons Buttons,
                                        QMessageBox::StandardButton Default = QMessageBox::NoButton);

#endif
