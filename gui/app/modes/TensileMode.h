// The simulated tensile test of the design, run from the Tensile Testing panel.
#ifndef KUBRIX_TENSILEMODE_H
#define KUBRIX_TENSILEMODE_H

#include "gui/app/modes/Mode.h"

class CTensileMode : public CMode {
public:
    explicit CTensileMode(Kubrix& Window);
    void CreatePanel() override;
    void Draw(bool FastMode) override;

    bool WorkspaceEditable() const override { return false; }
    bool PaletteEditable() const override { return false; }

protected:
    void Restore() override;
    bool PanelTakesColumn() const override { return true; }
};

#endif
