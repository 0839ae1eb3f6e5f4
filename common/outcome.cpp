#include "common/outcome.h"

#include "common/state.h"

unsigned leftCount;
HANDLE firstStageProcess;

unsigned tellOutcome(unsigned code)
{
    if (silentMode != MODE_UNATTENDED)
        code = 0;
    // Its end is asynchronous: this process waits for it.
    if (HANDLE first = firstStageProcess) {
        TerminateProcess(first, code);
        WaitForSingleObject(first, INFINITE);
    }
    return code;
}

void endRun(unsigned code)
{
    ExitProcess(tellOutcome(code));
}
