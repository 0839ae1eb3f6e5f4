// The work list that bench/generate.py writes for the baselines: one record a line, fields
// separated by tabs (see generate.py). Both baselines and the check read it with this.
#pragma once

#include <windows.h>

enum { WORK_FIELDS = 4 };

struct WorkRecord {
    const char* field[WORK_FIELDS];  // field[0] is the record's kind: "key", "file", ...
    int count;
};

// Reads the whole list into memory and calls `visit` for each record, in list order. Returns
// false when the list cannot be read.
bool forEachRecord(const char* path, void (*visit)(const WorkRecord&, void*), void* context);

HKEY rootKey(const char* name);  // "HKCU", "HKLM", ...; 0 for another name
bool isKind(const WorkRecord& record, const char* kind, int fields);

// What both baselines do alike: the registry keys and value and the INI entry, with the calls
// a plain remover would use. Returns false and says why when a removal failed.
bool removeRegistryOrIni(const WorkRecord& record);

void report(const char* what, const char* path, DWORD error);
int runBaseline(int argc, char** argv, bool (*removeFile)(const char* path));
