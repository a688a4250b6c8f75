// The window's document commands: new, open by the table of formats, save,
// import, recent files and the boundary conditions beside a document.
#include "gui/app/Kubrix.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>
#include <QStatusBar>
#include <QUndoStack>
#include <QXmlStreamReader>

#include "core/formats/Formats.h"
#include "gui/app/Recovery.h"
#include "gui/environment/Dlg_BCs.h"
#include "core/mesh/ObjectMesh.h"
#include "gui/model/QFileChoice.h"
#include "core/model/XmlTree.h"
#include "core/sim/VX_Sim.h"
#include "gui/view/DocumentEdit.h"
#include "gui/view/QOpenGL.h"

// ------------------------------------------------------------------ documents

void Kubrix::SetDocTitle(const QString& BaseName)
{
    DocName = BaseName;
    UpdateTitle();
}

bool Kubrix::DocumentModified() const { return !VoxObj.UndoStack->isClean(); }

// An asterisk after the name marks unsaved changes, of the document or of the
// boundary conditions.
void Kubrix::UpdateTitle()
{
    const bool modified = DocumentModified() || Env.IsModified();
    setWindowTitle(DocName + (modified ? "*" : "") + " - Kubrix");
    if (!modified && Recovery) Recovery->Remove();
}

void Kubrix::BCsEdited() { UpdateTitle(); }

bool Kubrix::MaybeSave()
{
    if (DocumentModified()) {
        QMessageBox::StandardButton b =
            Ask("Save changes?", "The document has unsaved changes. Do you want to save them?",
                QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
        if (b == QMessageBox::Cancel) return false;
        if (b == QMessageBox::Save) {
            QString name;
            if (!VoxObj.Save(CVX_Structure::ZLIB, false, &name)) return false;
            DocumentSaved(name);
        }
    }
    return MaybeSaveBCs();
}

// The boundary conditions go to the .bcx they came from, or to a new one.
// They stay in place after the question: only the offer is settled.
bool Kubrix::MaybeSaveBCs()
{
    if (!Env.IsModified()) return true;
    const QString where = Env.FilePath.isEmpty() ? QString() : " to " + QFileInfo(Env.FilePath).fileName();
    QMessageBox::StandardButton b =
        Ask("Save boundary conditions?",
            "The boundary conditions have unsaved changes. Do you want to save them" + where + "?",
            QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    if (b == QMessageBox::Cancel) return false;
    if (b == QMessageBox::Save && !Env.Save()) return false;
    if (b == QMessageBox::Discard) Env.MarkSaved();
    UpdateTitle();
    return true;
}

void Kubrix::DocumentReplaced(const QString& BaseName)
{
    VoxObj.UndoStack->clear();
    pGLWindow->EnterFastMode(false);
    // fast mode is offered at most once per document
    pGLWindow->AskedFastMode = pRef3DWindow->AskedFastMode = false;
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
    ResetBCs();
    VoxObj.UndoStack->clear();
    pGLWindow->AskedFastMode = pRef3DWindow->AskedFastMode = false;
    ZoomExtAll();
    SetDocTitle("Untitled");
    UpdateAllWins();
}

namespace {

// How a file is read: by its extension, or for a name without a known one
// (saved without extension) by what it holds, so it opens as it was saved.
enum class FileKind { Design, Analysis, Mesh };

struct FileChoice {
    FileKind Kind;
    const CFileFormat* Format;  // the reader's row (null for a mesh)
};

FileChoice KindOf(const QString& Path)
{
    const QString ext = QFileInfo(Path).suffix().toLower();
    const CFileFormat* format = FindFormat(ext.toStdString());
    if (format && format->ReadDesign) return {FileKind::Design, format};
    if (format && format->ReadAnalysis) return {FileKind::Analysis, format};
    // a mesh format's extension (the mesh reader knows the others), but none
    // of our other formats: those are told apart by their content
    if (!ext.isEmpty() && ext != QFileInfo(Path).fileName().toLower() &&
        (!format || format->Holds == FileContent::Mesh))
        return {FileKind::Mesh, nullptr};
    // the document reader reports a file it cannot open, or a root it does
    // not know, and changes nothing
    const FileChoice document{FileKind::Design, FindFormat("kbx")};
    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly)) return document;
    QXmlStreamReader x(&f);
    if (!x.readNextStartElement()) return {FileKind::Mesh, nullptr};
    if (x.name() == QLatin1String("TSA")) return {FileKind::Analysis, FindFormat("tsa")};
    return document;
}

}  // namespace

QString Kubrix::CompanionBCX(const QString& DocPath)
{
    if (DocPath.isEmpty()) return QString();
    const QFileInfo fi(DocPath);
    return QFileInfo(fi.absolutePath() + "/" + fi.completeBaseName() + ".bcx").absoluteFilePath();
}

