// How a run ends: its exit code, which in the unattended mode tells what became of the removal,
// and the second stage telling it to the first, which the caller waits for. The second stage
// ends the first with the outcome as its exit code: the first stage only waits by then, with
// nothing left to do, and a caller waiting for it learns the outcome with the end it waits for.
#pragma once

#include <windows.h>

// The exit codes of the unattended mode; every other mode ends with 0.
enum {
    EXIT_DONE = 0,          // everything the log asked to delete is gone
    EXIT_LEFT = 1,          // the removal ran, and something it was asked to delete stays
    EXIT_CANCELLED = 1602,  // cancelled before anything was removed
    EXIT_FAILED = 1603,     // could not run: no log, no copy, no second stage
};

extern unsigned removalResult;    // EXIT_DONE, or EXIT_LEFT once something the log asked to delete stays (noteLeft, common/report.h)
extern HANDLE firstStageProcess;  // the first stage that waits for this second one; null: none

// The removal's outcome, from what stays.
inline unsigned removalOutcome()
{
    return removalResult;
}

// The exit code this mode ends with for `outcome` (0 but in the unattended mode), written as the
// report's exit line (by the first call only) and told to the first stage that waits, if any:
// it is ended with that code (once ended, it is not told again), and this returns once it has
// ended.
unsigned tellOutcome(unsigned outcome);
// Ends the process with tellOutcome(code).
[[noreturn]] void endRun(unsigned code);
