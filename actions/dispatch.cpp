// The uninstaller's side of the runner: the one switch over the command letters, the status
// lines of the progress dialog, and the pauses.
#include "actions/dispatch.h"

#include "actions/handlers.h"
#include "common/state.h"
#include "ui/ui.h"

void performAction(const ActionRecord& record, void*)
{
    const wchar_t* text = record.text + 1;  // the line's text after its first comma
    switch (record.text[0]) {
    case 'B': checkRunning(text); break;         // MODE,NAME,MESSAGE,BUTTONS
    case 'C': callLibrary(text, true); break;    // LIBRARY,FUNCTION,COUNT,ARGUMENTS...
    case 'D': callLibrary(text, false); break;   // LIBRARY,FUNCTION,COUNT,ARGUMENTS...
    case 'E': runProgram(text, false); break;    // COMMAND-LINE
    case 'F': runProgram(text, true); break;     // COMMAND-LINE; exit code 65535 cancels
    case 'J': removeRegistryEntry(text); break;  // ROOT,KEY,VALUE
    case 'K': releaseSharedLibrary(text); break; // PATH
    case 'M': removeIniEntry(text); break;       // FILE,SECTION,KEY
    case 'P': removeFiles(text); break;          // PATH-OR-PATTERN,MODE
    case 'U': removeTree(text); break;           // FOLDER-OR-PATTERN,MODE
    default:
        break;
    }
}

void cancelUninstallation()
{
    ExitProcess(0);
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
