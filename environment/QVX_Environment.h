#ifndef KUBRIX_QVX_ENVIRONMENT_H
#define KUBRIX_QVX_ENVIRONMENT_H

#include <QWidget>

#include "environment/VX_Environment.h"

// The environment as the GUI sees it: a widget for the file dialogs and the
// signal that tells panels and the view that the regions were replaced.
class QVX_Environment : public QWidget, public CVX_Environment {
    Q_OBJECT
public:
    explicit QVX_Environment(QWidget* parent = nullptr);

signals:
    void BCsChanged();

public slots:
    // A file that cannot be read leaves the environment as it was; either
    // way the panels refresh.
    void OpenBCs();
    // A failed save is shown to the user.
    void SaveBCs();
};

#endif
