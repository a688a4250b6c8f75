// What a mode does where it adds nothing of its own: the design drawn as it
// is, Escape zooming to the scene, and the status bar's camera hint.
#include "gui/app/modes/Mode.h"

#include <QDockWidget>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include "gui/app/DockTabs.h"
#include "gui/app/Kubrix.h"

// Prepare runs before the panel shows and Begin after it, so a mode can clear its panel unseen and
// start its work only once the panel is visible. The action is ticked before either.
void CMode::Enter()
{
    if (ModeAction) Kubrix::SetChecked(ModeAction, true);
    Prepare();
    ShowPanel(true);
    Begin();
}

// A false from MayLeave stops everything here: nothing is ended, hidden or unticked, and the
// caller gets false. Otherwise End runs while the panel is still shown, and Restore runs last.
bool CMode::Leave(bool Force)
{
    if (!MayLeave(Force)) return false;
    End();
    ShowPanel(false);
    if (ModeAction) Kubrix::SetChecked(ModeAction, false);
    Restore();
    return true;
}

// A mode without a panel (ModePanel null) is left alone. Hiding stops at setVisible; only showing
// tabs and raises the dock.
void CMode::ShowPanel(bool Visible)
{
    QDockWidget* d = ModePanel;
    if (!d) return;
    d->setVisible(Visible);
    if (!Visible) return;
    if (PanelTakesColumn())
        TabWithShownPanels(&W, d,
                           {W.WorkspaceDockWidget, W.PaletteDockWidget, W.MatPaletteDockWidget, W.BCsDockWidget,
                            W.FEAInfoDockWidget});
    d->raise();
}

// The dock starts hidden; ShowPanel shows it when the mode is entered and hides it when the mode
// is left.
void CMode::AddPanel(QDockWidget* Dock, const char* ToggleSlot)
{
    ModePanel = Dock;
    W.addDockWidget(Qt::RightDockWidgetArea, Dock);
    Dock->hide();
    if (ToggleSlot) QObject::connect(Dock->toggleViewAction(), SIGNAL(triggered(bool)), &W, ToggleSlot);
}

void CMode::Draw(bool FastMode) { W.VoxObj.DrawSceneView(FastMode); }

void CMode::PressedEscape() { W.ZoomExtAll(); }

void CMode::UpdateStatus()
{
    // The base mode shows none of the layer, material or hover fields; only the mode name stays.
    for (QLabel* l : {W.LayerStatus, W.MaterialStatus, W.HoverStatus}) l->setVisible(false);
}

QString CMode::StatusHint(bool Perspective) const
{
    return Perspective ? "Right-drag: rotate, Ctrl+right-drag: pan, wheel: zoom" : "Right-drag: pan, wheel: zoom";
}

QDockWidget* NewPanelDock(QMainWindow* Window, const QString& Title, const QString& Name)
{
    auto* d = new QDockWidget(Title, Window);
    d->setObjectName(Name);
    d->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    return d;
}

// The scroll area resizes the panel to its own width. Its minimum width is the panel's own plus
// the scroll bar's: for example, a panel needing 300 px and a 15 px bar give 315.
void SetScrolledPanel(QDockWidget* Dock, QWidget* Panel)
{
    auto* scroll = new QScrollArea(Dock);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(Panel);
    // never narrower than the panel: its fields are not cut off at the side
    scroll->setMinimumWidth(Panel->minimumSizeHint().width() + scroll->verticalScrollBar()->sizeHint().width());
    Dock->setWidget(scroll);
}

void ShowDock(QDockWidget* Dock, bool Visible, bool Raise)
{
    // setVisible is called only when the state changes; raising happens on every call that shows
    // the dock.
    if (Dock->isVisible() != Visible) Dock->setVisible(Visible);
    if (Visible && Raise) Dock->raise();
}
