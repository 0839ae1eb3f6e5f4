#include "common/outcome.h"

#include "common/report.h"
#include "common/state.h"

unsigned removalResult = EXIT_DONE;
HANDLE firstStageProcess;

unsigned tellOutcome(unsigned outcome)
{
    unsigned code = silentMode == MODE_UNATTENDED ? outcome : 0;
    // Written before the first stage ends: whoever waits for it finds the report whole.
    reportExit(code, outcome);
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
