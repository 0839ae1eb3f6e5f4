// The log's bytes as UTF-16 text. The encoding is fixed by the first bytes; every line is
// decoded on its own, so that a line that is not valid text is dropped and nothing else.
#include "common/system.h"
#include "log/log.h"

LogEncoding detectEncoding(const char* bytes, unsigned size)
{
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes);
    // Up to the first three bytes as one number, the first byte lowest.
    unsigned mark = 0;
    for (unsigned i = size < 3 ? size : 3; i--;)
        mark = mark << 8 | b[i];
    if (mark == 0xbfbbef)
        return LOG_UTF8;
    if ((mark & 0xffff) == 0xfeff)
        return LOG_UTF16;
    return LOG_ANSI;
}

static bool isLineEnd(unsigned c)
{
    return c == '\r' || c == '\n';
}

// Unit `i` of the log: a byte, or a little-endian pair of them, read as one 16-bit load (every
// machine this builds for is little-endian; the pair may be unaligned).
#if __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "UTF-16 units are read in the machine's byte order"
#endif
static unsigned unitAt(const unsigned char* bytes, unsigned i, bool wide)
{
    if (!wide)
        return bytes[i];
    unsigned short pair;
    __builtin_memcpy(&pair, bytes + 2 * i, sizeof pair);
    return pair;
}

bool decodeLog(const char* bytes, unsigned size, LogEncoding encoding, wchar_t** textOut, unsigned* lengthOut)
{
    unsigned skip = encoding;  // the mark's length
    if (skip > size)
        skip = size;
    const unsigned char* in = reinterpret_cast<const unsigned char*>(bytes) + skip;
    bool wide = encoding == LOG_UTF16;
    unsigned units = wide ? (size - skip) / 2 : size - skip;  // an odd last byte is no character
    // No encoding gives more characters than it has units.
    if (units > 0x3ffffffe)
        return false;
    wchar_t* text = static_cast<wchar_t*>(allocBlock((units + 1) * sizeof(wchar_t)));
    if (!text)
        return false;
    // Carriage returns and line feeds are single bytes in UTF-8 and in every ANSI code page,
    // never part of another character, so lines are found before they are decoded.
    // One pass: every line end closes the line before it (an empty one between CR and LF), and
    // the end of the text closes the last line without adding a line end.
    unsigned length = 0;
    unsigned count = 0;  // units of the line so far
    // UTF-16 is valid while every high surrogate is followed by its low one and no low one
    // stands alone: a high one makes a low one due, and the next unit (a line end too) must be
    // that low one. Bytes are never surrogates, so this finds nothing in the other encodings.
    bool lowDue = false;
    bool invalid = false;
    for (unsigned at = 0; at <= units; ++at) {
        unsigned unit = at < units ? unitAt(in, at, wide) : '\n';
        invalid |= (unit >= 0xdc00 && unit < 0xe000) != lowDue;
        lowDue = unit >= 0xd800 && unit < 0xdc00;
        // UTF-16 is copied as it is read; the other encodings decode over it at the line's end.
        text[length + count] = static_cast<wchar_t>(unit);
        if (!isLineEnd(unit)) {
            ++count;
            continue;
        }
        int decoded = invalid ? 0 : static_cast<int>(count);
        invalid = false;
        if (!wide)
            decoded = decodeBytes(encoding == LOG_UTF8 ? CODE_PAGE_UTF8 : CODE_PAGE_ANSI,
                                  reinterpret_cast<const char*>(in) + at - count, decoded, text + length,
                                  static_cast<int>(units - length));
        if (decoded > 0)
            length += static_cast<unsigned>(decoded);
        text[length++] = static_cast<wchar_t>(unit);
        count = 0;
    }
    // The line end that stood for the end of the text becomes the terminator.
    text[--length] = 0;
    *textOut = text;
    *lengthOut = length;
    return true;
}
