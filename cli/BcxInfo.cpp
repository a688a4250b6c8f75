// BcxInfo (see BcxInfo.h): each region's list label, shape, position, size,
// force and displacement.

#include "cli/BcxInfo.h"

#include <sstream>

#include "core/environment/VX_Environment.h"

namespace {

// Prints with the stream's default precision of six significant digits and no spaces, so a vector
// of 0.5, 0.25 and 1 reads "(0.5,0.25,1)"; this is separate from the Vec in the analysis commands,
// which prints every digit.
std::string Vec(const Vec3D<>& v)
{
    std::ostringstream os;
    os << "(" << v.x << "," << v.y << "," << v.z << ")";
    return os.str();
}

}  // namespace

bool BcxInfo(const std::string& Path, std::string* Out, std::string* Error)
{
    CVX_Environment env;
    if (!env.LoadBCX(Path, Error)) return false;
    std::ostringstream os;
    // Lines follow the order of Regions, so index i is the same one RegionLabel is given. A region
    // with no primitive prints only its label, force and displacement.
    for (size_t i = 0; i < env.Regions.size(); ++i) {
        const CVX_FRegion& r = env.Regions[i];
        os << env.RegionLabel(static_cast<int>(i));
        if (r.Prim) {
            const CPrimitive& p = *r.Prim;
            os << " " << CPrimitive::TypeName(p.Type()) << " Position " << Vec(p.Pos()) << " Size " << Vec(p.Size());
            // Only cylinders and spheres carry a radius worth printing; other shapes stop after
            // Size.
            if (p.Type() == CPrimitive::PRIM_CYLINDER || p.Type() == CPrimitive::PRIM_SPHERE)
                os << " Radius " << p.Radius;
        }
        os << " Force " << Vec(r.Force) << "N Displacement " << Vec(r.Displace) << "m\n";
    }
    *Out = os.str();
    return true;
}
