// A product's library for C and D lines. Every export appends one line to the file that
// UNINST_TEST_TRACE names: its own name, then each text it received, separated by tabs. It
// returns the number in UNINST_TEST_RESULT (1 when that is not set). Each call exists twice:
// one that removes its own parameters (stdcall) and one that leaves that to its caller (cdecl).
#include <windows.h>

#include <cstdlib>
#include <string>

#include "trace.h"

static int record(const char* name, std::initializer_list<const char*> texts)
{
    std::string line = name;
    for (const char* text : texts)
        line += std::string("\t") + text;
    line += "\n";
    appendToTrace(line);
    char result[32];
    DWORD length = GetEnvironmentVariableA("UNINST_TEST_RESULT", result, sizeof result);
    return length > 0 && length < sizeof result ? static_cast<int>(std::strtoll(result, 0, 10)) : 1;
}

#define EXPORT extern "C" __declspec(dllexport)
typedef const char* Text;

EXPORT int __stdcall StdCall0()
{
    return record("StdCall0", {});
}

EXPORT int __stdcall StdCall1(Text a)
{
    return record("StdCall1", {a});
}

EXPORT int __stdcall StdCall5(Text a, Text b, Text c, Text d, Text e)
{
    return record("StdCall5", {a, b, c, d, e});
}

EXPORT int __cdecl CdeclCall0()
{
    return record("CdeclCall0", {});
}

EXPORT int __cdecl CdeclCall1(Text a)
{
    return record("CdeclCall1", {a});
}

EXPORT int __cdecl CdeclCall5(Text a, Text b, Text c, Text d, Text e)
{
    return record("CdeclCall5", {a, b, c, d, e});
}
