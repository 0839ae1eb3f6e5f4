// The services the text-only core takes from the system: the case-insensitive comparisons, the
// conversion of the log's bytes, and zero-filled memory blocks. Windows builds get them from
// kernel32 (system.cpp); the native builds supply their own stand-ins.
#pragma once

#include "common/compiler.h"

// The two comparisons take their arguments in registers (IN_REGISTERS): GCC does not give
// them its own, since their addresses are taken (endsWithNoCase calls either), and a caller
// then pushes one argument instead of four.

// Results of compareNoCase, the values CompareStringW uses.
enum { COMPARE_FAILED = 0, COMPARE_LESS = 1, COMPARE_EQUAL = 2, COMPARE_GREATER = 3 };

// CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a, aLength, b, bLength); -1 means
// zero-terminated.
IN_REGISTERS int compareNoCase(const wchar_t* a, int aLength, const wchar_t* b, int bLength);

// Names as the file system and the registry compare them: character by character after the
// system's upper-case table (CompareStringOrdinal, ignoring case), the same in every locale and
// with no character ignored, so a name judged different is a different file or key. Results as
// above; -1 means zero-terminated.
IN_REGISTERS int compareOrdinalNoCase(const wchar_t* a, int aLength, const wchar_t* b, int bLength);

// The sort key of `text` under the same rules (LCMapStringW with LCMAP_SORTKEY and
// NORM_IGNORECASE): two texts compare as their keys do byte by byte, so a key made once stands in
// for many comparisons. Returns the key's length, its terminating zero included, or 0 when it
// does not fit `capacity` (then the length it needs comes with capacity 0).
int sortKeyNoCase(const wchar_t* text, unsigned char* key, int capacity);

// The code pages a log's bytes can be in: the system's ANSI code page, or UTF-8.
enum { CODE_PAGE_ANSI = 0, CODE_PAGE_UTF8 = 65001 };
// `count` bytes in `codePage` as UTF-16 into `out` (room for `capacity` characters, no
// terminator written). Returns the characters written, or -1 when the bytes are not valid in
// the code page or do not fit. No byte count gives more characters than bytes.
int decodeBytes(int codePage, const char* bytes, int count, wchar_t* out, int capacity);

// A zero-filled block of `size` bytes, or null.
void* allocBlock(unsigned size);
// Releases a block of allocBlock; null is allowed.
void freeBlock(void* block);
