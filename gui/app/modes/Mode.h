// One interaction mode of the main window: what it draws in the view, what
// the mouse does there, which panel it brings up and how it is entered and
// left. The window holds one object per mode and hands all this to the
// current one, so an analysis is added as one mode and its panel.
#ifndef KUBRIX_MODE_H
#define KUBRIX_MODE_H

#include <QString>

#include "core/model/Vec3D.h"

class Kubrix;
class QAction;
class QDockWidget;
class QMainWindow;
class QWidget;

class CMode {
public:
    CMode(Kubrix& Window, int Id, const char* Name) : W(Window), ModeId(Id), ModeName(Name) {}
    virtual ~CMode() = default;
    CMode(const CMode&) = delete;
    CMode& operator=(const CMode&) = delete;

    // The window's id of the mode (WindowMode), which CurMode holds.
    int Id() const { return ModeId; }
    // As the status bar names it.
    const char* Name() const { return ModeName; }
    // Checked while the mode is current; viewing has none.
    QAction* Action() const { return ModeAction; }
    QDockWidget* Panel() const { return ModePanel; }

    // Builds the mode's panel once, with the window, and names its action.
    virtual void CreatePanel() {}
    // Shows or hides the panel; shown, it comes to the front of its tabs.
    virtual void ShowPanel(bool Visible);

    // Entering turns the camera to perspective first, except where the mode
    // sets its own view.
    virtual bool EntersInPerspective() const { return true; }
    // Ticks the action and shows the panel, readied first (Prepare) and
    // started after (Begin).
    void Enter();
    // Unless the mode refuses (MayLeave): ends it, hides the panel, unticks
    // the action and puts back what the mode changed (Restore).
    bool Leave(bool Force);

    // The view's draw callbacks: the scene, and the pixel overlay above it.
    virtual void Draw(bool FastMode);
    virtual void DrawOverlay() {}
    // The scene is the design, which View Tiled repeats on each side.
    virtual bool DrawsTiles() const { return false; }

    // The view's mouse: whether it should pick GL names, or report the 3D
    // point under the pointer, and what a move, press or release does.
    virtual bool WantsGLIndex() const { return true; }
    virtual bool WantsCoord3D() const { return false; }
    virtual void HoverMove(const Vec3D<>& /*p*/) {}
    virtual void LMouseDown(const Vec3D<>& /*p*/, bool /*IsCtrl*/) {}
    virtual void LMouseDownMove(const Vec3D<>& /*p*/) {}
    virtual void LMouseUp(const Vec3D<>& /*p*/) {}
    // The pointer left the view; every mode hears it, Current tells whether
    // this one is shown.
    virtual void PointerLeft(bool /*Current*/) {}
    // Escape: the whole scene in view unless the mode has a use for it.
    virtual void PressedEscape();
    virtual void CtrlMouseRoll(bool /*Positive*/) {}

    // The panels that edit the document are disabled while an analysis shows it.
    virtual bool WorkspaceEditable() const { return true; }
    virtual bool PaletteEditable() const { return true; }

    // The status bar's mode fields beyond the mode's name, and the hint on
    // how the mouse moves the camera.
    virtual void UpdateStatus();
    virtual QString StatusHint(bool Perspective) const;

protected:
    virtual void Prepare() {}
    virtual void Begin() {}
    // A mode may refuse to be left (unless Force): it keeps the user's results.
    virtual bool MayLeave(bool /*Force*/) { return true; }
    virtual void End() {}
    virtual void Restore() {}

    // Docks the mode's panel, hidden, on the window's right; unticking the
    // dock's own entry calls ToggleSlot (a slot of the window) when given.
    void AddPanel(QDockWidget* Dock, const char* ToggleSlot);

    // The panel of a run takes the whole column beside the other shown
    // panels, its trace included.
    virtual bool PanelTakesColumn() const { return false; }

    Kubrix& W;
    QAction* ModeAction = nullptr;
    QDockWidget* ModePanel = nullptr;

private:
    const int ModeId;
    const char* const ModeName;
};

// A panel's dock on the window's left or right.
QDockWidget* NewPanelDock(QMainWindow* Window, const QString& Title, const QString& Name);
// Tall panels scroll inside their dock, so they never force the window
// taller than the screen.
void SetScrolledPanel(QDockWidget* Dock, QWidget* Panel);
// Shows or hides a dock when it is not so already; shown, it comes to the front.
void ShowDock(QDockWidget* Dock, bool Visible, bool Raise = true);

#endif
