#include "actions/dispatch.h"
#include "common/state.h"
#include "resources/resource.h"
#include "startup/startup.h"
#include "ui/ui.h"

enum {
    STRING_DONE = 13,
    STRING_DELETE = 44,
    STRING_DELETE_ALL = 45,
    STRING_CLOSE = 46,
    STRING_FINISHED = 50,
    STRING_NOTE = 53,
};

HWND dialogItem(int id)
{
    return GetDlgItem(dialogWindow, id);
}

LRESULT sendItemMessage(int id, UINT message, WPARAM wParam, LPARAM lParam)
{
    return SendMessageW(dialogItem(id), message, wParam, lParam);
}

// A message without parameters to the list of remaining files.
static LRESULT remainingList(UINT message)
{
    return sendItemMessage(IDC_REMAINING, message, 0, 0);
}

// WM_SETTEXT is what SetWindowTextW sends to a window of its own process.
static void setItemString(int id, int stringId)
{
    sendItemMessage(id, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(logString(stringId)));
}

static void enableItem(int id, BOOL enable)
{
    EnableWindow(dialogItem(id), enable);
}

static void showItem(int id, int command)
{
    ShowWindow(dialogItem(id), command);
}

void enableDeleteButtons(BOOL enable)
{
    enableItem(IDC_DELETE, enable);
    enableItem(IDC_DELETE_ALL, enable);
}

static RECT windowRect(HWND window)
{
    RECT rect;
    GetWindowRect(window, &rect);
    return rect;
}

static RECT itemRect(int id)
{
    return windowRect(dialogItem(id));
}

// A window's rectangle never ends above its top: its height is unsigned, so halves and quarters
// of it are shifts, not signed divisions.
static unsigned heightOf(const RECT& rect)
{
    return static_cast<unsigned>(rect.bottom - rect.top);
}

// The window's height becomes `bottom` less its top, its width stays.
static void setBottom(HWND window, LONG bottom)
{
    RECT frame = windowRect(window);
    SetWindowPos(window, 0, 0, 0, frame.right - frame.left, bottom - frame.top, SWP_NOMOVE | SWP_NOZORDER);
}

// The window's height changes for it to end `quarters` quarters of item `id`'s height below
// the item's top.
static void endBelow(HWND window, int id, unsigned quarters)
{
    RECT item = itemRect(id);
    setBottom(window, item.top + static_cast<LONG>(heightOf(item) * quarters / 4));
}

static BOOL onInitDialog(HWND window)
{
    // Set first: the helpers below find the controls through it.
    dialogWindow = window;
    SetClassLongW(window, GCL_HICON,
                  static_cast<LONG>(reinterpret_cast<LONG_PTR>(LoadIconW(programInstance(), MAKEINTRESOURCEW(IDI_MAIN)))));
    SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(captionText));
    // Small at first: the window ends halfway down the note, showing only the status lines.
    endBelow(window, IDC_NOTE, 2);
    // Nothing is closed or deleted while the actions run.
    static const unsigned short buttons[] = {IDC_CLOSE, IDC_DONE, IDC_DELETE, IDC_DELETE_ALL};
    for (int id : buttons)
        enableItem(id, FALSE);
    // Handled by the dialog's own loop once this message has returned and the dialog exists.
    PostMessageW(window, WM_COMMAND, CMD_START, 0);
    return TRUE;
}

// The progress bar lies in the top half of the note, the part of it that the small window
// shows while the actions run, and grows from nothing to the note's width. A third of the
// note high: the window's lower frame covers the bottom of that half.
static void makeProgressBar(ProgressBar* bar)
{
    HWND noteWindow = dialogItem(IDC_NOTE);
    RECT note = windowRect(noteWindow);
    bar->fullWidth = note.right - note.left;
    bar->height = (note.bottom - note.top) / 3;
    bar->window = CreateWindowExW(0, L"STATIC", 0, WS_CHILD | WS_VISIBLE | SS_BLACKRECT, 0, 0, 0, bar->height,
                                  noteWindow, reinterpret_cast<HMENU>(IDC_BAR), programInstance(), 0);
    startProgress(bar);
}

static void runFromDialog(HWND window)
{
    ShowWindow(window, SW_SHOW);
    ProgressBar bar = {};
    makeProgressBar(&bar);
    runStage(false);
    advanceProgress(false);  // full: the actions are done
    stopProgress();
    // The first stage ends here, and what it kept goes: the end views list only what stays.
    endRemoval();
    // The end views are those of a dialog without a bar: the note's text takes its place.
    ShowWindow(bar.window, SW_HIDE);
    addStatusLine(STRING_FINISHED, 0);
    // Files left: the list, its first entry selected, with its buttons and Close. None: Done
    // alone. Selecting the first entry fails only for a list left empty.
    bool filesLeft = remainingList(LB_SETCURSEL) != LB_ERR;
    // The controls of each view, its closing button last (enabling it shows that the view is
    // complete): those of the view with files, then Done alone. Each gets its text and is
    // enabled: the buttons were disabled, the note never was.
    static const unsigned short texts[][2] = {{IDC_NOTE, STRING_NOTE}, {IDC_DELETE, STRING_DELETE},
        {IDC_DELETE_ALL, STRING_DELETE_ALL}, {IDC_CLOSE, STRING_CLOSE}, {IDC_DONE, STRING_DONE}};
    int first = 4;
    int end = 5;
    if (filesLeft) {
        first = 0;
        end = 4;
    } else {
        showItem(IDC_NOTE, SW_HIDE);
        showItem(IDC_REMAINING, SW_HIDE);
        showItem(IDC_DONE, SW_SHOW);  // hidden until now, by the template
    }
    endBelow(window, texts[end - 1][0], 7);  // three quarters of the button's height below it
    for (int i = first; i < end; ++i) {
        setItemString(texts[i][0], texts[i][1]);
        enableItem(texts[i][0], TRUE);
    }
}

static void onCommand(HWND window, int id)
{
    static bool started;  // the actions run once, whatever posts CMD_START again
    if (id == CMD_START) {
        if (!started) {
            started = true;
            runFromDialog(window);
        }
    } else if (id == IDC_CLOSE || id == IDC_DONE) {
        EndDialog(window, IDOK);
    } else if (id == IDC_DELETE || id == IDC_DELETE_ALL) {
        // Delete all takes the selected file until none is left: deleteListedFile selects the
        // first entry while there is one.
        for (;;) {
            LRESULT selected = remainingList(LB_GETCURSEL);
            if (selected == LB_ERR)
                break;
            deleteListedFile(static_cast<int>(selected));
            if (id == IDC_DELETE)
                break;
        }
    }
    // Escape and the close box (IDCANCEL) do nothing: the run is not to be cut short.
}

INT_PTR CALLBACK progressDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG)
        return onInitDialog(window);
    if (message == WM_COMMAND)
        onCommand(window, LOWORD(wParam));
    return FALSE;
}

void showProgressDialog()
{
    DialogBoxParamW(programInstance(), MAKEINTRESOURCEW(IDD_PROGRESS), 0, progressDialogProc, 0);
    dialogWindow = 0;
}
