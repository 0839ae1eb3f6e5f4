#include "common/system.h"

#include <windows.h>

int compareNoCase(const char* a, int aLength, const char* b, int bLength)
{
    return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a, aLength, b, bLength);
}

int compareNoCase(const wchar_t* a, int aLength, const wchar_t* b, int bLength)
{
    return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a, aLength, b, bLength);
}

int compareOrdinalNoCase(const wchar_t* a, int aLength, const wchar_t* b, int bLength)
{
    return CompareStringOrdinal(a, aLength, b, bLength, TRUE);
}

int sortKeyNoCase(const char* text, unsigned char* key, int capacity)
{
    return LCMapStringA(LOCALE_USER_DEFAULT, LCMAP_SORTKEY | NORM_IGNORECASE, text, -1,
                        reinterpret_cast<char*>(key), capacity);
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
