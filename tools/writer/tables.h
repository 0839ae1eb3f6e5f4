// The log writer's built-in tables, generated at build time by make_tables.py: the
// uninstaller's wording in every language of tools/translations, and the Windows ANSI code
// pages the writer can write.
#pragma once

enum { TRANSLATED_STRING_COUNT = 16 };

struct TranslatedString {
    int id;
    const char* text;  // UTF-8
};

struct Translation {
    const char* code;     // as given to --language
    const char* aliases;  // more codes, blank-separated
    const char* name;     // in English, for messages
    int codePage;         // the ANSI code page its strings have a form in
    TranslatedString strings[TRANSLATED_STRING_COUNT];  // ascending ids
};

extern const Translation translations[];
extern const int translationCount;

// One character of a code page: its bytes (one byte, or lead byte << 8 | trail byte) and the
// character. Sorted by character; where several byte sequences decode to one character, the
// one Windows writes for it comes first and is marked canonical.
struct CodePagePair {
    unsigned short character;
    unsigned short bytes;
    unsigned char canonical;
};

// Bytes below 0x80 are ASCII in every Windows ANSI code page and are not in the table.
struct CodePageTable {
    int number;
    bool doubleByte;
    const CodePagePair* pairs;
    unsigned count;
};

extern const CodePageTable codePages[];
extern const int codePageCount;
