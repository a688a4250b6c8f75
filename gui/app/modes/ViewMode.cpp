// Viewing adds nothing to what every mode does.
#include "gui/app/modes/ViewMode.h"

#include "gui/app/Kubrix.h"

CViewMode::CViewMode(Kubrix& Window) : CMode(Window, MODE_VIEW, "View") {}
