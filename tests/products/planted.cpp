// What another user may leave in a shared temporary directory, for the tests of the run's own
// folder: a program and a library that, when run or loaded, leave a file beside themselves,
// their own path and ".ran". Built twice from this file: as planted.exe, and as shcore.dll, a
// library Wine loads at start-up into any program that uses shell32, from the program's own
// folder first when there is one there (it has none of shcore's exports: Wine goes on without
// them).
#include <windows.h>

static void leaveMarker(HMODULE module)
{
    wchar_t path[MAX_PATH + 8];
    DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return;
    lstrcatW(path, L".ran");
    HANDLE marker = CreateFileW(path, GENERIC_WRITE, 0, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
    if (marker != INVALID_HANDLE_VALUE)
        CloseHandle(marker);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        leaveMarker(self);
    return TRUE;
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    leaveMarker(0);
    return 0;
}
