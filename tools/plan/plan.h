// uninst-plan in two halves. What it prints is the same in both builds: the plan of a log
// (tools/plan.cpp) and, with --check, the findings about it (check.cpp), both from the
// uninstaller's own loader. Each build has its own edges (windows.cpp, native.cpp): the command
// line, reading the log's file, and turning the output's UTF-16 into bytes.
#pragma once

#include <vector>

#include "log/log.h"

// The output as UTF-16 units. Never std::wstring: the native build makes wchar_t 16 bits wide
// (-fshort-wchar), and its C++ library's wide strings are built for 32 bits.
typedef std::vector<wchar_t> Utf16Text;

enum PlanMode { PLAN_PRINT, PLAN_CHECK };

enum {
    EXIT_PLANNED = 0,      // the plan was printed, or the check found nothing
    EXIT_FINDINGS = 1,     // the check found something
    EXIT_CANNOT_READ = 1,  // the log cannot be opened, or no memory for it
    EXIT_USAGE = 2,
};

// The command line after the program's name: «LOG» or «--check LOG». False for anything else.
template <typename Char>
bool parsePlanArguments(int argc, Char** argv, PlanMode* mode, const Char** path)
{
    static const char check[] = "--check";
    bool isCheck = argc >= 2;
    for (unsigned i = 0; isCheck && i < sizeof check; ++i)
        isCheck = argv[1][i] == static_cast<Char>(check[i]);
    if (argc != (isCheck ? 3 : 2))
        return false;
    *mode = isCheck ? PLAN_CHECK : PLAN_PRINT;
    *path = argv[argc - 1];
    return true;
}

// Plans or checks the log held in `bytes` into `output`, and says in `encoding` how the log is
// read: the output of an ANSI log goes out in the ANSI code page (its own bytes), of any other
// in UTF-8. `exitCode` receives EXIT_PLANNED or EXIT_FINDINGS. False, with no output, when the
// loader has no room for the log: as good as no log.
bool runPlanTool(PlanMode mode, const char* bytes, unsigned size, Utf16Text* output, LogEncoding* encoding,
                 int* exitCode);

// check.cpp: the findings about the log, one line each, «line N: reason» ordered by line, or
// «log: reason» (first) for what concerns the log as a whole. Returns how many; -1 when the loader
// has no room.
int checkLog(const char* bytes, unsigned size, Utf16Text* output);

// Output helpers shared by both halves.
void put(Utf16Text* output, const char* ascii);
void put(Utf16Text* output, const wchar_t* text);
void putNumber(Utf16Text* output, long long value);
