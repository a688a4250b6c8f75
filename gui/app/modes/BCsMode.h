// Boundary conditions: the regions drawn over the design, edited in the BCs panel.
#ifndef KUBRIX_BCSMODE_H
#define KUBRIX_BCSMODE_H

#include "gui/app/modes/Mode.h"

class CBCsMode : public CMode {
public:
    explicit CBCsMode(Kubrix& Window);
    const char* Name() const override { return "Boundary Conditions"; }
    QAction* Action() const override;

    void CreatePanel() override;
    QDockWidget* Panel() const override;
    void ShowPanel(bool Visible) override;

    void Enter() override;
    bool Leave(bool Force) override;

    void Draw(bool FastMode) override;
    bool DrawsTiles() const override { return true; }
};

#endif
