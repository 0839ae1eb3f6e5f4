// uninst-plan LOG: what the uninstaller would do with LOG, without doing any of it. Loads the
// log with the uninstaller's own loader, then prints the string table, the sorted actions, and
// every call the runner makes in each stage, one tab-separated line each. The texts come out
// in the log's own encoding for an ANSI log (byte for byte what it holds), in UTF-8 otherwise.
#include <windows.h>

#include <string>

#include "actions/actions.h"
#include "common/text.h"

// Output is gathered as UTF-16, converted once and written with WriteFile, byte for byte (no
// newline translation).
static std::wstring output;

static void writeOutput(HANDLE handle, const std::wstring& text, UINT codePage)
{
    if (text.empty())
        return;
    int size = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), 0, 0, 0, 0);
    std::string bytes(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), &bytes[0], size, 0, 0);
    DWORD written;
    WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, 0);
}

static void put(const wchar_t* text)
{
    output += text;
}

static void put(const char* text)
{
    for (; *text; ++text)
        output += static_cast<wchar_t>(*text);
}

static void putNumber(long long value)
{
    char digits[24];
    int at = sizeof digits - 1;
    digits[at] = 0;
    bool negative = value < 0;
    unsigned long long magnitude = negative ? 0ull - static_cast<unsigned long long>(value)
                                            : static_cast<unsigned long long>(value);
    do {
        digits[--at] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (negative)
        digits[--at] = '-';
    put(digits + at);
}

static void putLetter(wchar_t letter)
{
    output += letter;
}

static void printRun(const ActionRecord& record, void*)
{
    put("run\t");
    putLetter(record.text[0]);
    put("\t");
    putNumber(record.key);
    put("\t");
    put(record.text + 1);
    put("\n");
}

static void printStatus(int stringId, void*)
{
    put("status\t");
    putNumber(stringId);
    put("\n");
}

static void printPause(unsigned milliseconds, void*)
{
    put("pause\t");
    putNumber(milliseconds);
    put("\n");
}

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        const char usage[] = "usage: uninst-plan LOG\n";
        DWORD written;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), usage, sizeof usage - 1, &written, 0);
        return 2;
    }
    static SortedStringSet seen;
    static InstallLog log;
    if (!createSet(&seen) || readInstallLog(argv[1], &log, &seen) == READ_CANNOT_OPEN) {
        writeOutput(GetStdHandle(STD_ERROR_HANDLE), std::wstring(L"Can't open uninstal log file ") + argv[1] + L"!\n",
                    CP_ACP);
        return 1;
    }

    for (int i = 0; i < log.stringTable->count; ++i) {
        put("string\t");
        putNumber(log.stringTable->entries[i].id);
        put("\t");
        put(log.stringTable->entries[i].text);
        put("\n");
    }
    const ActionList* list = log.actionList;
    for (int i = 0; i < list->count; ++i) {
        put("action\t");
        putNumber(list->records[i].key);
        put("\t");
        putLetter(list->records[i].text[0]);
        put("\t");
        put(list->records[i].text + 1);
        put("\n");
    }
    RunnerHooks hooks = {printRun, printStatus, printPause, 0};
    put("stage\t1\n");
    runActions(log.actionList, true, hooks);
    put("stage\t2\n");
    runActions(log.actionList, false, hooks);
    writeOutput(GetStdHandle(STD_OUTPUT_HANDLE), output, log.encoding == LOG_ANSI ? CP_ACP : CP_UTF8);
    releaseInstallLog(&log);
    releaseSet(&seen);
    return 0;
}
