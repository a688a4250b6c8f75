// The undo steps of panel edits that change whole parts of a document
// (palette, voxel array, lattice), kept as one copy of what changed.

#ifndef KUBRIX_DOCUMENTEDIT_H
#define KUBRIX_DOCUMENTEDIT_H

#include <QString>
#include <QUndoCommand>
#include <functional>
#include <vector>

#include "core/model/VX_Fav.h"
#include "core/model/VX_Lattice.h"
#include "core/model/VX_Material.h"
#include "core/model/VX_Structure.h"

class CVX_Object;
class QUndoStack;

// A copy of the parts of a document that panel edits change: the palette
// with its display entries and FAV records, the voxel array, or the lattice
// with the voxel shape.
class CDocState {
public:
    enum Part { PALETTE = 1, STRUCTURE = 2, LATTICE = 4 };

    void Capture(const CVX_Object& Obj, int Parts);
    void Restore(CVX_Object& Obj) const;
    int Parts = 0;

private:
    std::vector<CVX_Material> Palette;
    std::vector<CVX_DisplayEntry> DisplayEntries;
    std::vector<CVX_FavMaterialInfo> FavMaterials;
    std::vector<CVX_FavGeometry> FavGeometries;
    CVX_Structure Structure;
    CVX_Lattice Lattice;
    CVX_Voxel Voxel;
};

// One undoable panel edit: the document parts before it. The parts after it
// are the document's own until the step is undone: only then are they kept,
// for a redo, which hands them back. So a step costs one copy of what it
// changed, not two (a resized workspace is not held twice). Commands with
// the same merge id (not -1) that follow each other fold into one step, so
// dragging a slider or typing a value is a single step.
class CDocEditCommand : public QUndoCommand {
public:
    CDocEditCommand(CVX_Object* Obj, CDocState Before, const QString& Text, int MergeId,
                    std::function<void()> Changed);
    void undo() override;
    void redo() override;
    int id() const override { return MergeId; }
    bool mergeWith(const QUndoCommand* Other) override;

private:
    CVX_Object* Obj;
    CDocState Before, After;
    int MergeId;
    std::function<void()> Changed;
    bool FirstRedo = true;  // the change is already made when the step is pushed
};

// Records the parts of a document before an edit, then pushes the step.
class CDocEdit {
public:
    CDocEdit(CVX_Object* Obj, int Parts);
    // Pushes the step onto Stack (nothing without a stack); Changed runs after
    // every later undo and redo.
    bool Commit(QUndoStack* Stack, const QString& Text, std::function<void()> Changed = nullptr,
                int MergeId = -1);

private:
    CVX_Object* Obj;
    CDocState Before;
};

#endif
