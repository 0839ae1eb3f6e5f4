// The report of a run (/LOG=FILE; its format is in docs/unattended-removal.md): UTF-8 lines,
// each written as soon as it is known, so that a run that is killed leaves what it did.
#pragma once

#include <windows.h>

#include "log/log.h"

extern HANDLE reportFile;  // null: no report

// What an action did, weakest first: its line names the strongest met while it ran.
enum {
    ACTION_NOT_FOUND,
    ACTION_ASKED,      // the answer to its question
    ACTION_REMOVED,
    ACTION_COUNTED,    // a shared library's count, lowered: the new count
    ACTION_CALLED,     // a library function's result
    ACTION_RUN,        // a program's exit code
    ACTION_LEFT,       // something it was to delete stays: the Windows error
    ACTION_CANCELLED,
};

// The words a line's 'w' field names by number: the outcomes (ACTION_* is the word's number),
// a message box's answers (IDOK to IDNO after «none»), the exit outcomes that are none of the
// actions' («left» and «cancelled» are theirs), the modes (MODE_*), the second stage's start and
// end.
enum {
    WORD_ANSWERS = ACTION_CANCELLED + 1,
    WORD_DONE = WORD_ANSWERS + 8,
    WORD_FAILED,
    WORD_MODES,
    WORD_START = WORD_MODES + 3,
    WORD_END,
};

// One line: the ASCII tag that starts `shape`, then after its zero one letter per field, each
// field after a tab: 's' a text, 'w' a word (an unsigned WORD_* number), 'n' an unsigned number
// (at most eight). Control characters in a text become blanks, so that a line stays one line of
// fields; a text longer than the longest path is cut to it. Nothing without a report.
void report(const char* shape, ...);
// Creates the report at `path` (or replaces the file) and writes its header, which names the
// run's `commandLine`; a path that starts with «|» is the first stage's report, handed over as
// that handle's number (0: none), kept from the programs this process runs. A report that
// cannot be made is not written; the run goes on.
void openReport(const wchar_t* path, const wchar_t* commandLine);

// From beginAction to endAction the handlers' outcomes are the record's; endAction writes its
// line, once for each beginAction (a cancelled action ends the run with its line).
void beginAction(const ActionRecord& record);
void endAction();
void reportOutcome(unsigned outcome, unsigned long detail = 0);
// reportOutcome(ACTION_REMOVED): one call where the handlers remove something.
void reportRemoved();
// A deletion's Windows error for `path`: none is removed, a missing key or file is nothing
// found, any other leaves it (noteLeft).
void reportError(long error, const wchar_t* path);
// `path`, which the log asked to delete, stays: it counts for the exit code (removalResult of
// common/outcome.h), has a line of its own, and is the action's outcome.
void noteLeft(const wchar_t* path, unsigned long error);
// A message box's text and answer (IDOK to IDNO, anything else «none»).
void reportAsked(const wchar_t* text, int answer);
// The last line: the process's exit code and the outcome (EXIT_* of common/outcome.h) it
// stands for. Nothing is written after it.
void reportExit(unsigned code, unsigned outcome);

// `number` in decimal at the end of `out` (12 characters): returns where its digits start.
wchar_t* formatNumber(wchar_t* out, unsigned long number);
