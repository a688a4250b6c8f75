// CXmlTree (see XmlTree.h): the streaming pre-check of depth and size, the
// serialiser, atomic saving and the number reads that refuse bad values.

#include "core/model/XmlTree.h"

#include <QFileInfo>
#include <QXmlStreamReader>
#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <new>
#include <sstream>

#include "core/model/SafeSave.h"

namespace {
// QString::fromStdString reads the bytes as UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Walks the document without building it and refuses nesting or element
// counts beyond the limits. Malformed XML is left to the DOM parser, whose
// message the readers have always reported.
bool WithinLimits(QXmlStreamReader& R, std::string* Error)
{
    // depth counts the elements open at this point, while count counts every start element in the
    // document. With MaxDepth at 256, the 257th element nested inside the others is refused.
    int depth = 0;
    long count = 0;
    // A malformed document sets the reader's error, and atEnd() is then true. The loop stops and
    // returns true, so the DOM parser reports the fault with its own message.
    while (!R.atEnd()) {
        const QXmlStreamReader::TokenType t = R.readNext();
        if (t == QXmlStreamReader::StartElement) {
            if (++depth > CXmlTree::MaxDepth) {
                if (Error)
                    *Error += "Xml read error: elements nested deeper than " + std::to_string(CXmlTree::MaxDepth) +
                              " levels (line " + std::to_string(R.lineNumber()) + ")\n";
                return false;
            }
            if (++count > CXmlTree::MaxElements) {
                if (Error)
                    *Error += "Xml read error: more than " + std::to_string(CXmlTree::MaxElements) +
                              " elements (line " + std::to_string(R.lineNumber()) + ")\n";
                return false;
            }
        } else if (t == QXmlStreamReader::EndElement) {
            // An end element closes the innermost open one, so depth goes back to its parent's
            // level.
            --depth;
        }
    }
    return true;
}

// The document as Latin-1 bytes, as it goes: a QString holds at most 2^30
// characters, which a large design written as text passes.
class Latin1Out {
public:
    explicit Latin1Out(std::string& S) : Text(S) {}
    // These overloads match the expressions WriteNode and Escape apply to a QString. The same
    // template therefore writes either into a QString or straight into the byte string.
    Latin1Out& operator+=(const QString& s)
    {
        const QByteArray b = s.toLatin1();
        Text.append(b.constData(), static_cast<size_t>(b.size()));
        return *this;
    }
    Latin1Out& operator+=(QLatin1String s)
    {
        Text.append(s.data(), static_cast<size_t>(s.size()));
        return *this;
    }
    Latin1Out& operator+=(QLatin1Char c)
    {
        Text.push_back(c.toLatin1());
        return *this;
    }
    Latin1Out& operator+=(QChar c)
    {
        // Escape passes only code units below 256 here, and each of them fits in one Latin-1 byte.
        Text.push_back(c.toLatin1());
        return *this;
    }

private:
    std::string& Text;
};

// Character data the way the DOM writer escapes it; characters outside
// Latin-1 become character references.
template <class Output>
void Escape(const QString& In, bool Attribute, Output& Out)
{
    // n counts UTF-16 code units, so a character outside the basic plane takes two steps of i
    // unless it is joined below.
    const int n = In.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = In.at(i);
        const ushort u = c.unicode();
        // '>' is escaped only after "]]", so "]]>" never appears in text. For example, "a]]>b"
        // becomes "a]]&gt;b" while "a>b" stays as it is.
        if (u == '<') Out += QLatin1String("&lt;");
        else if (u == '&') Out += QLatin1String("&amp;");
        else if (u == '>' && i >= 2 && In.at(i - 1) == ']' && In.at(i - 2) == ']') Out += QLatin1String("&gt;");
        else if (Attribute && u == '"') Out += QLatin1String("&quot;");
        else if (Attribute && (u == 0xA || u == 0xD || u == 0x9))
            Out += QLatin1String("&#x") + QString::number(u, 16) + QLatin1Char(';');
        else if (u < 256) Out += c;
        else {
            uint code = u;
            // A surrogate pair is joined into one code point. For example, 0xD83D 0xDE00 becomes
            // "&#x1f600;". A lone surrogate is written as its own code unit.
            if (c.isHighSurrogate() && i + 1 < n && In.at(i + 1).isLowSurrogate()) {
                code = QChar::surrogateToUcs4(c, In.at(i + 1));
                ++i;
            }
            Out += QLatin1String("&#x") + QString::number(code, 16) + QLatin1Char(';');
        }
    }
}

