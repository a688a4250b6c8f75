#include <gtest/gtest.h>

#include <QJsonArray>
#include <QMenu>

#include "../core/VtuReadBack.h"
#include "WindowAnswers.h"

namespace {

// A 6 x 1 x 1 bar under the panel's default cantilever conditions.
class VtkExportWindow : public WindowAnswers {
protected:
    void SetUp() override
    {
        WindowAnswers::SetUp();
        W = std::make_unique<Kubrix>();
        W->VoxObj.InitDocument(0.001, 6, 1, 1);
        W->VoxObj.Palette[1].Elastic_Mod = 1e6;
        W->VoxObj.Palette[1].Poissons_Ratio = 0.3;
        for (int i = 0; i < 6; i++) W->VoxObj.SetVoxelValue(i, 1);
        W->FEA.ShowProgressDialog = false;
    }
    void TearDown() override
    {
        W.reset();
        WindowAnswers::TearDown();
    }
    std::unique_ptr<Kubrix> W;
};

}  // namespace

// File > Export > FEA results: enabled by a solve, writes the results the
// panel shows to the chosen file, disabled again once they are discarded.
TEST_F(VtkExportWindow, ExportsTheResultsOfTheSolve)
{
    Kubrix& w = *W;
    QAction* a = w.ui.actionFEAResultsExport;
    EXPECT_TRUE(w.ui.menuExport->actions().contains(a));
    EXPECT_EQ(a->text(), "FEA &results");
    EXPECT_FALSE(a->isEnabled());

    w.RequestFEAMode(true);
    ASSERT_TRUE(w.FEA.Solved);
    ASSERT_TRUE(a->isEnabled());
    Answers << Path("bar.vtu");
    a->trigger();
    ASSERT_EQ(Asked.size(), 1);
    EXPECT_TRUE(Warnings.isEmpty()) << Warnings.join("\n").toStdString();
    READ_BACK(d, Path("bar.vtu"));
    EXPECT_EQ(d.Root["cells"].toArray().size(), 6);
    const QJsonArray mag = d.Root["cell"].toObject()["Displacement magnitude (m)"].toObject()["values"].toArray();
    ASSERT_EQ(mag.size(), 6);
    EXPECT_NEAR(mag[5].toDouble(), w.FEA.MaxDisp, 1e-6 * w.FEA.MaxDisp);  // the free end moves most

    // Cancel in the dialog writes nothing
    a->trigger();
    EXPECT_EQ(Asked.size(), 2);
    EXPECT_TRUE(Warnings.isEmpty());

    Reply = QMessageBox::Ok;
    w.ui.actionEdit_Voxels->trigger();
    EXPECT_FALSE(w.FEA.Solved);
    EXPECT_FALSE(a->isEnabled());
}
