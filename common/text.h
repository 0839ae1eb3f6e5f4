// Text rules of the install log: comparison, numbers, comma fields, bounded copies and paths.
// Everything here works on caller buffers; nothing touches a window, a file or the registry.
#pragma once

// Capacities count the characters a buffer holds, the terminating zero included.

unsigned textLength(const char* text);

// Whole texts equal, ignoring case in the user's locale.
bool equalsNoCase(const char* a, const char* b);
// The first characters of `text` equal `prefix`, ignoring case; an empty prefix always matches.
bool startsWithNoCase(const char* text, const char* prefix);

// Optional '-', then decimal digits up to the first other character; nothing is skipped,
// no digits give 0, and the value wraps around in 32 bits however long the digit run.
int parseNumber(const char* text);

// Copies `length` characters (or all of a zero-terminated text) into `dest`. Returns false,
// leaving `dest` empty, when the text and its terminator do not fit `capacity`.
bool copyText(char* dest, unsigned capacity, const char* src);
bool copyTextRange(char* dest, unsigned capacity, const char* src, unsigned length);
// Appends to the text already in `dest`; on overflow returns false and leaves `dest` unchanged.
bool appendText(char* dest, unsigned capacity, const char* src);
// `dest` becomes the `count` texts of `parts` one after the other; false, and `dest` holds
// as many whole parts as fit, when they do not all fit.
bool joinTexts(char* dest, unsigned capacity, const char* const* parts, int count);

// Fields are runs between commas outside double quotes; the quotes stay in the field.
// Field n of `text` as a start and a length. Past the last field: the whole text.
struct TextSpan {
    const char* start;
    unsigned length;
};
TextSpan findField(const char* text, int n);
// Field n copied into `dest`; false (and `dest` empty) when it does not fit.
bool getField(const char* text, int n, char* dest, unsigned capacity);
// Everything from the start of field n to the end of the text (the whole text for n = 0 and
// for a text with fewer fields).
const char* getFieldsFrom(const char* text, int n);

// Removes a first and last double quote when both are there and the text has two or more
// characters.
void unquote(char* text);
// Each "|#" becomes one line feed.
void expandLineBreaks(char* text);

// dir, a backslash unless dir ends with one, then name without one leading backslash.
bool joinPath(char* dest, unsigned capacity, const char* dir, const char* name);
// Cuts the text at its last backslash, searching from the end down to position 1; without
// one the text becomes empty.
void stripLastComponent(char* path);
// The part after the last backslash, or the whole path.
const char* lastComponent(const char* path);
// Splits a name at its last dot. Without a dot: base is the whole name, extension empty, -1.
struct NameParts {
    TextSpan base;
    const char* extension;
    int dotPosition;
};
NameParts splitExtension(const char* name);

// For shown text only (titles, captions): copies as much of `src` as fits.
void copyTextCut(char* dest, unsigned capacity, const char* src);
// The last characters of `text` equal `ending`, ignoring case.
bool endsWithNoCase(const char* text, const char* ending);
