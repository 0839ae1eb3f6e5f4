#include "common/text.h"
#include "startup/startup.h"

void trailerName(const unsigned char* trailer, char* name)
{
    name[0] = 0;
    if (trailer[254] == 0)
        return;
    int start = 1;
    for (int i = 253; i >= 1; --i) {
        if (trailer[i] == 0) {
            start = i + 1;
            break;
        }
    }
    int end = trailer[255] ? 256 : 255;
    int length = end - start;
    for (int i = 0; i < length; ++i)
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
