// The document's commands that need the user: file dialogs (formats, filters
// and writers from the table of formats), warnings and unit questions.
#include "gui/model/QVX_Object.h"

#include "gui/model/QFileChoice.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QSettings>
#include <memory>

#include "core/formats/Formats.h"
#include "core/mesh/ImportedMesh.h"
#include "core/mesh/Mesh.h"
#include "core/mesh/ObjectMesh.h"

std::function<QString(const QVX_Object::FileRequest&)> QVX_Object::FileDialogHook;
std::function<void(const QString&, const QString&)> QVX_Object::WarningHook;
std::function<int(const QStringList&, int)> QVX_Object::UnitQuestionHook;

namespace {

void SetBaseName(QString* Out, const QString& Path)
{
    if (Out) *Out = QFileInfo(Path).baseName();
}

const char* kMeshUnit = "MeshUnit";

// Asks which unit the coordinates of a mesh of the given extent are in,
// showing the size each choice gives; the last choice is preselected and
// remembered. Metres per unit, or 0 on Cancel.
double AskMeshUnit(const QString& File, const Vec3D<float>& Extent)
{
    QStringList choices;
    int current = 0;
    const QString last = QSettings().value(kMeshUnit, "m").toString();
    for (int i = 0; i < 4; i++) {
        const CMeshUnit& u = kMeshUnits[i];
        const double mm = 1000.0 * u.Metres;
        choices << QString("%1: %2 x %3 x %4 mm")
                       .arg(u.Name)
                       .arg(Extent.x * mm, 0, 'g', 4)
                       .arg(Extent.y * mm, 0, 'g', 4)
                       .arg(Extent.z * mm, 0, 'g', 4);
        if (last == u.Name) current = i;
    }
    int chosen = -1;
    if (QVX_Object::UnitQuestionHook) {
        chosen = QVX_Object::UnitQuestionHook(choices, current);
    } else {
        bool ok = false;
        const QString item = QInputDialog::getItem(nullptr, "Mesh Units",
                                                   "Unit of the coordinates in " + QFileInfo(File).fileName() + ":",
                                                   choices, current, false, &ok);
        if (ok) chosen = choices.indexOf(item);
    }
    if (chosen < 0 || chosen >= 4) return 0;
    QSettings().setValue(kMeshUnit, kMeshUnits[chosen].Name);
    return kMeshUnits[chosen].Metres;
}

const char* kExportUnit = "STLExportUnit";

// The row of a format of the table, by an extension this file names.
const CFileFormat& Format(const char* Ext) { return *FindFormat(Ext); }

}  // namespace

// Millimetres at first, as slicers read STL files.
double QVX_Object::AskExportUnit(const QString& File, const Vec3D<>& Size)
{
    QStringList choices;
    int current = 0;
    const QString last = QSettings().value(kExportUnit, "mm").toString();
    for (int i = 0; i < 4; i++) {
        const CMeshUnit& u = kMeshUnits[i];
        choices << QString("%1: %2 x %3 x %4")
                       .arg(u.Name)
                       .arg(Size.x / u.Metres, 0, 'g', 4)
                       .arg(Size.y / u.Metres, 0, 'g', 4)
                       .arg(Size.z / u.Metres, 0, 'g', 4);
        if (last == u.Name) current = i;
    }
    int chosen = -1;
    if (QVX_Object::UnitQuestionHook) {
        chosen = QVX_Object::UnitQuestionHook(choices, current);
    } else {
        bool ok = false;
        const QString item = QInputDialog::getItem(nullptr, "STL Units",
                                                   "Unit of the coordinates written to " + QFileInfo(File).fileName() +
                                                       ":",
                                                   choices, current, false, &ok);
        if (ok) chosen = choices.indexOf(item);
    }
    if (chosen < 0 || chosen >= 4) return 0;
    QSettings().setValue(kExportUnit, kMeshUnits[chosen].Name);
    return kMeshUnits[chosen].Metres;
}

// A new or closed document keeps nothing of the last one: no imported mesh
// (Voxelize would fill it into the new document) and no smooth surface.
void QVX_Object::New()
{
    Close();
    InitDocument(1.0, 10, 10, 10);
}

void QVX_Object::Close()
{
    Clear();
    FileName.clear();
    ImportedMesh.reset();
    SmoothMesh.reset();
}

