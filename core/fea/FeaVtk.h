// The analysis results as a VTK unstructured grid for ParaView.
#ifndef KUBRIX_FEAVTK_H
#define KUBRIX_FEAVTK_H

#include <string>

#include "core/model/VtuWriter.h"

class CVX_FEA;

// The solved linear analysis as an unstructured grid: one hexahedron per
// analysed voxel, its corners on the lattice with its pitch factors (and, on
// a staggered lattice, its line and layer offsets). Cell data hold the
// material, the displacement and rotation, and every quantity the result
// panel colours by, each with its unit in its name; point data the
// displacement carried to the corners (each voxel's translation plus its
// rotation about its centre, averaged over the voxels that share a corner),
// so warping by it shows the deformed shape; field data the solver, the load
// case, the material names and the units.
CVtuGrid MakeFeaGrid(const CVX_FEA& Fea);

// Writes MakeFeaGrid of a solved analysis to Path. False with a message when
// the analysis holds no results or the file cannot be written.
bool WriteFeaVtu(const CVX_FEA& Fea, const std::string& Path, const CVtuOptions& Options,
                 std::string* Error = nullptr);

#endif
