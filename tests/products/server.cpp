// A COM server of the product. Its only export is DllUnregisterServer, under exactly that name:
// it removes the server's registration (through its helper library) and appends one line to
// the file that UNINST_TEST_TRACE names: "DllUnregisterServer", a tab, and "apartment" when
// the calling thread had COM initialised as a single-threaded apartment, as OleInitialize does
// ("no apartment" otherwise).
#include <windows.h>
#include <objbase.h>

#include <string>

#include "server_helper.h"

static void record(const std::string& line)
{
    char path[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("UNINST_TEST_TRACE", path, sizeof path);
    if (length == 0 || length >= sizeof path)
        return;
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, 0, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, 0);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, 0);
    CloseHandle(file);
}

extern "C" __declspec(dllexport) HRESULT __stdcall DllUnregisterServer()
{
    // S_FALSE: already initialised on this thread, in this apartment model; balanced below.
    HRESULT initialised = CoInitializeEx(0, COINIT_APARTMENTTHREADED);
    if (SUCCEEDED(initialised))
        CoUninitialize();
    record(std::string("DllUnregisterServer\t") + (initialised == S_FALSE ? "apartment" : "no apartment") + "\n");
    forgetServer();
    return S_OK;
}
