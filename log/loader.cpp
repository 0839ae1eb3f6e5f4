#include "common/file.h"
#include "common/message.h"
#include "common/state.h"
#include "common/system.h"
#include "log/log.h"

ReadResult readInstallLog(const char* path, InstallLog* log, SortedStringSet* seen)
{
    char* text = 0;
    unsigned size = 0;
    ReadResult result = readWholeFile(path, &text, &size);
    if (result == READ_CANNOT_OPEN)
        return result;
    log->text = text;
    log->size = size;
    log->seenLines = seen;
    if (!parseInstallLog(log))
        return READ_CANNOT_OPEN;  // no room for the tables: as good as no log
    return result;
}

void reportLogRead(ReadResult result)
{
    if (result == READ_CANNOT_OPEN)
        showMessage(MSG_ERROR | MSG_EXIT, CANNOT_OPEN_LOG, logPath);
    if (result == READ_SHORT)
        showMessage(MSG_ERROR, READ_FAILED, logPath);
}

void loadInstallLog()
{
    reportLogRead(readInstallLog(logPath, &installLog, &seenLines));
}
