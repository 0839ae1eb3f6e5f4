// uninst-stamp EXE NAME | --clear | --show
// Writes the install log's name into the uninstaller's 256-byte trailer, empties the trailer,
// or prints the name the uninstaller will use. The name is relative to the uninstaller's
// folder; without one the uninstaller reads "uninstal.ini". A signature covers the trailer, so
// only an unsigned image is changed: stamp first, then sign. --show reads signed images too.
// Standard C++ only: the same source builds for Windows and natively.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "startup/startup.h"

typedef std::vector<unsigned char> Bytes;

static int fail(const std::string& what)
{
    fprintf(stderr, "uninst-stamp: %s\n", what.c_str());
    return 1;
}

// What the command line asks for: one of a name to write, --clear or --show.
struct Request {
    const char* exe;
    const char* name;
    bool clear;
    bool show;
};

// False, with the message printed, for a command line that asks for nothing sensible.
static bool parseRequest(int argc, char** argv, Request* request)
{
    if (argc != 3) {
        fail("usage: uninst-stamp EXE NAME | --clear | --show");
        return false;
    }
    request->exe = argv[1];
    request->name = 0;
    request->show = strcmp(argv[2], "--show") == 0;
    request->clear = strcmp(argv[2], "--clear") == 0;
    if (request->show || request->clear)
        return true;
    request->name = argv[2];
    if (!*request->name) {
        fail("an empty name: use --clear for no name");
        return false;
    }
    if (strlen(request->name) > 254) {
        fail(std::string("the name does not fit the trailer (at most 254 characters): ") + request->name);
        return false;
    }
    return true;
}

static bool readImage(const char* path, Bytes* image)
{
    FILE* file = fopen(path, "rb");
    if (!file)
        return false;
    bool ok = fseek(file, 0, SEEK_END) == 0;
    long size = ok ? ftell(file) : -1;
    ok = size >= 0 && fseek(file, 0, SEEK_SET) == 0;
    if (ok) {
        image->resize(static_cast<size_t>(size));
        ok = fread(image->data(), 1, image->size(), file) == image->size();
    }
    fclose(file);
    return ok;
}

// A little-endian field of `width` bytes at `at`; false when it does not lie inside the image.
static bool readField(const Bytes& image, size_t at, unsigned width, unsigned* value)
{
    if (at > image.size() || image.size() - at < width)
        return false;
    *value = 0;
    for (unsigned i = width; i-- > 0;)
        *value = *value << 8 | image[at + i];
    return true;
}

// "MZ", "PE\0\0" where e_lfanew points, and a PE32 optional header (magic 0x10b) after the
// 20-byte file header.
static bool isPe32Image(const Bytes& image)
{
    unsigned mz, pe, signature, magic;
    return readField(image, 0, 2, &mz) && mz == 0x5a4d && readField(image, 0x3c, 4, &pe) &&
           readField(image, pe, 4, &signature) && signature == 0x4550 &&
           readField(image, size_t(pe) + 24, 2, &magic) && magic == 0x10b;
}

// Writes `count` bytes at `offset` of the file at `path`, which is not truncated.
static bool writeAt(const char* path, size_t offset, const void* bytes, size_t count)
{
    FILE* file = fopen(path, "r+b");
    if (!file)
        return false;
    bool written = fseek(file, static_cast<long>(offset), SEEK_SET) == 0 && fwrite(bytes, 1, count, file) == count;
    return fclose(file) == 0 && written;
}

int main(int argc, char** argv)
{
    Request request;
    if (!parseRequest(argc, argv, &request))
        return 1;
    const std::string exe = request.exe;

    Bytes image;
    if (!readImage(request.exe, &image))
        return fail("cannot read " + exe);
    if (!isPe32Image(image) || image.size() > 0xffffffffu)
        return fail("not a 32-bit Windows image: " + exe);
    unsigned fileSize = static_cast<unsigned>(image.size());
    if (fileSize < TRAILER_SIZE)
        return fail("no trailer in " + exe);
    unsigned tableOffset, tableSize;
    bool isSigned = certificateTable(image.data(), fileSize, &tableOffset, &tableSize);
    unsigned trailer = trailerOffset(tableOffset, tableSize, fileSize);

    if (request.show) {
        char shown[TRAILER_NAME_CAPACITY];
        trailerName(image.data() + trailer, shown);
        printf("%s\n", shown[0] ? shown : "uninstal.ini");
        return 0;
    }
    if (isSigned)
        return fail(exe + " is signed: a change now would break its signature. Stamp the unsigned image "
                          "first, then sign it.");
    unsigned char newTrailer[TRAILER_SIZE];
    writeTrailerName(newTrailer, request.clear ? "" : request.name);
    if (!writeAt(request.exe, trailer, newTrailer, TRAILER_SIZE))
        return fail("cannot write the trailer of " + exe);
    return 0;
}
