/*
 * Converts text between UTF-8, UTF-16 and Windows code pages, and folds it to capitals for
 * comparisons that ignore case. Conversions that can meet bad input return false; their output may
 * then be untouched or partly filled and is not to be used. Code page work finds a table by number
 * and maps through its pairs, while case folding decodes to whole characters, maps each one and
 * encodes again. Bytes beyond ASCII are built in appendUtf8, which the conversions to UTF-8 share.
 */
#include "tools/writer/encoding.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "tools/writer/tables.h"

bool decodeUtf8(const std::string& bytes, std::u32string* characters)
{
    characters->clear();
    size_t at = 0;
    while (at < bytes.size()) {
        unsigned char lead = static_cast<unsigned char>(bytes[at]);
        // The lead byte's top bits give the length: 0xxxxxxx is 1, 110xxxxx 2, 1110xxxx 3 and
        // 11110xxx 4. A stray continuation byte, or 0xF8 and above, gives 0 and fails.
        int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        if (!length || at + length > bytes.size())
            return false;
        // The shifted mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three,
        // 0x07 for four. E2 82 AC starts as 2, then grows to 0x82 and 0x20AC.
        char32_t value = length == 1 ? lead : lead & (0x7F >> length);
        for (int i = 1; i < length; ++i) {
            unsigned char next = static_cast<unsigned char>(bytes[at + i]);
            if ((next >> 6) != 2)
                return false;
            value = (value << 6) | (next & 0x3F);
        }
        // Indexed by length, to refuse overlong forms: C0 AF decodes to 0x2F, below the 0x80 that
        // two bytes must reach.
        static const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        characters->push_back(value);
        at += length;
    }
    return true;
}

// The value is not checked: a surrogate would give bytes that decodeUtf8 refuses, so callers have
// to pass real characters.
void appendUtf8(std::string* out, char32_t c)
{
    if (c < 0x80) {
        out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (c >> 6)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (c >> 12)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (c >> 18)));
        out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string encodeUtf8(const std::u32string& characters)
{
    std::string out;
    for (char32_t c : characters)
        appendUtf8(&out, c);
    return out;
}

bool utf16ToUtf8(const char16_t* units, size_t count, std::string* utf8)
{
    utf8->clear();
    for (size_t i = 0; i < count; ++i) {
        char32_t unit = units[i];
        // A good pair's low half is consumed with its high half below, so one met here stands
        // alone.
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 == count || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF)
                return false;
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (units[++i] - 0xDC00);
        }
        appendUtf8(utf8, unit);
    }
    return true;
}

bool decodeUtf16(const std::string& bytes, bool bigEndian, std::string* utf8, size_t* badOffset)
{
    if (bytes.size() % 2) {
        *badOffset = bytes.size() - 1;
        return false;
    }
    std::u16string units;
    for (size_t at = 0; at < bytes.size(); at += 2) {
        unsigned char first = static_cast<unsigned char>(bytes[at]);
        unsigned char second = static_cast<unsigned char>(bytes[at + 1]);
        units.push_back(static_cast<char16_t>(bigEndian ? first << 8 | second : second << 8 | first));
    }
    if (utf16ToUtf8(units.data(), units.size(), utf8))
        return true;
    // The unit at fault, for the message: a low surrogate alone, or a high one without its pair.
    for (size_t i = 0; i < units.size(); ++i) {
        bool high = units[i] >= 0xD800 && units[i] <= 0xDBFF;
        bool low = units[i] >= 0xDC00 && units[i] <= 0xDFFF;
        bool lowNext = i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF;
        if (low || (high && !lowNext)) {
            *badOffset = i * 2;
            break;
        }
        // Steps over the low half of a good pair, which the next round would otherwise report as
        // standing alone.
        if (high)
            ++i;
    }
    return false;
}

// Counts bytes that start a character instead of decoding, so the text must be valid UTF-8. A
// two-byte é counts 1, a four-byte U+1F600 counts 2.
size_t utf16Length(const std::string& utf8)
{
    size_t units = 0;
    for (unsigned char byte : utf8) {
        if ((byte >> 6) != 2)
            ++units;
        if ((byte >> 3) == 30)
            ++units;  // a four-byte sequence is a surrogate pair
    }
    return units;
}

static const CodePageTable* findCodePage(int codePage)
{
    for (int i = 0; i < codePageCount; ++i) {
        if (codePages[i].number == codePage)
            return &codePages[i];
    }
    return nullptr;
}

bool isKnownCodePage(int codePage)
{
    return findCodePage(codePage) != nullptr;
}

std::string knownCodePages()
{
    std::string list;
    for (int i = 0; i < codePageCount; ++i)
        list += (i ? ", " : "") + std::to_string(codePages[i].number);
    return list;
}

// An unknown code page or malformed UTF-8 also gives false, and then *missing is not written.
bool encodeCodePage(const std::string& utf8, int codePage, std::string* bytes, char32_t* missing)
{
    const CodePageTable* table = findCodePage(codePage);
    std::u32string characters;
    if (!table || !decodeUtf8(utf8, &characters))
        return false;
    bytes->clear();
    for (char32_t c : characters) {
        if (c < 0x80) {
            bytes->push_back(static_cast<char>(c));
            continue;
        }
        const CodePagePair* end = table->pairs + table->count;
        // The binary search needs the table's pairs in ascending order of character.
        const CodePagePair* pair = std::lower_bound(table->pairs, end, c,
            [](const CodePagePair& p, char32_t value) { return p.character < value; });
        // A pair not marked canonical serves decoding only: its bytes are read as the character
        // but never written for it.
        if (pair == end || pair->character != c || !pair->canonical) {
            *missing = c;
            return false;
        }
        if (pair->bytes > 0xFF)
            bytes->push_back(static_cast<char>(pair->bytes >> 8));
        bytes->push_back(static_cast<char>(pair->bytes & 0xFF));
    }
    return true;
}

