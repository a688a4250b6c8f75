// The plain-text coordinate list.
#include <QSaveFile>
#include <QString>
#include <sstream>

#include "model/VX_Object.h"
#include "model/VX_ObjectIO.h"
#include "model/XmlTree.h"

using namespace VxIO;

// Writes a header row, then one tab-separated row per voxel whose material index is nonzero (index
// 0 is skipped), with the position VoxelPosition gives for that voxel with its second argument
// true.
bool CVX_Object::WriteXYZ(const std::string& Path, std::string* Error) const
{
    std::ostringstream os;
    os << "MatIndex\tX (m)\tY (m)\tZ (m)\n";
    for (int i = 0; i < Structure.NumVoxels; i++) {
        int v = Structure.Data[i];
        if (v == 0) continue;
        Vec3D<> p = VoxelPosition(i, true);
        os << v << "\t" << p.x << "\t" << p.y << "\t" << p.z << "\n";
    }
    const std::string s = os.str();
    // QSaveFile writes to a temporary file and replaces Path only on a successful commit, so a
    // failed open, short write or failed commit leaves any existing file unchanged and appends the
    // message to Error.
    QSaveFile f(QString::fromStdString(Path));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text) ||
        f.write(s.data(), static_cast<qint64>(s.size())) != static_cast<qint64>(s.size()) || !f.commit()) {
        if (Error) *Error += "Could not open file. Aborting.\n";
        return false;
    }
    return true;
}
