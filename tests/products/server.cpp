// A COM server of the product. Its only export is DllUnregisterServer, under exactly that name:
// it removes the server's registration (through its helper library) and appends one line to
// the file that UNINST_TEST_TRACE names: "DllUnregisterServer", a tab, and "apartment" when
// the calling thread had COM initialised as a single-threaded apartment, as OleInitialize does
// ("no apartment" otherwise).
#include <windows.h>
#include <objbase.h>

#include <string>

#include "trace.h"
#include "server_helper.h"


extern "C" __declspec(dllexport) HRESULT __stdcall DllUnregisterServer()
{
    // S_FALSE: already initialised on this thread, in this apartment model; balanced below.
    HRESULT initialised = CoInitializeEx(0, COINIT_APARTMENTTHREADED);
    if (SUCCEEDED(initialised))
        CoUninitialize();
    appendToTrace(std::string("DllUnregisterServer\t") + (initialised == S_FALSE ? "apartment" : "no apartment") + "\n");
    forgetServer();
    return S_OK;
}
