// The list models that show a document's palette in the two palette panels,
// with undoable insertion and removal of rows.

#ifndef KUBRIX_QPALMODELS_H
#define KUBRIX_QPALMODELS_H

#include <QAbstractListModel>
#include <QHash>
#include <QIcon>
#include <QMessageBox>
#include <functional>

class QVX_Object;
class QUndoStack;

// The palette rows of a document shown in a list view. Row i is property
// record i and display entry i; both lists change together here, so they
// stay parallel. Edits made through the model are undoable steps when an
// undo stack is given.
class CPalModelBase : public QAbstractListModel {
    Q_OBJECT
public:
    explicit CPalModelBase(QVX_Object* pObj, QObject* parent = nullptr);

    void SetUndoStack(QUndoStack* Stack, std::function<void()> AfterUndo)
    {
        UndoStack = Stack;
        Changed = std::move(AfterUndo);
    }
    QVX_Object* Object() const { return pObj; }

    // Seam for the delete question, so tests answer it without a modal box.
    // Unset: QMessageBox::question.
    static std::function<QMessageBox::StandardButton(const QString& Title, const QString& Text)> QuestionHook;

    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    // Appends one row whatever row is asked for; refuses with a message when
    // the palette is full.
    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

public slots:
    // Every row changed.
    void UpdateList();
    // Rows added or removed, or the document replaced.
    void ResetList();

protected:
    QVX_Object* pObj;
    QUndoStack* UndoStack = nullptr;
    std::function<void()> Changed;
    QString RowText(int row) const;
    // The row's colour square. One icon per colour, kept: an icon made
    // afresh for every paint is a new key in the style's pixmap cache each
    // time (its disabled variant too), which filled that cache while the
    // lists repainted through a simulation.
    QIcon Swatch(const QColor& Color) const;

private:
    mutable QHash<QRgb, QIcon> Swatches;
};

// Bound to the display entries and their property records.
class CPalModel : public CPalModelBase {
    Q_OBJECT
public:
    using CPalModelBase::CPalModelBase;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};

// Bound to the property records only.
class CMPalModel : public CPalModelBase {
    Q_OBJECT
public:
    using CPalModelBase::CPalModelBase;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};

#endif
