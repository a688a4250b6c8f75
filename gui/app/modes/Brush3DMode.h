// The 3D brush: shapes added to the design, drawn over it while they are placed.
#ifndef KUBRIX_BRUSH3DMODE_H
#define KUBRIX_BRUSH3DMODE_H

#include "gui/app/modes/Mode.h"

class CBrush3DMode : public CMode {
public:
    explicit CBrush3DMode(Kubrix& Window);
    void CreatePanel() override;
    // Hidden only when shown: a panel tabbed behind another keeps its tab.
    void ShowPanel(bool Visible) override;
    void Draw(bool FastMode) override;

protected:
    void Prepare() override;
};

#endif
