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
    wchar_t* text;  // record text: the letter, then the line's text after its first comma
};

struct ActionList {
    int count;
    int cursor;
    int last;
    ActionRecord records[ACTION_STORAGE];
};

struct StringEntry {
    unsigned short id;  // low 16 bits of the line's key
    const wchar_t* text;
};

struct StringTable {
    int count;
    StringEntry entries[STRING_CAPACITY];
};

// One counter per letter that has automatic keys; E and F share one.
enum LetterCounter { COUNTER_B, COUNTER_C, COUNTER_D, COUNTER_EF, COUNTER_J, COUNTER_K,
                     COUNTER_M, COUNTER_P, COUNTER_U, LETTER_COUNTERS };

// How the log's bytes are read, by its first bytes: EF BB BF is UTF-8, FF FE is UTF-16LE, and
// anything else the system's ANSI code page. Each value is the length of its mark.
enum LogEncoding { LOG_ANSI = 0, LOG_UTF16 = 2, LOG_UTF8 = 3 };

// Everything one loaded log consists of. Records, strings and seenLines point into `text`.
struct InstallLog {
    wchar_t* text;        // the log as UTF-16 plus a terminating zero; line ends become zeros
    unsigned size;        // characters of log text (the block holds one more)
    LogEncoding encoding;
    ActionList* actionList;
    StringTable* stringTable;
    SortedStringSet* seenLines;
    int counters[LETTER_COUNTERS];
};

// The log's bytes as UTF-16 text in a new block (release with freeBlock) of `*length` + 1
// characters, the byte-order mark left out. Line ends stay as they are. A line with a byte
// sequence that is not valid in the encoding keeps its line end but none of its characters:
// it is an empty line, which the log reader skips, so no such line ever names anything.
// False when no block can be had.
bool decodeLog(const char* bytes, unsigned size, LogEncoding encoding, wchar_t** text, unsigned* length);
LogEncoding detectEncoding(const char* bytes, unsigned size);

// The line's first character is not a digit and its second one is (a character outside the
// Basic Multilingual Plane is one character, its two UTF-16 units).
bool isHeaderLine(const wchar_t* line);
// Puts the letter (E numbered 1001 turned into F) in place of the first comma, or of the
// terminator when there is none, and returns the record text that now starts there.
// `value` receives the line's number.
wchar_t* rewriteHeader(wchar_t* line, int* value);
// rewriteHeader, then the key: the line's own number, or else the letter's automatic key
// (0 for A, for letters without a counter and for a repeated record text). Every letter but
// A goes through log->seenLines; a new record text advances its letter's counter.
int parseHeader(InstallLog* log, wchar_t* line, wchar_t** recordText);

// Zeroes every line end of `text[0..size)` and calls `visit` for every complete line once the
// line end that closes it is zero.
// A last line without a line break is not visited.
typedef void (*LineVisitor)(wchar_t* line, void* context);
void forEachLine(wchar_t* text, unsigned size, LineVisitor visit, void* context);

// Takes the action and string tables (zero-filled) and fills them from log->text, then sorts
// the actions. log->text (size + 1 bytes), log->size and log->seenLines must be set. False
// when the tables cannot be had.
bool parseInstallLog(InstallLog* log);
// The log's bytes decoded (decodeLog) into log->text and parsed; `bytes` stays the caller's.
bool loadLogBytes(InstallLog* log, const char* bytes, unsigned size);
// Releases the tables and the text block.
void releaseInstallLog(InstallLog* log);

// Non-recursive quicksort by ascending key; the order of equal keys is part of the format.
void sortActions(ActionList* list);

// The text of string `id` copied into one shared buffer (empty when there is none). Every
// call overwrites the previous result.
const wchar_t* lookupString(const StringTable* table, int id);
// The index of string `id` in the table, or its count when it has none.
int stringIndex(const StringTable* table, int id);

// Reading the file is the Windows side of the loader (loader.cpp).
#ifdef _WIN32
#include "common/file.h"
// Reads the log at `path` and parses it into `log`, with `seen` as its seenLines. A short
// read keeps and parses what was read.
ReadResult readInstallLog(const wchar_t* path, InstallLog* log, SortedStringSet* seen);
// The log at `path` as UTF-16 text (decodeLog) in a block of its own, for a second reader.
ReadResult readLogText(const wchar_t* path, wchar_t** text, unsigned* length);
// The messages of a read of logPath: a log that cannot be opened ends the process, a short
// read is reported and what was read is used.
void reportLogRead(ReadResult result);
// readInstallLog of logPath into installLog, with those messages.
void loadInstallLog();
// lookupString of the loaded log.
const wchar_t* logString(int id);
#endif
