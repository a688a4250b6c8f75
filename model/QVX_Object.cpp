/*
 * Adapts the document's value queries to the pointer-out slots the GUI connects: each slot does
 * nothing for a null pointer, converts text to QString, and GetDim always reports a zero offset.
 */
#include "model/QVX_Object.h"

QVX_Object::QVX_Object(QWidget* parent) : QWidget(parent) {}

void QVX_Object::GetDim(Vec3D<>* pVec, Vec3D<>* pOff)
{
    if (pVec) *pVec = WorkspaceSize();
    if (pOff) *pOff = Vec3D<>(0, 0, 0);
}

void QVX_Object::GetTSLInfoString(QString* pString)
{
    if (pString) *pString = QString::fromStdString(DocumentInfo());
}

void QVX_Object::GetVoxInfoString(int Index, QString* pString)
{
    if (pString) *pString = QString::fromStdString(VoxelInfo(Index));
}

void QVX_Object::GetMeshInfoString(QString* pString)
{
    if (pString) *pString = QString::fromStdString(MeshInfo());
}
