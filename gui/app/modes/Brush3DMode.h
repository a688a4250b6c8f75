// The 3D brush: shapes added to the design, drawn over it while they are placed.
#ifndef KUBRIX_BRUSH3DMODE_H
#define KUBRIX_BRUSH3DMODE_H

#include "gui/app/modes/Mode.h"

class CBrush3DMode : public CMode {
public:
    explicit CBrush3DMode(Kubrix& Window);
    const char* Name() const override { return "3D Brush"; }
    QAction* Action() const override;

    void CreatePanel() override;
    QDockWidget* Panel() const override;
    void ShowPanel(bool Visible) override;

    void Enter() override;
    bool Leave(bool Force) override;

    void Draw(bool FastMode) override;
};

#endif
