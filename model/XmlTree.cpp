/*
 * Builds and reads XML through a QDomDocument and a cursor made of two parallel stacks: the open
 * elements and the tag names they were reached by. Writing uses NewElement to open a child and
 * make it current, Element for leaf children, SetAttribute on the current element and UpElement to
 * close it; SaveFile and ToString then add an XML declaration once. Reading starts with LoadFile
 * or FromString, which put the root on the stack under the name "Root". FindElement descends into
 * a named child or, called again with the current tag, steps to that tag's next sibling, and
 * FindLoadElement reads the text of the element it finds. Numbers are written with ostream
 * defaults and read back with atoi or atof.
 */
#include "model/XmlTree.h"

#include <QSaveFile>
#include <QTextStream>
#include <cstdlib>
#include <sstream>

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

CXmlTree::CXmlTree() = default;

// Default stream formatting keeps six significant digits, so 0.1234567 is written as "0.123457"
// and 1e-7 as "1e-07"; the float overload goes through this one.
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

// With no open element the node goes directly under the document, which is how the first
// NewElement creates the root.
void CXmlTree::Append(QDomElement& E)
{
    if (ElementStack.isEmpty())
        Doc.appendChild(E);
    else
        ElementStack.last().appendChild(E);
}

// Opens a child and makes it current; each NewElement needs a matching UpElement before elements
// can be added next to it.
void CXmlTree::NewElement(const std::string& Tag)
{
    QDomElement E = Doc.createElement(Q(Tag));
    Append(E);
    ElementStack.append(E);
    NameStack.append(Tag);
}

// Adds a finished leaf with Value as text or as a CDATA section; the current element does not
// change.
void CXmlTree::Element(const std::string& Tag, const std::string& Value, bool CDATA)
{
    QDomElement E = Doc.createElement(Q(Tag));
    if (CDATA)
        E.appendChild(Doc.createCDATASection(Q(Value)));
    else
        E.appendChild(Doc.createTextNode(Q(Value)));
    Append(E);
}

void CXmlTree::Element(const std::string& Tag, int Value) { Element(Tag, Format(Value)); }
void CXmlTree::Element(const std::string& Tag, float Value) { Element(Tag, Format(Value)); }
void CXmlTree::Element(const std::string& Tag, double Value) { Element(Tag, Format(Value)); }

// Does nothing when no element is open.
void CXmlTree::SetAttribute(const std::string& Name, const std::string& Value)
{
    if (!ElementStack.isEmpty()) ElementStack.last().setAttribute(Q(Name), Q(Value));
}

void CXmlTree::SetAttribute(const std::string& Name, int Value) { SetAttribute(Name, Format(Value)); }

// At the top level the call is ignored, so extra UpElement calls cannot underflow the stacks.
void CXmlTree::UpElement()
{
    if (ElementStack.isEmpty()) return;
    ElementStack.removeLast();
    NameStack.removeLast();
}

// Adds the declaration only if the first node is not already an xml processing instruction, so
// SaveFile and ToString can both be called, repeatedly, without duplicating it.
void CXmlTree::InsertDeclaration()
{
    QDomNode first = Doc.firstChild();
    if (first.isProcessingInstruction() && first.nodeName() == "xml") return;
    QDomProcessingInstruction pi =
        Doc.createProcessingInstruction("xml", "version=\"1.0\" encoding=\"ISO-8859-1\"");
    Doc.insertBefore(pi, first);
}

bool CXmlTree::SaveFile(const std::string& Path, std::string* Error)
{
    InsertDeclaration();
    QSaveFile F(QString::fromStdString(Path));
    if (!F.open(QIODevice::WriteOnly | QIODevice::Text)) {
        if (Error) *Error += "Could not open " + Path + " for writing.\n";
        return false;
    }
    {
        // The stream lives in its own block so it is flushed and destroyed before the file is
        // committed.
        QTextStream out(&F);
        // Characters outside Latin-1 become character references.
        out.setCodec("ISO-8859-1");
        Doc.save(out, 2, QDomNode::EncodingFromTextStream);
        out.flush();
        // cancelWriting makes the commit below fail, so a stream error is reported as "Could not
        // write" and the target file is left as it was.
        if (out.status() != QTextStream::Ok) {
            F.cancelWriting();
        }
    }
    if (!F.commit()) {
        if (Error) *Error += "Could not write " + Path + ".\n";
        return false;
    }
    return true;
}

std::string CXmlTree::ToString()
{
    InsertDeclaration();
    return Doc.toString(2).toStdString();
}

// Leaves only the root as the current element, recorded as "Root" on the name stack whatever its
// real tag is; with no root element both stacks stay empty.
void CXmlTree::Reset()
{
    ElementStack.clear();
    NameStack.clear();
    QDomElement root = Doc.documentElement();
    if (!root.isNull()) {
        ElementStack.append(root);
        NameStack.append("Root");
    }
}

