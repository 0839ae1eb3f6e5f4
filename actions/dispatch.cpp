// The uninstaller's side of the runner: the one switch over the command letters, the status
// lines of the progress dialog, and the pauses.
#include "actions/dispatch.h"

#include "actions/handlers.h"
#include "common/outcome.h"
#include "common/report.h"
#include "common/state.h"
#include "ui/ui.h"

// A record's share of the bar is split in PROGRESS_SLOT parts. A walk's size is not known
// beforehand: after n entries it has taken n / (n + WALK_HALF) of its record's share, so a walk
// of any size keeps the bar moving and never runs past that share. (A fixed part of what is
// left per entry would fill the share within a few hundred entries and then stand still for the
// rest of a large walk.)
enum { PROGRESS_SLOT = 1024, WALK_HALF = 4096, PROGRESS_REPAINT_MS = 200 };

// The dialog's bar while it runs the actions; null otherwise.
static ProgressBar* progress;

void startProgress(ProgressBar* bar)
{
    bar->firstRecord = -1;
    progress = bar;
}

void stopProgress()
{
    progress = 0;
}

void advanceProgress(bool withinRecord)
{
    ProgressBar* bar = progress;
    if (!bar)
        return;
    const ActionList* list = installLog.actionList;
    // The bar starts with the first record the second stage runs; those before are the first
    // stage's.
    if (bar->firstRecord < 0)
        bar->firstRecord = list->cursor;
    int records = list->count - bar->firstRecord;
    int done = list->cursor - bar->firstRecord;
    if (withinRecord) {
        ++bar->walkEntries;
    } else {
        bar->walkEntries = 0;
        ++done;
    }
    unsigned walkShare = PROGRESS_SLOT - PROGRESS_SLOT * WALK_HALF / (bar->walkEntries + WALK_HALF);
    if (done > records)
        done = records;  // after the runner's last record
    // Painted a few times a second at most, and whenever the bar is full.
    int full = bar->fullWidth;
    int width = records > 0 ? full * done / records + full * static_cast<int>(walkShare) / (PROGRESS_SLOT * records)
                            : full;
    DWORD now = GetTickCount();
    if (width <= bar->shown || (width < full && now - bar->lastRepaint < PROGRESS_REPAINT_MS))
        return;
    bar->shown = width;
    bar->lastRepaint = now;
    SetWindowPos(bar->window, 0, 0, 0, width, bar->height, SWP_NOMOVE | SWP_NOZORDER);
    UpdateWindow(bar->window);
}

static void performRecord(const ActionRecord& record)
{
    const wchar_t* text = record.text + 1;  // the line's text after its first comma
    wchar_t letter = record.text[0];
    switch (letter) {
    case 'B': checkRunning(text); break;         // MODE,NAME,MESSAGE,BUTTONS
    case 'C':                                    // LIBRARY,FUNCTION,COUNT,ARGUMENTS...; 0 cancels
    case 'D': callLibrary(text, letter == 'C'); break;  // LIBRARY,FUNCTION,COUNT,ARGUMENTS...
    case 'E':                                    // COMMAND-LINE
    case 'F': runProgram(text, letter == 'F'); break;   // COMMAND-LINE; exit code 65535 cancels
    case 'J': removeRegistryEntry(text); break;  // ROOT,KEY,VALUE
    case 'K': releaseSharedLibrary(text); break; // PATH
    case 'M': removeIniEntry(text); break;       // FILE,SECTION,KEY
    case 'P': removeFiles(text); break;          // PATH-OR-PATTERN,MODE
    case 'U': removeTree(text); break;           // FOLDER-OR-PATTERN,MODE
    default:
        break;
    }
}

void performAction(const ActionRecord& record, void*)
{
    beginAction(record);
    performRecord(record);
    endAction();
    advanceProgress(false);
}

void abandonRun(unsigned code)
{
    // A first stage that ends before its second stage has taken over takes its copy and the
    // copy's folder with it.
    if (runFolderMade) {
        DeleteFileW(workBuffer);
        stripLastComponent(workBuffer);
        RemoveDirectoryW(workBuffer);
    }
    endRun(code);
}

void cancelUninstallation()
{
    // Only a first stage makes a run's folder, and nothing is removed before it has; in the
    // second stage part of the removal is done, and what it leaves counts.
    reportOutcome(ACTION_CANCELLED);
    endAction();
    abandonRun(runFolderMade ? EXIT_CANCELLED : EXIT_LEFT);
}

void addStatusLine(int stringId, void*)
{
    if (!dialogWindow)
        return;
    HWND list = dialogItem(IDC_PROGRESS);
    LRESULT index = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(logString(stringId)));
    SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
    // The actions run inside one message of the dialog, so nothing else would paint the line.
    UpdateWindow(list);
}

void pauseRunner(unsigned milliseconds, void*)
{
    Sleep(milliseconds);
}

void runStage(bool firstStage)
{
    static const RunnerHooks hooks = {performAction, addStatusLine, pauseRunner, 0};
    runActions(installLog.actionList, firstStage, hooks);
}
