// B lines: «B<n>,MODE,NAME,MESSAGE,BUTTONS». While the product is in use (MODE 0: the file NAME
// is locked; 1: a mutex NAME exists; 2: a top-level window is titled NAME; 3: a top-level
// window's title contains NAME, ignoring case) the user sees MESSAGE ("|#" breaks a line)
// with the BUTTONS layout, and decides: check again, go on regardless, or cancel.
#include <windows.h>

#include "actions/handlers.h"
#include "common/message.h"
#include "common/state.h"
#include "common/text.h"

enum {
    TITLE_SEARCH_CAPACITY = 511,
    BUTTONS_OK_ONLY = 1,
};

// The line's name and message, in the module rather than the frame: one register reaches both.
// The title of each window a mode 3 line looks at is read there too, so the enumeration's
// callback has no frame of a kilobyte to reach its arguments across.
struct CheckWork {
    wchar_t name[NAME_CAPACITY];
    wchar_t message[CHECK_MESSAGE_CAPACITY];
    wchar_t title[TITLE_SEARCH_CAPACITY];
};
static CheckWork checkWork;

static bool fileLocked(const wchar_t* path)
{
    WIN32_FIND_DATAW entry;
    HANDLE found = FindFirstFileW(path, &entry);
    if (found == INVALID_HANDLE_VALUE)
        return false;
    FindClose(found);
    // An existing file is opened with the attributes it has: none are given.
    HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, 0, OPEN_EXISTING, 0, 0);
    if (file == INVALID_HANDLE_VALUE)
        return true;
    CloseHandle(file);
    return false;
}

static BOOL CALLBACK titleContains(HWND window, LPARAM nameParameter)
{
    const wchar_t* name = reinterpret_cast<const wchar_t*>(nameParameter);
    wchar_t* title = checkWork.title;
    // The length of what was copied; 0 for a window without text.
    int length = GetWindowTextW(window, title, capacityOf(checkWork.title));
    // Each place the name could start, from the first character on: at the last one the name
    // ends with the copied text, so no comparison reads past it, and none needs its zero.
    const wchar_t* start = title;
    for (int places = length - static_cast<int>(textLength(name)) + 1; places > 0; --places, ++start) {
        if (startsWithNoCase(start, name))
            return FALSE;  // found: stop the enumeration
    }
    return TRUE;
}

static bool inUse(int mode, const wchar_t* name)
{
    switch (mode) {
    case 0:
        return fileLocked(name);
    case 1: {
        HANDLE mutex = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, name);
        if (mutex)
            CloseHandle(mutex);
        return mutex != 0;
    }
    case 2:
        return FindWindowW(0, name) != 0;
    case 3:
        // EnumWindows reports FALSE when the callback stopped it.
        return !EnumWindows(titleContains, reinterpret_cast<LPARAM>(name));
    default:
        return false;
    }
}

static UINT boxStyle(int buttons)
{
    // By layout; the style values fit a byte. 0, and any value outside the layouts: all three
    // choices, so that no user is trapped.
    static const unsigned char styles[] = {
        MB_ABORTRETRYIGNORE | MB_ICONINFORMATION, MB_OK | MB_ICONINFORMATION,
        MB_OKCANCEL | MB_ICONINFORMATION,         MB_RETRYCANCEL | MB_ICONINFORMATION,
        MB_YESNO | MB_ICONQUESTION,               MB_YESNOCANCEL | MB_ICONQUESTION,
    };
    return styles[buttons >= 0 && buttons < 6 ? buttons : 0];
}


// checkRunning with the module's buffer as a parameter (OUTSIDE_IPA).
OUTSIDE_IPA IN_REGISTERS static void checkRunningWith(CheckWork& work, const wchar_t* text)
{
    wchar_t* name = work.name;
    if (!getField(text, 1, name, capacityOf(work.name)))
        return;  // a cut name would name another file, mutex or window
    unquote(name);
    wchar_t* message = work.message;
    TextSpan messageField = findField(text, 2);
    copyTextRange(message, capacityOf(work.message), messageField.start,
                  messageField.length < capacityOf(work.message) ? messageField.length : capacityOf(work.message) - 1);
    unquote(message);
    expandLineBreaks(message);
    int mode = numberField(text, 0) & 0xffff;
    int buttons = numberField(text, 3) & 0xffff;
    UINT style = boxStyle(buttons);
    while (inUse(mode, name)) {
        // Unattended, a running application cancels: nothing is removed while it runs.
        switch (showBox(message, style, IDCANCEL)) {
        case IDOK:
            if (buttons == BUTTONS_OK_ONLY)
                cancelUninstallation();  // a box with only OK: acknowledging ends the uninstallation
            break;
        case IDCANCEL:
        case IDABORT:
            cancelUninstallation();
        case IDRETRY:
        case IDYES:
            break;
        default:
            return;  // Ignore, No, or no box at all: go on although it is in use
        }
    }
}

void checkRunning(const wchar_t* text)
{
    checkRunningWith(checkWork, text);
}
