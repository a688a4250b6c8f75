// The window's file dialogs show the filters of the table of formats, each
// command the row of the format it reads or writes.
#include <gtest/gtest.h>

#include <functional>

#include "WindowAnswers.h"
#include "core/formats/Formats.h"
#include "gui/app/Kubrix.h"

using FormatDialogs = WindowAnswers;

TEST_F(FormatDialogs, EachCommandAsksWithItsFormatsFilter)
{
    Kubrix w;
    QVX_Object& doc = w.VoxObj;
    const auto open = [](const char* Ext) { return QString(FindFormat(Ext)->OpenFilter); };
    const auto save = [](const char* Ext) { return QString(FindFormat(Ext)->SaveFilter); };
    struct Case {
        const char* Name;
        std::function<void()> Run;
        QString Filter;
        bool Save;
    };
    const Case cases[] = {
        {"window open", [&] { w.OpenTSL(); }, QString::fromStdString(DocumentOpenFilter()), false},
        {"window import FAV", [&] { w.ImportFAV(); }, open("fav"), false},
        {"open", [&] { doc.Open(); }, open("kbx") + ";;" + open("tsl"), false},
        {"import FAV", [&] { doc.ImportFAV(); }, open("fav"), false},
        {"save as", [&] { doc.SaveAsZLib(); }, save("kbx"), true},
        {"export FAV", [&] { doc.ExportFAV(); }, save("fav"), true},
        {"save AMF", [&] { doc.SaveAMF(); }, save("amf"), true},
        {"export XYZ", [&] { doc.ExportXYZ(); }, save("txt"), true},
        {"export KV6", [&] { doc.ExportKV6(); }, save("kv6"), true},
        {"open palette", [&] { doc.OpenPal(); }, open("tsp"), false},
        {"save palette", [&] { doc.SavePal(); }, save("tsp"), true},
        {"import STL", [&] { doc.ImportSTL(); }, open("stl"), false},
        {"export STL", [&] { doc.ExportSTL(); }, save("stl"), true},
        {"export smooth STL", [&] { doc.ExportSmoothSTL(); }, save("stl"), true},
        {"open conditions", [&] { w.Env.OpenBCs(); }, open("bcx"), false},
        {"save conditions", [&] { w.Env.SaveBCs(); }, save("bcx"), true},
    };
    for (const Case& c : cases) {
        Asked.clear();
        c.Run();  // answered Cancel
        ASSERT_EQ(Asked.size(), 1) << c.Name;
        EXPECT_EQ(Asked[0].Filter, c.Filter) << c.Name;
        EXPECT_EQ(Asked[0].Save, c.Save) << c.Name;
    }
    // the document was never replaced by a cancelled dialog
    EXPECT_EQ(w.windowTitle(), "Untitled - Kubrix");
}
