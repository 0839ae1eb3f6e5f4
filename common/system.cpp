#include "common/system.h"

#include <windows.h>

IN_REGISTERS int compareNoCase(const wchar_t* a, int aLength, const wchar_t* b, int bLength)
{
    return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a, aLength, b, bLength);
}

IN_REGISTERS int compareOrdinalNoCase(const wchar_t* a, int aLength, const wchar_t* b, int bLength)
{
    return CompareStringOrdinal(a, aLength, b, bLength, TRUE);
}

int sortKeyNoCase(const wchar_t* text, unsigned char* key, int capacity)
{
    // A sort key is bytes, and its capacity counts bytes, even from the wide call.
    return LCMapStringW(LOCALE_USER_DEFAULT, LCMAP_SORTKEY | NORM_IGNORECASE, text, -1,
                        reinterpret_cast<wchar_t*>(key), capacity);
}

// The code pages are named by Windows' own numbers.
static_assert(CODE_PAGE_ANSI == CP_ACP && CODE_PAGE_UTF8 == CP_UTF8);

int decodeBytes(int codePage, const char* bytes, int count, wchar_t* out, int capacity)
{
    if (count == 0)
        return 0;
    // Strict: a sequence that is not a character of the code page fails the whole call instead
    // of becoming a replacement character that might still make a path.
    int written = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes, count, out, capacity);
    return written > 0 ? written : -1;
}

void* allocBlock(unsigned size)
{
    // VirtualAlloc hands out zeroed pages: the tables start zero-filled without a memset.
    return VirtualAlloc(0, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void freeBlock(void* block)
{
    if (block)
        VirtualFree(block, 0, MEM_RELEASE);
}
