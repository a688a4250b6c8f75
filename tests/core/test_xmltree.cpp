/*
 * Tests for CXmlTree: six-significant-digit number text, write/read round trips, sibling walking,
 * file save and load with their error messages, and refusal of over-deep or over-large documents
 * and of bad numbers. Writers open elements with NewElement, add attributes and leaf children,
 * then close with UpElement before ToString or SaveFile. Readers load with FromString or LoadFile
 * and look up children of the current element. A refused number leaves its target unchanged, and
 * the first such fault is kept for NumbersOk or NumberFault. The last tests check that every
 * document reader of the program passes these refusals on.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <vector>

#include "core/environment/VX_Environment.h"
#include "core/model/VX_Object.h"
#include "core/model/XmlTree.h"
#include "core/sim/VX_Sim.h"

TEST(XmlTree, NumberFormatsSixSignificantDigits)
{
    struct Case { double v; const char* text; };
    // 1234567 has seven significant digits, so six give 1.23457 and, with exponent 6, exponent
    // form 1.23457e+06. 0.123456789 rounds to 0.123457, and 0.001 stays plain.
    const Case cases[] = {{1234567.0, "1.23457e+06"}, {0.001, "0.001"}, {1000000, "1e+06"},
                          {0.123456789, "0.123457"}, {-2.5, "-2.5"}, {0, "0"}};
    for (const Case& c : cases) EXPECT_EQ(CXmlTree::Format(c.v), c.text) << c.v;
    EXPECT_EQ(CXmlTree::Format(42), "42");
}

TEST(XmlTree, WriteReadRoundTrip)
{
    CXmlTree w;
    // NewElement makes Doc current, so the attributes land on it, while each Element call adds a
    // leaf child without descending. UpElement closes Doc before serialising.
    w.NewElement("Doc");
    w.SetAttribute("Version", 3);
    w.SetAttribute("Name", "abc");
    w.Element("Big", 1234567.0);
    w.Element("Count", 7);
    w.Element("F", 0.5f);
    // The trailing true writes the text as CDATA, so the < and & are kept raw rather than escaped.
    w.Element("Data", std::string("a<b&c"), true);
    w.Element("Text", std::string("hello"));
    w.UpElement();
    std::string xml = w.ToString();
    // rfind from position 0 returning 0 checks that the declaration is the prefix.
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
    // Written with six digits as 1.23457e+06, the value reads back as 1234570, not 1234567.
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
    // After all these lookups only the single "Root" entry is left, so no FindLoadElement call
    // leaves an element open.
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
    // A name with no match returns false without moving the current element.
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
    // An empty element, or one holding only child elements (Nested), has no text to load, so the
    // call fails and v keeps 99.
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
    // The two UTF-8 bytes must read back byte for byte after the save and load.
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
    // <Open> is never closed, so parsing fails.
    bad.write("<Doc><Open></Doc>");
    bad.close();
    err.clear();
    EXPECT_FALSE(r.LoadFile(bad.fileName().toStdString(), &err));
    EXPECT_EQ(err.rfind("Xml read error: ", 0), 0u) << err;
    // Messages end in a newline, so several can be appended to one string.
    EXPECT_EQ(err.back(), '\n');
    // A failed load drops the current element, so later lookups fail and leave their targets
    // untouched.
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

namespace {
// Builds a root holding Depth nested <a> levels. Nested(2, "R") gives <R><a><a></a></a></R>, so
// the document is Depth + 1 levels deep.
std::string Nested(int Depth, const char* Root)
{
    std::string s = std::string("<") + Root + ">";
    for (int i = 0; i < Depth; ++i) s += "<a>";
    for (int i = 0; i < Depth; ++i) s += "</a>";
    return s + "</" + Root + ">";
}
}  // namespace

// A document longer than a QString can hold (2^30 characters, as a large
// design written as text is) is saved whole; it used to fail allocating.
TEST(XmlTree, DocumentBeyondAQStringIsSavedWhole)
{
    QTemporaryDir dir;
    CXmlTree X;
    X.NewElement("Root");
    // 1025 elements of 1 MiB of text, all sharing one string's data
    const QString text(1 << 20, QLatin1Char('a'));
    const int n = 1025;
    for (int i = 0; i < n; ++i) {
        QDomElement e = X.Doc.createElement("L");
        e.appendChild(X.Doc.createTextNode(text));
        // Elements are built directly through Doc and ElementStack rather than through Element.
        X.ElementStack.last().appendChild(e);
    }
    const std::string path = dir.filePath("big.xml").toStdString();
    std::string err;
    ASSERT_TRUE(X.SaveFile(path, &err)) << err;
    // each element a line of its own: two spaces, <L>, the text, </L>
    QFile f(QString::fromStdString(path));
    // Each line is 2 + 3 + 1048576 + 4 + 1 = 1048586 bytes.
    const long long line = 2 + 3 + (1LL << 20) + 4 + 1;
    EXPECT_GT(f.size(), n * line);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file ends with the 8 bytes "</Root>\n". One line before those begins the last <L> line.
    ASSERT_TRUE(f.seek(f.size() - 8 - line));
    EXPECT_EQ(f.read(5).toStdString(), "  <L>");
    ASSERT_TRUE(f.seek(f.size() - 8));
    EXPECT_EQ(f.read(8).toStdString(), "</Root>\n");
}

TEST(XmlTree, DeepNestingAndHugeElementCountsAreRefusedBeforeParsing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // 100000 levels crashed the recursive DOM parser; the limit itself still reads.
    struct Case { std::string text; bool ok; const char* why; };
    // MaxDepth - 1 levels of <a> plus the root is exactly MaxDepth levels and reads. One more
    // level is refused, as is the 100000-level case.
    const Case cases[] = {
        {Nested(CXmlTree::MaxDepth - 1, "R"), true, ""},
        {Nested(CXmlTree::MaxDepth, "R"), false, "nested deeper"},
        {Nested(100000, "KBX"), false, "nested deeper"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.filePath("d.xml").toStdString();
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.text.data(), static_cast<qint64>(c.text.size()));
        f.close();
        CXmlTree r;
        std::string err;
        // LoadFile and FromString must agree on every case.
        EXPECT_EQ(r.LoadFile(path, &err), c.ok) << c.text.size();
        EXPECT_EQ(r.FromString(c.text), c.ok);
        if (!c.ok) {
            EXPECT_EQ(err.rfind("Xml read error: ", 0), 0u) << err;
            EXPECT_NE(err.find(c.why), std::string::npos) << err;
            EXPECT_FALSE(r.HasCurrent());
        }
    }
    // one element more than the limit, flat
    std::string flat = "<R>";
    // MaxElements <b/> children plus the root make MaxElements + 1 elements, one over the limit.
    for (long i = 0; i < CXmlTree::MaxElements; ++i) flat += "<b/>";
    flat += "</R>";
    CXmlTree r;
    EXPECT_FALSE(r.FromString(flat));
    EXPECT_FALSE(r.HasCurrent());
}

TEST(XmlTree, NonFiniteAndOutOfRangeNumbersAreRefusedNamingTheElement)
{
    struct Case { const char* text; char type; bool ok; double want; };
    const Case cases[] = {
        {"0.25", 'd', true, 0.25},     {"nan", 'd', false, 0},   {"-inf", 'd', false, 0},
        {"1e999", 'd', false, 0},      {"1e-999", 'd', true, 0}, {"Infinity", 'f', false, 0},
        {"1e39", 'f', false, 0},       {"3e38", 'f', true, 3e38f}, {"2147483647", 'i', true, 2147483647.0},
        {"2147483648", 'i', false, 0}, {"-2147483649", 'i', false, 0}, {"nan", 'i', false, 0},
        {"12abc", 'i', true, 12},      {"7", 'b', true, 1},      {"99999999999", 'b', false, 0},
    };
    for (const Case& c : cases) {
        CXmlTree r;
        ASSERT_TRUE(r.FromString(std::string("<R><V>") + c.text + "</V><W>2</W></R>"));
        bool got = false;
        double value = -1;
        if (c.type == 'd') {
            double v = -1;
            got = r.FindLoadElement("V", &v);
            value = v;
        } else if (c.type == 'f') {
            float v = -1;
            got = r.FindLoadElement("V", &v);
            value = static_cast<double>(v);
        } else if (c.type == 'i') {
            int v = -1;
            got = r.FindLoadElement("V", &v);
            value = v;
        } else {
            bool v = false;
            got = r.FindLoadElement("V", &v);
            value = v ? 1 : (got ? 0 : -1);
        }
        EXPECT_EQ(got, c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.want : -1) << c.text << " target must stay unchanged on refusal";
        // later sound numbers still read, the first fault is kept
        int w = 0;
        // A refused V does not stop the later W from reading.
        EXPECT_TRUE(r.FindLoadElement("W", &w));
        EXPECT_EQ(w, 2);
        std::string err = "before\n";
        // NumbersOk appends the kept fault after what err already holds and returns false, and it
        // leaves err untouched when nothing was refused.
        EXPECT_EQ(r.NumbersOk(&err), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_NE(err.find("Element V holds \"" + std::string(c.text) + "\""), std::string::npos) << err;
            EXPECT_EQ(err.rfind("before\n", 0), 0u);
        } else {
            EXPECT_EQ(err, "before\n");
        }
    }
    CXmlTree a;
    ASSERT_TRUE(a.FromString("<R n=\"inf\" m=\"5\"/>"));
    int n = 3, m = 0;
    // An "inf" attribute is refused, so n keeps 3. NumberFault names both the element R and the
    // attribute n.
    a.GetAttribute("n", &n);
    a.GetAttribute("m", &m);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(m, 5);
    EXPECT_NE(a.NumberFault().find("R attribute n"), std::string::npos) << a.NumberFault();
}

TEST(XmlTree, SameDocumentAlwaysGivesSameBytesWithSortedAttributes)
{
    auto build = [](bool Reverse) {
        CXmlTree w;
        w.NewElement("Doc");
        std::vector<std::string> names = {"zeta", "alpha", "mid", "beta", "omega", "id", "name", "k1", "k2"};
        if (Reverse) std::reverse(names.begin(), names.end());
        for (const std::string& n : names) w.SetAttribute(n, n + "\"<&\t");
        w.Element("T", std::string("a]]>b<c&d \xc4\x80"));
        w.Element("C", std::string("x<y&z"), true);
        w.NewElement("Empty");
        w.UpElement();
        w.UpElement();
        return w.ToString();
    };
    const std::string a = build(false);
    EXPECT_EQ(a, build(true));
    const size_t alpha = a.find("alpha="), beta = a.find("beta="), zeta = a.find("zeta=");
    EXPECT_TRUE(alpha < beta && beta < zeta) << a;
    // The > of ]]> is escaped, and U+0100 is written as a character reference.
    EXPECT_NE(a.find("<T>a]]&gt;b&lt;c&amp;d &#x100;</T>"), std::string::npos) << a;
    // Inside an attribute, the quote, <, & and tab are all escaped.
    EXPECT_NE(a.find("alpha=\"alpha&quot;&lt;&amp;&#x9;\""), std::string::npos) << a;
    // The empty child is self-closed and indented two spaces under Doc.
    EXPECT_NE(a.find("  <Empty/>\n"), std::string::npos) << a;
    // what is written reads back to the same values
    CXmlTree r;
    ASSERT_TRUE(r.FromString(a));
    std::string t, c, z;
    EXPECT_TRUE(r.FindLoadElement("T", &t));
    EXPECT_EQ(t, "a]]>b<c&d \xc4\x80");
    EXPECT_TRUE(r.FindLoadElement("C", &c, false, true));
    EXPECT_EQ(c, "x<y&z");
    r.GetAttribute("zeta", &z);
    EXPECT_EQ(z, "zeta\"<&\t");
}

TEST(XmlTree, EveryDocumentReaderRefusesDeepFilesAndNonFiniteNumbers)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto write = [&dir](const char* Name, const std::string& Text) {
        QFile f(dir.filePath(Name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Text.data(), static_cast<qint64>(Text.size()));
        return dir.filePath(Name).toStdString();
    };
    auto example = [](const char* Name) {
        QFile f(QDir(KUBRIX_EXAMPLES).filePath(Name));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << Name;
        return f.readAll().toStdString();
    };
    // Replaces only the first occurrence and fails the test when From is absent.
    auto replaced = [](std::string s, const std::string& From, const std::string& To) {
        const size_t at = s.find(From);
        EXPECT_NE(at, std::string::npos) << From;
        if (at != std::string::npos) s.replace(at, From.size(), To);
        return s;
    };
    using Reader = std::function<bool(const std::string&, std::string*)>;
    const Reader open = [](const std::string& p, std::string* e) { CVX_Object o; return o.OpenFile(p, e); };
    const Reader fav = [](const std::string& p, std::string* e) { CVX_Object o; return o.ImportFAVFile(p, e); };
    const Reader pal = [](const std::string& p, std::string* e) { CVX_Object o; return o.LoadPalette(p, e); };
    const Reader bcx = [](const std::string& p, std::string* e) { CVX_Environment v; return v.LoadBCX(p, e); };
    // ReadTSAFile needs an environment linked to an object, and the simulation linked to that
    // environment.
    const Reader tsa = [](const std::string& p, std::string* e) {
        CVX_Object o;
        CVX_Environment v;
        v.pObj = &o;
        CVX_Sim s;
        s.Environment = &v;
        return s.ReadTSAFile(p, e);
    };
    const std::string kbx = example("cantilever.kbx"), tsaText = example("cantilever.tsa");
    // Cuts the <TSL ... part out of the .tsa text, up to just before </TSA>, and feeds it to
    // readers as a standalone document.
    const std::string tsl = tsaText.substr(tsaText.find("<TSL"), tsaText.find("</TSA>") - tsaText.find("<TSL"));
    QFile regionFixture(QString(KUBRIX_TEST_DATA) + "/hostile/region_nan_size.bcx");
    ASSERT_TRUE(regionFixture.open(QIODevice::ReadOnly));
    struct Case { const char* name; Reader read; std::string text; const char* element; };
    // Each case puts one non-finite or overflowing number into a named element. The error must
    // then name that element.
    const std::vector<Case> cases = {
        {"a.kbx", open, replaced(kbx, "<x>20</x>", "<x>inf</x>"), "x"},
        {"b.tsl", open, replaced(tsl, "<Lattice_Dim>0.001", "<Lattice_Dim>nan"), "Lattice_Dim"},
        {"c.fav", fav, replaced(kbx, "<r>127</r>", "<r>1e400</r>"), "r"},
        {"d.tsp", pal, replaced(tsl, "<Density>1000", "<Density>-nan"), "Density"},
        {"e.bcx", bcx, regionFixture.readAll().toStdString(), "dX"},
        {"f.tsa", tsa, replaced(tsaText, "<DtFrac>0.9", "<DtFrac>NAN"), "DtFrac"},
        {"g.tsa", tsa, replaced(tsaText, "<XMixRadius>0", "<MixRadius>inf</MixRadius><XMixRadius>0"), "MixRadius"},
        {"h.tsp", pal, replaced(tsl, "<Density>1000</Density>",
                                "<Density>1000</Density><SSData><NumDataPts>2</NumDataPts><StrainData><Strain>0</Strain>"
                                "<Strain>nan</Strain></StrainData></SSData>"), "Strain"},
    };
    for (const Case& c : cases) {
        std::string err;
        EXPECT_FALSE(c.read(write(c.name, c.text), &err)) << c.name;
        EXPECT_NE(err.find(std::string("Element ") + c.element + " holds"), std::string::npos) << c.name << ": " << err;
        err.clear();
        // The same reader must also refuse a 100000-level document with an Xml read error.
        EXPECT_FALSE(c.read(write(c.name, Nested(100000, "KBX")), &err)) << c.name;
        EXPECT_EQ(err.rfind("Xml read error: ", 0), 0u) << c.name << ": " << err;
    }
    // the untouched examples still read
    std::string err;
    // The unmodified examples still load, so the refusals come only from the injected values.
    EXPECT_TRUE(open(write("ok.kbx", kbx), &err)) << err;
    EXPECT_TRUE(tsa(write("ok.tsa", tsaText), &err)) << err;
}

TEST(XmlTree, CountsAndCodesAreWholeNumbersInTheirRange)
{
    struct Case { const char* text; bool ok; int value; const char* fault; };
    // FindLoadInteger accepts whole values in [0, 100]. " 7 ", "20.0" and "2e1" pass, 20.5 and
    // ";20" are not integers, and -1, 101 and 1e308 are out of range.
    const Case cases[] = {
        {"20", true, 20, ""},           {" 7 ", true, 7, ""},
        {"20.0", true, 20, ""},         {"2e1", true, 20, ""},
        {"20.5", false, 0, "not an integer"}, {";20", false, 0, "not an integer"},
        {"nan", false, 0, "not an integer"},
        {"-1", false, 0, "out of range"},     {"1e308", false, 0, "out of range"},
        {"101", false, 0, "out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CXmlTree r;
        ASSERT_TRUE(r.FromString(std::string("<R><N>") + c.text + "</N></R>"));
        int v = -5;
        EXPECT_EQ(r.FindLoadInteger("N", &v, 0, 100), c.ok);
        std::string err;
        EXPECT_EQ(r.NumbersOk(&err), c.ok);
        if (c.ok) EXPECT_EQ(v, c.value);
        else EXPECT_NE(err.find(c.fault), std::string::npos) << err;
    }
}