// The cursor is cleared before anything else, so a failed load leaves no elements from an earlier
// document; true is returned only when parsing succeeded and a root element exists.
bool CXmlTree::LoadFile(const std::string& Path, std::string* Error)
{
    ElementStack.clear();
    NameStack.clear();
    File.setFileName(QString::fromStdString(Path));
    if (!File.open(QIODevice::ReadOnly)) {
        if (Error) *Error += "Xml read error: could not open file " + Path + "\n";
        return false;
    }
    QString msg;
    int line = 0, col = 0;
    // The true argument turns on namespace processing; the parser fills line and col, but only msg
    // is reported.
    bool ok = Doc.setContent(&File, true, &msg, &line, &col);
    File.close();
    if (!ok) {
        // Clearing discards any partly built tree, so a failed load leaves an empty document.
        Doc.clear();
        if (Error) *Error += "Xml read error: " + msg.toStdString() + "\n";
        return false;
    }
    Reset();
    return !ElementStack.isEmpty();
}

// Same as LoadFile, reading from Text and giving no error message.
bool CXmlTree::FromString(const std::string& Text)
{
    ElementStack.clear();
    NameStack.clear();
    if (!Doc.setContent(QString::fromStdString(Text), true)) {
        Doc.clear();
        return false;
    }
    Reset();
    return !ElementStack.isEmpty();
}

// A loop such as while (FindElement("X")) visits each X child once: under <A><X/><X/></A>, the
// first call enters the first X, the second moves to the second X, and the third finds no further
// X, pops back to A and returns false. The loop body must leave the cursor on the X it entered.
bool CXmlTree::FindElement(const std::string& Tag)
{
    if (ElementStack.isEmpty()) return false;
    QString qtag = Q(Tag);
    // The comparison uses the name stack, not the element's own tag, so after Reset the root
    // counts as "Root".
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
    // Replaces the top element in place; the name stack's top already holds Tag.
    ElementStack.last() = E;
    return true;
}

// Only the element's first child node is read: CDATA when CDATA is true, plain text otherwise (a
// CDATA section also counts as text in QDom, hence the extra test). An empty element like <X/> has
// no child and gives false. With ChangeElement false the found element is popped whether or not
// its text was read, so the cursor returns to the parent; Value is unchanged whenever false is
// returned.
bool CXmlTree::FindLoadElement(const std::string& Tag, std::string* Value, bool ChangeElement, bool CDATA)
{
    if (!FindElement(Tag)) return false;
    QDomNode child = ElementStack.last().firstChild();
    bool ok = false;
    if (CDATA && child.isCDATASection()) {
        *Value = child.toCDATASection().data().toStdString();
        ok = true;
    } else if (!CDATA && child.isText() && !child.isCDATASection()) {
        *Value = child.toText().data().toStdString();
        ok = true;
    }
    if (!ChangeElement) UpElement();
    return ok;
}

// The numeric overloads read through StrBuffer and atoi or atof, so text that is not a number
// still returns true with 0, and "12abc" reads as 12.
bool CXmlTree::FindLoadElement(const std::string& Tag, int* Value, bool ChangeElement)
{
    if (!FindLoadElement(Tag, &StrBuffer, ChangeElement)) return false;
    *Value = std::atoi(StrBuffer.c_str());
    return true;
}

bool CXmlTree::FindLoadElement(const std::string& Tag, float* Value, bool ChangeElement)
{
    if (!FindLoadElement(Tag, &StrBuffer, ChangeElement)) return false;
    *Value = static_cast<float>(std::atof(StrBuffer.c_str()));
    return true;
}

bool CXmlTree::FindLoadElement(const std::string& Tag, double* Value, bool ChangeElement)
{
    if (!FindLoadElement(Tag, &StrBuffer, ChangeElement)) return false;
    *Value = std::atof(StrBuffer.c_str());
    return true;
}

// Any nonzero integer reads as true; the text "true" parses as 0 and so reads as false.
bool CXmlTree::FindLoadElement(const std::string& Tag, bool* Value, bool ChangeElement)
{
    if (!FindLoadElement(Tag, &StrBuffer, ChangeElement)) return false;
    *Value = std::atoi(StrBuffer.c_str()) != 0;
    return true;
}

// Value becomes empty when no element is open and, through QDomElement::attribute, when the
// attribute is missing.
void CXmlTree::GetAttribute(const std::string& Name, std::string* Value)
{
    if (ElementStack.isEmpty()) {
        *Value = "";
        return;
    }
    *Value = ElementStack.last().attribute(Q(Name)).toStdString();
}

// A missing or non-numeric attribute reads as 0; StrBuffer2 keeps this apart from StrBuffer used
// by FindLoadElement.
void CXmlTree::GetAttribute(const std::string& Name, int* Value)
{
    GetAttribute(Name, &StrBuffer2);
    *Value = std::atoi(StrBuffer2.c_str());
}

// Returns the element's real tag, which can differ from the "Root" name the stack holds for the
// root.
std::string CXmlTree::CurrentTag() const
{
    if (ElementStack.isEmpty()) return "";
    return ElementStack.last().tagName().toStdString();
}
