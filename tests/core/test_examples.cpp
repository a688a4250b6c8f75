#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "environment/VX_Environment.h"
#include "model/VX_Object.h"
#include "sim/VX_Sim.h"

// Every sample document opens, and survives a save and reopen unchanged.
TEST(Examples, EveryDocumentRoundTrips)
{
    const QStringList docs = QDir(KUBRIX_EXAMPLES).entryList({"*.kbx"}, QDir::Files);
    ASSERT_FALSE(docs.isEmpty());
    QTemporaryDir tmp;
    for (const QString& name : docs) {
        SCOPED_TRACE(name.toStdString());
        CVX_Object a, b;
        std::string err;
        ASSERT_TRUE(a.OpenFile(QDir(KUBRIX_EXAMPLES).filePath(name).toStdString(), &err)) << err;
        EXPECT_GT(a.FilledVoxelCount(), 0);
        const std::string copy = tmp.filePath(name).toStdString();
        ASSERT_TRUE(a.SaveKBXFile(copy, CVX_Structure::ZLIB, &err)) << err;
        ASSERT_TRUE(b.OpenFile(copy, &err)) << err;
        EXPECT_EQ(a.Structure.Data, b.Structure.Data);
        EXPECT_EQ(a.Lattice.Lattice_Dim, b.Lattice.Lattice_Dim);
        ASSERT_EQ(a.Palette.size(), b.Palette.size());
        for (size_t i = 0; i < a.Palette.size(); i++) {
            EXPECT_EQ(a.Palette[i].Name, b.Palette[i].Name);
            EXPECT_EQ(a.Palette[i].Elastic_Mod, b.Palette[i].Elastic_Mod);
        }
        EXPECT_EQ(a.DocumentInfo(), b.DocumentInfo());
    }
}

TEST(Examples, BoundaryConditionsAndAnalysisDocumentRead)
{
    const QDir dir(KUBRIX_EXAMPLES);
    CVX_Object o;
    ASSERT_TRUE(o.OpenFile(dir.filePath("cantilever.kbx").toStdString()));
    CVX_Environment env;
    env.pObj = &o;
    std::string err;
    ASSERT_TRUE(env.LoadBCX(dir.filePath("cantilever.bcx").toStdString(), &err)) << err;
    EXPECT_EQ(env.Regions.size(), 2u);
    EXPECT_EQ(env.GetNumFixedRegions(), 1);

    CVX_Object so;
    CVX_Environment senv;
    senv.pObj = &so;
    CVX_Sim sim;
    sim.Environment = &senv;
    ASSERT_TRUE(sim.ReadTSAFile(dir.filePath("cantilever.tsa").toStdString(), &err)) << err;
    EXPECT_EQ(so.Structure.Data, o.Structure.Data);
    EXPECT_EQ(senv.Regions.size(), 2u);
}
