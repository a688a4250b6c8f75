// The linear static analysis: its results drawn in the view with their colour
// scale, and the FEA Info panel. Leaving discards the results.
#ifndef KUBRIX_FEAMODE_H
#define KUBRIX_FEAMODE_H

#include "gui/app/modes/Mode.h"

class CFEAMode : public CMode {
public:
    explicit CFEAMode(Kubrix& Window);
    const char* Name() const override { return "FEA"; }
    QAction* Action() const override;

    void CreatePanel() override;
    QDockWidget* Panel() const override;

    void Enter() override;
    bool Leave(bool Force) override;

    void Draw(bool FastMode) override;
    void DrawOverlay() override;

    bool WorkspaceEditable() const override { return false; }
    bool PaletteEditable() const override { return false; }

    // The solve emptied voxels cut off from every fixed region: one undoable step.
    void RemoveDisconnectedVoxels();
};

#endif