// Replaces the document with what Read makes of the chosen file. A file that
// cannot be read, even one read in part, leaves the current document
// untouched.
bool QVX_Object::ReadChosen(const QString& Caption, const QString& Filter,
                            const std::function<bool(CVX_Object&, const std::string&, std::string*)>& Read,
                            QString* pFilenameOut)
{
    QString path = ChooseFile(false, Caption, Filter);
    if (path.isEmpty()) return false;
    std::string err;
    CVX_Object next;
    bool ok = Read(next, path.toStdString(), &err);
    if (!ok) {
        Warn("Warning", err.empty() ? "Could not read " + path.toStdString() : err);
        return false;
    }
    static_cast<CVX_Object&>(*this) = std::move(next);
    FileName.clear();
    if (!err.empty()) Warn("Warning", err);
    SetBaseName(pFilenameOut, path);
    return true;
}

// Asks for a file and writes the document to it with a writer of the table
// of formats; a failed write is reported.
bool QVX_Object::WriteChosen(const QString& Caption, const QString& Filter, int Compression, DesignWriter Write,
                             QString* pFilenameOut)
{
    QString path = ChooseFile(true, Caption, Filter);
    if (path.isEmpty()) return false;
    std::string err;
    CDesignWrite how;
    how.Compression = Compression;
    if (!Write(*this, path.toStdString(), how, &err)) {
        Warn("Warning", err);
        return false;
    }
    SetBaseName(pFilenameOut, path);
    return true;
}

// Open reads KBX, and a TSL tree when the file's root says so.
bool QVX_Object::Open(QString* pFilenameOut)
{
    return ReadChosen("Open KBX", QString(Format("kbx").OpenFilter) + ";;" + Format("tsl").OpenFilter,
                      Format("kbx").ReadDesign, pFilenameOut);
}

bool QVX_Object::ImportFAV(QString* pFilenameOut)
{
    return ReadChosen("Open Fav", Format("fav").OpenFilter, Format("fav").ReadDesign, pFilenameOut);
}

bool QVX_Object::Save(int Compression, bool NewLoc, QString* pNewFilenameOut)
{
    QString path = QString::fromStdString(FileName);
    if (path.isEmpty() || NewLoc) {
        path = ChooseFile(true, "Save KBX", Format("kbx").SaveFilter);
        if (path.isEmpty()) return false;
    }
    std::string err;
    CDesignWrite how;
    how.Compression = Compression;
    if (!Format("kbx").WriteDesign(*this, path.toStdString(), how, &err)) {
        Warn("Warning", err);
        return false;
    }
    // Saved, but not quite as asked (an encoding that could not carry the
    // values was replaced): say so.
    if (!err.empty()) Warn("Save", err);
    FileName = path.toStdString();
    SetBaseName(pNewFilenameOut, path);
    return true;
}

bool QVX_Object::SaveAsBase64()
{
    FileName.clear();
    return Save(CVX_Structure::BASE64, false);
}

bool QVX_Object::SaveAsAsciiReadable()
{
    FileName.clear();
    return Save(CVX_Structure::ASCII_READABLE, false);
}

// Exports always ask for their own file: they never write into, nor take
// over, the document's path.
bool QVX_Object::ExportFAV(int Compression, bool /*NewLoc*/, QString* pNewFilenameOut)
{
    return WriteChosen("Save FAV", Format("fav").SaveFilter, Compression, Format("fav").WriteDesign, pNewFilenameOut);
}

bool QVX_Object::SaveAMF(int /*Compression*/, bool /*NewLoc*/, QString* pNewFilenameOut)
{
    return WriteChosen("Save AMF", Format("amf").SaveFilter, CVX_Structure::ZLIB, Format("amf").WriteDesign,
                       pNewFilenameOut);
}

bool QVX_Object::ExportXYZ()
{
    QString path = ChooseFile(true, "Export XYZ Coordinates", Format("txt").SaveFilter);
    if (path.isEmpty()) return false;
    std::string err;
    if (!Format("txt").WriteDesign(*this, path.toStdString(), CDesignWrite(), &err)) {
        // the file and the system's reason ("No space left on device") below
        while (!err.empty() && err.back() == '\n') err.pop_back();
        Warn("File read error", "Could not open file. Aborting." + (err.empty() ? std::string() : "\n" + err));
        return false;
    }
    return true;
}

bool QVX_Object::ExportKV6()
{
    return WriteChosen("Export KV6", Format("kv6").SaveFilter, CVX_Structure::ZLIB, Format("kv6").WriteDesign);
}