// Reads Path into the document by its kind; the document is replaced only
// when the file could be read. Messages name the file.
bool Kubrix::ReadDocument(const QString& Path)
{
    const std::string path = Path.toStdString();
    const FileChoice choice = KindOf(Path);
    const FileKind kind = choice.Kind;
    std::string err;
    bool ok = false, cleared = false;
    if (kind == FileKind::Design) {
        CVX_Object next;
        // a document read only in part is dropped: the open one stays
        ok = choice.Format->ReadDesign(next, path, &err);
        if (ok) static_cast<CVX_Object&>(VoxObj) = std::move(next);
    } else if (kind == FileKind::Analysis) {
        // the document, its boundary conditions and the simulator's settings,
        // read aside so a bad file changes nothing
        CVX_Object obj;
        CVX_Environment env;
        env.pObj = &obj;
        CVX_Sim sim;
        sim.Environment = &env;
        ok = choice.Format->ReadAnalysis(sim, path, &err) && obj.Structure.Allocated;
        if (ok) {
            static_cast<CVX_Object&>(VoxObj) = std::move(obj);
            static_cast<CVX_Environment&>(Env) = env;
            Env.pObj = &VoxObj;
            static_cast<CVX_Sim&>(Sim) = sim;
            Sim.Environment = &Env;
            Env.FilePath.clear();
            Env.MarkSaved();
            emit Env.BCsChanged();
        }
    } else {
        ok = ImportMeshFile(VoxObj, path, &err);
        cleared = !ok;
    }
    if (!ok) {
        Warn("Warning", "Could not open " + path + (err.empty() ? std::string(".") : ":\n" + err));
        // a failed mesh import has cleared the document: start from a new one
        if (cleared) {
            VoxObj.New();
            ResetBCs();
            DocumentReplaced("Untitled");
        }
        return false;
    }
    VoxObj.FileName.clear();
    if (!err.empty()) Warn("Warning", path + ":\n" + err);
    // an analysis document brought its own conditions
    if (kind == FileKind::Design)
        LoadDocumentBCs(Path);
    else if (kind == FileKind::Mesh)
        ResetBCs();
    AddRecentFile(QFileInfo(Path).absoluteFilePath());
    DocumentReplaced(QFileInfo(Path).baseName());
    return true;
}

bool Kubrix::OpenPath(const QString& Path)
{
    if (!MaybeSave()) return false;
    EnterMode(MODE_VIEW, true);
    return ReadDocument(Path);
}

bool Kubrix::OpenArguments(const QStringList& Args)
{
    return Args.size() > 1 && OpenPath(Args[1]);
}

void Kubrix::OpenTSL()
{
    if (!MaybeSave()) return;
    EnterMode(MODE_VIEW, true);
    const QString path = ChooseFile(false, "Open KBX", QString::fromStdString(DocumentOpenFilter()));
    if (!path.isEmpty()) ReadDocument(path);
}

// The document is replaced only once a file was chosen and read, so Cancel
// never costs the user their work.
void Kubrix::ImportFAV()
{
    if (!MaybeSave()) return;
    EnterMode(MODE_VIEW, true);
    const QString path = ChooseFile(false, "Open Fav", FindFormat("fav")->OpenFilter);
    if (!path.isEmpty()) ReadDocument(path);
}

// The import clears the document before it reads; a mesh that cannot be
// loaded, or a unit question answered Cancel, puts the previous document
// back, as the other imports leave it.
void Kubrix::ImportSTL()
{
    if (!MaybeSave()) return;
    EnterMode(MODE_VIEW, true);
    const CVX_Object before(VoxObj);
    const std::string beforePath = VoxObj.FileName;
    QString name;
    if (VoxObj.ImportSTL(&name)) {
        ResetBCs();
        DocumentReplaced(name);
    } else if (!VoxObj.Structure.Allocated) {
        static_cast<CVX_Object&>(VoxObj) = before;
        VoxObj.FileName = beforePath;
        UpdateAllWins();
    }
}

void Kubrix::SaveZLib()
{
    QString name;
    if (VoxObj.Save(CVX_Structure::ZLIB, false, &name)) DocumentSaved(name);
}

void Kubrix::SaveAsZLib()
{
    QString name;
    if (VoxObj.SaveAsZLib(&name)) DocumentSaved(name);
}

// The conditions belong to the document's new file from now on: the .bcx of
// its name beside it, which Open reads back. They count as unsaved unless
// nothing would be lost without that file (no file there, and the start-up
// conditions, which a document without one gets anyway).
void Kubrix::DocumentSaved(const QString& BaseName)
{
    VoxObj.UndoStack->setClean();
    const QString path = QString::fromStdString(VoxObj.FileName);
    AddRecentFile(path);
    SetDocTitle(BaseName);
    const QString bcx = CompanionBCX(path);
    if (bcx.isEmpty() || QFileInfo(Env.FilePath).absoluteFilePath() == bcx) return;
    const bool wasModified = Env.IsModified();
    Env.FilePath = bcx;
    if (wasModified || QFileInfo::exists(bcx) || !Env.SameAs(StartUpBCs()))
        Env.MarkUnsaved();
    else
        Env.MarkSaved();
    UpdateTitle();
}

