// Drawing of a running simulation's display state that needs the widget it
// draws into; the rest of the simulation's drawing is defined in
// SimViewDraw.cpp beside this.
#ifndef KUBRIX_SIM_VIEW_DRAW_H
#define KUBRIX_SIM_VIEW_DRAW_H

class CVXS_SimView;
class QGLWidget;

// The colour bar of the quantity coloured, at the top left of W, for the
// colourings with a scale. Call after the view's Draw.
void DrawSimColorLegend(const CVXS_SimView& View, QGLWidget* W);

#endif
