// The install log: header lines become keyed actions or message strings. Parsing takes the
// text in memory; reading the file is separate (loader.cpp), so the parser also builds natively.
#pragma once

#include "common/string_set.h"

enum {
    ACTION_CAPACITY = 19999,      // records a log may file; later action lines are dropped
    ACTION_STORAGE = 20000,
    STRING_CAPACITY = 1000,       // distinct string ids; later new ids are ignored
    STRING_RESULT_CAPACITY = 512, // lookupString's shared buffer
    LAST_STRING_KEY = 1000,       // keys up to this are string ids
    IGNORED_KEY = 65535,          // a line with this number is neither action nor string
    CANCEL_RECORD_NUMBER = 1001,  // an E line with this number becomes an F record
};

struct ActionRecord {
    int key;
    char* text;  // record text: the letter, then the line's text after its first comma
};

struct ActionList {
    int count;
    int cursor;
    int last;
    ActionRecord records[ACTION_STORAGE];
};

struct StringEntry {
    unsigned short id;  // low 16 bits of the line's key
    const char* text;
};

struct StringTable {
    int count;
    StringEntry entries[STRING_CAPACITY];
};

// One counter per letter that has automatic keys; E and F share one.
enum LetterCounter { COUNTER_B, COUNTER_C, COUNTER_D, COUNTER_EF, COUNTER_J, COUNTER_K,
                     COUNTER_M, COUNTER_P, COUNTER_U, LETTER_COUNTERS };

// Everything one loaded log consists of. Records, strings and seenLines point into `text`.
struct InstallLog {
    char* text;           // the log's bytes plus a terminating zero; line ends become zeros
    unsigned size;        // bytes of log text (the block holds one more)
    ActionList* actionList;
    StringTable* stringTable;
    SortedStringSet* seenLines;
    int counters[LETTER_COUNTERS];
};

// The line's first character is not a digit and its second one is.
bool isHeaderLine(const char* line);
// Puts the letter (E numbered 1001 turned into F) in place of the first comma, or of the
// terminator when there is none, and returns the record text that now starts there.
// `value` receives the line's number.
char* rewriteHeader(char* line, int* value);
// rewriteHeader, then the key: the line's own number, or else the letter's automatic key
// (0 for A, for letters without a counter and for a repeated record text). Every letter but
// A goes through log->seenLines; a new record text advances its letter's counter.
int parseHeader(InstallLog* log, char* line, char** recordText);

// Calls `visit` for every complete line of `text[0..size)`, after zeroing its line ends.
// A last line without a line break is not visited.
typedef void (*LineVisitor)(char* line, void* context);
void forEachLine(char* text, unsigned size, LineVisitor visit, void* context);

// Takes the action and string tables (zero-filled) and fills them from log->text, then sorts
// the actions. log->text (size + 1 bytes), log->size and log->seenLines must be set. False
// when the tables cannot be had.
bool parseInstallLog(InstallLog* log);
// Releases the tables and the text block.
void releaseInstallLog(InstallLog* log);

// Non-recursive quicksort by ascending key; the order of equal keys is part of the format.
void sortActions(ActionList* list);

// The text of string `id` copied into one shared buffer (empty when there is none). Every
// call overwrites the previous result.
const char* lookupString(const StringTable* table, int id);

// Reading the file is the Windows side of the loader (loader.cpp).
#ifdef _WIN32
#include "common/file.h"
// Reads the log at `path` and parses it into `log`, with `seen` as its seenLines. A short
// read keeps and parses what was read.
ReadResult readInstallLog(const char* path, InstallLog* log, SortedStringSet* seen);
// The messages of a read of logPath: a log that cannot be opened ends the process, a short
// read is reported and what was read is used.
void reportLogRead(ReadResult result);
// readInstallLog of logPath into installLog, with those messages.
void loadInstallLog();
#endif
