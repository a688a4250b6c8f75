// The undo step of a voxel edit: the states of the voxels it changed, before
// and after, and the recorder that collects them.

#ifndef KUBRIX_VOXELEDIT_H
#define KUBRIX_VOXELEDIT_H

#include <QString>
#include <QUndoCommand>
#include <functional>
#include <vector>

class CVX_Object;
class QUndoStack;

// The state of one voxel that an edit may change: value and own colour.
struct CVoxelState {
    int Index = 0;
    unsigned char Value = 0;
    int R = 0, G = 0, B = 0;
};

// One undoable change of voxels: their states before and after.
class CVoxelEditCommand : public QUndoCommand {
public:
    CVoxelEditCommand(CVX_Object* Obj, std::vector<CVoxelState> Before, std::vector<CVoxelState> After,
                      const QString& Text, std::function<void()> Changed);
    void undo() override;
    void redo() override;

private:
    void Apply(const std::vector<CVoxelState>& States);
    CVX_Object* Obj;
    std::vector<CVoxelState> Before, After;
    std::function<void()> Changed;
    bool FirstRedo = true;  // the change is already made when the step is pushed
};

// Records voxels before an edit changes them, then pushes one undo step with
// those that really changed.
class CVoxelEdit {
public:
    explicit CVoxelEdit(CVX_Object* Obj) : Obj(Obj) {}
    void Touch(int Index);
    // Pushes the step (nothing when no recorded voxel changed); Changed runs
    // after every later undo and redo. Returns whether a step was pushed.
    bool Commit(QUndoStack* Stack, const QString& Text, std::function<void()> Changed = nullptr);

private:
    CVoxelState Read(int Index) const;
    CVX_Object* Obj;
    std::vector<CVoxelState> Before;
};

#endif
