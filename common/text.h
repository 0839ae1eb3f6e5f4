// Text rules of the install log: comparison, numbers, comma fields, bounded copies and paths.
// Everything here works on caller buffers; nothing touches a window, a file or the registry.
#pragma once

// Capacities count the characters a buffer holds, the terminating zero included.

// The longest path Windows takes is 32,767 characters: a buffer for any path holds that and
// its terminator.
enum { PATH_CAPACITY = 32768 };

// The characters an array holds (sizeof counts bytes, two a character).
template <typename T, unsigned N>
constexpr unsigned capacityOf(T (&)[N])
{
    return N;
}

unsigned textLength(const wchar_t* text);

// Whole texts equal, ignoring case in the user's locale.
bool equalsNoCase(const wchar_t* a, const wchar_t* b);
// The first characters of `text` equal `prefix`, ignoring case; an empty prefix always matches.
bool startsWithNoCase(const wchar_t* text, const wchar_t* prefix);

// Optional '-', then decimal digits up to the first other character; nothing is skipped,
// no digits give 0, and the value wraps around in 32 bits however long the digit run.
int parseNumber(const wchar_t* text);

// Copies `length` characters (or all of a zero-terminated text) into `dest`. Returns false,
// leaving `dest` empty, when the text and its terminator do not fit `capacity`.
bool copyText(wchar_t* dest, unsigned capacity, const wchar_t* src);
bool copyTextRange(wchar_t* dest, unsigned capacity, const wchar_t* src, unsigned length);
// Appends to the text already in `dest`; on overflow returns false and leaves `dest` unchanged.
bool appendText(wchar_t* dest, unsigned capacity, const wchar_t* src);
// `dest` becomes the `count` texts of `parts` one after the other; false, and `dest` holds
// as many whole parts as fit, when they do not all fit.
bool joinTexts(wchar_t* dest, unsigned capacity, const wchar_t* const* parts, int count);

// Fields are runs between commas outside double quotes; the quotes stay in the field.
// Field n of `text` as a start and a length. Past the last field: the whole text.
struct TextSpan {
    const wchar_t* start;
    unsigned length;
};
TextSpan findField(const wchar_t* text, int n);
// Field n copied into `dest`; false (and `dest` empty) when it does not fit.
bool getField(const wchar_t* text, int n, wchar_t* dest, unsigned capacity);
// parseNumber of field n.
int numberField(const wchar_t* text, int n);
// Everything from the start of field n to the end of the text (the whole text for n = 0 and
// for a text with fewer fields).
const wchar_t* getFieldsFrom(const wchar_t* text, int n);

// Removes a first and last double quote when both are there and the text has two or more
// characters.
void unquote(wchar_t* text);
// Each "|#" becomes one line feed.
void expandLineBreaks(wchar_t* text);

// dir, a backslash unless dir ends with one, then name without one leading backslash.
bool joinPath(wchar_t* dest, unsigned capacity, const wchar_t* dir, const wchar_t* name);
// Cuts the text at its last backslash, searching from the end down to position 1; without
// one the text becomes empty.
void stripLastComponent(wchar_t* path);
// The part after the last backslash, or the whole path.
const wchar_t* lastComponent(const wchar_t* path);
// Splits a name at its last dot. Without a dot: base is the whole name, extension empty, -1.
struct NameParts {
    TextSpan base;
    const wchar_t* extension;
    int dotPosition;
};
NameParts splitExtension(const wchar_t* name);

// For shown text only (titles, captions): copies as much of `src` as fits.
void copyTextCut(wchar_t* dest, unsigned capacity, const wchar_t* src);
// 8-bit ASCII text into `out`, which has room for it and its zero: constants that need no more
// than ASCII are kept so in the image, half the bytes of UTF-16.
void widenAscii(const char* ascii, wchar_t* out);
// The last characters of `text` equal `ending`, ignoring case.
bool endsWithNoCase(const wchar_t* text, const wchar_t* ending);
