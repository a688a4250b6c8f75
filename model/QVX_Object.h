#ifndef KUBRIX_QVX_OBJECT_H
#define KUBRIX_QVX_OBJECT_H

#include <QString>
#include <QWidget>
#include <string>

#include "model/VX_Object.h"
#include "model/Vec3D.h"

// The voxel document as the GUI sees it: a widget (for dialogs and slots)
// and the document itself. The main window connects the info panels and the
// view to these slots; the layer editor derives from it.
class QVX_Object : public QWidget, public CVX_Object {
    Q_OBJECT
public:
    explicit QVX_Object(QWidget* parent = nullptr);

    // Path of the current document; empty for a new one.
    std::string FileName;

public slots:
    void GetDim(Vec3D<>* pVec, Vec3D<>* pOff);
    void GetTSLInfoString(QString* pString);
    void GetVoxInfoString(int Index, QString* pString);
    void GetMeshInfoString(QString* pString);
};

#endif
