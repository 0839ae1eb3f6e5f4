// bench-check WORK-LIST: after a run, are the list's keys, value and INI entry gone, and are
// its bystanders (keep-key, keep-ini) still there? Prints one line for each thing that is
// wrong; exit code 0 when nothing is. The files and folders are checked on the Unix side.
#include <stdio.h>
#include <string.h>

#include "bench/work_list.h"

static bool iniEntryExists(const WorkRecord& record)
{
    char value[64];
    GetPrivateProfileStringA(record.field[2], record.field[3], "\x01", value, sizeof value,
                             record.field[1]);
    return !(value[0] == 1 && value[1] == 0);
}

static bool isBystander(const WorkRecord& record)
{
    return !strncmp(record.field[0], "keep-", 5);
}

static void check(const WorkRecord& record, void* context)
{
    unsigned* problems = static_cast<unsigned*>(context);
    HKEY key;
    if (isKind(record, "key", 3) || isKind(record, "keep-key", 3)) {
        bool exists = RegOpenKeyExA(rootKey(record.field[1]), record.field[2], 0, KEY_READ, &key) == ERROR_SUCCESS;
        if (exists)
            RegCloseKey(key);
        bool keep = isBystander(record);
        if (exists != keep) {
            printf("%s: registry key %s\\%s\n", keep ? "removed" : "left", record.field[1], record.field[2]);
            ++*problems;
        }
    } else if (isKind(record, "value", 4)) {
        if (RegOpenKeyExA(rootKey(record.field[1]), record.field[2], 0, KEY_READ, &key) == ERROR_SUCCESS) {
            bool exists = RegQueryValueExA(key, record.field[3], 0, 0, 0, 0) == ERROR_SUCCESS;
            RegCloseKey(key);
            if (exists) {
                printf("left: registry value %s\\%s %s\n", record.field[1], record.field[2], record.field[3]);
                ++*problems;
            }
        }
    } else if (isKind(record, "ini", 4) || isKind(record, "keep-ini", 4)) {
        bool keep = isBystander(record);
        if (iniEntryExists(record) != keep) {
            printf("%s: INI entry [%s] %s in %s\n", keep ? "removed" : "left", record.field[2],
                   record.field[3], record.field[1]);
            ++*problems;
        }
    }
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: bench-check WORK-LIST\n");
        return 2;
    }
    unsigned problems = 0;
    if (!forEachRecord(argv[1], check, &problems)) {
        printf("cannot read %s\n", argv[1]);
        return 2;
    }
    return problems ? 1 : 0;
}
