// CXmlTree, the cursor over an XML document that every document reader and
// writer goes through, with its guarded number parsing.

#ifndef KUBRIX_XMLTREE_H
#define KUBRIX_XMLTREE_H

#include <QDomDocument>
#include <QFile>
#include <QList>
#include <QString>
#include <climits>
#include <string>

// XML document with a cursor: a stack of open elements, the last one current.
// Every document reader and writer of the system goes through this class.
// Numbers are written with default stream formatting (six significant digits)
// and parsed like atoi/atof, except that a value that is not finite or does not
// fit its type is refused (see NumberFault); counts and codes read through
// FindLoadInteger must be whole numbers in their range.
class CXmlTree {
public:
    // Files are checked by a streaming pass before the DOM is built, whose
    // parser recurses per level and would exhaust the stack on deep nesting.
    static constexpr int MaxDepth = 256;
    static constexpr long MaxElements = 2000000;

    CXmlTree();

    // writing
    void NewElement(const std::string& Tag);
    void Element(const std::string& Tag, const std::string& Value, bool CDATA = false);
    void Element(const std::string& Tag, int Value);
    void Element(const std::string& Tag, float Value);
    void Element(const std::string& Tag, double Value);
    void SetAttribute(const std::string& Name, const std::string& Value);
    void SetAttribute(const std::string& Name, int Value);
    void UpElement();
    // Writes atomically (temporary file, then rename), so a failed write never
    // destroys an existing file. Returns false when the file could not be
    // written; callers that only write may ignore it.
    bool SaveFile(const std::string& Path, std::string* Error = nullptr);
    std::string ToString();

    // reading
    bool LoadFile(const std::string& Path, std::string* Error = nullptr);
    bool FromString(const std::string& Text);
    bool FindElement(const std::string& Tag);
    bool FindLoadElement(const std::string& Tag, std::string* Value, bool ChangeElement = false, bool CDATA = false);
    bool FindLoadElement(const std::string& Tag, int* Value, bool ChangeElement = false);
    bool FindLoadElement(const std::string& Tag, float* Value, bool ChangeElement = false);
    bool FindLoadElement(const std::string& Tag, double* Value, bool ChangeElement = false);
    bool FindLoadElement(const std::string& Tag, bool* Value, bool ChangeElement = false);
    void GetAttribute(const std::string& Name, std::string* Value);
    void GetAttribute(const std::string& Name, int* Value);
    // A count or a code: the element's whole text must be an integer from Min
    // to Max. Anything else leaves Value unchanged and is recorded as a
    // number fault; false also when the element is absent.
    bool FindLoadInteger(const std::string& Tag, int* Value, int Min, int Max = INT_MAX);
    // Text as a message quotes it: at most a few dozen characters.
    static std::string Shortened(const std::string& Text);

    // A numeric read that met a value that is not a finite number, or that
    // does not fit its type, leaves its target unchanged, returns false and
    // records the first such element here ("" when every number was sound).
    const std::string& NumberFault() const { return Fault; }
    // Appends NumberFault() to Error; true when there was none. Readers call
    // it after reading, so a document holding such a number is refused.
    bool NumbersOk(std::string* Error) const;
    // The same check for text a reader took from an element itself.
    bool ParseNumber(const std::string& Tag, const std::string& Text, double* Value) { return ReadDouble(Tag, Text, Value); }

    // the tag of the current element as written in the file ("" when none)
    std::string CurrentTag() const;
    bool HasCurrent() const { return !ElementStack.isEmpty(); }

    static std::string Format(double Value);
    static std::string Format(float Value) { return Format(static_cast<double>(Value)); }
    static std::string Format(int Value);

    QDomDocument Doc;
    QList<QDomElement> ElementStack;
    QList<std::string> NameStack;
    QFile File;

private:
    void Append(QDomElement& E);
    void Reset();
    void InsertDeclaration();
    bool Parse(const QByteArray* Bytes, const QString* Text, std::string* Error);
    QString Serialize() const;
    bool ReadDouble(const std::string& Where, const std::string& Text, double* Out);
    bool ReadInt(const std::string& Where, const std::string& Text, int* Out);
    void SetFault(const std::string& Where, const std::string& Text, const std::string& Why = "");
    std::string StrBuffer;
    std::string StrBuffer2;
    std::string Fault;
};

#endif
