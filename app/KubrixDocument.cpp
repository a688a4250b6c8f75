/*
 * Handles the main window's document and clipboard commands: new, open, import, save and export,
 * the unsaved-changes prompt, and copy, cut and paste of a layer as XML text. Each command that
 * replaces the document asks MaybeSave first and then forces view mode. Open and Import hand a
 * successful load to DocumentReplaced, which resets undo history, fast mode and the graphics
 * decision. The undo stack's clean flag stands for the saved state: saves set it, and UpdateTitle
 * shows an asterisk while it is false.
 */
#include "app/Kubrix.h"

#include <QApplication>
#include <QClipboard>
#include <QUndoStack>

#include "model/XmlTree.h"
#include "view/QOpenGL.h"

// ------------------------------------------------------------------ documents

void Kubrix::SetDocTitle(const QString& BaseName)
{
    DocName = BaseName;
    UpdateTitle();
}

// An asterisk after the name marks unsaved changes.
void Kubrix::UpdateTitle()
{
    // For DocName "part" with unsaved edits, the title reads "part* - Kubrix".
    setWindowTitle(DocName + (VoxObj.UndoStack->isClean() ? "" : "*") + " - Kubrix");
}

bool Kubrix::MaybeSave()
{
    if (VoxObj.UndoStack->isClean()) return true;
    QMessageBox::StandardButton b =
        Ask("Save changes?", "The document has unsaved changes. Do you want to save them?",
            QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    if (b == QMessageBox::Save) {
        // A failed save returns false, so the caller keeps the current document.
        if (!VoxObj.Save(CVX_Structure::ZLIB, false)) return false;
        VoxObj.UndoStack->setClean();
        return true;
    }
    return b == QMessageBox::Discard;
}

void Kubrix::DocumentReplaced(const QString& BaseName)
{
    // Clearing drops the old document's history and marks the stack clean.
    VoxObj.UndoStack->clear();
    pGLWindow->EnterFastMode(false);
    ui.actionLarge_Mode->setChecked(false);
    CheckNumVox();
    ZoomExtAll();
    SetDocTitle(BaseName);
    UpdateAllWins();
}

void Kubrix::New()
{
    if (!MaybeSave()) return;
    EnterMode(MODE_VIEW, true);
    VoxObj.New();
    VoxObj.UndoStack->clear();
    ZoomExtAll();
    SetDocTitle("Untitled");
    UpdateAllWins();
}

void Kubrix::OpenTSL()
{
    if (!MaybeSave()) return;
    EnterMode(MODE_VIEW, true);
    QString name;
    if (VoxObj.Open(&name)) DocumentReplaced(name);
}

// The document is replaced only once a file was chosen and read, so Cancel
// never costs the user their work.
void Kubrix::ImportFAV()
{
    if (!MaybeSave()) return;
    EnterMode(MODE_VIEW, true);
    QString name;
    if (VoxObj.ImportFAV(&name)) DocumentReplaced(name);
}

void Kubrix::SaveZLib()
{
    QString name;
    if (VoxObj.Save(CVX_Structure::ZLIB, false, &name)) {
        VoxObj.UndoStack->setClean();
        SetDocTitle(name);
    }
}

void Kubrix::SaveAsZLib()
{
    QString name;
    if (VoxObj.SaveAsZLib(&name)) {
        VoxObj.UndoStack->setClean();
        SetDocTitle(name);
    }
}

void Kubrix::ExportFAV() { VoxObj.ExportFAV(CVX_Structure::ZLIB, false); }
void Kubrix::ExportAMF() { VoxObj.SaveAMF(CVX_Structure::ZLIB, false); }

void Kubrix::CheckNumVox()
{
    GraphicsEnabled = true;
    // Strictly above 999999, so 1000000 filled voxels already prompt. Graphics stay on unless the
    // answer is Yes.
    if (VoxObj.FilledVoxelCount() > 999999) {
        GraphicsEnabled = false;
        QMessageBox::StandardButton b =
            Ask("Disable Graphics?",
                "The selected file has greater than 1,000,000 voxels. Do you want to disable graphics?",
                QMessageBox::Yes | QMessageBox::No);
        if (b != QMessageBox::Yes) GraphicsEnabled = true;
    }
    ui.actionGraphics_Enabled->setChecked(GraphicsEnabled);
}

// ------------------------------------------------------------------ clipboard

void Kubrix::Copy()
{
    if (CurMode != MODE_EDIT) return;
    CVX_Structure clip;
    VoxObj.CopyLayer(&clip);
    CXmlTree x;
    clip.WriteTSL(x, CVX_Structure::ZLIB);
    QApplication::clipboard()->setText(QString::fromStdString(x.ToString()));
}

void Kubrix::Cut()
{
    if (CurMode != MODE_EDIT) return;
    // Copy runs first, so the clipboard holds the layer before it is emptied.
    Copy();
    CVX_Structure empty;
    empty.Resize(1000, 1000, 1);
    VoxObj.PasteLayerUndoable(&empty, "Cut");
    ReqGLUpdateAll();
}

void Kubrix::Paste()
{
    if (CurMode != MODE_EDIT) return;
    CXmlTree x;
    // Text that does not parse as XML leaves the document untouched.
    if (!x.FromString(QApplication::clipboard()->text().toStdString())) return;
    CVX_Structure clip;
    clip.ReadTSL(x, "");  // a failed read still pastes what it holds
    // Nothing is pasted unless the tree's numbers pass NumbersOk.
    if (!x.NumbersOk(nullptr)) return;
    VoxObj.PasteLayerUndoable(&clip, "Paste");
    ReqGLUpdateAll();
}
