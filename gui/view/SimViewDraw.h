// Drawing of a running simulation's display state and of the skins it
// carries: GUI functions over the core's public members, so the core never
// needs OpenGL.
#ifndef KUBRIX_SIM_VIEW_DRAW_H
#define KUBRIX_SIM_VIEW_DRAW_H

class CDeformMesh;
class CVXS_SimView;
class QGLWidget;

// Draws the newest frame of View into the current GL context. Selected is the
// selected lattice index (-1 none); with Section only voxels on layers up to
// Layer are drawn as boxes.
void DrawSimView(CVXS_SimView& View, int Selected = -1, bool Section = false, int Layer = 0);

// Draws the skin's mesh shaded with its vertex or facet colours and facet
// names.
void DrawDeformMesh(const CDeformMesh& Skin);

// The colour bar of the quantity coloured, at the top left of W, for the
// colourings with a scale. Call after DrawSimView.
void DrawSimColorLegend(const CVXS_SimView& View, QGLWidget* W);

#endif
