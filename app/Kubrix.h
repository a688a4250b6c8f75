#ifndef KUBRIX_KUBRIX_H
#define KUBRIX_KUBRIX_H

#include <QActionGroup>
#include <QMainWindow>

#include "ui_Kubrix.h"

// Interaction modes of the main window; CurMode holds one of them.
enum WindowMode {
    MODE_VIEW = 0,
    MODE_EDIT = 1,
    MODE_BCS = 2,
    MODE_FEA = 3,
    MODE_PHYSICS = 4,
    MODE_TENSILE = 5,
    MODE_BRUSH3D = 6,
    MODE_NONE = 7
};

// The main window. It owns the document, the analyses and the views and is
// the only place where they are wired to each other.
class Kubrix : public QMainWindow {
    Q_OBJECT
public:
    explicit Kubrix(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~Kubrix() override;

    // Names the settings store; called before anything reads settings.
    static void SetApplicationNames();

    Ui::TesselaClass ui;
    QActionGroup* DrawToolGroup = nullptr;

    int CurMode = MODE_NONE;
    int CurGLSelected = -1;
    bool GraphicsEnabled = true;
};

#endif
