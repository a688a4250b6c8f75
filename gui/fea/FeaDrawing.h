// Drawing the results of a static analysis in the OpenGL view; the analysis
// itself stays headless and is read through its public results.
#ifndef KUBRIX_FEA_DRAWING_H
#define KUBRIX_FEA_DRAWING_H

class CVX_FEA;

// The voxels coloured by the quantity in view, displaced by the deflection
// scale and cut at the section height; the plain object before a solve.
// Selected is the lattice index drawn highlighted, or -1. Each voxel is
// named by its lattice index for picking.
void DrawFeaResults(const CVX_FEA& Fea, int Selected);

#endif
