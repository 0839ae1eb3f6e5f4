#include "common/system.h"

#include <windows.h>

int compareNoCase(const char* a, int aLength, const char* b, int bLength)
{
    return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a, aLength, b, bLength);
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
