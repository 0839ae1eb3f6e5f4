// uninst-stamp EXE NAME | --clear | --show
// Writes the install log's name into the 256-byte trailer at the end of an uninstaller image,
// empties the trailer, or prints the name the uninstaller will use. The name is relative to
// the uninstaller's folder; without one the uninstaller reads "uninstal.ini".
#include <stdio.h>
#include <string.h>

#include "startup/startup.h"

static int fail(const char* what, const char* detail)
{
    fprintf(stderr, "uninst-stamp: %s%s\n", what, detail);
    return 1;
}

int main(int argc, char** argv)
{
    if (argc != 3)
        return fail("usage: uninst-stamp EXE NAME | --clear | --show", "");
    const char* exe = argv[1];
    const char* request = argv[2];
    bool show = strcmp(request, "--show") == 0;
    bool clear = strcmp(request, "--clear") == 0;
    if (!show && !clear) {
        if (!*request)
            return fail("an empty name: use --clear for no name", "");
        if (strlen(request) > 254)
            return fail("the name does not fit the trailer (at most 254 characters): ", request);
    }
    FILE* file = fopen(exe, show ? "rb" : "r+b");
    if (!file)
        return fail("cannot open ", exe);
    unsigned char trailer[TRAILER_SIZE];
    if (fseek(file, -TRAILER_SIZE, SEEK_END) != 0 || fread(trailer, 1, TRAILER_SIZE, file) != TRAILER_SIZE) {
        fclose(file);
        return fail("no trailer in ", exe);
    }
    if (show) {
        char name[TRAILER_NAME_CAPACITY];
        trailerName(trailer, name);
        printf("%s\n", name[0] ? name : "uninstal.ini");
        fclose(file);
        return 0;
    }
    writeTrailerName(trailer, clear ? "" : request);
    bool written = fseek(file, -TRAILER_SIZE, SEEK_END) == 0 &&
                   fwrite(trailer, 1, TRAILER_SIZE, file) == TRAILER_SIZE;
    if (fclose(file) != 0 || !written)
        return fail("cannot write the trailer of ", exe);
    return 0;
}
