// uninst-stamp EXE NAME|--clear [--level admin|highest|user]
// uninst-stamp EXE --level admin|highest|user
// uninst-stamp EXE --show
// uninst-stamp --version
// Writes the install log's name into the uninstaller's 256-byte trailer or empties it, and sets
// the elevation its manifest asks for (requireAdministrator, highestAvailable, asInvoker);
// --show prints both. The name is relative to the uninstaller's folder; without one the
// uninstaller reads "uninstal.ini". A signature covers the trailer and the manifest, so only an
// unsigned image is changed: stamp first, then sign. --show reads signed images too.
// Standard C++ only: the same source builds for Windows and natively.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "resources/version.h"
#include "startup/startup.h"

typedef std::vector<unsigned char> Bytes;

static int fail(const std::string& what)
{
    fprintf(stderr, "uninst-stamp: %s\n", what.c_str());
    return 1;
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

// The PE32 headers the rest relies on: where the optional header starts.
static bool optionalHeader(const Bytes& image, size_t* optional)
{
    unsigned mz, pe, signature, magic;
    if (!readField(image, 0, 2, &mz) || mz != 0x5a4d || !readField(image, 0x3c, 4, &pe) ||
        !readField(image, pe, 4, &signature) || signature != 0x4550 ||
        !readField(image, size_t(pe) + 24, 2, &magic) || magic != 0x10b)
        return false;
    *optional = size_t(pe) + 24;
    return true;
}

// The file offset of `length` bytes at `rva`, when they lie inside one section's raw data.
static bool fileOffset(const Bytes& image, size_t optional, unsigned rva, unsigned length, size_t* offset)
{
    unsigned sections, optionalSize;
    if (!readField(image, optional - 24 + 6, 2, &sections) ||
        !readField(image, optional - 24 + 20, 2, &optionalSize))
        return false;
    for (unsigned i = 0; i < sections; ++i) {
        size_t header = optional + optionalSize + size_t(i) * 40;
        unsigned address, rawSize, rawStart;
        if (!readField(image, header + 12, 4, &address) || !readField(image, header + 16, 4, &rawSize) ||
            !readField(image, header + 20, 4, &rawStart))
            return false;
        if (rva < address || rva - address >= rawSize || length > rawSize - (rva - address))
            continue;
        *offset = size_t(rawStart) + (rva - address);
        return *offset <= image.size() && image.size() - *offset >= length;
    }
    return false;
}

// The value of the entry `id` (any entry when `id` is 0) of a resource directory; `root` is
// where the resource section's tree starts in the file, `directory` its offset from there.
static bool resourceEntry(const Bytes& image, size_t root, unsigned directory, unsigned id, unsigned* value)
{
    unsigned named, numbered;
    size_t start = root + directory;
    if (!readField(image, start + 12, 2, &named) || !readField(image, start + 14, 2, &numbered))
        return false;
    for (unsigned i = 0; i < named + numbered; ++i) {
        unsigned name;
        if (!readField(image, start + 16 + size_t(i) * 8, 4, &name) ||
            !readField(image, start + 16 + size_t(i) * 8 + 4, 4, value))
            return false;
        if (id == 0 || name == id)
            return true;
    }
    return false;
}

// Where the application manifest (RT_MANIFEST 24, id 1, its first language) lies in the file.
static bool findManifest(const Bytes& image, size_t optional, size_t* offset, unsigned* size)
{
    const unsigned subdirectory = 0x80000000u;
    unsigned directoryCount, rva, directorySize, type, name, language, dataRva;
    if (!readField(image, optional + 92, 4, &directoryCount) || directoryCount < 3 ||
        !readField(image, optional + 96 + 2 * 8, 4, &rva) ||
        !readField(image, optional + 96 + 2 * 8 + 4, 4, &directorySize) || directorySize < 16)
        return false;
    size_t root;
    if (!fileOffset(image, optional, rva, 16, &root) ||
        !resourceEntry(image, root, 0, 24, &type) || !(type & subdirectory) ||
        !resourceEntry(image, root, type & ~subdirectory, 1, &name) || !(name & subdirectory) ||
        !resourceEntry(image, root, name & ~subdirectory, 0, &language) || (language & subdirectory) ||
        !readField(image, root + language, 4, &dataRva) || !readField(image, root + language + 4, 4, size))
        return false;
    return fileOffset(image, optional, dataRva, *size, offset);
}

static bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

static bool isNameCharacter(char c)
{
    return !isBlank(c) && c != '<' && c != '>' && c != '/' && c != '=' && c != '"' && c != '\'';
}

// The level attribute of the requestedExecutionLevel element (with or without a namespace
// prefix): where its value starts and ends, and where the blanks after its closing quote end.
// Between the value's start and that end the level may be rewritten in place.
static bool findLevel(const std::string& xml, size_t* valueStart, size_t* valueEnd, size_t* roomEnd)
{
    static const std::string element = "requestedExecutionLevel";
    for (size_t at = xml.find(element); at != std::string::npos; at = xml.find(element, at + 1)) {
        size_t comment = xml.rfind("<!--", at);
        if (comment != std::string::npos && xml.find("-->", comment) > at)
            continue;  // inside a comment
        size_t nameStart = at;
        while (nameStart > 0 && isNameCharacter(xml[nameStart - 1]))
            --nameStart;
        std::string prefix = xml.substr(nameStart, at - nameStart);
        size_t p = at + element.size();
        bool startTag = nameStart > 0 && xml[nameStart - 1] == '<' &&
                        (prefix.empty() || (prefix.back() == ':' && prefix.find(':') == prefix.size() - 1));
        if (!startTag || p >= xml.size() || isNameCharacter(xml[p]))
            continue;
        // Attributes up to the end of the tag: name, '=', a quoted value.
        for (;;) {
            while (p < xml.size() && isBlank(xml[p]))
                ++p;
            size_t attribute = p;
            while (p < xml.size() && isNameCharacter(xml[p]))
                ++p;
            if (p == attribute)
                break;  // '/', '>' or the end: no level here
            std::string attributeName = xml.substr(attribute, p - attribute);
            while (p < xml.size() && isBlank(xml[p]))
                ++p;
            if (p >= xml.size() || xml[p] != '=')
                return false;
            ++p;
            while (p < xml.size() && isBlank(xml[p]))
                ++p;
            if (p >= xml.size() || (xml[p] != '"' && xml[p] != '\''))
                return false;
            size_t close = xml.find(xml[p], p + 1);
            if (close == std::string::npos)
                return false;
            if (attributeName == "level") {
                *valueStart = p + 1;
                *valueEnd = close;
                for (*roomEnd = close + 1; *roomEnd < xml.size() && isBlank(xml[*roomEnd]); ++*roomEnd) {
                }
                return true;
            }
            p = close + 1;
        }
        return false;
    }
    return false;
}

static const char* const levels[][2] = {
    {"admin", "requireAdministrator"}, {"highest", "highestAvailable"}, {"user", "asInvoker"}};

static const char* manifestLevel(const char* option)
{
    for (const auto& level : levels) {
        if (strcmp(option, level[0]) == 0)
            return level[1];
    }
    return 0;
}

// What the command line asks for: a name to write or --clear, a level, or both; or --show.
struct Request {
    const char* exe;
    const char* name;
    const char* level;  // the manifest's value (requireAdministrator...), or null
    bool clear;
    bool show;
};

static const char usage[] =
    "usage: uninst-stamp EXE NAME|--clear [--level admin|highest|user]\n"
    "       uninst-stamp EXE --level admin|highest|user\n"
    "       uninst-stamp EXE --show\n"
    "       uninst-stamp --version";

// False, with the message printed, for a command line that asks for nothing sensible.
static bool parseRequest(int argc, char** argv, Request* request)
{
    *request = Request();
    if (argc < 3) {
        fail(usage);
        return false;
    }
    request->exe = argv[1];
    for (int i = 2; i < argc; ++i) {
        const char* arg = argv[i];
        if (strcmp(arg, "--show") == 0) {
            request->show = true;
        } else if (strcmp(arg, "--clear") == 0 && !request->clear && !request->name) {
            request->clear = true;
        } else if (strcmp(arg, "--level") == 0 && !request->level && i + 1 < argc) {
            request->level = manifestLevel(argv[++i]);
            if (!request->level) {
                fail(std::string("unknown level ") + argv[i] + ": admin, highest or user");
                return false;
            }
        } else if (strncmp(arg, "--", 2) == 0 || request->clear || request->name) {
            fail(usage);
            return false;
        } else {
            request->name = arg;
        }
    }
    if (request->show && (request->name || request->clear || request->level)) {
        fail(usage);
        return false;
    }
    if (request->name && !*request->name) {
        fail("an empty name: use --clear for no name");
        return false;
    }
    if (request->name && strlen(request->name) > 254) {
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

// Writes `count` bytes at `offset` of an open file, which is not truncated.
static bool writeAt(FILE* file, size_t offset, const void* bytes, size_t count)
{
    return fseek(file, static_cast<long>(offset), SEEK_SET) == 0 && fwrite(bytes, 1, count, file) == count;
}

int main(int argc, char** argv)
{
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        printf("uninst-stamp %s\n", UNINST_VERSION_TEXT);
        return 0;
    }
    Request request;
    if (!parseRequest(argc, argv, &request))
        return 1;
    const std::string exe = request.exe;

    Bytes image;
    if (!readImage(request.exe, &image))
        return fail("cannot read " + exe);
    size_t optional;
    if (!optionalHeader(image, &optional) || image.size() > 0xffffffffu)
        return fail("not a 32-bit Windows image: " + exe);
    unsigned fileSize = static_cast<unsigned>(image.size());
    if (fileSize < TRAILER_SIZE)
        return fail("no trailer in " + exe);
    unsigned tableOffset, tableSize;
    bool isSigned = certificateTable(image.data(), fileSize, &tableOffset, &tableSize);
    unsigned trailer = trailerOffset(tableOffset, tableSize, fileSize);
    size_t manifest = 0;
    unsigned manifestSize = 0;
    size_t valueStart = 0, valueEnd = 0, roomEnd = 0;
    std::string xml;
    bool hasLevel = findManifest(image, optional, &manifest, &manifestSize);
    if (hasLevel) {
        xml.assign(image.begin() + manifest, image.begin() + manifest + manifestSize);
        hasLevel = findLevel(xml, &valueStart, &valueEnd, &roomEnd);
    }

    if (request.show) {
        char shown[TRAILER_NAME_CAPACITY];
        trailerName(image.data() + trailer, shown);
        printf("%s\n", shown[0] ? shown : "uninstal.ini");
        if (hasLevel)
            printf("level: %s\n", xml.substr(valueStart, valueEnd - valueStart).c_str());
        return 0;
    }
    if (isSigned)
        return fail(exe + " is signed: a change now would break its signature. Stamp the unsigned image "
                          "first, then sign it.");
    std::string levelText;
    if (request.level) {
        if (!hasLevel)
            return fail("no requestedExecutionLevel in the manifest of " + exe);
        // The new value, its closing quote, and blanks up to what followed the old one; an
        // attribute after it keeps at least one blank before it.
        size_t room = roomEnd - valueStart;
        bool attributeFollows = roomEnd < xml.size() && xml[roomEnd] != '/' && xml[roomEnd] != '>';
        size_t needed = strlen(request.level) + 1 + (attributeFollows ? 1 : 0);
        if (needed > room)
            return fail(std::string("no room for level ") + request.level + " in the manifest of " + exe);
        levelText = std::string(request.level) + xml[valueEnd];
        levelText.append(room - levelText.size(), ' ');
    }
    bool naming = request.name || request.clear;
    unsigned char newTrailer[TRAILER_SIZE];
    if (naming)
        writeTrailerName(newTrailer, request.clear ? "" : request.name);

    FILE* file = fopen(request.exe, "r+b");
    if (!file)
        return fail("cannot open " + exe + " for writing");
    bool written = !naming || writeAt(file, trailer, newTrailer, TRAILER_SIZE);
    if (written && request.level)
        written = writeAt(file, manifest + valueStart, levelText.data(), levelText.size());
    if (fclose(file) != 0 || !written)
        return fail("cannot write " + exe);
    return 0;
}
