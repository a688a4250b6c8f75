// What the commands share: arguments, messages, and reading a design by the
// table of formats.
#include "cli/CliCommon.h"

#include <QFileInfo>
#include <QString>
#include <algorithm>
#include <cstdio>

#include "core/formats/Formats.h"
#include "core/model/SafeSave.h"
#include "core/model/VX_Object.h"
#include "core/model/XmlTree.h"

// Delegates to FileExtension, so every command matches extensions the same way the table of
// formats does.
std::string Ext(const std::string& Path) { return FileExtension(Path); }

int Fail(const std::string& Message)
{
    // Trailing CR and LF are stripped first and the remaining LFs then become spaces, so "a\nb\n"
    // prints as "kubrix-cli: a b". The return is always 1.
    std::string line = Message;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::fprintf(stderr, "kubrix-cli: %s\n", line.c_str());
    return 1;
}

bool ReadDocument(const std::string& Path, CVX_Object& Obj, std::string* Error)
{
    const std::string ext = Ext(Path);
    // The format is checked before the file's existence, so "x.foo" is reported as an unsupported
    // type even when it does not exist.
    const CFileFormat* format = FindFormat(ext);
    if (!format || !format->ReadDesign) {
        *Error = "unsupported input type '" + ext + "' (expected " + ReadableDesignTypes() + ")";
        return false;
    }
    if (!QFileInfo::exists(QString::fromStdString(Path))) {
        *Error = "cannot open " + Path;
        return false;
    }
    std::string err;
    const bool ok = format->ReadDesign(Obj, Path, &err);
    if (!ok) {
        *Error = Path + ": " + (err.empty() ? std::string("could not read the document") : err);
        return false;
    }
    return true;
}

std::string CliArgs::Option(const std::string& Name) const
{
    auto it = Options.find(Name);
    // An absent option reads as an empty string. This is why ParseArgs refuses empty values:
    // callers test emptiness, and only some of them also test Options.count.
    return it == Options.end() ? std::string() : it->second;
}

bool ParseArgs(const std::vector<std::string>& Args, std::initializer_list<const char*> Known, size_t MaxPositional,
               CliArgs* Out, std::string* Error)
{
    // Index 0, the command, is skipped. Only words longer than two characters that start with "--"
    // are options, so "--" or "-x" count as positionals. A repeated option keeps its last value.
    // For ["fea","d.kbx","--bcx","b.bcx"] this gives Positional {"d.kbx"} and Options {"--bcx":
    // "b.bcx"}.
    for (size_t i = 1; i < Args.size(); ++i) {
        const std::string& a = Args[i];
        if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            if (std::none_of(Known.begin(), Known.end(), [&a](const char* k) { return a == k; })) {
                *Error = "unknown option " + CXmlTree::Shortened(a);
                return false;
            }
            // an empty value would read as the option left out
            if (++i == Args.size() || Args[i].empty()) {
                *Error = a + " needs a value";
                return false;
            }
            // The next word is taken as the value even when it starts with "--", so "--json --vtu"
            // sets --json to "--vtu".
            Out->Options[a] = Args[i];
        } else if (Out->Positional.size() < MaxPositional) {
            Out->Positional.push_back(a);
        } else {
            *Error = "unexpected argument '" + CXmlTree::Shortened(a) + "'";
            return false;
        }
    }
    return true;
}

bool ParseCount(const std::string& Option, const std::string& Text, int* Value, std::string* Error)
{
    bool ok = false;
    // toInt fails on text that is not an integer or does not fit in an int. So "1.5", "abc", "0"
    // and "-3" are all rejected, and on failure Value keeps the caller's default.
    const int v = QString::fromStdString(Text).toInt(&ok);
    if (!ok || v < 1) {
        *Error = Option + ": '" + CXmlTree::Shortened(Text) + "' is not a positive integer";
        return false;
    }
    *Value = v;
    return true;
}

bool WriteTextFile(const std::string& Path, const std::string& Text, std::string* Error)
{
    // Kept as a named entry point so commands need not include SafeSave themselves.
    return SaveWholeFile(Path, Text, Error);
}
