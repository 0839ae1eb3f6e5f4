// Stand-ins for the Windows services of the core, for the native fuzzing build (compiled with
// -fshort-wchar, so wchar_t is UTF-16 as on Windows): ASCII case-insensitive comparisons with
// CompareStringA's results, and calloc'd blocks.
#include "common/system.h"

#include <stdlib.h>
#include <string.h>

int compareNoCase(const char* a, int aLength, const char* b, int bLength)
{
    size_t na = aLength < 0 ? strlen(a) : static_cast<size_t>(aLength);
    size_t nb = bLength < 0 ? strlen(b) : static_cast<size_t>(bLength);
    for (size_t i = 0; i < na && i < nb; ++i) {
        unsigned char ca = static_cast<unsigned char>(a[i]);
        unsigned char cb = static_cast<unsigned char>(b[i]);
        if (ca >= 'A' && ca <= 'Z')
            ca = static_cast<unsigned char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z')
            cb = static_cast<unsigned char>(cb - 'A' + 'a');
        if (ca != cb)
            return ca < cb ? COMPARE_LESS : COMPARE_GREATER;
    }
    if (na == nb)
        return COMPARE_EQUAL;
    return na < nb ? COMPARE_LESS : COMPARE_GREATER;
}

static unsigned wideLength(const wchar_t* text)
{
    unsigned n = 0;
    while (text[n])
        ++n;
    return n;
}

static unsigned upperAscii(wchar_t c)
{
    return c >= L'a' && c <= L'z' ? static_cast<unsigned>(c - L'a' + L'A') : static_cast<unsigned>(c);
}

// Both wide comparisons fold ASCII letters only.
static int compareWide(const wchar_t* a, int aLength, const wchar_t* b, int bLength)
{
    unsigned na = aLength < 0 ? wideLength(a) : static_cast<unsigned>(aLength);
    unsigned nb = bLength < 0 ? wideLength(b) : static_cast<unsigned>(bLength);
    for (unsigned i = 0; i < na && i < nb; ++i) {
        unsigned ca = upperAscii(a[i]);
        unsigned cb = upperAscii(b[i]);
        if (ca != cb)
            return ca < cb ? COMPARE_LESS : COMPARE_GREATER;
    }
    if (na == nb)
        return COMPARE_EQUAL;
    return na < nb ? COMPARE_LESS : COMPARE_GREATER;
}

int compareNoCase(const wchar_t* a, int aLength, const wchar_t* b, int bLength)
{
    return compareWide(a, aLength, b, bLength);
}

int compareOrdinalNoCase(const wchar_t* a, int aLength, const wchar_t* b, int bLength)
{
    return compareWide(a, aLength, b, bLength);
}

int sortKeyNoCase(const char* text, unsigned char* key, int capacity)
{
    int length = static_cast<int>(strlen(text)) + 1;
    if (capacity == 0)
        return length;
    if (capacity < length)
        return 0;
    for (int i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        key[i] = c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
    }
    return length;
}

void* allocBlock(unsigned size)
{
    return calloc(1, size ? size : 1);
}

void freeBlock(void* block)
{
    free(block);
}
