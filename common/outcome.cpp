#include "common/outcome.h"

#include "common/state.h"

unsigned removalResult = EXIT_DONE;
HANDLE firstStageProcess;

// Called from each place that finds something left: one call is smaller than the store.
__attribute__((noinline)) void noteLeft()
{
    removalResult = EXIT_LEFT;
}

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
