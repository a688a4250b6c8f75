/*
 * Provides snapshot-based undo for document edits. A CDocEdit captures the chosen parts of the
 * object when it is created; Commit captures the same parts again after the change and pushes a
 * command holding both snapshots. Undo and redo restore whole snapshots instead of replaying
 * operations, and commands with equal merge ids fold into one step.
 */
#include "view/DocumentEdit.h"

#include <QUndoStack>

#include "model/VX_Object.h"

void CDocState::Capture(const CVX_Object& Obj, int PartsIn)
{
    Parts = PartsIn;
    // Parts is a bit mask; groups whose bit is clear are not copied and stay empty.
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

CDocEditCommand::CDocEditCommand(CVX_Object* ObjIn, CDocState BeforeIn, CDocState AfterIn, const QString& Text,
                                 int MergeIdIn, std::function<void()> ChangedIn)
    : QUndoCommand(Text), Obj(ObjIn), Before(std::move(BeforeIn)), After(std::move(AfterIn)), MergeId(MergeIdIn),
      Changed(std::move(ChangedIn))
{
}

void CDocEditCommand::undo()
{
    Before.Restore(*Obj);
    if (Changed) Changed();
}

void CDocEditCommand::redo()
{
    // QUndoStack::push calls redo at once, but the object already holds the edited state, so that
    // first call is skipped.
    if (FirstRedo) {
        FirstRedo = false;
        return;
    }
    After.Restore(*Obj);
    if (Changed) Changed();
}

bool CDocEditCommand::mergeWith(const QUndoCommand* Other)
{
    const auto* o = dynamic_cast<const CDocEditCommand*>(Other);
    if (!o || o->MergeId != MergeId || o->Obj != Obj || o->After.Parts != After.Parts) return false;
    // The earlier Before is kept and the newer After adopted, so one undo returns to the state
    // before the first merged edit.
    After = o->After;
    return true;
}

CDocEdit::CDocEdit(CVX_Object* ObjIn, int Parts) : Obj(ObjIn) { Before.Capture(*Obj, Parts); }

bool CDocEdit::Commit(QUndoStack* Stack, const QString& Text, std::function<void()> Changed, int MergeId)
{
    // With no stack nothing is recorded, and the object keeps its changes without an undo entry.
    if (!Stack) return false;
    CDocState after;
    // The after snapshot uses the same Parts, so undo and redo touch the same groups.
    after.Capture(*Obj, Before.Parts);
    Stack->push(new CDocEditCommand(Obj, std::move(Before), std::move(after), Text, MergeId, std::move(Changed)));
    return true;
}