// Same layout as QDomDocument::save with an indent of 2, but attributes are
// written sorted by name: the DOM keeps them in a hash whose order changes
// from run to run, and the same document must always give the same bytes.
template <class Output>
void WriteNode(const QDomNode& N, int Depth, Output& Out)
{
    // Indentation is two spaces per level, so an element at depth 3 gets six spaces.
    const QString pad(Depth * 2, QLatin1Char(' '));
    if (N.isProcessingInstruction()) {
        const QDomProcessingInstruction pi = N.toProcessingInstruction();
        Out += pad + QLatin1String("<?") + pi.target() + QLatin1Char(' ') + pi.data() + QLatin1String("?>\n");
    } else if (N.isCDATASection()) {
        QString d = N.toCDATASection().data();
        // Each "]]>" in the data is split across two CDATA sections, ending one after "]]" and
        // starting the next before ">", so the data reads back unchanged.
        d.replace(QLatin1String("]]>"), QLatin1String("]]]]><![CDATA[>"));
        Out += QLatin1String("<![CDATA[") + d + QLatin1String("]]>");
    } else if (N.isText()) {
        // Text gets no padding or newline, so whitespace around a value never enters it on
        // reading.
        Escape(N.toText().data(), false, Out);
    } else if (N.isComment()) {
        Out += pad + QLatin1String("<!--") + N.toComment().data() + QLatin1String("-->\n");
    } else if (N.isElement()) {
        const QDomElement E = N.toElement();
        const QDomNode prev = N.previousSibling(), next = N.nextSibling();
        // The padding is left out when text comes before the element, so the indentation would not
        // become part of that text.
        if (!(!prev.isNull() && prev.isText())) Out += pad;
        Out += QLatin1Char('<') + E.tagName();
        const QDomNamedNodeMap attrs = E.attributes();
        QList<QDomAttr> list;
        for (int i = 0; i < attrs.count(); ++i) list.append(attrs.item(i).toAttr());
        // Names are compared by UTF-16 code unit, so "Name" sorts before "id". Sorting makes the
        // output independent of the DOM's attribute order.
        std::sort(list.begin(), list.end(), [](const QDomAttr& a, const QDomAttr& b) { return a.name() < b.name(); });
        for (const QDomAttr& a : list) {
            Out += QLatin1Char(' ') + a.name() + QLatin1String("=\"");
            Escape(a.value(), true, Out);
            Out += QLatin1Char('"');
        }
        const QDomNode first = E.firstChild(), last = E.lastChild();
        // An element with children gets an opening and a closing tag, and an empty one is written
        // as "<Tag/>". With a single text child both tags stay on one line, as in
        // "<Size>3</Size>".
        if (!last.isNull()) {
            Out += QLatin1Char('>');
            if (!first.isText()) Out += QLatin1Char('\n');
            for (QDomNode c = first; !c.isNull(); c = c.nextSibling()) WriteNode(c, Depth + 1, Out);
            if (!last.isText()) Out += pad;
            Out += QLatin1String("</") + E.tagName() + QLatin1Char('>');
        } else {
            Out += QLatin1String("/>");
        }
        // The newline is also left out before following text, for the same reason as the padding.
        if (!(!next.isNull() && next.isText())) Out += QLatin1Char('\n');
    }
}
}  // namespace

CXmlTree::CXmlTree() = default;

// The default stream precision gives six significant digits. For example, 0.1234567 is written as
// "0.123457" and 12345678 as "1.23457e+07", so digits beyond six are lost on a round trip.
std::string CXmlTree::Format(double Value)
{
    std::ostringstream os;
    os << Value;
    return os.str();
}

std::string CXmlTree::Format(int Value)
{
    std::ostringstream os;
    os << Value;
    return os.str();
}

void CXmlTree::Append(QDomElement& E)
{
    // With no element open, the new element becomes a child of the document itself.
    if (ElementStack.isEmpty())
        Doc.appendChild(E);
    else
        ElementStack.last().appendChild(E);
}

void CXmlTree::NewElement(const std::string& Tag)
{
    QDomElement E = Doc.createElement(Q(Tag));
    Append(E);
    // The new element stays current, so later Element and SetAttribute calls go into it until
    // UpElement.
    ElementStack.append(E);
    NameStack.append(Tag);
}

void CXmlTree::Element(const std::string& Tag, const std::string& Value, bool CDATA)
{
    QDomElement E = Doc.createElement(Q(Tag));
    // Element does not push, so the cursor stays on the parent for the next sibling.
    if (CDATA)
        E.appendChild(Doc.createCDATASection(Q(Value)));
    else
        E.appendChild(Doc.createTextNode(Q(Value)));
    Append(E);
}

