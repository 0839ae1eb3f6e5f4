#include "actions/dispatch.h"
#include "common/state.h"
#include "resources/resource.h"
#include "ui/ui.h"

enum {
    STRING_DONE = 13,
    STRING_DELETE = 44,
    STRING_DELETE_ALL = 45,
    STRING_CLOSE = 46,
    STRING_FINISHED = 50,
    STRING_NOTE = 53,
};

static void setItemString(HWND window, int id, int stringId)
{
    SetWindowTextW(GetDlgItem(window, id), logString(stringId));
}

static void enableItem(HWND window, int id, BOOL enable)
{
    EnableWindow(GetDlgItem(window, id), enable);
}

void enableDeleteButtons(HWND window, BOOL enable)
{
    enableItem(window, IDC_DELETE, enable);
    enableItem(window, IDC_DELETE_ALL, enable);
}

static RECT itemRect(HWND window, int id)
{
    RECT rect;
    GetWindowRect(GetDlgItem(window, id), &rect);
    return rect;
}

static void setHeight(HWND window, LONG height)
{
    RECT frame;
    GetWindowRect(window, &frame);
    SetWindowPos(window, 0, 0, 0, frame.right - frame.left, height, SWP_NOMOVE | SWP_NOZORDER);
}

// The window grows to end three quarters of a button's height below `id`.
static void growTo(HWND window, int id)
{
    RECT item = itemRect(window, id);
    RECT frame;
    GetWindowRect(window, &frame);
    LONG bottom = item.bottom + (item.bottom - item.top) * 3 / 4;
    setHeight(window, bottom - frame.top);
}

static BOOL onInitDialog(HWND window)
{
    SetClassLongW(window, GCL_HICON,
                  static_cast<LONG>(reinterpret_cast<LONG_PTR>(LoadIconW(instance, MAKEINTRESOURCEW(IDI_MAIN)))));
    SetWindowTextW(window, captionText);
    // Small at first: the window ends halfway down the note, showing only the status lines.
    RECT note = itemRect(window, IDC_NOTE);
    RECT frame;
    GetWindowRect(window, &frame);
    setHeight(window, note.top + (note.bottom - note.top) / 2 - frame.top);
    setItemString(window, IDC_DONE, STRING_DONE);
    enableItem(window, IDC_CLOSE, FALSE);
    enableItem(window, IDC_DONE, FALSE);
    enableDeleteButtons(window, FALSE);
    dialogWindow = window;
    // Handled by the dialog's own loop once this message has returned and the dialog exists.
    PostMessageW(window, WM_COMMAND, CMD_START, 0);
    return TRUE;
}

// The progress bar lies in the top half of the note, the part of it that the small window
// shows while the actions run, and grows from nothing to the note's width. A third of the
// note high: the window's lower frame covers the bottom of that half.
static HWND makeProgressBar(HWND window)
{
    RECT note = itemRect(window, IDC_NOTE);
    int height = (note.bottom - note.top) / 3;
    HWND bar = CreateWindowExW(0, L"STATIC", 0, WS_CHILD | WS_VISIBLE | SS_BLACKRECT, 0, 0, 0, height,
                               GetDlgItem(window, IDC_NOTE), reinterpret_cast<HMENU>(IDC_BAR), instance, 0);
    startProgress(bar, note.right - note.left, height);
    return bar;
}

static void runFromDialog(HWND window)
{
    static bool started;
    if (started)
        return;
    started = true;
    ShowWindow(window, SW_SHOW);
    HWND bar = makeProgressBar(window);
    runStage(false);
    advanceProgress(false);  // full: the actions are done
    // The end views are those of a dialog without a bar: the note's text takes its place.
    ShowWindow(bar, SW_HIDE);
    progressBar = 0;
    addStatusLine(STRING_FINISHED, 0);
    HWND remaining = GetDlgItem(window, IDC_REMAINING);
    if (SendMessageW(remaining, LB_GETCOUNT, 0, 0) > 0) {
        enableDeleteButtons(window, TRUE);
        static const int texts[][2] = {{IDC_NOTE, STRING_NOTE}, {IDC_CLOSE, STRING_CLOSE},
                                       {IDC_DELETE, STRING_DELETE}, {IDC_DELETE_ALL, STRING_DELETE_ALL}};
        for (const int* item : texts)
            setItemString(window, item[0], item[1]);
        ShowWindow(GetDlgItem(window, IDC_DONE), SW_HIDE);
        enableItem(window, IDC_CLOSE, TRUE);
        growTo(window, IDC_CLOSE);
        SendMessageW(remaining, LB_SETCURSEL, 0, 0);
    } else {
        ShowWindow(GetDlgItem(window, IDC_NOTE), SW_HIDE);
        ShowWindow(remaining, SW_HIDE);
        HWND done = GetDlgItem(window, IDC_DONE);
        EnableWindow(done, TRUE);
        ShowWindow(done, SW_SHOW);
        growTo(window, IDC_DONE);
    }
}

static void onCommand(HWND window, int id)
{
    switch (id) {
    case IDC_CLOSE:
    case IDC_DONE:
        EndDialog(window, IDOK);
        break;
    case IDC_DELETE:
        deleteListedFile(static_cast<int>(SendMessageW(GetDlgItem(window, IDC_REMAINING), LB_GETCURSEL, 0, 0)));
        break;
    case IDC_DELETE_ALL:
        for (;;) {
            HWND remaining = GetDlgItem(window, IDC_REMAINING);
            LRESULT selected = SendMessageW(remaining, LB_GETCURSEL, 0, 0);
            if (SendMessageW(remaining, LB_GETCOUNT, 0, 0) <= 0 || selected == LB_ERR)
                break;
            deleteListedFile(static_cast<int>(selected));
        }
        break;
    case CMD_START:
        runFromDialog(window);
        break;
    default:
        break;  // Escape and the close box (IDCANCEL) do nothing: the run is not to be cut short
    }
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
    DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_PROGRESS), 0, progressDialogProc, 0);
    dialogWindow = 0;
}
