// The two services the text-only core takes from the system: the case-insensitive comparisons
// and zero-filled memory blocks. Windows builds get them from kernel32 (system.cpp); the native
// fuzzing build supplies its own stand-ins.
#pragma once

// Results of compareNoCase, the values CompareStringA uses.
enum { COMPARE_FAILED = 0, COMPARE_LESS = 1, COMPARE_EQUAL = 2, COMPARE_GREATER = 3 };

// CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a, aLength, b, bLength); -1 means
// zero-terminated.
int compareNoCase(const char* a, int aLength, const char* b, int bLength);
// The same in UTF-16: CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, ...).
int compareNoCase(const wchar_t* a, int aLength, const wchar_t* b, int bLength);

// Names as the file system and the registry compare them: character by character after the
// system's upper-case table (CompareStringOrdinal, ignoring case), the same in every locale and
// with no character ignored, so a name judged different is a different file or key. Results as
// above; -1 means zero-terminated.
int compareOrdinalNoCase(const wchar_t* a, int aLength, const wchar_t* b, int bLength);

// The sort key of `text` under the same rules (LCMapStringA with LCMAP_SORTKEY and
// NORM_IGNORECASE): two texts compare as their keys do byte by byte, so a key made once stands in
// for many comparisons. Returns the key's length, its terminating zero included, or 0 when it
// does not fit `capacity` (then the length it needs comes with capacity 0).
int sortKeyNoCase(const char* text, unsigned char* key, int capacity);

// A zero-filled block of `size` bytes, or null.
void* allocBlock(unsigned size);
// Releases a block of allocBlock; null is allowed.
void freeBlock(void* block);
