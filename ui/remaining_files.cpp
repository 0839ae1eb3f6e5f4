#include "actions/handlers.h"
#include "common/file.h"
#include "common/message.h"
#include "common/path_rules.h"
#include "common/state.h"
#include "common/text.h"
#include "resources/resource.h"
#include "ui/ui.h"

enum { STRING_RETRY_DELETE = 52 };

// A message to the list of remaining files about its entry `index`.
static LRESULT sendToList(UINT message, int index, LPARAM lParam = 0)
{
    return sendItemMessage(IDC_REMAINING, message, static_cast<WPARAM>(index), lParam);
}

void deleteListedFile(int index)
{
    LRESULT length = sendToList(LB_GETTEXTLEN, index);
    // Entries are paths the actions listed; one that would not fit is dropped, never cut. Each is
    // read by the one path rule again before anything is deleted. The text of an entry whose
    // length came back is there to read: LB_GETTEXT fails only for an index that does not exist.
    wchar_t* path = 0;
    if (length >= 0 && length < WORK_BUFFER_CAPACITY) {
        sendToList(LB_GETTEXT, index, reinterpret_cast<LPARAM>(workBuffer));
        path = readPath(workBuffer);
    }
    if (path && fileExists(path)) {
        // Read-only or not: its attributes are cleared before the first try.
        bool deleted = deleteExistingFile(path, FILE_ATTRIBUTE_READONLY);
        while (!deleted && showMessage(MSG_ASK, logString(STRING_RETRY_DELETE), path) == IDYES)
            deleted = DeleteFileW(systemPath(path));
        // Every folder the deletion left empty goes, from the file's own folder upwards, up to a
        // folder that belongs to everyone (a drive's root among them).
        if (deleted) {
            unsigned folder;
            while ((folder = folderLength(path)) != 0) {
                path[folder] = 0;
                if (holdsProtectedFolder(protectedFolders(), path) || !RemoveDirectoryW(systemPath(path)))
                    break;
            }
        }
    }
    sendToList(LB_DELETESTRING, index);
    // Selecting the first entry fails only when the list has none left.
    if (sendToList(LB_SETCURSEL, 0) == LB_ERR)
        enableDeleteButtons(FALSE);
}
