#include "common/outcome.h"

#include "common/state.h"

unsigned leftCount;
HANDLE stagePipe;

unsigned tellOutcome(unsigned code)
{
    if (silentMode != MODE_UNATTENDED)
        code = 0;
    // The first stage reads the code once; a second write, once it has ended, fails harmlessly.
    DWORD written;
    if (stagePipe)
        WriteFile(stagePipe, &code, sizeof code, &written, 0);
    return code;
}

void endRun(unsigned code)
{
    ExitProcess(tellOutcome(code));
}
