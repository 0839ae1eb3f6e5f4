#include "common/text.h"

#include "common/system.h"

unsigned textLength(const wchar_t* text)
{
    unsigned length = 0;
    while (text[length])
        ++length;
    return length;
}

bool equalsNoCase(const wchar_t* a, const wchar_t* b)
{
    return compareNoCase(a, -1, b, -1) == COMPARE_EQUAL;
}

bool startsWithNoCase(const wchar_t* text, const wchar_t* prefix)
{
    unsigned prefixLength = textLength(prefix);
    if (prefixLength == 0)
        return true;
    // Compare no more of `text` than it has: a shorter text is simply not a match, and the
    // comparison never reads past its terminator.
    unsigned textPart = 0;
    while (textPart < prefixLength && text[textPart])
        ++textPart;
    return compareNoCase(text, static_cast<int>(textPart), prefix, static_cast<int>(prefixLength))
        == COMPARE_EQUAL;
}

int parseNumber(const wchar_t* text)
{
    bool negative = *text == '-';
    if (negative)
        ++text;
    unsigned value = 0;  // unsigned: overflow wraps instead of being undefined
    for (unsigned digit; (digit = static_cast<unsigned>(*text - L'0')) < 10; ++text)
        value = value * 10u + digit;
    return static_cast<int>(negative ? 0u - value : value);
}

bool copyTextRange(wchar_t* dest, unsigned capacity, const wchar_t* src, unsigned length)
{
    if (capacity == 0)
        return false;
    if (length >= capacity) {
        dest[0] = 0;
        return false;
    }
    for (unsigned i = 0; i < length; ++i)
        dest[i] = src[i];
    dest[length] = 0;
    return true;
}

bool copyText(wchar_t* dest, unsigned capacity, const wchar_t* src)
{
    return copyTextRange(dest, capacity, src, textLength(src));
}

bool appendText(wchar_t* dest, unsigned capacity, const wchar_t* src)
{
    unsigned used = textLength(dest);
    // A copy that does not fit empties only its own part, where the terminator already is.
    return used < capacity && copyText(dest + used, capacity - used, src);
}

bool joinTexts(wchar_t* dest, unsigned capacity, const wchar_t* const* parts, int count)
{
    if (capacity == 0)
        return false;
    dest[0] = 0;
    for (int i = 0; i < count; ++i) {
        if (!appendText(dest, capacity, parts[i]))
            return false;
    }
    return true;
}

// Walks the fields up to n: `start` moves only when the comma count reaches n, so a request
// past the last field keeps the first character as its start.
static const wchar_t* scanFields(const wchar_t* text, int n, const wchar_t** stop)
{
    const wchar_t* start = text;
    const wchar_t* p = text;
    int commas = 0;
    bool inQuotes = false;
    for (; *p; ++p) {
        if (*p == '"') {
            inQuotes = !inQuotes;
        } else if (*p == ',' && !inQuotes) {
            ++commas;
            if (commas == n)
                start = p + 1;
            else if (commas > n)
                break;
        }
    }
    *stop = p;
    return start;
}

TextSpan findField(const wchar_t* text, int n)
{
    const wchar_t* stop;
    const wchar_t* start = scanFields(text, n, &stop);
    TextSpan span = {start, static_cast<unsigned>(stop - start)};
    return span;
}

bool getField(const wchar_t* text, int n, wchar_t* dest, unsigned capacity)
{
    TextSpan field = findField(text, n);
    return copyTextRange(dest, capacity, field.start, field.length);
}

int numberField(const wchar_t* text, int n)
{
    return parseNumber(findField(text, n).start);
}

const wchar_t* getFieldsFrom(const wchar_t* text, int n)
{
    const wchar_t* stop;
    return scanFields(text, n, &stop);
}

void unquote(wchar_t* text)
{
    unsigned length = textLength(text);
    if (length < 2 || text[0] != '"' || text[length - 1] != '"')
        return;
    copyTextRange(text, length, text + 1, length - 2);  // forward, so in place
}

void expandLineBreaks(wchar_t* text)
{
    wchar_t* out = text;
    for (const wchar_t* in = text; *in; ++in) {
        if (in[0] == '|' && in[1] == '#') {
            *out++ = '\n';
            ++in;
        } else {
            *out++ = *in;
        }
    }
    *out = 0;
}

bool joinPath(wchar_t* dest, unsigned capacity, const wchar_t* dir, const wchar_t* name)
{
    // dest may be dir itself, so the separator is decided before anything is written.
    unsigned dirLength = textLength(dir);
    unsigned nameAt = dirLength && dir[dirLength - 1] == '\\' ? dirLength : dirLength + 1;
    if (name[0] == '\\')
        ++name;
    if (nameAt + textLength(name) >= capacity) {
        if (capacity && dest != dir)
            dest[0] = 0;
        return false;
    }
    // Copied onto itself, dir stays as it is. A separator that dir ends with already is
    // written over by the name.
    copyTextRange(dest, capacity, dir, dirLength);
    dest[dirLength] = '\\';
    copyText(dest + nameAt, capacity - nameAt, name);
    return true;
}

void stripLastComponent(wchar_t* path)
{
    unsigned length = textLength(path);
    for (unsigned i = length; i-- > 1;) {
        if (path[i] == '\\') {
            path[i] = 0;
            return;
        }
    }
    path[0] = 0;
}

const wchar_t* lastComponent(const wchar_t* path)
{
    const wchar_t* after = path;
    for (const wchar_t* p = path; *p; ++p) {
        if (*p == '\\')
            after = p + 1;
    }
    return after;
}

NameParts splitExtension(const wchar_t* name)
{
    int dot = -1;
    int length = 0;
    for (; name[length]; ++length) {
        if (name[length] == '.')
            dot = length;
    }
    NameParts parts;
    parts.base.start = name;
    parts.dotPosition = dot;
    if (dot < 0) {
        parts.base.length = static_cast<unsigned>(length);
        parts.extension = name + length;
    } else {
        parts.base.length = static_cast<unsigned>(dot);
        parts.extension = name + dot + 1;
    }
    return parts;
}

void copyTextCut(wchar_t* dest, unsigned capacity, const wchar_t* src)
{
    unsigned length = textLength(src);
    if (capacity && length >= capacity)
        length = capacity - 1;
    copyTextRange(dest, capacity, src, length);
}

bool endsWithNoCase(const wchar_t* text, const wchar_t* ending)
{
    unsigned length = textLength(text);
    unsigned endingLength = textLength(ending);
    if (endingLength > length)
        return false;
    const wchar_t* tail = text + length - endingLength;
    // Asked for every file removed («.ttf»): plain ASCII on both sides goes to the ordinal
    // comparison, which gives the same answer for it without the locale's cost; only other
    // letters need the locale.
    wchar_t bits = 0;
    for (unsigned i = 0; i < endingLength; ++i)
        bits |= tail[i] | ending[i];
    int n = static_cast<int>(endingLength);
    int order = bits < 0x80 ? compareOrdinalNoCase(tail, n, ending, n) : compareNoCase(tail, n, ending, n);
    return order == COMPARE_EQUAL;
}

void widenAscii(const char* ascii, wchar_t* out)
{
    while ((*out++ = static_cast<unsigned char>(*ascii++)) != 0) {
    }
}
