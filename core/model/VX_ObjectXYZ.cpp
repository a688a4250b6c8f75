// The plain-text coordinate list.
#include <QString>
#include <sstream>

#include "core/model/SafeSave.h"
#include "core/model/VX_Object.h"
#include "core/model/VX_ObjectIO.h"
#include "core/model/XmlTree.h"

using namespace VxIO;

bool CVX_Object::WriteXYZ(const std::string& Path, std::string* Error) const
{
    std::ostringstream os;
    // One header line is followed by one tab-separated row per non-empty voxel, in index order.
    // The first column is the raw voxel value, and the coordinates come from VoxelPosition(i,
    // true).
    os << "MatIndex\tX (m)\tY (m)\tZ (m)\n";
    for (int i = 0; i < Structure.NumVoxels; i++) {
        int v = Structure.Data[i];
        if (v == 0) continue;
        Vec3D<> p = VoxelPosition(i, true);
        os << v << "\t" << p.x << "\t" << p.y << "\t" << p.z << "\n";
    }
    const std::string s = os.str();
    return SaveWholeFile(Path, s, Error);
}