// For an unknown code page the result is false and *badOffset is not written.
bool decodeCodePage(const std::string& bytes, int codePage, std::string* utf8, size_t* badOffset)
{
    const CodePageTable* table = findCodePage(codePage);
    if (!table)
        return false;
    // The table is ordered by character, so a lookup by bytes needs this index, built anew on each
    // call.
    std::unordered_map<unsigned, char32_t> characters;
    for (unsigned i = 0; i < table->count; ++i)
        characters[table->pairs[i].bytes] = table->pairs[i].character;
    utf8->clear();
    for (size_t at = 0; at < bytes.size(); ++at) {
        unsigned char byte = static_cast<unsigned char>(bytes[at]);
        if (byte < 0x80) {
            if (byte < 0x20 && byte != '\t' && byte != '\r' && byte != '\n') {
                *badOffset = at;
                return false;
            }
            utf8->push_back(static_cast<char>(byte));
            continue;
        }
        // The single byte is tried first: one with an entry of its own is never taken as the first
        // half of a pair.
        auto single = characters.find(byte);
        if (single != characters.end()) {
            appendUtf8(utf8, single->second);
            continue;
        }
        // A first half at the very end has no partner to read, so it falls through and is reported
        // at its own offset.
        if (table->doubleByte && at + 1 < bytes.size()) {
            unsigned pairBytes = byte << 8 | static_cast<unsigned char>(bytes[at + 1]);
            auto pair = characters.find(pairBytes);
            if (pair != characters.end()) {
                appendUtf8(utf8, pair->second);
                // Takes the second byte; the loop's own step takes the first.
                ++at;
                continue;
            }
        }
        *badOffset = at;
        return false;
    }
    return true;
}

// Simple upper case of one character, for the scripts Windows folds in file and key names.
static char32_t upperCase(char32_t c)
{
    if (c >= 'a' && c <= 'z')
        return c - 0x20;
    if (c < 0x80)
        return c;
    // 0xF7 is the division sign, which sits among the letters but has no capital.
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7))
        return c - 0x20;
    if (c == 0xFF)
        return 0x178;
    if (c == 0x131)
        return 'I';
    // Latin Extended-A: pairs, the capital first, except in two runs where it comes second.
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
        return c & ~static_cast<char32_t>(1);
    // Here capitals are odd: 0x13A becomes 0x139, and 0x139 stays.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
        return (c & 1) ? c : c - 1;
    if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2)
        return c - 0x20;
    // Final sigma shares the capital of the ordinary one; subtracting 0x20 would give 0x3A2, which
    // is no letter.
    if (c == 0x3C2)
        return 0x3A3;
    if (c == 0x3AC)
        return 0x386;
    if (c >= 0x3AD && c <= 0x3AF)
        return c - 0x25;
    if (c == 0x3CC)
        return 0x38C;
    if (c == 0x3CD || c == 0x3CE)
        return c - 0x3F;
    if (c >= 0x430 && c <= 0x44F)
        return c - 0x20;
    if (c >= 0x450 && c <= 0x45F)
        return c - 0x50;
    // The gap from 0x482 to 0x489 holds a sign and combining marks, which have no case.
    if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F))
        return c & ~static_cast<char32_t>(1);
    if (c >= 0x4C1 && c <= 0x4CE)
        return (c & 1) ? c : c - 1;
    if (c == 0x4CF)
        return 0x4C0;
    if (c >= 0x561 && c <= 0x586)
        return c - 0x30;
    if ((c >= 0x1E00 && c <= 0x1E95) || (c >= 0x1EA0 && c <= 0x1EFF))
        return c & ~static_cast<char32_t>(1);
    if (c >= 0xFF41 && c <= 0xFF5A)
        return c - 0x20;
    return c;
}

// Malformed text comes back unchanged, so comparisons on it are exact, byte for byte.
std::string foldCase(const std::string& utf8)
{
    std::u32string characters;
    if (!decodeUtf8(utf8, &characters))
        return utf8;
    for (char32_t& c : characters)
        c = upperCase(c);
    return encodeUtf8(characters);
}

bool equalsIgnoringCase(const std::string& a, const std::string& b)
{
    return foldCase(a) == foldCase(b);
}

// Both sides are folded before any cutting, because folding can change the byte length: the
// two-byte ı becomes the one-byte I.
bool startsWithIgnoringCase(const std::string& text, const std::string& prefix)
{
    std::string folded = foldCase(text);
    std::string foldedPrefix = foldCase(prefix);
    return folded.compare(0, foldedPrefix.size(), foldedPrefix) == 0;
}

std::string describeCharacter(char32_t character)
{
    // Room enough: "U+", at most eight hex digits and the final zero take 11 bytes.
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(character));
    std::string text = "\xC2\xAB";  // «
    // A control character is shown by its code alone, so it cannot break up the message.
    if (character >= 0x20 && character != 0x7F)
        appendUtf8(&text, character);
    return text + "\xC2\xBB (" + code + ")";
}
