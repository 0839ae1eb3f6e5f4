// The native build's edges of uninst-plan: the command line as bytes, the log's file read with
// the C++ library, and the output made bytes. The core's native stand-in reads an ANSI log as
// Latin-1, every byte the character of its value, so each unit written back as its byte gives
// the log's own bytes; every other log's output goes out as UTF-8, converted by iconv.
#include <errno.h>
#include <iconv.h>
#include <stdio.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tools/plan/plan.h"

static std::string ansiBytes(const Utf16Text& text)
{
    std::string bytes;
    bytes.reserve(text.size());
    // Only the checker's own ASCII and the log's bytes are in the text; nothing else reaches 256.
    for (wchar_t unit : text)
        bytes.push_back(static_cast<char>(unit < 256 ? unit : '?'));
    return bytes;
}

// UTF-16 to UTF-8 by iconv. A unit that is half of a pair without its other half (the letter of
// a header line outside the Basic Multilingual Plane stands alone in a record text) becomes
// U+FFFD, as Windows converts it.
static bool utf8Bytes(const Utf16Text& text, std::string* bytes)
{
    std::string in;
    in.reserve(text.size() * 2);
    for (wchar_t unit : text) {
        in.push_back(static_cast<char>(unit & 0xff));
        in.push_back(static_cast<char>(unit >> 8));
    }
    iconv_t converter = iconv_open("UTF-8", "UTF-16LE");
    if (converter == reinterpret_cast<iconv_t>(-1))
        return false;
    char* inAt = &in[0];
    size_t inLeft = in.size();
    bool converted = true;
    while (inLeft > 0 && converted) {
        char buffer[4096];
        char* outAt = buffer;
        size_t outLeft = sizeof buffer;
        size_t result = iconv(converter, &inAt, &inLeft, &outAt, &outLeft);
        bytes->append(buffer, static_cast<size_t>(outAt - buffer));
        if (result != static_cast<size_t>(-1))
            continue;
        if (errno == EILSEQ || errno == EINVAL) {
            bytes->append("\xef\xbf\xbd");
            inAt += 2;
            inLeft -= 2;
        } else {
            converted = errno == E2BIG;
        }
    }
    iconv_close(converter);
    return converted;
}

static void write(FILE* stream, const std::string& bytes)
{
    fwrite(bytes.data(), 1, bytes.size(), stream);
    fflush(stream);
}

static int cannotRead(const char* path)
{
    write(stderr, std::string("Can't open uninstal log file ") + path + "!\n");
    return EXIT_CANNOT_READ;
}

int main(int argc, char** argv)
{
    PlanMode mode;
    const char* path;
    if (!parsePlanArguments(argc, argv, &mode, &path)) {
        write(stderr, "usage: uninst-plan [--check] LOG\n");
        return EXIT_USAGE;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return cannotRead(path);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The loader takes at most 4 GB, as the Windows build reads at most that.
    if (file.bad() || bytes.size() > 0xffffffffu)
        return cannotRead(path);
    Utf16Text output;
    LogEncoding encoding;
    int code;
    if (!runPlanTool(mode, bytes.data(), static_cast<unsigned>(bytes.size()), &output, &encoding, &code))
        return cannotRead(path);
    std::string out;
    if (encoding == LOG_ANSI) {
        out = ansiBytes(output);
    } else if (!utf8Bytes(output, &out)) {
        write(stderr, "uninst-plan: cannot convert the output to UTF-8\n");
        return EXIT_CANNOT_READ;
    }
    write(stdout, out);
    return code;
}