bool QVX_Object::OpenPal()
{
    QString path = ChooseFile(false, "Open Palette", Format("tsp").OpenFilter);
    if (path.isEmpty()) return false;
    std::string err;
    if (!Format("tsp").ReadPalette(*this, path.toStdString(), &err)) {
        Warn("Warning", err);
        return false;
    }
    return true;
}

bool QVX_Object::SavePal()
{
    return WriteChosen("Save Palette", Format("tsp").SaveFilter, CVX_Structure::ZLIB, Format("tsp").WriteDesign);
}
// The import replaces the document with an empty workspace sized to the
// mesh; a file that cannot be loaded leaves it cleared, with no mesh loaded.
bool QVX_Object::ImportSTL(QString* pFilenameOut)
{
    QString path = ChooseFile(false, "Import STL", Format("stl").OpenFilter);
    if (path.isEmpty()) return false;
    FileName.clear();
    Clear();
    ImportedMesh.reset();
    std::string err;
    CImportedMesh mesh;
    if (!LoadMeshFile(path.toStdString(), &mesh, &err)) {
        Warn("Warning", err.empty() ? "Could not read " + path.toStdString() : err);
        return false;
    }
    // Files carry no unit: the user says which one the numbers are in.
    const double metres = AskMeshUnit(path, MeshExtent(mesh));
    if (metres <= 0) return false;
    if (!PlaceImportedMesh(*this, std::move(mesh), metres, 0.0, &err)) {
        Warn("Warning", err);
        return false;
    }
    SetBaseName(pFilenameOut, path);
    return true;
}

namespace {

bool ExportMaterialSTL(const CVX_Object& Obj)
{
    QString path = ChooseFile(true, "Export STL", Format("stl").SaveFilter);
    if (path.isEmpty()) return false;
    CDesignWrite how;
    how.MetresPerUnit = QVX_Object::AskExportUnit(path, Obj.WorkspaceSize());
    if (how.MetresPerUnit <= 0) return false;
    std::string err;
    if (!Format("stl").WriteDesign(Obj, path.toStdString(), how, &err)) {
        Warn("Warning", err);
        return false;
    }
    return true;
}

}  // namespace

bool QVX_Object::ExportSTL() { return ExportMaterialSTL(*this); }

// The smooth (marching-cubes) surface of the voxels as one binary STL, the
// same surface the smooth view shows.
bool QVX_Object::ExportSmoothSTL()
{
    const QString path = ChooseFile(true, "Export STL", Format("stl").SaveFilter);
    if (path.isEmpty()) return false;
    const double metres = AskExportUnit(path, WorkspaceSize());
    if (metres <= 0) return false;
    std::string err;
    CMesh mesh;
    bool ok = MakeSmoothMesh(*this, &mesh, &err);
    if (ok && metres != 1.0) mesh.Scale(Vec3D<>(1 / metres, 1 / metres, 1 / metres));
    ok = ok && Format("stl").WriteMesh(mesh, path.toStdString(), &err);
    if (!ok) Warn("Warning", err.empty() ? "Could not write " + path.toStdString() : err);
    return ok;
}

// Does nothing without a loaded mesh.
bool QVX_Object::voxelize(bool Fill)
{
    std::string err, note;
    if (VoxelizeImportedMesh(*this, &err, Fill, &note)) {
        if (!note.empty()) Warn("Voxelize", note);
        return true;
    }
    if (!err.empty()) Warn("Warning", err);
    return false;
}

// Always a fresh surface: the previous one is dropped, not updated.
bool QVX_Object::GetSmoothMesh()
{
    auto mesh = std::make_unique<CMesh>();
    std::string err;
    if (!MakeSmoothMesh(*this, mesh.get(), &err)) {
        Warn("Warning", err);
        return false;
    }
    SmoothMesh = std::move(mesh);
    ShowSmoothMesh = true;
    return true;
}

QVX_Object::QVX_Object(QWidget* parent) : QWidget(parent) {}

void QVX_Object::GetDim(Vec3D<>* pVec, Vec3D<>* pOff)
{
    if (pVec) *pVec = WorkspaceSize();
    if (pOff) *pOff = Vec3D<>(0, 0, 0);
}

void QVX_Object::GetTSLInfoString(QString* pString)
{
    if (pString) *pString = QString::fromStdString(DocumentInfo());
}

void QVX_Object::GetVoxInfoString(int Index, QString* pString)
{
    if (pString) *pString = QString::fromStdString(VoxelInfo(Index));
}

void QVX_Object::GetMeshInfoString(QString* pString)
{
    if (pString) *pString = QString::fromStdString(::MeshInfo(*this));
}
