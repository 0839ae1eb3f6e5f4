// The log's bytes as UTF-16 text. The encoding is fixed by the first bytes; every line is
// decoded on its own, so that a line that is not valid text is dropped and nothing else.
#include "common/system.h"
#include "log/log.h"

LogEncoding detectEncoding(const char* bytes, unsigned size)
{
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes);
    if (size >= 3 && b[0] == 0xef && b[1] == 0xbb && b[2] == 0xbf)
        return LOG_UTF8;
    if (size >= 2 && b[0] == 0xff && b[1] == 0xfe)
        return LOG_UTF16;
    return LOG_ANSI;
}

static bool isLineEnd(unsigned c)
{
    return c == '\r' || c == '\n';
}

// A UTF-16 line is valid when every high surrogate has its low one and no low one stands alone.
static bool validUtf16(const wchar_t* line, unsigned length)
{
    for (unsigned i = 0; i < length; ++i) {
        wchar_t c = line[i];
        if (c >= 0xdc00 && c < 0xe000)
            return false;
        if (c >= 0xd800 && c < 0xdc00) {
            if (i + 1 == length || line[i + 1] < 0xdc00 || line[i + 1] >= 0xe000)
                return false;
            ++i;
        }
    }
    return true;
}

bool decodeLog(const char* bytes, unsigned size, LogEncoding encoding, wchar_t** textOut, unsigned* lengthOut)
{
    unsigned skip = encoding == LOG_UTF8 ? 3 : encoding == LOG_UTF16 ? 2 : 0;
    bytes += skip;
    size -= skip;
    // No encoding gives more characters than it has bytes.
    if (size > 0x3ffffffe)
        return false;
    wchar_t* text = static_cast<wchar_t*>(allocBlock((size + 1) * sizeof(wchar_t)));
    if (!text)
        return false;
    unsigned length = 0;
    if (encoding == LOG_UTF16) {
        const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes);
        unsigned units = size / 2;  // an odd last byte is no character
        for (unsigned i = 0; i < units; ++i)
            text[i] = static_cast<wchar_t>(b[2 * i] | b[2 * i + 1] << 8);
        for (unsigned at = 0; at < units;) {
            unsigned start = at;
            while (at < units && !isLineEnd(text[at]))
                ++at;
            bool valid = validUtf16(text + start, at - start);
            if (!valid)
                start = at;  // the line keeps its end only
            while (start < at)
                text[length++] = text[start++];
            while (at < units && isLineEnd(text[at]))
                text[length++] = text[at++];
        }
    } else {
        // Carriage returns and line feeds are single bytes in UTF-8 and in every ANSI code
        // page, never part of another character, so lines are found before they are decoded.
        int codePage = encoding == LOG_UTF8 ? CODE_PAGE_UTF8 : CODE_PAGE_ANSI;
        for (unsigned at = 0; at < size;) {
            unsigned start = at;
            while (at < size && !isLineEnd(static_cast<unsigned char>(bytes[at])))
                ++at;
            int decoded = decodeBytes(codePage, bytes + start, static_cast<int>(at - start), text + length,
                                      static_cast<int>(size + 1 - length));
            if (decoded > 0)
                length += static_cast<unsigned>(decoded);
            while (at < size && isLineEnd(static_cast<unsigned char>(bytes[at])))
                text[length++] = static_cast<wchar_t>(bytes[at++]);
        }
    }
    text[length] = 0;
    *textOut = text;
    *lengthOut = length;
    return true;
}
