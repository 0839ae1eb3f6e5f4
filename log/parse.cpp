#include "log/log.h"

#include "common/system.h"
#include "common/text.h"

static bool isDigit(wchar_t c)
{
    return c >= '0' && c <= '9';
}

static bool isHighSurrogate(wchar_t c)
{
    return c >= 0xd800 && c < 0xdc00;
}

static bool isLowSurrogate(wchar_t c)
{
    return c >= 0xdc00 && c < 0xe000;
}

// Where the second character starts: a character outside the Basic Multilingual Plane takes two
// UTF-16 units. Not inlined: a call takes fewer bytes than the test in both of its callers.
__attribute__((noinline)) static unsigned secondCharacter(const wchar_t* line)
{
    return isHighSurrogate(line[0]) && isLowSurrogate(line[1]) ? 2 : 1;
}

bool isHeaderLine(const wchar_t* line)
{
    return line[0] && !isDigit(line[0]) && isDigit(line[secondCharacter(line)]);
}

wchar_t* rewriteHeader(wchar_t* line, int* value)
{
    // A letter outside the Basic Multilingual Plane has no handler and no counter: its first
    // unit alone stands for it in the record text.
    wchar_t letter = line[0];
    unsigned second = secondCharacter(line);
    // The number's digits end at the first comma at the latest.
    int number = parseNumber(line + second);
    if (letter == 'E' && number == CANCEL_RECORD_NUMBER)
        letter = 'F';
    wchar_t* comma = line + second;
    while (*comma && *comma != ',')
        ++comma;
    // A line without a comma has an empty text. Its letter goes in place of the number's last
    // character, before the line's terminator: written over the terminator itself it would run
    // on into the next line of a log whose lines end in a single line feed.
    wchar_t* recordText = *comma ? comma : comma - 1;
    *recordText = letter;
    *value = number;
    return recordText;
}

// The letters with automatic keys, in the order of their counters (E and F share one): the
// n-th new line of a letter gets the key FIRST + n, or FIRST - n for B, J and U, which count
// down so that their last log line runs first.
// Two bytes a letter: the letter is ASCII, and FIRST is thousands, negative for a letter that
// counts down.
struct AutomaticKey {
    char letter;
    signed char thousands;
};
static const AutomaticKey AUTOMATIC_KEYS[LETTER_COUNTERS] = {
    {'B', -4}, {'C', 4}, {'D', 5}, {'E', 7}, {'J', -20}, {'K', 20}, {'M', 21}, {'P', 30}, {'U', -65},
};

int parseHeader(InstallLog* log, wchar_t* line, wchar_t** recordTextOut)
{
    int value;
    wchar_t* recordText = rewriteHeader(line, &value);
    *recordTextOut = recordText;
    wchar_t letter = recordText[0];
    int key = 0;
    // A lines are strings: never filtered as repeats, never counted. Every other record text
    // counts once; its counter advances even when the line carries its own number.
    if (letter != 'A' && insert(log->seenLines, recordText)) {
        if (letter == 'F')
            letter = 'E';
        for (int i = 0; i < LETTER_COUNTERS; ++i) {
            const AutomaticKey& rule = AUTOMATIC_KEYS[i];
            if (rule.letter != letter)
                continue;
            // Counters and keys wrap like every other number of the log.
            unsigned n = static_cast<unsigned>(log->counters[i]) + 1u;
            log->counters[i] = static_cast<int>(n);
            // -(-FIRST + n) is FIRST - n.
            unsigned sum = static_cast<unsigned>(rule.thousands * 1000) + n;
            key = static_cast<int>(rule.thousands < 0 ? 0u - sum : sum);
        }
    }
    return value != 0 ? value : key;
}

void forEachLine(wchar_t* text, unsigned size, LineVisitor visit, void* context)
{
    // A line starts the text or follows a run of line ends, and is visited at the first line
    // end after it; one without a line break after it, the last, is not used.
    wchar_t* line = text;  // null within a run of line ends
    for (unsigned at = 0; at < size; ++at) {
        if (text[at] != '\r' && text[at] != '\n') {
            if (!line)
                line = text + at;
            continue;
        }
        text[at] = 0;
        if (line)
            visit(line, context);
        line = 0;
    }
}

int stringIndex(const StringTable* table, int id)
{
    int i = 0;
    while (i < table->count && static_cast<int>(table->entries[i].id) != id)
        ++i;
    return i;
}

static void fileString(StringTable* table, int key, const wchar_t* text)
{
    // The stored id is widened without sign and compared with the whole key, so a negative
    // key never finds its entry again and appends a new one.
    int i = stringIndex(table, key);
    if (i >= STRING_CAPACITY)
        return;
    table->entries[i].id = static_cast<unsigned short>(key);
    table->entries[i].text = text;
    if (i == table->count)
        ++table->count;
}

static void fileLine(wchar_t* line, void* context)
{
    InstallLog* log = static_cast<InstallLog*>(context);
    if (!isHeaderLine(line))
        return;
    wchar_t* recordText;
    int key = parseHeader(log, line, &recordText);
    if (key == IGNORED_KEY)
        return;
    if (key > LAST_STRING_KEY) {
        ActionList* list = log->actionList;
        if (list->count >= ACTION_CAPACITY)
            return;
        list->records[list->count].key = key;
        list->records[list->count].text = recordText;
        ++list->count;
    } else {
        fileString(log->stringTable, key, recordText + 1);
    }
}

// Both tables of a log in one block, which starts with the actions.
struct LogTables {
    ActionList actions;
    StringTable strings;
};

bool parseInstallLog(InstallLog* log)
{
    void* tables = allocBlock(sizeof(LogTables));
    log->actionList = static_cast<ActionList*>(tables);  // null when there is no block
    if (!tables) {
        releaseInstallLog(log);
        return false;
    }
    log->stringTable = &static_cast<LogTables*>(tables)->strings;
    forEachLine(log->text, log->size, fileLine, log);
    sortActions(log->actionList);
    return true;
}

bool loadLogBytes(InstallLog* log, const char* bytes, unsigned size)
{
    log->encoding = detectEncoding(bytes, size);
    return decodeLog(bytes, size, log->encoding, &log->text, &log->size) && parseInstallLog(log);
}

void releaseInstallLog(InstallLog* log)
{
    freeBlock(log->actionList);  // the tables' block
    freeBlock(log->text);
    log->actionList = 0;
    log->stringTable = 0;
    log->text = 0;
    log->size = 0;
}
