// QVX_Environment, the GUI's environment: the .bcx file it belongs to, its
// unsaved-changes state and the open and save commands.

#ifndef KUBRIX_QVX_ENVIRONMENT_H
#define KUBRIX_QVX_ENVIRONMENT_H

#include <QString>
#include <QWidget>
#include <string>

#include "core/environment/VX_Environment.h"

// The environment as the GUI sees it: a widget for the file dialogs and the
// signal that tells panels and the view that the regions were replaced. It
// remembers the .bcx file it came from and whether it changed since it was
// last loaded or saved, so closing the window can offer to save it.
class QVX_Environment : public QWidget, public CVX_Environment {
    Q_OBJECT
public:
    explicit QVX_Environment(QWidget* parent = nullptr);

    // The .bcx last loaded or saved; empty when there is none.
    QString FilePath;

    // Changed since the last load, save or MarkSaved. Region colours (which
    // follow the selection) do not count.
    bool IsModified() const;
    // The current state becomes the saved one.
    void MarkSaved();
    // Unsaved whatever they hold: FilePath does not hold them yet.
    void MarkUnsaved();
    // The same conditions, region colours aside.
    bool SameAs(const CVX_Environment& Other) const;

signals:
    void BCsChanged();
    // Written to a file: no unsaved changes any more.
    void Saved();

public slots:
    // A file that cannot be read leaves the environment as it was and is
    // reported by name; either way the panels refresh.
    void OpenBCs();
    bool OpenBCs(const QString& Path);
    // Asks for a file; a failed save is reported by name. False when
    // cancelled or failed.
    bool SaveBCs();
    // Writes to FilePath, or asks when there is none.
    bool Save();

private:
    bool SaveTo(const QString& Path);
    static std::string Fingerprint(const CVX_Environment& Env);
    std::string SavedState;
};

#endif
