// Recovery copies of the window's unsaved work, and the offer at start of
// the copies a process that died left behind.
#include <QFileInfo>
#include <QLocale>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QUndoStack>
#include <algorithm>
#include <cmath>

#include "gui/app/Kubrix.h"
#include "gui/app/Recovery.h"
#include "gui/model/QFileChoice.h"
#include "gui/view/QOpenGL.h"

void Kubrix::CreateRecovery()
{
    Recovery = new CRecoveryCopy(this);
    connect(Recovery, &CRecoveryCopy::Written, this, [this](const QString& Error) {
        if (!Error.isEmpty()) statusBar()->showMessage("Could not write the recovery copy: " + Error, 10000);
    });
    RecoveryTimer = new QTimer(this);
    RecoveryTimer->setObjectName("recoveryTimer");
    connect(RecoveryTimer, &QTimer::timeout, this, &Kubrix::WriteRecoveryCopy);
    const double minutes = CRecoveryCopy::IntervalMinutes();
    // at least a tenth of a second, at most a day
    if (minutes > 0) RecoveryTimer->start(static_cast<int>(std::lround(std::min(std::max(minutes * 60000, 100.0), 864e5))));
}

// The copy is taken here and written on the copy's own thread: drawing and
// editing do not wait for the disk.
void Kubrix::WriteRecoveryCopy()
{
    if (CRecoveryCopy::IntervalMinutes() <= 0 || !VoxObj.Structure.Allocated) return;
    const bool bcs = Env.IsModified();
    if (!DocumentModified() && !bcs) return;
    CRecoveryCopy::Info about;
    about.Name = DocName;
    about.Path = QString::fromStdString(VoxObj.FileName);
    about.BcxPath = Env.FilePath;
    about.BCsModified = bcs;
    about.Time = QDateTime::currentDateTime();
    Recovery->Write(VoxObj, Env, about);
}

void Kubrix::RestoreRecoveryCopy(const CVX_Object& Obj, const CVX_Environment& BCs, const QString& Name,
                                 const QString& Path, const QString& BcxPath, bool BCsModified)
{
    EnterMode(MODE_VIEW, true);
    static_cast<CVX_Object&>(VoxObj) = Obj;
    VoxObj.FileName = Path.toStdString();
    // Unsaved boundary conditions stay unsaved: they are measured against
    // their file, or against none when they had no file.
    CVX_Environment base = BCs;
    if (BCsModified) {
        base = CVX_Environment();
        base.pObj = &VoxObj;
        std::string err;
        if (!BcxPath.isEmpty() && !base.LoadBCX(BcxPath.toStdString(), &err)) base = CVX_Environment();
    }
    static_cast<CVX_Environment&>(Env) = base;
    Env.pObj = &VoxObj;
    Env.MarkSaved();
    static_cast<CVX_Environment&>(Env) = BCs;
    Env.pObj = &VoxObj;
    Env.FilePath = BcxPath;
    emit Env.BCsChanged();
    DocumentReplaced(Name);
    // the recovered work is unsaved work: no state of the new stack is the saved one
    VoxObj.UndoStack->resetClean();
    UpdateTitle();
}

int Kubrix::OfferRecoveryCopies()
{
    int opened = 0;
    const std::vector<CRecoveryCopy::Leftover> leftovers = CRecoveryCopy::Leftovers();
    for (const CRecoveryCopy::Leftover& l : leftovers) {
        const QString when = QLocale().toString(l.About.Time, QLocale::ShortFormat);
        CVX_Object obj;
        CVX_Environment bcs;
        std::string err;
        if (!CRecoveryCopy::Read(l, obj, bcs, &err)) {
            const QString where = CRecoveryCopy::SetAside(l);
            // when it cannot be moved it stays where it is, and is reported again
            const std::string kept = where == l.CopyPath ? "It could not be set aside and stays as " : "It was set aside as ";
            Warn("Recovery", "The recovery copy of \"" + l.About.Name.toStdString() + "\" from " + when.toStdString() +
                                 " could not be read:\n" + err + "\n" + kept + where.toStdString() + ".");
            continue;
        }
        const QString text = "Kubrix stopped before \"" + l.About.Name + "\" was saved. A recovery copy from " + when +
                             " is available.\n\nOpen it, discard it, or decide later?";
        QMessageBox::StandardButton b;
        const QMessageBox::StandardButtons buttons = QMessageBox::Open | QMessageBox::Discard | QMessageBox::Cancel;
        if (QuestionHook) {
            b = QuestionHook("Recover unsaved work", text, buttons);
        } else {
            QMessageBox box(QMessageBox::Question, "Recover unsaved work", text, buttons, this);
            box.button(QMessageBox::Cancel)->setText("Later");
            box.setDefaultButton(QMessageBox::Open);
            b = static_cast<QMessageBox::StandardButton>(box.exec());
        }
        if (b == QMessageBox::Discard) {
            CRecoveryCopy::Discard(l);
        } else if (b == QMessageBox::Open) {
            // this window takes the first; others open in windows of their own
            Kubrix* target = this;
            if (opened > 0 || DocumentModified() || Env.IsModified()) {
                target = new Kubrix;
                target->setAttribute(Qt::WA_DeleteOnClose);
                target->show();
            }
            target->RestoreRecoveryCopy(obj, bcs, l.About.Name, l.About.Path, l.About.BcxPath, l.About.BCsModified);
            // the window's own copy is in place before the old one goes: one
            // that could not be written (a full disk) leaves the old one
            target->WriteRecoveryCopy();
            if (CRecoveryCopy::IntervalMinutes() <= 0 ||
                (target->Recovery->WaitIdle(60000) && target->Recovery->LastWriteSucceeded()))
                CRecoveryCopy::Discard(l);
            ++opened;
        }
        // Later: the copy stays, and is offered again at the next start
    }
    // Copies that stay keep their lock file, which now names this process,
    // to the end of it and after: a later start finds it stale and offers
    // them, also when the dead process's id has gone to another program.
    static auto* kept = new std::vector<std::shared_ptr<void>>;
    for (const CRecoveryCopy::Leftover& l : leftovers)
        if (QFileInfo::exists(l.CopyPath)) kept->push_back(l.Hold);
    return opened;
}
