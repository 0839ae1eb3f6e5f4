#include "common/file.h"
#include "common/message.h"
#include "common/state.h"
#include "common/system.h"
#include "log/log.h"

ReadResult readInstallLog(const wchar_t* path, InstallLog* log, SortedStringSet* seen)
{
    char* bytes = 0;
    unsigned size = 0;
    ReadResult result = readWholeFile(path, &bytes, &size);
    if (result == READ_CANNOT_OPEN)
        return result;
    log->seenLines = seen;
    bool loaded = loadLogBytes(log, bytes, size);
    freeBlock(bytes);
    // No room for the text or the tables: as good as no log.
    return loaded ? result : READ_CANNOT_OPEN;
}

ReadResult readLogText(const wchar_t* path, wchar_t** text, unsigned* length)
{
    char* bytes = 0;
    unsigned size = 0;
    ReadResult result = readWholeFile(path, &bytes, &size);
    if (result == READ_CANNOT_OPEN)
        return result;
    bool decoded = decodeLog(bytes, size, detectEncoding(bytes, size), text, length);
    freeBlock(bytes);
    return decoded ? result : READ_CANNOT_OPEN;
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

const wchar_t* logString(int id)
{
    return lookupString(installLog.stringTable, id);
}
