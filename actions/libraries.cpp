// C and D lines: «C<n>,LIBRARY,FUNCTION,COUNT,ARG1,...,ARG5». The export is called with COUNT
// (0 to 5) text arguments, as they stand, quotes and all; a C line whose call returns 0
// cancels the uninstallation. FUNCTION "DllUnregisterServer" (any case) unregisters a COM
// server instead, or a type library when LIBRARY ends in "tlb".
#include <ole2.h>
#include <oleauto.h>

#include "actions/handlers.h"
#include "common/text.h"

enum {
    LIBRARY_PATH_CAPACITY = 512,
    FUNCTION_NAME_CAPACITY = 256,
    ARGUMENT_TEXT_CAPACITY = 256,
    MAX_ARGUMENTS = 5,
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

void unregisterServerDll(const char* path, const char* functionName)
{
    if (FAILED(OleInitialize(0)))
        return;
    SetErrorMode(SEM_FAILCRITICALERRORS);  // stays for the rest of the process
    HMODULE library = LoadLibraryExA(path, 0, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (reinterpret_cast<UINT_PTR>(library) >= 32) {
        FARPROC function = GetProcAddress(library, functionName);
        if (function)
            callExport(function, 0, 0);
        FreeLibrary(library);
    }
    OleUninitialize();
}

void unregisterTypeLibrary(const char* path)
{
    WCHAR widePath[MAX_PATH];
    if (!MultiByteToWideChar(CP_ACP, 0, path, -1, widePath, MAX_PATH))
        return;  // longer than any path the system opens
    ITypeLib* library = 0;
    if (FAILED(LoadTypeLib(widePath, &library)) || !library)
        return;
    TLIBATTR* attributes = 0;
    // Without its attributes the library cannot be named for unregistration: released, done.
    if (SUCCEEDED(library->GetLibAttr(&attributes)) && attributes) {
        UnRegisterTypeLib(attributes->guid, attributes->wMajorVerNum, attributes->wMinorVerNum,
                          attributes->lcid, attributes->syskind);
        library->ReleaseTLibAttr(attributes);
    }
    library->Release();
}

void callLibrary(const char* text, bool checkResult)
{
    char path[LIBRARY_PATH_CAPACITY];
    char function[FUNCTION_NAME_CAPACITY];
    if (!getField(text, 0, path, sizeof path) || !getField(text, 1, function, sizeof function))
        return;
    if (equalsNoCase(function, "DllUnregisterServer")) {
        if (endsWithNoCase(path, "tlb"))
            unregisterTypeLibrary(path);
        else
            unregisterServerDll(path, function);  // looked up as written: exports are case-sensitive
        return;
    }
    int count = parseNumber(findField(text, 2).start);
    HMODULE library = LoadLibraryExA(path, 0, 0);  // no flags: the same as LoadLibraryA
    if (!library)
        return;
    FARPROC export_ = GetProcAddress(library, function);
    bool called = false;
    int result = 0;
    if (export_ && count >= 0 && count <= MAX_ARGUMENTS) {
        char texts[MAX_ARGUMENTS][ARGUMENT_TEXT_CAPACITY];
        const char* arguments[MAX_ARGUMENTS];
        bool fit = true;
        for (int i = 0; i < count; ++i) {
            fit = fit && getField(text, 3 + i, texts[i], sizeof texts[i]);
            arguments[i] = texts[i];
        }
        // An argument that does not fit is never passed cut: the function is not called.
        if (fit) {
            result = callExport(export_, arguments, count);
            called = true;
        }
    }
    FreeLibrary(library);
    if (checkResult && called && result == 0)
        ExitProcess(0);
}
