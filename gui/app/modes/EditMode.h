// Editing voxels layer by layer: the layer grid in the main view, the
// floating reference view beside it, and the palette to paint from.
#ifndef KUBRIX_EDITMODE_H
#define KUBRIX_EDITMODE_H

#include "gui/app/modes/Mode.h"

class CEditMode : public CMode {
public:
    explicit CEditMode(Kubrix& Window);
    // The reference view is this mode's panel; it may also be shown on its own.
    void CreatePanel() override;
    void ShowPanel(bool Visible) override;
    bool EntersInPerspective() const override { return false; }

    void Draw(bool FastMode) override;
    bool DrawsTiles() const override { return true; }

    bool WantsGLIndex() const override { return false; }
    bool WantsCoord3D() const override;
    void HoverMove(const Vec3D<>& p) override;
    void LMouseDown(const Vec3D<>& p, bool IsCtrl) override;
    void LMouseDownMove(const Vec3D<>& p) override;
    void LMouseUp(const Vec3D<>& p) override;
    void PointerLeft(bool Current) override;
    void PressedEscape() override;
    void CtrlMouseRoll(bool Positive) override;

    void UpdateStatus() override;
    QString StatusHint(bool Perspective) const override;

protected:
    void Prepare() override;
    void Restore() override;

private:
    // Beside the window, or in a corner of the drawing area, the first time.
    void PlaceReferenceView();
    bool ReferencePlaced = false;
    // The voxel under the pointer, -1 when none.
    int HoveredVoxel = -1;
};

#endif
