#include "actions/handlers.h"
#include "common/file.h"
#include "common/message.h"
#include "common/state.h"
#include "common/text.h"
#include "resources/resource.h"
#include "ui/ui.h"

enum { STRING_RETRY_DELETE = 52 };


void deleteListedFile(int index)
{
    if (index == LB_ERR)
        return;
    LRESULT length = sendItemMessage(IDC_REMAINING, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    // Entries are paths the actions listed; one that would not fit is dropped, never cut.
    if (length >= 0 && length < WORK_BUFFER_CAPACITY &&
        sendItemMessage(IDC_REMAINING, LB_GETTEXT, static_cast<WPARAM>(index),
                        reinterpret_cast<LPARAM>(workBuffer)) >= 0 &&
        fileExists(workBuffer)) {
        const wchar_t* target = systemPath(workBuffer);
        SetFileAttributesW(target, FILE_ATTRIBUTE_NORMAL);
        removeFontIfLoaded(workBuffer);
        bool deleted;
        while (!(deleted = DeleteFileW(target)) &&
               showMessage(MSG_ASK, logString(STRING_RETRY_DELETE), workBuffer) == IDYES) {
        }
        // Every folder the deletion left empty goes, from the file's own folder upwards. A bare
        // drive ("C:") is not a folder of the file's: it names the drive's current directory.
        if (deleted) {
            do
                stripLastComponent(workBuffer);
            while (workBuffer[0] && !(workBuffer[1] == ':' && workBuffer[2] == 0) &&
                   RemoveDirectoryW(systemPath(workBuffer)));
        }
    }
    sendItemMessage(IDC_REMAINING, LB_DELETESTRING, static_cast<WPARAM>(index), 0);
    if (sendItemMessage(IDC_REMAINING, LB_GETCOUNT, 0, 0) > 0) {
        sendItemMessage(IDC_REMAINING, LB_SETCURSEL, 0, 0);
    } else {
        enableDeleteButtons(FALSE);
    }
}
