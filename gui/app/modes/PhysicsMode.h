// The physics sandbox: a run of the simulator drawn in the view, pulled by
// the mouse, with its settings and trace in the Physics Settings panel.
#ifndef KUBRIX_PHYSICSMODE_H
#define KUBRIX_PHYSICSMODE_H

#include "gui/app/modes/Mode.h"

class CPhysicsMode : public CMode {
public:
    explicit CPhysicsMode(Kubrix& Window);
    const char* Name() const override { return "Physics Sandbox"; }
    QAction* Action() const override;

    void CreatePanel() override;
    QDockWidget* Panel() const override;

    void Enter() override;
    bool Leave(bool Force) override;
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
    bool PanelTakesColumn() const override { return true; }
};

#endif
