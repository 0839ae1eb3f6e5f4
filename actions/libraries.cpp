// C and D lines: «C<n>,LIBRARY,FUNCTION,COUNT,ARG1,...,ARG5». The export is called with COUNT
// (0 to 5) 8-bit text arguments in the ANSI code page, as they stand, quotes and all; an
// argument or function name without an exact ANSI form is never passed mangled (it could name
// another file): the function is then not called. A C line whose call returns 0
// cancels the uninstallation. FUNCTION "DllUnregisterServer" (any case) unregisters a COM
// server instead, or a type library when LIBRARY ends in "tlb".
#include <ole2.h>
#include <oleauto.h>

#include "actions/handlers.h"
#include "common/report.h"
#include "common/state.h"
#include "common/text.h"

enum {
    ANSI_BYTES_PER_CHARACTER = 2,  // the most a character takes in a double-byte code page
};

// Calls `function` with `count` pointer arguments, the first one leftmost. The stack pointer is
// saved before the pushes and put back after the call, so a function that removes its own
// parameters (stdcall) and one that leaves that to its caller (cdecl) are both safe.
static int callExport(FARPROC function, const char* const* arguments, int count)
{
    int result = reinterpret_cast<int>(function);
    __asm__ __volatile__(
        "movl %%esp, %%esi\n\t"
        "testl %%ecx, %%ecx\n\t"
        "jz 2f\n"
        "1:\n\t"
        "pushl -4(%%edx,%%ecx,4)\n\t"
        "decl %%ecx\n\t"
        "jnz 1b\n"
        "2:\n\t"
        "call *%%eax\n\t"
        "movl %%esi, %%esp\n\t"
        : "+a"(result), "+c"(count), "+d"(arguments)
        :
        : "esi", "memory", "cc");
    return result;
}

// `text` in the ANSI code page into `out`; false when it has no exact form there or does not fit.
static bool toAnsi(const wchar_t* text, char* out, int capacity)
{
    BOOL lossy;  // set by the call, true or false, whenever it converts
    return WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, out, capacity, 0, &lossy) > 0 && !lossy;
}

// Loads the library at `path` (LoadLibraryExW with `flags`), calls its export `name` with the
// `count` texts of `arguments` and frees it again; with a negative count it is only loaded and
// freed. The export's result; NOT_CALLED, which is not 0, when it was not called.
enum { NOT_CALLED = -1 };
static int callInLibrary(const wchar_t* path, const char* name, const char* const* arguments, int count)
{
    // A library named by its full path has its own folder searched first for the libraries it
    // needs (a COM server's helpers lie beside it). Where the program's loads keep to the system
    // directory, the flag that adds that folder takes full paths only, and a bare name is looked
    // for in the system directory alone.
    bool fullPath = (path[0] && path[1] == ':' && path[2] == '\\') || (path[0] == '\\' && path[1] == '\\');
    DWORD flags = systemDirectoryLoads ? LOAD_LIBRARY_SEARCH_SYSTEM32 | fullPath * LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR
                                       : fullPath * LOAD_WITH_ALTERED_SEARCH_PATH;
    HMODULE library = LoadLibraryExW(path, 0, flags);
    if (!library)
        return NOT_CALLED;
    FARPROC function = GetProcAddress(library, name);
    int result = NOT_CALLED;
    if (function && count >= 0) {
        result = callExport(function, arguments, count);
        reportOutcome(ACTION_CALLED, static_cast<unsigned long>(result));
    }
    FreeLibrary(library);
    return result;
}

void unregisterServerDll(const wchar_t* path, const char* functionName)
{
    if (FAILED(OleInitialize(0)))
        return;
    SetErrorMode(SEM_FAILCRITICALERRORS);  // stays for the rest of the process
    callInLibrary(path, functionName, 0, 0);
    OleUninitialize();
}

void unregisterTypeLibrary(const wchar_t* path)
{
    // Both calls give their object whenever they succeed.
    ITypeLib* library;
    if (FAILED(LoadTypeLib(path, &library)))
        return;
    TLIBATTR* attributes;
    // Without its attributes the library cannot be named for unregistration: released, done.
    if (SUCCEEDED(library->GetLibAttr(&attributes))) {
        reportOutcome(ACTION_CALLED, static_cast<unsigned long>(UnRegisterTypeLib(
                                         attributes->guid, attributes->wMajorVerNum, attributes->wMinorVerNum,
                                         attributes->lcid, attributes->syskind)));
        library->ReleaseTLibAttr(attributes);
    }
    library->Release();
}

// The line's library, function and arguments, the function and the arguments also in the ANSI
// code page. Not on the stack (no frame may take a page, see CMakeLists.txt); lines are handled
// one at a time.
struct LibraryWork {
    wchar_t libraryPath[LIBRARY_PATH_CAPACITY];
    wchar_t function[FUNCTION_NAME_CAPACITY];
    char exportName[FUNCTION_NAME_CAPACITY * ANSI_BYTES_PER_CHARACTER];
    wchar_t field[ARGUMENT_TEXT_CAPACITY];
    char argumentTexts[MAX_ARGUMENTS][ARGUMENT_TEXT_CAPACITY * ANSI_BYTES_PER_CHARACTER];
};
static LibraryWork libraryWork;

// Does what the line says; true when its function was called and returned 0. The module's
// buffers come as a parameter (OUTSIDE_IPA).
OUTSIDE_IPA IN_REGISTERS static bool callLineFunction(LibraryWork& work, const wchar_t* text)
{
    if (!getField(text, 0, work.libraryPath, capacityOf(work.libraryPath)) ||
        !getField(text, 1, work.function, capacityOf(work.function)) ||
        !toAnsi(work.function, work.exportName, capacityOf(work.exportName)))
        return false;
    // Widened into the argument field, which no argument has filled yet.
    widenAscii("DllUnregisterServer", work.field);
    if (equalsNoCase(work.function, work.field)) {
        if (endsWithNoCase(work.libraryPath, L"tlb"))
            unregisterTypeLibrary(work.libraryPath);
        else
            unregisterServerDll(work.libraryPath, work.exportName);  // looked up as written: exports are case-sensitive
        return false;
    }
    // An argument that does not fit, or has no exact ANSI form, is never passed cut or mangled:
    // the function is not called (the library is still loaded and freed, as for a missing export).
    // A count of -1 has the library only loaded and freed.
    int count = numberField(text, 2);
    if (static_cast<unsigned>(count) > MAX_ARGUMENTS)
        count = -1;
    const char* arguments[MAX_ARGUMENTS];
    for (int i = 0; i < count; ++i) {
        if (!getField(text, 3 + i, work.field, capacityOf(work.field)) ||
            !toAnsi(work.field, work.argumentTexts[i], capacityOf(work.argumentTexts[i])))
            count = -1;
        arguments[i] = work.argumentTexts[i];
    }
    return callInLibrary(work.libraryPath, work.exportName, arguments, count) == 0;
}

void callLibrary(const wchar_t* text, bool checkResult)
{
    if (callLineFunction(libraryWork, text) && checkResult)
        cancelUninstallation();
}
