// Stand-ins for the Windows services of the core, for the native builds (built with
// -fshort-wchar, so wchar_t is UTF-16 as on Windows): ASCII case-insensitive comparisons with
// CompareStringW's results, a strict UTF-8 decoder, the ANSI code page taken as Latin-1 (every
// byte the character of its value), and calloc'd blocks.
#include "common/system.h"

#include <stdlib.h>

static unsigned lengthOf(const wchar_t* text)
{
    unsigned n = 0;
    while (text[n])
        ++n;
    return n;
}

static unsigned lowerAscii(wchar_t c)
{
    return c >= L'A' && c <= L'Z' ? static_cast<unsigned>(c - L'A' + L'a') : static_cast<unsigned>(c);
}

int compareNoCase(const wchar_t* a, int aLength, const wchar_t* b, int bLength)
{
    unsigned na = aLength < 0 ? lengthOf(a) : static_cast<unsigned>(aLength);
    unsigned nb = bLength < 0 ? lengthOf(b) : static_cast<unsigned>(bLength);
    for (unsigned i = 0; i < na && i < nb; ++i) {
        unsigned ca = lowerAscii(a[i]);
        unsigned cb = lowerAscii(b[i]);
        if (ca != cb)
            return ca < cb ? COMPARE_LESS : COMPARE_GREATER;
    }
    if (na == nb)
        return COMPARE_EQUAL;
    return na < nb ? COMPARE_LESS : COMPARE_GREATER;
}

// As CompareStringOrdinal ignoring case folds: to upper case (ASCII letters only here).
int compareOrdinalNoCase(const wchar_t* a, int aLength, const wchar_t* b, int bLength)
{
    unsigned na = aLength < 0 ? lengthOf(a) : static_cast<unsigned>(aLength);
    unsigned nb = bLength < 0 ? lengthOf(b) : static_cast<unsigned>(bLength);
    for (unsigned i = 0; i < na && i < nb; ++i) {
        unsigned ca = a[i] >= L'a' && a[i] <= L'z' ? a[i] - L'a' + L'A' : a[i];
        unsigned cb = b[i] >= L'a' && b[i] <= L'z' ? b[i] - L'a' + L'A' : b[i];
        if (ca != cb)
            return ca < cb ? COMPARE_LESS : COMPARE_GREATER;
    }
    if (na == nb)
        return COMPARE_EQUAL;
    return na < nb ? COMPARE_LESS : COMPARE_GREATER;
}

int sortKeyNoCase(const wchar_t* text, unsigned char* key, int capacity)
{
    // Two bytes a character, high byte first, so keys order as the characters do; no
    // character gives two zero bytes, and the key ends with a zero byte.
    int length = static_cast<int>(lengthOf(text)) * 2 + 1;
    if (capacity == 0)
        return length;
    if (capacity < length)
        return 0;
    for (int i = 0; text[i]; ++i) {
        unsigned c = lowerAscii(text[i]);
        key[2 * i] = static_cast<unsigned char>((c >> 8) + 1);
        key[2 * i + 1] = static_cast<unsigned char>(c & 0xff);
    }
    key[length - 1] = 0;
    return length;
}

static int decodeUtf8(const unsigned char* in, int count, wchar_t* out, int capacity)
{
    int written = 0;
    for (int i = 0; i < count;) {
        unsigned c = in[i];
        int extra = c < 0x80 ? 0 : c >= 0xc2 && c < 0xe0 ? 1 : c >= 0xe0 && c < 0xf0 ? 2 : c >= 0xf0 && c < 0xf5 ? 3 : -1;
        if (extra < 0 || i + extra >= count)
            return -1;
        c &= extra ? 0x3f >> extra : 0x7f;
        for (int k = 1; k <= extra; ++k) {
            if ((in[i + k] & 0xc0) != 0x80)
                return -1;
            c = (c << 6) | (in[i + k] & 0x3f);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not characters.
        static const unsigned smallest[] = {0, 0x80, 0x800, 0x10000};
        if (c < smallest[extra] || (c >= 0xd800 && c < 0xe000) || c > 0x10ffff)
            return -1;
        i += extra + 1;
        if (c >= 0x10000) {
            if (written + 2 > capacity)
                return -1;
            c -= 0x10000;
            out[written++] = static_cast<wchar_t>(0xd800 + (c >> 10));
            out[written++] = static_cast<wchar_t>(0xdc00 + (c & 0x3ff));
        } else {
            if (written + 1 > capacity)
                return -1;
            out[written++] = static_cast<wchar_t>(c);
        }
    }
    return written;
}

int decodeBytes(int codePage, const char* bytes, int count, wchar_t* out, int capacity)
{
    const unsigned char* in = reinterpret_cast<const unsigned char*>(bytes);
    if (codePage == CODE_PAGE_UTF8)
        return decodeUtf8(in, count, out, capacity);
    if (count > capacity)
        return -1;
    for (int i = 0; i < count; ++i)
        out[i] = static_cast<wchar_t>(in[i]);
    return count;
}

void* allocBlock(unsigned size)
{
    return calloc(1, size ? size : 1);
}

void freeBlock(void* block)
{
    free(block);
}
