// The Windows build's edges of uninst-plan: the wide command line, the core's file reading, and
// the output converted by Windows itself, into the ANSI code page for an ANSI log (which gives
// back the log's own bytes) and into UTF-8 otherwise.
#include <windows.h>

#include "common/file.h"
#include "common/system.h"
#include "tools/plan/plan.h"

// Written with WriteFile, byte for byte: no newline translation.
static void writeOutput(HANDLE handle, const Utf16Text& text, UINT codePage)
{
    if (text.empty())
        return;
    int size = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), 0, 0, 0, 0);
    if (size <= 0)
        return;
    std::vector<char> bytes(static_cast<size_t>(size));
    WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, 0, 0);
    DWORD written;
    WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, 0);
}

static int cannotRead(const wchar_t* path)
{
    Utf16Text message;
    put(&message, "Can't open uninstal log file ");
    put(&message, path);
    put(&message, "!\n");
    writeOutput(GetStdHandle(STD_ERROR_HANDLE), message, CP_ACP);
    return EXIT_CANNOT_READ;
}

int wmain(int argc, wchar_t** argv)
{
    PlanMode mode;
    const wchar_t* path;
    if (!parsePlanArguments(argc, argv, &mode, &path)) {
        const char usage[] = "usage: uninst-plan [--check] LOG\n";
        DWORD written;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), usage, sizeof usage - 1, &written, 0);
        return EXIT_USAGE;
    }
    char* bytes = 0;
    unsigned size = 0;
    // A short read keeps what was read, as the uninstaller does.
    if (readWholeFile(path, &bytes, &size) == READ_CANNOT_OPEN)
        return cannotRead(path);
    Utf16Text output;
    LogEncoding encoding;
    int code;
    bool loaded = runPlanTool(mode, bytes, size, &output, &encoding, &code);
    freeBlock(bytes);
    if (!loaded)
        return cannotRead(path);
    writeOutput(GetStdHandle(STD_OUTPUT_HANDLE), output, encoding == LOG_ANSI ? CP_ACP : CP_UTF8);
    return code;
}
