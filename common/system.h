// The two services the text-only core takes from the system: the case-insensitive comparison
// and zero-filled memory blocks. Windows builds get them from kernel32 (system.cpp); the native
// fuzzing build supplies its own stand-ins.
#pragma once

// Results of compareNoCase, the values CompareStringA uses.
enum { COMPARE_FAILED = 0, COMPARE_LESS = 1, COMPARE_EQUAL = 2, COMPARE_GREATER = 3 };

// CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a, aLength, b, bLength); -1 means
// zero-terminated.
int compareNoCase(const char* a, int aLength, const char* b, int bLength);

// A zero-filled block of `size` bytes, or null.
void* allocBlock(unsigned size);
// Releases a block of allocBlock; null is allowed.
void freeBlock(void* block);
