/*
 * Drives the document's info slots through signals whose pointer arguments the slots fill in, as
 * the main window asks. After a 10 x 20 x 30 lattice of 0.001 is set up, GetDim reports 0.010,
 * 0.020 and 0.030 with a zero offset. The info strings count the one filled voxel, describe voxel
 * 0 by index, come back empty for index -1, and report an empty mesh.
 */
#include <gtest/gtest.h>

#include <QObject>

#include "gui/model/QVX_Object.h"

// The main window asks the document through signals with out-arguments on
// direct connections; this drives the slots the same way.
class Asker : public QObject {
    Q_OBJECT
signals:
    void GetDim(Vec3D<>* pVec, Vec3D<>* pOff);
    void GetTSLInfoString(QString* pString);
    void GetVoxInfoString(int Index, QString* pString);
    void GetMeshInfoString(QString* pString);
};

TEST(QVX_Object, AnswersThroughSignals)
{
    QVX_Object doc;
    EXPECT_TRUE(doc.FileName.empty());
    doc.InitDocument(0.001, 10, 20, 30);
    doc.SetVoxelValue(0, 1);

    Asker a;
    ASSERT_TRUE(QObject::connect(&a, SIGNAL(GetDim(Vec3D<>*, Vec3D<>*)), &doc, SLOT(GetDim(Vec3D<>*, Vec3D<>*)),
                                 Qt::DirectConnection));
    // Both objects live in this thread, so the default connection calls the slot directly and the
    // string is filled before emit returns.
    ASSERT_TRUE(QObject::connect(&a, SIGNAL(GetTSLInfoString(QString*)), &doc, SLOT(GetTSLInfoString(QString*))));
    ASSERT_TRUE(QObject::connect(&a, SIGNAL(GetVoxInfoString(int, QString*)), &doc,
                                 SLOT(GetVoxInfoString(int, QString*))));
    ASSERT_TRUE(QObject::connect(&a, SIGNAL(GetMeshInfoString(QString*)), &doc, SLOT(GetMeshInfoString(QString*))));

    // The offset starts non-zero, so the zero expected below shows the slot wrote it.
    Vec3D<> dim, off(1, 1, 1);
    emit a.GetDim(&dim, &off);
    EXPECT_NEAR(dim.x, 0.010, 1e-12);
    EXPECT_NEAR(dim.y, 0.020, 1e-12);
    EXPECT_NEAR(dim.z, 0.030, 1e-12);
    EXPECT_EQ(off, Vec3D<>(0, 0, 0));

    // Seeded so that each answer shows it overwrote the string rather than appended to it.
    QString text = "stale";
    emit a.GetTSLInfoString(&text);
    EXPECT_TRUE(text.startsWith("Total Voxels: 1\n")) << text.toStdString();
    emit a.GetVoxInfoString(0, &text);
    EXPECT_TRUE(text.startsWith("Voxel: 0\nIndex: (0,0,0)\n")) << text.toStdString();
    emit a.GetVoxInfoString(-1, &text);
    EXPECT_TRUE(text.isEmpty());
    emit a.GetMeshInfoString(&text);
    EXPECT_EQ(text, "Number of triangles: 0\nSize: (0mm,0mm,0mm)\n");
}

#include "test_qvx_object.moc"
