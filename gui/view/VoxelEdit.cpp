// CVoxelEditCommand and CVoxelEdit (see VoxelEdit.h).

#include "gui/view/VoxelEdit.h"

#include <QUndoStack>
#include <algorithm>

#include "core/model/VX_Object.h"

CVoxelEditCommand::CVoxelEditCommand(CVX_Object* ObjIn, std::vector<CVoxelState> BeforeIn,
                                     std::vector<CVoxelState> AfterIn, const QString& Text,
                                     std::function<void()> ChangedIn)
    : QUndoCommand(Text), Obj(ObjIn), Before(std::move(BeforeIn)), After(std::move(AfterIn)),
      Changed(std::move(ChangedIn))
{
}

// Writes each recorded value and colour back into the structure, then runs Changed once for the
// whole batch.
void CVoxelEditCommand::Apply(const std::vector<CVoxelState>& States)
{
    CVX_Structure& S = Obj->Structure;
    for (const CVoxelState& v : States) {
        // A document resized since the edit no longer has these voxels.
        if (v.Index < 0 || v.Index >= S.NumVoxels) continue;
        S.Data[static_cast<size_t>(v.Index)] = v.Value;
        // The colour arrays may be shorter than Data; past their end, only the value is restored.
        if (static_cast<int>(S.ColorR.size()) > v.Index) {
            S.ColorR[static_cast<size_t>(v.Index)] = v.R;
            S.ColorG[static_cast<size_t>(v.Index)] = v.G;
            S.ColorB[static_cast<size_t>(v.Index)] = v.B;
        }
    }
    if (Changed) Changed();
}

void CVoxelEditCommand::undo() { Apply(Before); }

void CVoxelEditCommand::redo()
{
    // QUndoStack::push calls redo immediately, when the edit has already been made, so that first
    // call does nothing.
    if (FirstRedo) {
        FirstRedo = false;
        return;
    }
    Apply(After);
}

CVoxelState CVoxelEdit::Read(int Index) const
{
    const CVX_Structure& S = Obj->Structure;
    CVoxelState v;
    v.Index = Index;
    // There is no bounds check here; Touch and Commit check Index before calling.
    v.Value = S.Data[static_cast<size_t>(Index)];
    if (static_cast<int>(S.ColorR.size()) > Index) {
        v.R = S.ColorR[static_cast<size_t>(Index)];
        v.G = S.ColorG[static_cast<size_t>(Index)];
        v.B = S.ColorB[static_cast<size_t>(Index)];
    }
    return v;
}

void CVoxelEdit::Touch(int Index)
{
    if (Index < 0 || Index >= Obj->Structure.NumVoxels) return;
    // The same voxel may be recorded many times; Commit keeps only its first record.
    Before.push_back(Read(Index));
}

bool CVoxelEdit::Commit(QUndoStack* Stack, const QString& Text, std::function<void()> Changed)
{
    // keep the first record of each voxel
    std::stable_sort(Before.begin(), Before.end(),
                     [](const CVoxelState& a, const CVoxelState& b) { return a.Index < b.Index; });
    Before.erase(std::unique(Before.begin(), Before.end(),
                             [](const CVoxelState& a, const CVoxelState& b) { return a.Index == b.Index; }),
                 Before.end());
    std::vector<CVoxelState> was, now;
    for (const CVoxelState& b : Before) {
        // Skips voxels lost because the document shrank since they were touched.
        if (b.Index >= Obj->Structure.NumVoxels) continue;
        CVoxelState a = Read(b.Index);
        // A voxel changed and then set back, such as one painted and restored, adds nothing to the
        // step.
        if (a.Value == b.Value && a.R == b.R && a.G == b.G && a.B == b.B) continue;
        was.push_back(b);
        now.push_back(a);
    }
    // The records are dropped even when no step is pushed, so the recorder starts empty for the
    // next edit.
    Before.clear();
    if (was.empty() || !Stack) return false;
    Stack->push(new CVoxelEditCommand(Obj, std::move(was), std::move(now), Text, std::move(Changed)));
    return true;
}
