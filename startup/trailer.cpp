#include "common/text.h"
#include "startup/startup.h"

unsigned trailerNameSpan(const unsigned char* trailer, unsigned* start)
{
    *start = 1;
    if (trailer[254] == 0)
        return 0;
    // After the last zero among bytes 1 to 253: byte 0 is never looked at.
    unsigned i = 253;
    while (i && trailer[i])
        --i;
    *start = i + 1;
    unsigned end = trailer[255] ? 256 : 255;
    return end - *start;
}

void trailerName(const unsigned char* trailer, char* name)
{
    unsigned start;
    unsigned length = trailerNameSpan(trailer, &start);
    for (unsigned i = 0; i < length; ++i)
        name[i] = static_cast<char>(trailer[start + i]);
    name[length] = 0;
}

bool writeTrailerName(unsigned char* trailer, const char* name)
{
    unsigned length = 0;
    while (name[length])
        ++length;
    if (length > 254)
        return false;
    for (int i = 0; i < TRAILER_SIZE; ++i)
        trailer[i] = 0;
    // The name ends at byte 254, with byte 255 as its terminator; the zero before it marks
    // its start (for 254 characters the start is byte 1, where the search stops anyway).
    for (unsigned i = 0; i < length; ++i)
        trailer[255 - length + i] = static_cast<unsigned char>(name[i]);
    return true;
}

// Little-endian fields of the headers.
static unsigned readWord(const unsigned char* bytes)
{
    return bytes[0] | bytes[1] << 8;
}

static unsigned readDword(const unsigned char* bytes)
{
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<unsigned>(bytes[3]) << 24;
}

bool certificateTable(const unsigned char* headers, unsigned headersSize, unsigned* offset, unsigned* size)
{
    // MZ header, e_lfanew at 0x3c; then "PE\0\0", the 20-byte file header and a PE32 optional
    // header (magic 0x10b) whose NumberOfRvaAndSizes (at 92) is followed by the data
    // directories, the security directory fifth, at 96 + 4 * 8. Every offset is checked
    // against `headersSize` before it is read.
    *offset = *size = 0;
    const unsigned peEnd = 24 + 96 + 5 * 8;  // up to the end of the security directory
    if (headersSize < peEnd || readWord(headers) != 0x5a4d)
        return false;
    unsigned pe = readDword(headers + 0x3c);
    if (pe > headersSize - peEnd)
        return false;
    const unsigned char* optional = headers + pe + 24;
    if (readDword(headers + pe) != 0x4550 || readWord(optional) != 0x10b || readDword(optional + 92) < 5)
        return false;
    *offset = readDword(optional + 96 + 4 * 8);
    *size = readDword(optional + 96 + 4 * 8 + 4);
    return *size != 0;
}

unsigned trailerOffset(unsigned tableOffset, unsigned tableSize, unsigned fileSize)
{
    // The signer pads the image to a multiple of 8 before the table; ours is one already (whole
    // 512-byte blocks, or those and the 256-byte trailer), so the trailer ends where the table
    // starts.
    // Unsigned numbers wrap round: a table within the first TRAILER_SIZE bytes gives a start past
    // the last one, and a size of 0 less one is the largest number, which no room holds.
    unsigned start = tableOffset - TRAILER_SIZE;
    unsigned last = fileSize - TRAILER_SIZE;
    if (start <= last && tableSize - 1 < fileSize - tableOffset)
        return start;
    return last;
}
