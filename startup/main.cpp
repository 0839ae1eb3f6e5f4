#include <windows.h>

#include "actions/dispatch.h"
#include "common/state.h"

extern "C" void __stdcall Entry()
{
    instance = GetModuleHandleA(0);
    ExitProcess(0);
}
