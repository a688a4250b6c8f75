#include "app/Kubrix.h"

#include <QApplication>

void Kubrix::SetApplicationNames()
{
    QCoreApplication::setOrganizationName("Kubrix");
    QCoreApplication::setOrganizationDomain("kubrix.org");
    QCoreApplication::setApplicationName("Kubrix");
}

Kubrix::Kubrix(QWidget* parent, Qt::WindowFlags flags) : QMainWindow(parent, flags)
{
    SetApplicationNames();
    ui.setupUi(this);

    DrawToolGroup = new QActionGroup(this);
    DrawToolGroup->setExclusive(true);
    DrawToolGroup->addAction(ui.actionPencil);
    DrawToolGroup->addAction(ui.actionRectangle);
    DrawToolGroup->addAction(ui.actionCircle);
    DrawToolGroup->addAction(ui.actionPaint_Bucket);
    ui.actionPencil->setChecked(true);

    CurMode = MODE_VIEW;
}

Kubrix::~Kubrix() = default;
