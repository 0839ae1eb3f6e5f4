// Text at the writer's edges. Inside, every text is UTF-8 in a std::string; UTF-16 and the
// Windows ANSI code pages appear only where bytes come in (a .reg file, Windows's command line)
// or go out (the log).
#pragma once

#include <string>

// The characters of UTF-8 text; false for malformed or overlong sequences, surrogates and
// values past U+10FFFF.
bool decodeUtf8(const std::string& bytes, std::u32string* characters);
void appendUtf8(std::string* out, char32_t character);
std::string encodeUtf8(const std::u32string& characters);

// UTF-16 code units (as bytes, little or big endian) as UTF-8; false, with the offset of the
// unit, at an unpaired surrogate or an odd byte count.
bool decodeUtf16(const std::string& bytes, bool bigEndian, std::string* utf8, size_t* badOffset);
// UTF-16 code units as UTF-8; false at an unpaired surrogate.
bool utf16ToUtf8(const char16_t* units, size_t count, std::string* utf8);

// How many UTF-16 code units a valid UTF-8 text takes: what the uninstaller's limits count.
size_t utf16Length(const std::string& utf8);

// The code pages the writer knows, as "874, 1250, ...", for messages.
std::string knownCodePages();
bool isKnownCodePage(int codePage);
// The text in the code page. False when a character has no form there; *missing is then the
// first such character.
bool encodeCodePage(const std::string& utf8, int codePage, std::string* bytes, char32_t* missing);
// Bytes of the code page as UTF-8; false, with the offset, at bytes the code page does not
// define (and at control characters other than tab).
bool decodeCodePage(const std::string& bytes, int codePage, std::string* utf8, size_t* badOffset);

// The text in capitals, as Windows compares names ignoring case: ASCII, Latin-1, Latin
// Extended-A and Additional, Greek, Cyrillic, Armenian and full-width letters; every other
// character stays as it is.
std::string foldCase(const std::string& utf8);
bool equalsIgnoringCase(const std::string& a, const std::string& b);
bool startsWithIgnoringCase(const std::string& text, const std::string& prefix);

// «x» (U+0078), for messages about a character.
std::string describeCharacter(char32_t character);
