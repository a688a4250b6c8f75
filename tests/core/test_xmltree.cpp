#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "model/XmlTree.h"

TEST(XmlTree, NumberFormatsSixSignificantDigits)
{
    struct Case { double v; const char* text; };
    const Case cases[] = {{1234567.0, "1.23457e+06"}, {0.001, "0.001"}, {1000000, "1e+06"},
                          {0.123456789, "0.123457"}, {-2.5, "-2.5"}, {0, "0"}};
    for (const Case& c : cases) EXPECT_EQ(CXmlTree::Format(c.v), c.text) << c.v;
    EXPECT_EQ(CXmlTree::Format(42), "42");
}

TEST(XmlTree, WriteReadRoundTrip)
{
    CXmlTree w;
    w.NewElement("Doc");
    w.SetAttribute("Version", 3);
    w.SetAttribute("Name", "abc");
    w.Element("Big", 1234567.0);
    w.Element("Count", 7);
    w.Element("F", 0.5f);
    w.Element("Data", std::string("a<b&c"), true);
    w.Element("Text", std::string("hello"));
    w.UpElement();
    std::string xml = w.ToString();
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", 0), 0u) << xml;

    CXmlTree r;
    ASSERT_TRUE(r.FromString(xml));
    int version = 0;
    std::string name;
    r.GetAttribute("Version", &version);
    r.GetAttribute("Name", &name);
    EXPECT_EQ(version, 3);
    EXPECT_EQ(name, "abc");
    double big = 0;
    EXPECT_TRUE(r.FindLoadElement("Big", &big));
    EXPECT_EQ(big, 1234570.0);
    int count = 0;
    EXPECT_TRUE(r.FindLoadElement("Count", &count));
    EXPECT_EQ(count, 7);
    float f = 0;
    EXPECT_TRUE(r.FindLoadElement("F", &f));
    EXPECT_EQ(f, 0.5f);
    std::string data, text;
    EXPECT_TRUE(r.FindLoadElement("Data", &data, false, true));
    EXPECT_EQ(data, "a<b&c");
    EXPECT_TRUE(r.FindLoadElement("Text", &text));
    EXPECT_EQ(text, "hello");
    // the CDATA element read as text: no such child
    std::string unchanged = "keep";
    EXPECT_FALSE(r.FindLoadElement("Data", &unchanged));
    EXPECT_EQ(unchanged, "keep");
    EXPECT_EQ(r.NameStack.size(), 1);
    EXPECT_EQ(r.NameStack.last(), "Root");
}

TEST(XmlTree, FindElementWalksSameNamedSiblingsThenReturnsToParent)
{
    CXmlTree r;
    ASSERT_TRUE(r.FromString("<R><A><I>1</I><X/><I>2</I><I>3</I></A></R>"));
    ASSERT_TRUE(r.FindElement("A"));
    std::vector<int> seen;
    while (r.FindElement("I")) {
        std::string v = r.ElementStack.last().text().toStdString();
        seen.push_back(std::stoi(v));
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(r.CurrentTag(), "A");  // back at the parent
    EXPECT_FALSE(r.FindElement("Missing"));
    EXPECT_EQ(r.CurrentTag(), "A");
    r.UpElement();
    EXPECT_EQ(r.CurrentTag(), "R");
}

TEST(XmlTree, FindLoadElementWithoutTextLeavesTargetUnchanged)
{
    CXmlTree r;
    ASSERT_TRUE(r.FromString("<R><Empty/><Nested><C>1</C></Nested></R>"));
    int v = 99;
    EXPECT_FALSE(r.FindLoadElement("Empty", &v));
    EXPECT_EQ(v, 99);
    EXPECT_FALSE(r.FindLoadElement("Nested", &v));
    EXPECT_EQ(v, 99);
    EXPECT_FALSE(r.FindLoadElement("Absent", &v));
    EXPECT_EQ(r.CurrentTag(), "R");
    // ChangeElement keeps the element open
    EXPECT_FALSE(r.FindLoadElement("Nested", &v, true));
    EXPECT_EQ(r.CurrentTag(), "Nested");
    EXPECT_TRUE(r.FindLoadElement("C", &v));
    EXPECT_EQ(v, 1);
}

TEST(XmlTree, FileSaveLoadAndErrors)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::string path = dir.filePath("t.xml").toStdString();
    CXmlTree w;
    w.NewElement("Doc");
    w.Element("Name", std::string("caf\xc3\xa9"));  // UTF-8 e-acute
    w.UpElement();
    ASSERT_TRUE(w.SaveFile(path));

    CXmlTree r;
    std::string err;
    ASSERT_TRUE(r.LoadFile(path, &err)) << err;
    std::string name;
    EXPECT_TRUE(r.FindLoadElement("Name", &name));
    EXPECT_EQ(name, "caf\xc3\xa9");

    // malformed: message, no current element, previous file kept intact
    QFile bad(dir.filePath("bad.xml"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("<Doc><Open></Doc>");
    bad.close();
    err.clear();
    EXPECT_FALSE(r.LoadFile(bad.fileName().toStdString(), &err));
    EXPECT_EQ(err.rfind("Xml read error: ", 0), 0u) << err;
    EXPECT_EQ(err.back(), '\n');
    EXPECT_FALSE(r.HasCurrent());
    int v = 5;
    EXPECT_FALSE(r.FindLoadElement("Name", &v));
    EXPECT_EQ(v, 5);
    EXPECT_FALSE(r.FromString("not xml"));
    EXPECT_FALSE(r.HasCurrent());

    // writing into a missing directory fails and says so
    err.clear();
    EXPECT_FALSE(w.SaveFile(dir.filePath("no/such/dir/t.xml").toStdString(), &err));
    EXPECT_FALSE(err.empty());
}
