// CDocState, CDocEditCommand and CDocEdit (see DocumentEdit.h).

#include "gui/view/DocumentEdit.h"

#include <QUndoStack>

#include "core/model/VX_Object.h"

// Copies only the parts set in PartsIn and keeps the mask, so Restore, undo and mergeWith act on
// exactly those parts; the copies for unset parts stay default-constructed.
void CDocState::Capture(const CVX_Object& Obj, int PartsIn)
{
    Parts = PartsIn;
    if (Parts & PALETTE) {
        Palette = Obj.Palette;
        DisplayEntries = Obj.DisplayEntries;
        FavMaterials = Obj.FavMaterials;
        FavGeometries = Obj.FavGeometries;
    }
    if (Parts & STRUCTURE) Structure = Obj.Structure;
    if (Parts & LATTICE) {
        Lattice = Obj.Lattice;
        Voxel = Obj.Voxel;
    }
}

void CDocState::Restore(CVX_Object& Obj) const
{
    if (Parts & PALETTE) {
        Obj.Palette = Palette;
        Obj.DisplayEntries = DisplayEntries;
        Obj.FavMaterials = FavMaterials;
        Obj.FavGeometries = FavGeometries;
    }
    if (Parts & STRUCTURE) Obj.Structure = Structure;
    if (Parts & LATTICE) {
        Obj.Lattice = Lattice;
        Obj.Voxel = Voxel;
    }
}

CDocEditCommand::CDocEditCommand(CVX_Object* ObjIn, CDocState BeforeIn, const QString& Text, int MergeIdIn,
                                 std::function<void()> ChangedIn)
    : QUndoCommand(Text), Obj(ObjIn), Before(std::move(BeforeIn)), MergeId(MergeIdIn), Changed(std::move(ChangedIn))
{
}

void CDocEditCommand::undo()
{
    // every later step is undone, so the document holds this step's result
    After.Capture(*Obj, Before.Parts);
    Before.Restore(*Obj);
    if (Changed) Changed();
}

void CDocEditCommand::redo()
{
    // QUndoStack::push calls redo at once, and the edit is already in the document, so this first
    // call changes nothing.
    if (FirstRedo) {
        FirstRedo = false;
        return;
    }
    After.Restore(*Obj);
    // Emptying After frees the second copy; the next undo captures it again.
    After = CDocState();  // the document holds it again
    if (Changed) Changed();
}

// Nothing needs copying: this step keeps its older Before, and the document already holds the
// newer result. QUndoStack only offers steps with an equal id other than -1.
bool CDocEditCommand::mergeWith(const QUndoCommand* Other)
{
    // both are done: the document holds the merged result
    const auto* o = dynamic_cast<const CDocEditCommand*>(Other);
    return o && o->MergeId == MergeId && o->Obj == Obj && o->Before.Parts == Before.Parts;
}

CDocEdit::CDocEdit(CVX_Object* ObjIn, int Parts) : Obj(ObjIn) { Before.Capture(*Obj, Parts); }

// Before is moved into the command, so one CDocEdit commits once. Without a stack the document
// keeps the change unrecorded and false is returned.
bool CDocEdit::Commit(QUndoStack* Stack, const QString& Text, std::function<void()> Changed, int MergeId)
{
    if (!Stack) return false;
    Stack->push(new CDocEditCommand(Obj, std::move(Before), Text, MergeId, std::move(Changed)));
    return true;
}
