// The linear static analysis: its results drawn in the view with their colour
// scale, and the FEA Info panel. Leaving discards the results.
#ifndef KUBRIX_FEAMODE_H
#define KUBRIX_FEAMODE_H

#include "gui/app/modes/Mode.h"

class CFEAMode : public CMode {
public:
    explicit CFEAMode(Kubrix& Window);
    void CreatePanel() override;
    void Draw(bool FastMode) override;
    void DrawOverlay() override;

    bool WorkspaceEditable() const override { return false; }
    bool PaletteEditable() const override { return false; }

    // The solve emptied voxels cut off from every fixed region: one undoable step.
    void RemoveDisconnectedVoxels();

protected:
    void Prepare() override;
    void Begin() override;
    // Leaving discards the results, so the user is asked unless Force.
    bool MayLeave(bool Force) override;
    void Restore() override;
};

#endif
