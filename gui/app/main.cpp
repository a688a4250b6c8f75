// The kubrix program: the application and its main window, which offers
// leftover recovery copies and opens the files named on the command line,
// plus the test hook that makes one unsaved edit.

#include <QApplication>
#include <QUndoStack>

#include "gui/app/Kubrix.h"
#include "gui/view/VoxelEdit.h"

namespace {

// A stand-in for a user's edit, for the test that kills a window with
// unsaved work: KUBRIX_TEST_EDIT="INDEX:MATERIAL" paints one voxel of the
// opened document as an undoable step.
void TestEdit(Kubrix& W)
{
    const QList<QByteArray> edit = qgetenv("KUBRIX_TEST_EDIT").split(':');
    if (edit.size() != 2) return;
    CVoxelState before, after;
    before.Index = after.Index = edit[0].toInt();
    if (before.Index < 0 || before.Index >= W.VoxObj.Structure.NumVoxels) return;
    before.Value = static_cast<unsigned char>(W.VoxObj.Structure.Data[static_cast<size_t>(before.Index)]);
    after.Value = static_cast<unsigned char>(edit[1].toInt());
    W.VoxObj.Structure.Data[static_cast<size_t>(before.Index)] = after.Value;  // done, then recorded, as the editor does
    W.VoxObj.UndoStack->push(new CVoxelEditCommand(&W.VoxObj, {before}, {after}, "Test edit", [] {}));
}

}  // namespace

// kubrix [FILE]: FILE is opened as a document, analysis or mesh to import.
int main(int argc, char* argv[])
{
    QApplication a(argc, argv);
    Kubrix::SetApplicationNames();
    int result;
    {
        Kubrix w;
        w.show();
        w.OfferRecoveryCopies();
        w.OpenArguments(QApplication::arguments());
        TestEdit(w);
        result = a.exec();
    }
    return result;
}