void CXmlTree::Element(const std::string& Tag, int Value) { Element(Tag, Format(Value)); }
void CXmlTree::Element(const std::string& Tag, float Value) { Element(Tag, Format(Value)); }
void CXmlTree::Element(const std::string& Tag, double Value) { Element(Tag, Format(Value)); }

void CXmlTree::SetAttribute(const std::string& Name, const std::string& Value)
{
    // With no element open, the attribute is dropped.
    if (!ElementStack.isEmpty()) ElementStack.last().setAttribute(Q(Name), Q(Value));
}

void CXmlTree::SetAttribute(const std::string& Name, int Value) { SetAttribute(Name, Format(Value)); }

void CXmlTree::UpElement()
{
    // This does nothing when no element is open, so an extra call cannot pop past the root.
    if (ElementStack.isEmpty()) return;
    ElementStack.removeLast();
    NameStack.removeLast();
}

void CXmlTree::InsertDeclaration()
{
    QDomNode first = Doc.firstChild();
    // The declaration is added only once, even when SaveFile or ToString runs again on the same
    // tree.
    if (first.isProcessingInstruction() && first.nodeName() == "xml") return;
    QDomProcessingInstruction pi =
        Doc.createProcessingInstruction("xml", "version=\"1.0\" encoding=\"ISO-8859-1\"");
    Doc.insertBefore(pi, first);
}

bool CXmlTree::SaveFile(const std::string& Path, std::string* Error)
{
    InsertDeclaration();
    // Only Latin-1 characters are written, as the declaration says.
    std::string bytes;
    // The whole document is built in memory before anything reaches the disk. Running out of
    // memory on a large design then ends with a message and the existing file untouched.
    try {
        Latin1Out out(bytes);
        for (QDomNode n = Doc.firstChild(); !n.isNull(); n = n.nextSibling()) WriteNode(n, 0, out);
    } catch (const std::bad_alloc&) {
        if (Error) *Error += "Insufficient memory. Reduce model size.\n";
        return false;
    }
    return SaveWholeFile(Path, bytes.data(), bytes.size(), Error);
}

std::string CXmlTree::ToString()
{
    InsertDeclaration();
    // This path goes through a QString, so it is subject to the length limit that SaveFile avoids.
    return Serialize().toStdString();
}

QString CXmlTree::Serialize() const
{
    QString out;
    for (QDomNode n = Doc.firstChild(); !n.isNull(); n = n.nextSibling()) WriteNode(n, 0, out);
    return out;
}

void CXmlTree::Reset()
{
    ElementStack.clear();
    NameStack.clear();
    // The root is pushed under the name "Root" and not its own tag, which CurrentTag reads from
    // the element.
    QDomElement root = Doc.documentElement();
    if (!root.isNull()) {
        ElementStack.append(root);
        NameStack.append("Root");
    }
}

bool CXmlTree::Parse(const QByteArray* Bytes, const QString* Text, std::string* Error)
{
    ElementStack.clear();
    NameStack.clear();
    // Fault is cleared here, so a number fault from an earlier document does not reject this one.
    Fault.clear();
    Doc.clear();
    {
        // The limit check runs on the same data before the DOM is built. Its reader is discarded
        // at the end of this block.
        QXmlStreamReader pass;
        if (Bytes) pass.addData(*Bytes);
        else pass.addData(*Text);
        if (!WithinLimits(pass, Error)) return false;
    }
    QString msg;
    int line = 0, col = 0;
    const bool ok = Bytes ? Doc.setContent(*Bytes, true, &msg, &line, &col)
                          : Doc.setContent(*Text, true, &msg, &line, &col);
    if (!ok) {
        // The document is cleared on failure, so no half-built tree is left for FindElement.
        Doc.clear();
        if (Error) *Error += "Xml read error: " + msg.toStdString() + "\n";
        return false;
    }
    Reset();
    // This is true only when a root element became current.
    return !ElementStack.isEmpty();
}

bool CXmlTree::LoadFile(const std::string& Path, std::string* Error)
{
    ElementStack.clear();
    NameStack.clear();
    File.setFileName(QString::fromStdString(Path));
    // A named pipe or a device would block or never end: documents are files.
    const QFileInfo info(File.fileName());
    // A path that does not exist passes this check and then fails to open below.
    if (info.exists() && !info.isFile()) {
        if (Error) *Error += "Xml read error: " + Path + " is not a regular file\n";
        return false;
    }
    if (!File.open(QIODevice::ReadOnly)) {
        if (Error) *Error += "Xml read error: could not open file " + Path + "\n";
        return false;
    }
    // The whole file is read into memory before parsing.
    const QByteArray bytes = File.readAll();
    File.close();
    return Parse(&bytes, nullptr, Error);
}

