// How a P or U line's path is read: a directory, and a last component that may be a simple
// wildcard («*.*», «*.txt», «readme.*», «*»). Text only, no file system.
#pragma once

#include "common/text.h"

enum { PATTERN_CAPACITY = PATH_CAPACITY };

struct Pattern {
    wchar_t directory[PATTERN_CAPACITY + 1];  // room for the backslash a bare drive gets
    const wchar_t* name;                      // the last component, inside the caller's text
    NameParts parts;
    bool anyBase;       // the name starts with '*'
    bool anyExtension;  // no dot, or the extension starts with '*'
    bool wildcard;      // any base, or a dot with an extension starting with '*'
};

// False when the directory does not fit (the line then does nothing).
bool analysePattern(const wchar_t* path, Pattern* pattern);
// A wildcard pattern's match of one directory entry's name, by base and extension.
bool matchesPattern(const Pattern& pattern, const wchar_t* entryName);
