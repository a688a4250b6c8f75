// The FAV palette records (material information and geometry) a document
// keeps only so that FAV and KBX files round-trip.

#ifndef KUBRIX_VX_FAV_H
#define KUBRIX_VX_FAV_H

#include <string>

// Records of the FAV interchange palette, kept so that a FAV or KBX document
// round-trips; the voxel object holds one list of each.
class CVX_FavMaterialInfo {
public:
    int Id = 0;
    std::string Name, MaterialName, IsoId, IsoName, Manufacturer, ProductName, Url;
};

class CVX_FavGeometry {
public:
    enum { CUBE = 0, SPHERE = 1, USER_DEFINED = 2 };
    int Id = 0;
    int Shape = CUBE;
    std::string Name;
    std::string ShapeName;
    double ScaleX = 1, ScaleY = 1, ScaleZ = 1;
};

#endif
