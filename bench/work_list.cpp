#include "bench/work_list.h"

#include <stdio.h>
#include <string.h>

bool forEachRecord(const char* path, void (*visit)(const WorkRecord&, void*), void* context)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD size = GetFileSize(file, 0);
    char* text = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, size + 1));
    DWORD read = 0;
    bool complete = text && ReadFile(file, text, size, &read, 0) && read == size;
    CloseHandle(file);
    if (!complete)
        return false;
    text[size] = 0;
    for (char* line = text; *line;) {
        char* end = line + strcspn(line, "\r\n");
        char* next = end + strspn(end, "\r\n");
        *end = 0;
        WorkRecord record = {{0, 0, 0, 0}, 0};
        for (char* field = line; field && record.count < WORK_FIELDS;) {
            record.field[record.count++] = field;
            field = strchr(field, '\t');
            if (field)
                *field++ = 0;
        }
        if (line[0])
            visit(record, context);
        line = next;
    }
    HeapFree(GetProcessHeap(), 0, text);
    return true;
}

HKEY rootKey(const char* name)
{
    if (!strcmp(name, "HKCU"))
        return HKEY_CURRENT_USER;
    if (!strcmp(name, "HKLM"))
        return HKEY_LOCAL_MACHINE;
    if (!strcmp(name, "HKCR"))
        return HKEY_CLASSES_ROOT;
    return 0;
}

bool isKind(const WorkRecord& record, const char* kind, int fields)
{
    return record.count == fields && !strcmp(record.field[0], kind);
}

void report(const char* what, const char* path, DWORD error)
{
    fprintf(stderr, "%s failed: %s (error %lu)\n", what, path, error);
}

bool removeRegistryOrIni(const WorkRecord& record)
{
    if (isKind(record, "key", 3)) {
        LONG result = RegDeleteTreeA(rootKey(record.field[1]), record.field[2]);
        if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) {
            report("RegDeleteTreeA", record.field[2], result);
            return false;
        }
    } else if (isKind(record, "value", 4)) {
        HKEY key;
        if (RegOpenKeyExA(rootKey(record.field[1]), record.field[2], 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
            LONG result = RegDeleteValueA(key, record.field[3]);
            RegCloseKey(key);
            if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) {
                report("RegDeleteValueA", record.field[3], result);
                return false;
            }
        }
    } else if (isKind(record, "ini", 4)) {
        if (!WritePrivateProfileStringA(record.field[2], record.field[3], 0, record.field[1])) {
            report("WritePrivateProfileStringA", record.field[1], GetLastError());
            return false;
        }
    }
    return true;
}

struct BaselineRun {
    bool (*removeFile)(const char* path);
    unsigned failures;
};

static void removeRecord(const WorkRecord& record, void* context)
{
    BaselineRun* run = static_cast<BaselineRun*>(context);
    bool removed = true;
    if (isKind(record, "file", 2)) {
        removed = run->removeFile(record.field[1]);
        if (!removed)
            report("file", record.field[1], GetLastError());
    } else if (isKind(record, "dir", 2)) {
        removed = RemoveDirectoryA(record.field[1]) != 0;
        if (!removed)
            report("RemoveDirectoryA", record.field[1], GetLastError());
    } else {
        removed = removeRegistryOrIni(record);
    }
    if (!removed)
        ++run->failures;
}

// Exit code 0 when everything went, 1 when something stayed, 2 when the list is unreadable.
int runBaseline(int argc, char** argv, bool (*removeFile)(const char* path))
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s WORK-LIST\n", argv[0]);
        return 2;
    }
    BaselineRun run = {removeFile, 0};
    if (!forEachRecord(argv[1], removeRecord, &run)) {
        report("reading the list", argv[1], GetLastError());
        return 2;
    }
    return run.failures ? 1 : 0;
}
