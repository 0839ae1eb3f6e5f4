#include "common/file.h"
#include "common/message.h"
#include "common/state.h"
#include "common/system.h"
#include "log/log.h"

// The log's bytes read and decoded into log->text, log->size and log->encoding.
static ReadResult readLogFile(const wchar_t* path, InstallLog* log)
{
    char* bytes = 0;
    unsigned size = 0;
    ReadResult result = readWholeFile(path, &bytes, &size);
    if (result == READ_CANNOT_OPEN)
        return result;
    log->encoding = detectEncoding(bytes, size);
    bool decoded = decodeLog(bytes, size, log->encoding, &log->text, &log->size);
    freeBlock(bytes);
    // No room for the text: as good as no log.
    return decoded ? result : READ_CANNOT_OPEN;
}

ReadResult readInstallLog(const wchar_t* path, InstallLog* log, SortedStringSet* seen)
{
    ReadResult result = readLogFile(path, log);
    if (result == READ_CANNOT_OPEN)
        return result;
    log->seenLines = seen;
    // No room for the tables: as good as no log.
    return parseInstallLog(log) ? result : READ_CANNOT_OPEN;
}

ReadResult readLogText(const wchar_t* path, wchar_t** text, unsigned* length)
{
    InstallLog log = {};
    ReadResult result = readLogFile(path, &log);
    *text = log.text;
    *length = log.size;
    return result;
}

void reportLogRead(ReadResult result)
{
    if (result == READ_OK)
        return;
    bool unopened = result == READ_CANNOT_OPEN;
    showMessage(unopened ? MSG_ERROR | MSG_EXIT : MSG_ERROR, unopened ? CANNOT_OPEN_LOG : READ_FAILED, logPath);
}

void loadInstallLog()
{
    reportLogRead(readInstallLog(logPath, &installLog, &seenLines));
}

const wchar_t* logString(int id)
{
    return lookupString(installLog.stringTable, id);
}
