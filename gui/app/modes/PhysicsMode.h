// The physics sandbox: a run of the simulator drawn in the view, pulled by
// the mouse, with its settings and trace in the Physics Settings panel.
#ifndef KUBRIX_PHYSICSMODE_H
#define KUBRIX_PHYSICSMODE_H

#include "gui/app/modes/Mode.h"

class CPhysicsMode : public CMode {
public:
    explicit CPhysicsMode(Kubrix& Window);
    void CreatePanel() override;
    // Before the window's parts go: no step may run, nor call the panel or
    // the window from the simulation thread, while they are destroyed.
    void EndRun();

    void Draw(bool FastMode) override;
    void DrawOverlay() override;

    bool WantsCoord3D() const override { return true; }
    void LMouseDown(const Vec3D<>& p, bool IsCtrl) override;
    void LMouseDownMove(const Vec3D<>& p) override;
    void LMouseUp(const Vec3D<>& p) override;

    bool WorkspaceEditable() const override { return false; }

protected:
    // The panel is cleared of the last run; a new one starts once it shows.
    void Prepare() override;
    void Begin() override;
    // The run ends, and its thread is waited for, before anything else changes.
    void End() override;
    void Restore() override;
    bool PanelTakesColumn() const override { return true; }
};

#endif
