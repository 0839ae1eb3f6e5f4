#include "actions/pattern.h"

#include "common/system.h"

bool analysePattern(const wchar_t* path, Pattern* pattern)
{
    if (!copyText(pattern->directory, PATTERN_CAPACITY, path))
        return false;
    stripLastComponent(pattern->directory);
    pattern->name = lastComponent(path);
    // Through a named local: the temporary of a returned aggregate is aligned to 16 bytes, for
    // which the (inlining) caller would realign its stack.
    NameParts parts = splitExtension(pattern->name);
    pattern->parts = parts;
    // Without a dot the extension is empty: no '*' there.
    bool starExtension = parts.extension[0] == '*';
    pattern->anyBase = pattern->name[0] == '*';
    pattern->anyExtension = parts.dotPosition < 0 || starExtension;
    pattern->wildcard = pattern->anyBase || starExtension;
    // A bare drive («C:») becomes its root.
    if (pattern->directory[0] && pattern->directory[1] == ':' && pattern->directory[2] == 0) {
        pattern->directory[2] = '\\';
        pattern->directory[3] = 0;
    }
    return true;
}

static bool spanEqualsNoCase(const wchar_t* a, unsigned aLength, const wchar_t* b, unsigned bLength)
{
    if (aLength == 0 || bLength == 0)
        return aLength == bLength;
    return compareNoCase(a, static_cast<int>(aLength), b, static_cast<int>(bLength)) == COMPARE_EQUAL;
}

bool matchesPattern(const Pattern& pattern, const wchar_t* entryName)
{
    NameParts entry = splitExtension(entryName);
    if (!pattern.anyBase && !spanEqualsNoCase(entry.base.start, entry.base.length,
                                                pattern.parts.base.start, pattern.parts.base.length))
        return false;
    return pattern.anyExtension || equalsNoCase(entry.extension, pattern.parts.extension);
}