bool CXmlTree::FromString(const std::string& Text)
{
    const QString text = QString::fromStdString(Text);
    // No error string is passed, so a limit or parse failure shows only as false.
    return Parse(nullptr, &text, nullptr);
}

bool CXmlTree::FindElement(const std::string& Tag)
{
    if (ElementStack.isEmpty()) return false;
    QString qtag = Q(Tag);
    // When Tag differs from the current element's name, FindElement descends to the first child
    // with that tag. When it matches, the call steps to the next sibling instead. For example, a
    // parent with three <Item> children lets while (FindElement("Item")) visit each one. The
    // fourth call pops back to the parent and returns false. A child with the same tag as its
    // current parent cannot be entered this way.
    if (NameStack.last() != Tag) {
        QDomElement E = ElementStack.last().firstChildElement(qtag);
        if (E.isNull()) return false;
        ElementStack.append(E);
        NameStack.append(Tag);
        return true;
    }
    // Same tag as the current element: step to the next sibling of that name.
    QDomElement E = ElementStack.last().nextSiblingElement(qtag);
    if (E.isNull()) {
        UpElement();
        return false;
    }
    // The top entry is replaced, so the depth of the stack does not change while moving along
    // siblings.
    ElementStack.last() = E;
    return true;
}

bool CXmlTree::FindLoadElement(const std::string& Tag, std::string* Value, bool ChangeElement, bool CDATA)
{
    if (!FindElement(Tag)) return false;
    // Only the first child is examined. An empty element, or one whose first child is a comment,
    // gives false and leaves Value unchanged.
    QDomNode child = ElementStack.last().firstChild();
    bool ok = false;
    if (CDATA && child.isCDATASection()) {
        *Value = child.toCDATASection().data().toStdString();
        ok = true;
    } else if (!CDATA && child.isText() && !child.isCDATASection()) {
        *Value = child.toText().data().toStdString();
        ok = true;
    }
    // Without ChangeElement the cursor returns to the parent, so reading the same tag again finds
    // its first occurrence again. With ChangeElement the found element stays current even when
    // false is returned.
    if (!ChangeElement) UpElement();
    return ok;
}

std::string CXmlTree::Shortened(const std::string& Text)
{
    // A value thousands of characters long says no more than its start.
    const size_t keep = 40;
    // A 100-character value is quoted as its first 40 characters followed by "... (100
    // characters)".
    if (Text.size() <= keep) return Text;
    return Text.substr(0, keep) + "... (" + std::to_string(Text.size()) + " characters)";
}

void CXmlTree::SetFault(const std::string& Where, const std::string& Text, const std::string& Why)
{
    // Only the first fault is kept, so the message points at the earliest bad element.
    if (!Fault.empty()) return;
    Fault = "Element " + Where + " holds \"" + Shortened(Text) + "\", which is " +
            (Why.empty() ? std::string("not a finite number in range") : Why) + ".\n";
}

bool CXmlTree::FindLoadInteger(const std::string& Tag, int* Value, int Min, int Max)
{
    if (!FindLoadElement(Tag, &StrBuffer)) return false;
    // The whole text must be one whole number: ";20" is not a count or a
    // code, however atoi would read it. "20.0" is (other programs write
    // whole numbers so); "1e308" is one, and out of range.
    const std::string t = QString::fromStdString(StrBuffer).trimmed().toStdString();
    char* end = nullptr;
    errno = 0;
    // Empty text gives v 0 here, but the end check below still refuses it as not an integer.
    long long v = t.empty() ? 0 : std::strtoll(t.c_str(), &end, 10);
    bool range = errno == ERANGE;
    if (!t.empty() && end != t.c_str() + t.size()) {
        errno = 0;
        const double d = std::strtod(t.c_str(), &end);
        if (end == t.c_str() + t.size() && std::isfinite(d) && d == std::floor(d)) {
            // 9e18 lies below the largest long long (about 9.22e18), so the cast below is defined
            // for every value that passes.
            range = std::fabs(d) > 9e18;
            v = range ? 0 : static_cast<long long>(d);
        } else {
            end = nullptr;
        }
    }
    if (t.empty() || end != t.c_str() + t.size()) {
        SetFault(Tag, StrBuffer, "not an integer");
        return false;
    }
    // With Min 1 and Max 8, the text "9" is reported as "out of range (1 to 8)". With Max left at
    // INT_MAX the message reads "1 or more". Value is left unchanged in both cases.
    if (range || v < Min || v > Max) {
        SetFault(Tag, StrBuffer,
                 "out of range (" + (Max == INT_MAX ? std::to_string(Min) + " or more"
                                                    : std::to_string(Min) + " to " + std::to_string(Max)) + ")");
        return false;
    }
    *Value = static_cast<int>(v);
    return true;
}