void Kubrix::ExportFAV() { VoxObj.ExportFAV(CVX_Structure::ZLIB, false); }
void Kubrix::ExportAMF() { VoxObj.SaveAMF(CVX_Structure::ZLIB, false); }
// In the sandbox the deformed surface of the run is exported.
void Kubrix::ExportSTL()
{
    if (CurMode == MODE_PHYSICS)
        Sim.ExportDeformedSTL();
    else
        VoxObj.ExportSTL();
}
void Kubrix::ExportSTL_smooth() { VoxObj.ExportSmoothSTL(); }

// Voxelizing is one undoable step: it writes the voxels and may add the
// material it fills with and change the voxel shape.
void Kubrix::voxelize()
{
    if (!LoadedMesh(VoxObj)) return;
    CDocEdit edit(&VoxObj, CDocState::PALETTE | CDocState::STRUCTURE | CDocState::LATTICE);
    if (VoxObj.voxelize()) {
        edit.Commit(VoxObj.UndoStack, "Voxelize", [this] { UpdatePanels(); });
        WriteRecoveryCopy();
    }
    UpdateAllWins();
}

// Voxelize needs an imported mesh: without one it would do nothing.
void Kubrix::UpdateMeshActions()
{
    const bool mesh = LoadedMesh(VoxObj) != nullptr;
    ui.actionVoxelize->setEnabled(mesh);
    ui.actionVoxelize->setToolTip(mesh ? "Fill the workspace from the imported mesh"
                                       : "Import a mesh first (File > Import > Mesh > STL)");
}

void Kubrix::SmoothMesh()
{
    VoxObj.GetSmoothMesh();
    UpdateAllWins();
}

// ------------------------------------------------------------------ recent files and quit

namespace {
const char* kRecentFiles = "RecentFiles";
}  // namespace

void Kubrix::CreateFileMenuEntries()
{
    RecentMenu = new QMenu("Recent &Files", this);
    RecentMenu->setObjectName("menuRecent");
    ui.menuFile->insertMenu(ui.actionOpen, RecentMenu);
    // after Open, not before it
    ui.menuFile->removeAction(ui.actionOpen);
    ui.menuFile->insertAction(RecentMenu->menuAction(), ui.actionOpen);
    QuitAction = new QAction("&Quit", this);
    QuitAction->setObjectName("actionQuit");
    QuitAction->setShortcut(QKeySequence("Ctrl+Q"));
    ui.menuFile->addSeparator();
    ui.menuFile->addAction(QuitAction);
    connect(QuitAction, SIGNAL(triggered()), this, SLOT(close()));
    UpdateRecentMenu();
}

QStringList Kubrix::RecentFiles() { return QSettings().value(kRecentFiles).toStringList(); }

void Kubrix::AddRecentFile(const QString& Path)
{
    if (Path.isEmpty()) return;
    const QString full = QFileInfo(Path).absoluteFilePath();
    QStringList list = RecentFiles();
    list.removeAll(full);
    list.prepend(full);
    while (list.size() > MaxRecentFiles) list.removeLast();
    QSettings().setValue(kRecentFiles, list);
    UpdateRecentMenu();
}

void Kubrix::UpdateRecentMenu()
{
    if (!RecentMenu) return;
    RecentMenu->clear();
    const QStringList list = RecentFiles();
    for (const QString& path : list) {
        QAction* a = RecentMenu->addAction(QFileInfo(path).fileName(), this, SLOT(OpenRecent()));
        a->setData(path);
        a->setToolTip(path);
    }
    RecentMenu->setEnabled(!list.isEmpty());
}

// A file that has gone is reported by name and leaves the list.
void Kubrix::OpenRecent()
{
    QAction* a = qobject_cast<QAction*>(sender());
    if (!a) return;
    const QString path = a->data().toString();
    if (!QFileInfo::exists(path)) {
        Warn("Warning", "Could not open " + path.toStdString() + ": the file no longer exists.");
        QStringList list = RecentFiles();
        list.removeAll(path);
        QSettings().setValue(kRecentFiles, list);
        UpdateRecentMenu();
        return;
    }
    OpenPath(path);
}

void Kubrix::CheckNumVox()
{
    GraphicsEnabled = true;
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
    if (!x.FromString(QApplication::clipboard()->text().toStdString())) return;
    CVX_Structure clip;
    clip.ReadTSL(x, "");  // a failed read still pastes what it holds
    if (!x.NumbersOk(nullptr)) return;
    VoxObj.PasteLayerUndoable(&clip, "Paste");
    ReqGLUpdateAll();
}
