// QVX_Environment (see QVX_Environment.h): the fingerprint that tells a real
// edit from a recoloured selection, and opening and saving .bcx files.

#include "gui/environment/QVX_Environment.h"

#include "gui/model/QFileChoice.h"
#include "core/formats/Formats.h"
#include "core/model/XmlTree.h"

// Taking the fingerprint at construction makes a new environment count as unmodified.
QVX_Environment::QVX_Environment(QWidget* parent) : QWidget(parent) { MarkSaved(); }

// The file's text without the region colours: drawing recolours the selected
// region, which is no edit.
std::string QVX_Environment::Fingerprint(const CVX_Environment& Env)
{
    // Works on a copy so the live regions keep their colours; only the copy is zeroed and written
    // out as XML text.
    CVX_Environment plain(Env);
    for (CVX_FRegion& r : plain.Regions) r.SetColor(0, 0, 0, 0);
    CXmlTree x;
    plain.WriteXML(x);
    return x.ToString();
}

bool QVX_Environment::IsModified() const { return Fingerprint(*this) != SavedState; }

void QVX_Environment::MarkSaved() { SavedState = Fingerprint(*this); }

void QVX_Environment::MarkUnsaved() { SavedState.clear(); }

// Two environments compare equal even when their selection colours differ.
bool QVX_Environment::SameAs(const CVX_Environment& Other) const { return Fingerprint(*this) == Fingerprint(Other); }

void QVX_Environment::OpenBCs()
{
    const QString path = ChooseFile(false, "Open Boundary Conditions", FindFormat("bcx")->OpenFilter);
    if (path.isEmpty()) return;
    OpenBCs(path);
}

bool QVX_Environment::OpenBCs(const QString& Path)
{
    std::string err;
    // On failure, FilePath and the saved state stay as they were. err may hold warnings even on
    // success, and these are shown without the "Could not open" heading.
    const bool ok = LoadBCX(Path.toStdString(), &err);
    if (ok) {
        FilePath = Path;
        MarkSaved();
    }
    if (!err.empty()) Warn("Warning", (ok ? "" : "Could not open " + Path.toStdString() + ":\n") + err);
    emit BCsChanged();
    return ok;
}

bool QVX_Environment::SaveBCs()
{
    const QString path = ChooseFile(true, "Save Boundary Conditions", FindFormat("bcx")->SaveFilter);
    return !path.isEmpty() && SaveTo(path);
}

bool QVX_Environment::Save() { return FilePath.isEmpty() ? SaveBCs() : SaveTo(FilePath); }

bool QVX_Environment::SaveTo(const QString& Path)
{
    std::string err;
    if (!SaveBCX(Path.toStdString(), &err)) {
        Warn("Warning", "Could not save " + Path.toStdString() + ":\n" + err);
        return false;
    }
    // Only a successful write moves FilePath and the saved state, so a failed save leaves
    // IsModified as it was.
    FilePath = Path;
    MarkSaved();
    emit Saved();
    return true;
}
