// TabWithShownPanels: how a mode's panel rejoins the tabs of its dock area
// when it is shown again.

#ifndef KUBRIX_DOCKTABS_H
#define KUBRIX_DOCKTABS_H

#include <QDockWidget>
#include <QMainWindow>
#include <initializer_list>

// A mode's panel shown again joins the tabs of the first shown panel of
// Group in its area, so it takes that area's height rather than a strip
// below it. A floating panel, or one the user put elsewhere, stays where it is.
inline void TabWithShownPanels(QMainWindow* Window, QDockWidget* Dock, std::initializer_list<QDockWidget*> Group)
{
    if (!Window || !Dock || Dock->isFloating()) return;
    const Qt::DockWidgetArea area = Window->dockWidgetArea(Dock);
    for (QDockWidget* other : Group) {
        if (!other || other == Dock || other->isFloating() || !other->isVisible()) continue;
        if (Window->dockWidgetArea(other) != area) continue;
        if (Window->tabifiedDockWidgets(Dock).contains(other)) return;
        Window->tabifyDockWidget(other, Dock);
        // and as much of the column's height as the other panels leave
        Window->resizeDocks({Dock}, {Window->height()}, Qt::Vertical);
        return;
    }
}

#endif