bool CXmlTree::NumbersOk(std::string* Error) const
{
    // Fault is not cleared here. It stays until the next Parse.
    if (Fault.empty()) return true;
    if (Error) *Error += Fault;
    return false;
}

// strtod reads what atof reads; "nan", "inf" and overflowing values are
// refused instead of flowing into the model.
bool CXmlTree::ReadDouble(const std::string& Where, const std::string& Text, double* Out)
{
    // As with atof, trailing text is ignored and unreadable text gives 0: "12abc" reads 12 and ""
    // reads 0. "nan", "inf" and overflow such as "1e400" give non-finite values and are refused.
    const double v = std::strtod(Text.c_str(), nullptr);
    if (!std::isfinite(v)) {
        SetFault(Where, Text);
        return false;
    }
    *Out = v;
    return true;
}

// Reads the leading integer like atoi, whose result is undefined out of
// range; a value that is not finite (even spelled as a float) is refused too.
bool CXmlTree::ReadInt(const std::string& Where, const std::string& Text, int* Out)
{
    // Non-finite text such as "1e400" or "inf" is refused before strtoll sees it. strtoll then
    // reads only the leading integer, so "3.7" gives 3 and "2.5e3" gives 2.
    if (!std::isfinite(std::strtod(Text.c_str(), nullptr))) {
        SetFault(Where, Text);
        return false;
    }
    errno = 0;
    const long long v = std::strtoll(Text.c_str(), nullptr, 10);
    // "3000000000" fits in long long but exceeds INT_MAX, so it is refused.
    if (errno == ERANGE || v < INT_MIN || v > INT_MAX) {
        SetFault(Where, Text);
        return false;
    }
    *Out = static_cast<int>(v);
    return true;
}

bool CXmlTree::FindLoadElement(const std::string& Tag, int* Value, bool ChangeElement)
{
    if (!FindLoadElement(Tag, &StrBuffer, ChangeElement)) return false;
    return ReadInt(Tag, StrBuffer, Value);
}

bool CXmlTree::FindLoadElement(const std::string& Tag, float* Value, bool ChangeElement)
{
    if (!FindLoadElement(Tag, &StrBuffer, ChangeElement)) return false;
    double v = 0;
    if (!ReadDouble(Tag, StrBuffer, &v)) return false;
    // Beyond the float range the conversion is undefined.
    if (std::fabs(v) > static_cast<double>(FLT_MAX)) {
        SetFault(Tag, StrBuffer);
        return false;
    }
    *Value = static_cast<float>(v);
    return true;
}

bool CXmlTree::FindLoadElement(const std::string& Tag, double* Value, bool ChangeElement)
{
    if (!FindLoadElement(Tag, &StrBuffer, ChangeElement)) return false;
    return ReadDouble(Tag, StrBuffer, Value);
}

bool CXmlTree::FindLoadElement(const std::string& Tag, bool* Value, bool ChangeElement)
{
    if (!FindLoadElement(Tag, &StrBuffer, ChangeElement)) return false;
    int v = 0;
    if (!ReadInt(Tag, StrBuffer, &v)) return false;
    *Value = v != 0;
    return true;
}

void CXmlTree::GetAttribute(const std::string& Name, std::string* Value)
{
    if (ElementStack.isEmpty()) {
        *Value = "";
        return;
    }
    *Value = ElementStack.last().attribute(Q(Name)).toStdString();
}

void CXmlTree::GetAttribute(const std::string& Name, int* Value)
{
    GetAttribute(Name, &StrBuffer2);
    int v = 0;
    // an absent attribute reads as 0, as atoi gives
    if (ReadInt(CurrentTag() + " attribute " + Name, StrBuffer2, &v)) *Value = v;
}

std::string CXmlTree::CurrentTag() const
{
    // This returns "" when no element is open.
    if (ElementStack.isEmpty()) return "";
    return ElementStack.last().tagName().toStdString();
}
