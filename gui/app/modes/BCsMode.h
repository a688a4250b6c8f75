// Boundary conditions: the regions drawn over the design, edited in the BCs panel.
#ifndef KUBRIX_BCSMODE_H
#define KUBRIX_BCSMODE_H

#include "gui/app/modes/Mode.h"

class CBCsMode : public CMode {
public:
    explicit CBCsMode(Kubrix& Window);
    void CreatePanel() override;
    void Draw(bool FastMode) override;
    bool DrawsTiles() const override { return true; }

protected:
    void Prepare() override;
    void Restore() override;
};

#endif
