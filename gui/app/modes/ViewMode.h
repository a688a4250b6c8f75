// Looking at the design: the mode the window starts in and returns to.
#ifndef KUBRIX_VIEWMODE_H
#define KUBRIX_VIEWMODE_H

#include "gui/app/modes/Mode.h"

class CViewMode : public CMode {
public:
    explicit CViewMode(Kubrix& Window);
    bool DrawsTiles() const override { return true; }
};

#endif
