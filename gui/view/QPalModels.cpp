// CPalModelBase, CPalModel and CMPalModel (see QPalModels.h): row texts and
// colour squares, the palette's 256-row limit and the flatten question on
// deleting a compound material.

#include "gui/view/QPalModels.h"

#include <QApplication>
#include <QColor>
#include <QPixmap>
#include <QStyle>

#include "gui/model/QFileChoice.h"
#include "gui/model/QVX_Object.h"
#include "gui/view/DocumentEdit.h"

// Shared by every palette model. While it is empty, AskFlatten asks through AskQuestion instead,
// with Yes as the default button.
std::function<QMessageBox::StandardButton(const QString&, const QString&)> CPalModelBase::QuestionHook;

namespace {

// A voxel holds one byte, so the palette ends at 256 records.
const int kMaxRows = 256;

QMessageBox::StandardButton AskFlatten()
{
    const QString title = "Warning", text = "Do you want to flatten (preserve) sub-voxels before delete?";
    // A set hook takes over completely. Its answer goes straight to removeRows, which reads
    // Cancel, Yes and anything else (taken as No).
    if (CPalModelBase::QuestionHook) return CPalModelBase::QuestionHook(title, text);
    return AskQuestion(title, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
}

}  // namespace

// pObj must outlive the model, because every row count, text and edit reads its Palette and
// DisplayEntries directly.
CPalModelBase::CPalModelBase(QVX_Object* pObjIn, QObject* parent) : QAbstractListModel(parent), pObj(pObjIn) {}

QIcon CPalModelBase::Swatch(const QColor& Color) const
{
    // Keyed by the full RGBA value, so two colours that differ only in alpha get separate icons.
    auto it = Swatches.find(Color.rgba());
    if (it != Swatches.end()) return *it;
    // the square the list's delegate would draw for a bare colour
    const int side = QApplication::style()->pixelMetric(QStyle::PM_SmallIconSize);
    QPixmap square(side, side);
    square.fill(Color);
    return *Swatches.insert(Color.rgba(), QIcon(square));
}

QString CPalModelBase::RowText(int row) const
{
    // The caller must pass a row below Palette.size(). Only DITHER and STRUCTURE records get a
    // suffix; any other type shows the bare name.
    const CVX_Material& m = pObj->Palette[static_cast<size_t>(row)];
    QString s = QString::fromStdString(m.Name);
    if (m.MatType == CVX_Material::DITHER) s += " (Dither)";
    if (m.MatType == CVX_Material::STRUCTURE) s += " (Structure)";
    return s;
}

bool CPalModelBase::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.row() >= rowCount()) return false;
    const size_t r = static_cast<size_t>(index.row());
    if (r >= pObj->Palette.size()) return false;
    const std::string name = value.toString().toStdString();
    // An unchanged name reports success without opening an edit, so no empty undo step is
    // recorded.
    if (pObj->Palette[r].Name == name) return true;
    CDocEdit edit(pObj, CDocState::PALETTE);
    pObj->Palette[r].Name = name;
    // The display entry is renamed too, when it exists, so the two parallel lists keep the same
    // name.
    if (r < pObj->DisplayEntries.size()) pObj->DisplayEntries[r].Name = name;
    edit.Commit(UndoStack, "Rename material", Changed);
    emit dataChanged(index, index);
    return true;
}

bool CPalModelBase::insertRows(int /*row*/, int /*count*/, const QModelIndex& /*parent*/)
{
    // Both lists are checked, since either one reaching 256 would break the parallel row
    // numbering.
    if (static_cast<int>(pObj->Palette.size()) >= kMaxRows || static_cast<int>(pObj->DisplayEntries.size()) >= kMaxRows) {
        Warn("Warning", "Maximum number of materials reached!");
        return false;
    }
    CDocEdit edit(pObj, CDocState::PALETTE);
    // The new display entry's index is the current count. For example, with 4 entries the new one
    // gets index 4.
    const int n = static_cast<int>(pObj->DisplayEntries.size());
    beginResetModel();
    // by name, so the new record carries the physical defaults an analysis
    // can run with rather than zero stiffness and mass
    const int added = pObj->AddMaterial("Default");
    // A negative result from AddMaterial means nothing was added. The reset still ends, but no
    // undo step is committed.
    if (added >= 0) pObj->AddDisplayEntry(pObj->Palette[static_cast<size_t>(added)].Name, n, 0.5, 0.5, 0.5);
    endResetModel();
    if (added < 0) return false;
    edit.Commit(UndoStack, "Add material", Changed);
    return true;
}

bool CPalModelBase::removeRows(int row, int count, const QModelIndex& /*parent*/)
{
    // Exactly one row at a time. Row 0 can never be removed, and an out-of-range row is refused.
    if (count != 1 || row <= 0 || row >= static_cast<int>(pObj->Palette.size())) return false;
    bool flatten = false;
    // Only non-BASIC materials prompt, because only they can have sub-voxels to flatten.
    if (pObj->Palette[static_cast<size_t>(row)].MatType != CVX_Material::BASIC) {
        QMessageBox::StandardButton b = AskFlatten();
        // Cancel keeps the material: deleting after Cancel would lose it.
        if (b == QMessageBox::Cancel) return false;
        flatten = b == QMessageBox::Yes;
    }
    // The edit spans STRUCTURE as well as PALETTE because deleting a material changes the voxels
    // that use it.
    CDocEdit edit(pObj, CDocState::PALETTE | CDocState::STRUCTURE);
    beginResetModel();
    std::string err;
    const bool ok = pObj->DeleteMaterial(row, flatten, &err);
    endResetModel();
    // On failure the message in err is dropped and nothing is committed.
    if (!ok) return false;
    edit.Commit(UndoStack, "Delete material", Changed);
    return true;
}

void CPalModelBase::UpdateList()
{
    const int n = rowCount();
    // An empty model emits nothing, since index(n - 1) would be invalid.
    if (n > 0) emit dataChanged(index(0), index(n - 1));
}

void CPalModelBase::ResetList()
{
    beginResetModel();
    endResetModel();
}

int CPalModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid()) return 0;
    // The shorter list sets the count, so data never indexes past either one. For example, 5
    // records and 4 entries give 4 rows.
    return static_cast<int>(std::min(pObj->DisplayEntries.size(), pObj->Palette.size()));
}

QVariant CPalModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) return QVariant();
    const CVX_DisplayEntry& d = pObj->DisplayEntries[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole: return RowText(index.row());
    case Qt::EditRole: return QString::fromStdString(pObj->Palette[static_cast<size_t>(index.row())].Name);
    // Channels in 0..1 are scaled and truncated: 0.5 becomes 127.
    case Qt::DecorationRole: return Swatch(QColor(int(d.R * 255), int(d.G * 255), int(d.B * 255), 255));
    default: return QVariant();
    }
}

int CMPalModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid()) return 0;
    return static_cast<int>(pObj->Palette.size());
}

QVariant CMPalModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) return QVariant();
    switch (role) {
    case Qt::DisplayRole: return RowText(index.row());
    case Qt::EditRole: return QString::fromStdString(pObj->Palette[static_cast<size_t>(index.row())].Name);
    // Every row asks for the same white square, so one cached icon serves the whole list.
    case Qt::DecorationRole: return Swatch(QColor(Qt::white));
    default: return QVariant();
    }
}

// Names are edited in place in both lists.
Qt::ItemFlags CPalModelBase::flags(const QModelIndex& index) const
{
    // The empty area outside any row accepts drops only and is never editable.
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    return QAbstractListModel::flags(index) | Qt::ItemIsEditable;
}
