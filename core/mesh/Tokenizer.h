// Whitespace-separated tokens and numbers of a text held in memory, read
// without the C locale (a GUI process may have changed it).
#ifndef KUBRIX_TOKENIZER_H
#define KUBRIX_TOKENIZER_H

#include <charconv>

class CTokenizer {
public:
    CTokenizer(const char* Begin, const char* End) : Pos(Begin), Stop(End) {}

    bool Next(const char** TokBegin, const char** TokEnd)
    {
        SkipSpace();
        if (Pos == Stop) return false;
        *TokBegin = Pos;
        while (Pos != Stop && !IsSpace(*Pos)) ++Pos;
        *TokEnd = Pos;
        return true;
    }
    bool Skip()
    {
        const char *b, *e;
        return Next(&b, &e);
    }
    // Consumes the next token only when all of it is a number, so a failed
    // read leaves the position where it was (as a stream extraction does).
    bool Number(float* Value)
    {
        SkipSpace();
        const char* b = Pos;
        const char* e = b;
        while (e != Stop && !IsSpace(*e)) ++e;
        if (b == e) return false;
        const char* nb = (*b == '+' && e - b > 1 && b[1] != '-' && b[1] != '+') ? b + 1 : b;
        float v = 0.0f;
        std::from_chars_result r = std::from_chars(nb, e, v);
        if (r.ec != std::errc() || r.ptr != e) return false;
        *Value = v;
        Pos = e;
        return true;
    }

private:
    static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
    void SkipSpace()
    {
        while (Pos != Stop && IsSpace(*Pos)) ++Pos;
    }
    const char* Pos;
    const char* Stop;
};

#endif
