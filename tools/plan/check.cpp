// uninst-plan --check LOG: what an installer's author should know about a log before shipping
// it. Every judgement is the uninstaller's own: its decoder says which lines are dropped, its
// header-line test and parseHeader give each line's letter and key (a shadow of the loader's
// tables, line by line, says what becomes of it), findField and the handlers' capacities say
// which fields fit, and the path rules say which paths and keys are refused. The loader itself
// gives the string table and the keys the uninstaller will see.
//
// Line numbers count lines as a text editor does: CR LF, LF and CR each end one line, so empty
// lines count too, unlike in the uninstaller, for which a run of line ends is one.
#include <algorithm>

#include "actions/actions.h"
#include "actions/fields.h"
#include "actions/pattern.h"
#include "common/path_rules.h"
#include "common/string_set.h"
#include "common/system.h"
#include "common/text.h"
#include "tools/plan/plan.h"

namespace {

struct Finding {
    unsigned line;  // 0: the log as a whole
    Utf16Text reason;
};

// An action of the shadow loader: the line it came from, and its key.
struct ActionLine {
    unsigned line;
    int key;
};

// A string-table entry of the shadow loader.
struct StringLine {
    unsigned short id;
    unsigned line;  // of its first definition
};

struct Checker {
    LogEncoding encoding;
    Utf16Text text;           // the decoded log, as the loader has it
    Utf16Text work;           // the same, handed to forEachLine, which zeroes its line ends
    Utf16Text lines;          // the same with every line end a zero: each line on its own
    std::vector<unsigned> lineStarts;  // where each editor line starts in `text`
    InstallLog shadow;        // the shadow loader's counters and seen record texts
    SortedStringSet seen;
    std::vector<StringLine> strings;
    std::vector<ActionLine> actions;
    unsigned firstListLine;   // the first P, U or K action: the remaining-files list may show
    unsigned firstAskLine;    // the first P action of mode 1: string 51
    bool silent;              // the line has had its one finding
    std::vector<Finding> findings;
};

// The parts of a reason: ASCII text, a number, or a piece of the log.
struct LogText {
    const wchar_t* start;
    unsigned length;
};

void putPart(Utf16Text* out, const char* ascii)
{
    put(out, ascii);
}

void putPart(Utf16Text* out, int number)
{
    putNumber(out, number);
}

void putPart(Utf16Text* out, unsigned number)
{
    putNumber(out, number);
}

void putPart(Utf16Text* out, LogText piece)
{
    out->insert(out->end(), piece.start, piece.start + piece.length);
}

template <typename... Parts>
void report(Checker* c, unsigned line, const Parts&... parts)
{
    if (c->silent)
        return;
    Finding finding = {line, Utf16Text()};
    (putPart(&finding.reason, parts), ...);
    c->findings.push_back(finding);
}

LogText whole(const wchar_t* text)
{
    LogText piece = {text, textLength(text)};
    return piece;
}

LogText span(TextSpan field)
{
    LogText piece = {field.start, field.length};
    return piece;
}

LogText letterOf(const wchar_t* line)
{
    // A letter outside the Basic Multilingual Plane is two units.
    bool pair = line[0] >= 0xd800 && line[0] < 0xdc00 && line[1] >= 0xdc00 && line[1] < 0xe000;
    LogText piece = {line, pair ? 2u : 1u};
    return piece;
}

bool isLineEnd(unsigned c)
{
    return c == '\r' || c == '\n';
}

bool isDigit(wchar_t c)
{
    return c >= '0' && c <= '9';
}

bool isBlank(wchar_t c)
{
    return c == ' ' || c == '\t';
}

bool isAsciiLetter(wchar_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isAsciiPunctuation(wchar_t c)
{
    return c > ' ' && c < 0x7f && !isAsciiLetter(c) && !isDigit(c);
}

unsigned lineAt(const Checker* c, unsigned offset)
{
    return static_cast<unsigned>(std::upper_bound(c->lineStarts.begin(), c->lineStarts.end(), offset) -
                                 c->lineStarts.begin());
}

// ---- The encoding: marks the rules do not read, lines the decoder drops -------------------------

// A mark at the start that the encoding rules do not take: the log then reads as nothing useful,
// and nothing else about it is worth saying. True when there is one.
bool checkForeignMark(Checker* c, const unsigned char* b, unsigned size)
{
    static const struct {
        unsigned char bytes[4];
        unsigned length;
        const char* reason;
    } marks[] = {
        {{0xff, 0xfe, 0, 0}, 4,
         "a UTF-32LE byte-order mark: the log is read as UTF-16LE, with a zero after every character, "
         "and nothing in it counts"},
        {{0, 0, 0xfe, 0xff}, 4, "a UTF-32BE byte-order mark: the log is read as ANSI text and nothing in it counts"},
        {{0xfe, 0xff, 0, 0}, 2, "a UTF-16BE byte-order mark: the log is read as ANSI text and nothing in it counts"},
    };
    for (const auto& mark : marks) {
        if (size >= mark.length && std::equal(mark.bytes, mark.bytes + mark.length, b)) {
            report(c, 1, mark.reason, "; write UTF-8 with its mark (EF BB BF)");
            return true;
        }
    }
    // No mark, and a zero byte beside the first character: UTF-16 without its mark.
    if (c->encoding == LOG_ANSI && size >= 2 && (b[0] == 0) != (b[1] == 0)) {
        report(c, 1, "UTF-16 text without its byte-order mark: the log is read as ANSI text and nothing in it "
                     "counts; write UTF-8 with its mark (EF BB BF)");
        return true;
    }
    return false;
}

bool isAscii(const unsigned char* bytes, unsigned length)
{
    for (unsigned i = 0; i < length; ++i) {
        if (bytes[i] >= 0x80)
            return false;
    }
    return true;
}

bool validUtf8(const unsigned char* bytes, unsigned length)
{
    std::vector<wchar_t> decoded(length ? length : 1);
    return length == 0 || decodeBytes(CODE_PAGE_UTF8, reinterpret_cast<const char*>(bytes), static_cast<int>(length),
                                      decoded.data(), static_cast<int>(length)) > 0;
}

// Where a UTF-8 byte-order mark stands in the bytes, or -1.
int utf8MarkAt(const unsigned char* bytes, unsigned length)
{
    for (unsigned i = 0; i + 2 < length; ++i) {
        if (bytes[i] == 0xef && bytes[i + 1] == 0xbb && bytes[i + 2] == 0xbf)
            return static_cast<int>(i);
    }
    return -1;
}

// Walks the log's raw lines beside the decoded ones: decodeLog keeps every line end as it is and
// empties a line that is not valid text, so the two walks meet line by line.
void checkEncoding(Checker* c, const unsigned char* b, unsigned size)
{
    bool wide = c->encoding == LOG_UTF16;
    unsigned skip = c->encoding == LOG_UTF8 ? 3 : wide ? 2 : 0;
    const unsigned char* raw = b + skip;
    unsigned units = wide ? (size - skip) / 2 : size - skip;
    auto unitAt = [&](unsigned i) -> unsigned { return wide ? raw[2 * i] | raw[2 * i + 1] << 8 : raw[i]; };
    const Utf16Text& text = c->text;
    unsigned firstUtf8Line = 0;
    bool allUtf8 = true;
    unsigned r = 0;
    unsigned d = 0;
    while (r < units) {
        unsigned rawStart = r;
        unsigned start = d;
        while (r < units && !isLineEnd(unitAt(r)))
            ++r;
        while (d < text.size() && !isLineEnd(text[d]))
            ++d;
        unsigned line = lineAt(c, start);
        const unsigned char* rawLine = raw + (wide ? 2 * rawStart : rawStart);
        unsigned rawLength = r - rawStart;
        if (rawLength > 0 && d == start) {
            report(c, line,
                   wide ? "a UTF-16 surrogate without its partner"
                   : c->encoding == LOG_UTF8 ? "not valid UTF-8"
                                             : "a byte sequence that is no character of the ANSI code page",
                   ": the whole line is dropped");
        }
        for (unsigned i = start; i < d; ++i) {
            if (text[i] == 0) {
                report(c, line, "a zero character: the rest of the line is not read");
                break;
            }
        }
        int mark = wide ? static_cast<int>(std::find(text.begin() + start, text.begin() + d, 0xfeff) -
                                           (text.begin() + start))
                        : utf8MarkAt(rawLine, rawLength);
        if (mark >= 0 && (!wide || start + mark < d))
            report(c, line, "a byte-order mark that is not at the start of the file: it is read as a character",
                   mark == 0 && !isHeaderLine(c->lines.data() + start) ? ", and the line is no header line" : "");
        if (c->encoding == LOG_ANSI && !isAscii(rawLine, rawLength)) {
            if (!validUtf8(rawLine, rawLength))
                allUtf8 = false;
            else if (!firstUtf8Line)
                firstUtf8Line = line;
        }
        while (r < units && isLineEnd(unitAt(r))) {
            ++r;
            ++d;
        }
        if (r == units && rawLength > 0 && d > start && !isLineEnd(text[d - 1]))
            report(c, line, "no line end after the last line: it is not read");
    }
    if (firstUtf8Line && allUtf8)
        report(c, firstUtf8Line,
               "UTF-8 text in a log without its byte-order mark: it is read in the machine's ANSI code page; "
               "write the mark (EF BB BF) first");
    if (wide && (size - skip) % 2)
        report(c, lineAt(c, static_cast<unsigned>(text.size())), "an odd number of bytes: the last byte is not read");
}

// ---- Lines that are not header lines --------------------------------------------------------------

// A line the uninstaller skips that looks meant as a header line: a letter, a number and a comma,
// with a blank or a second letter in the way, or without its letter.
void checkOtherLine(Checker* c, unsigned line, const wchar_t* text)
{
    const wchar_t* p = text;
    while (isBlank(*p))
        ++p;
    const wchar_t* q = p;
    const char* reason = 0;
    if (isDigit(*p)) {
        reason = "starts with a digit";
    } else if (isAsciiLetter(*p)) {
        ++q;
        if (isBlank(*q)) {
            while (isBlank(*q))
                ++q;
            reason = "a blank between the letter and the number";
        } else if (isAsciiLetter(*q) && isDigit(q[1])) {
            ++q;
            reason = "a second letter before the number";
        } else if (p != text) {
            reason = "starts with a blank";
        }
    }
    if (!reason || !isDigit(*q))
        return;
    while (isDigit(*q))
        ++q;
    if (*q == ',')
        report(c, line, reason, ": not a header line (a letter, then at once the number), so it does nothing");
}

// ---- Header lines: the letter and the number --------------------------------------------------------

bool isCommandLetter(wchar_t letter)
{
    return letter == 'A' || letter == 'F' || hasHandler(letter);
}

// What a line with this key becomes when its letter has no handler.
void putEffect(Utf16Text* out, int key)
{
    if (key == IGNORED_KEY) {
        put(out, "the line is ignored");
    } else if (key <= LAST_STRING_KEY) {
        put(out, "the line defines string ");
        putNumber(out, key);
    } else {
        put(out, "the line takes a place in the action list");
    }
}

struct Effect {
    int key;
};

void putPart(Utf16Text* out, Effect effect)
{
    putEffect(out, effect.key);
}

// The letter, and the number as written: what the header test lets through but hardly means.
// False when the line is not what it seems (a comment, a letter that does nothing): nothing
// more about it is said.
bool checkHeader(Checker* c, unsigned line, const wchar_t* text, int key)
{
    wchar_t letter = text[0];
    LogText shown = letterOf(text);
    if (isAsciiPunctuation(letter)) {
        report(c, line, "a comment that is a header line ('", shown, "' and a digit): ", Effect{key},
               "; start a comment with '", shown, "' and a blank");
        return false;
    }
    if (!isCommandLetter(letter)) {
        wchar_t upper = static_cast<wchar_t>(letter - 'a' + 'A');
        if (letter >= 'a' && letter <= 'z' && isCommandLetter(upper))
            report(c, line, "letter '", shown, "' is not '", LogText{&upper, 1}, "' (letters are case-sensitive): ",
                   Effect{key});
        else
            report(c, line, "letter '", shown, "' does nothing: ", Effect{key});
        return false;
    }
    const wchar_t* digits = text + shown.length;
    const wchar_t* end = digits;
    while (isDigit(*end))
        ++end;
    const wchar_t* comma = end;
    while (*comma && *comma != ',')
        ++comma;
    if (!*comma)
        report(c, line, "no comma after the number: the line's text is empty");
    else if (comma != end)
        report(c, line, "\"", LogText{end, static_cast<unsigned>(comma - end)},
               "\" between the number and the first comma is ignored");
    const wchar_t* significant = digits;
    while (significant + 1 < end && *significant == '0')
        ++significant;
    unsigned length = static_cast<unsigned>(end - significant);
    static const wchar_t largest[] = L"2147483647";
    bool wraps = length > 10;
    for (unsigned i = 0; length == 10 && i < 10 && !wraps; ++i) {
        if (significant[i] != largest[i]) {
            wraps = significant[i] > largest[i];
            break;
        }
    }
    if (wraps)
        report(c, line, "the number wraps around in 32 bits: it reads as ", parseNumber(digits));
    return true;
}

// ---- Keys: where the line goes ---------------------------------------------------------------------------

// The keys each letter's lines take with automatic keys before they run into another letter's.
struct LetterRange {
    wchar_t letter;
    int lowest;
    int highest;
};
const LetterRange letterRanges[] = {
    {'B', 1001, 4000},  {'C', 4001, 5000},   {'D', 5001, 7000},   {'E', 7001, 14999}, {'J', 15000, 20000},
    {'K', 20001, 21000}, {'M', 21001, 30000}, {'P', 30001, 64998}, {'U', 30001, 65534},
};

const LetterRange* rangeOf(wchar_t letter)
{
    for (const LetterRange& range : letterRanges) {
        if (range.letter == letter)
            return &range;
    }
    return 0;
}

bool inRange(const LetterRange& range, int key)
{
    return key >= range.lowest && key <= range.highest;
}

const char* stageOf(int key)
{
    return key < SECOND_STAGE_KEY ? "first" : "second";
}

void checkKey(Checker* c, unsigned line, wchar_t letter, int number, int key)
{
    const LetterRange* range = rangeOf(letter);
    LogText shown = {&letter, 1};
    if (number != 0 && key == IGNORED_KEY) {
        report(c, line, "number 65535: the line is ignored");
        return;
    }
    if (key == 0 && number == 0)
        return;  // a repeated line: it runs once, where it was first written
    if (letter != 'A' && number != 0 && key <= LAST_STRING_KEY) {
        report(c, line, "number ", key, " (1000 or less) makes this ", shown, " line a message string, not an action");
        return;
    }
    if (!range || inRange(*range, key))
        return;  // F lines run before everything else, whatever their key
    const char* how = number != 0 ? "key " : "automatic key ";
    if (key <= LAST_STRING_KEY) {
        report(c, line, how, key, ": this ", shown, " line becomes a message string, not an action");
        return;
    }
    bool firstStageLetter = range->lowest < SECOND_STAGE_KEY;
    if (firstStageLetter != (key < SECOND_STAGE_KEY)) {
        report(c, line, how, key, " runs this ", shown, " line in the ", stageOf(key), " stage; ", shown,
               " lines run in the ", stageOf(range->lowest), " (keys ", range->lowest, " to ", range->highest, ")");
        return;
    }
    const LetterRange* among = 0;
    for (const LetterRange& other : letterRanges) {
        if (other.letter != letter && inRange(other, key) && !among)
            among = &other;
    }
    if (among)
        report(c, line, how, key, " runs this ", shown, " line among the ", LogText{&among->letter, 1}, " lines (",
               shown, " lines have keys ", range->lowest, " to ", range->highest, ")");
    else
        report(c, line, how, key, " runs this ", shown, " line after every other line (", shown, " lines have keys ",
               range->lowest, " to ", range->highest, ")");
}

// The status lines belong to keys: the natural owner of each, and what it brings.
struct StatusKey {
    int key;
    wchar_t letter;
    const char* brings;
};
const StatusKey statusKeys[] = {
    {KEY_FIRST_J, 'J', "the registry status line (string 54)"},
    {KEY_FIRST_M, 'M', "the INI status line (string 55)"},
    {KEY_FIRST_P, 'P', "the file status lines (strings 42 and 58)"},
    {KEY_FIRST_U, 'U', "the 100 ms pause before the folders"},
};

const StatusKey* statusOf(int key)
{
    for (const StatusKey& status : statusKeys) {
        if (status.key == key)
            return &status;
    }
    return 0;
}

// ---- Fields ----------------------------------------------------------------------------------------------

bool fieldMissing(const wchar_t* text, int n)
{
    // Field n > 0 starts after a comma; past the last field findField gives the whole text.
    return n > 0 && findField(text, n).start == text;
}

// Fields each letter reads: a missing one reads as the whole text, a longer one makes the line
// do nothing (MESSAGE is cut).
struct FieldRule {
    const char* letters;
    int field;
    const char* name;
    unsigned capacity;  // 0: no limit of its own
    const char* whenMissing;
};
const FieldRule fieldRules[] = {
    {"B", 1, "NAME", NAME_CAPACITY, "the whole text is taken as the name"},
    {"B", 2, "MESSAGE", 0, "the box shows the whole text"},
    {"B", 3, "BUTTONS", 0, "the number of the MODE is taken as BUTTONS"},
    {"CD", 0, "LIBRARY", LIBRARY_PATH_CAPACITY, 0},
    {"CD", 1, "FUNCTION", FUNCTION_NAME_CAPACITY, "the whole text is taken as the function's name"},
    {"EF", 0, "COMMAND", COMMAND_CAPACITY, 0},
    {"J", 1, "KEY", KEY_PATH_CAPACITY, "the whole text is taken as the key"},
    {"J", 2, "VALUE", VALUE_NAME_CAPACITY,
     "the whole text is taken as a value's name; end the line with a comma to remove the key"},
    {"K", 0, "PATH", SHARED_PATH_CAPACITY, 0},
    {"M", 0, "FILE", INI_PATH_CAPACITY, 0},
    {"M", 1, "SECTION", INI_SECTION_CAPACITY, "the whole text is taken as the section"},
    {"M", 2, "KEY", 0, "the whole text is taken as the key; end the line with a comma to remove the section"},
    {"U", 0, "FOLDER", PATTERN_CAPACITY, 0},
    {"U", 1, "MODE", 0, "the mode is read from the whole text, and files are listed, not deleted"},
};

bool hasLetter(const char* letters, wchar_t letter)
{
    for (; *letters; ++letters) {
        if (*letters == letter)
            return true;
    }
    return false;
}

// The most characters a capacity leaves for the text, its terminator aside.
unsigned longest(unsigned capacity)
{
    return capacity - 1;
}

void checkFields(Checker* c, unsigned line, wchar_t letter, const wchar_t* text)
{
    for (const FieldRule& rule : fieldRules) {
        if (!hasLetter(rule.letters, letter))
            continue;
        if (fieldMissing(text, rule.field)) {
            report(c, line, "no ", rule.name, " field: ", rule.whenMissing);
            continue;
        }
        if (rule.capacity && findField(text, rule.field).length >= rule.capacity)
            report(c, line, rule.name, " is longer than ", longest(rule.capacity), " characters: the line does nothing");
    }
    if (letter == 'B' && !fieldMissing(text, 2) && findField(text, 2).length >= CHECK_MESSAGE_CAPACITY)
        report(c, line, "MESSAGE is longer than ", longest(CHECK_MESSAGE_CAPACITY), " characters: it is cut");
    if (letter == 'M' && !fieldMissing(text, 2) && textLength(getFieldsFrom(text, 2)) >= INI_KEY_CAPACITY)
        report(c, line, "KEY is longer than ", longest(INI_KEY_CAPACITY), " characters: the line does nothing");
}

// Numbers in fields: read from the field's first character, masked as the handler masks them;
// values outside those that do something.
struct NumberRule {
    const char* letters;
    int field;
    const char* name;
    int mask;  // 0: the whole number
    int lowest;
    int highest;
    const char* otherwise;
};
const NumberRule numberRules[] = {
    {"B", 0, "MODE", 0xffff, 0, 3, "the line does nothing"},
    {"B", 3, "BUTTONS", 0xffff, 0, 5, "the box has Abort, Retry and Ignore, as for 0"},
    {"J", 0, "ROOT", 0xff, 0, 3, "the line does nothing"},
    {"U", 1, "MODE", 0xff, 0, 2, "files below the folder stay and are not listed; empty folders go"},
};

// The number a field reads as, and whether it is written as one (digits only).
int fieldNumber(TextSpan field, int mask, bool* plain)
{
    *plain = field.length > 0;
    for (unsigned i = 0; i < field.length; ++i)
        *plain = *plain && isDigit(field.start[i]);
    int value = parseNumber(field.start);
    return mask ? value & mask : value;
}

void checkNumber(Checker* c, unsigned line, const wchar_t* text, int field, const char* name, int mask, int lowest,
                 int highest, const char* otherwise)
{
    if (fieldMissing(text, field))
        return;
    TextSpan written = findField(text, field);
    bool plain;
    int value = fieldNumber(written, mask, &plain);
    bool masked = plain && parseNumber(written.start) != value;
    if (!plain || masked)
        report(c, line, name, " \"", span(written), "\" reads as ", value);
    if (value < lowest || value > highest)
        report(c, line, name, " ", value, ": ", otherwise);
}

// ---- Paths -----------------------------------------------------------------------------------------------

// The folders that belong to everyone where Windows keeps them on a usual installation; the
// uninstaller finds them on the machine it runs on.
ProtectedFolders usualFolders;
const wchar_t* const usualFolderNames[] = {
    L"C:\\Windows", L"C:\\Windows\\System32", L"C:\\Windows\\SysWOW64", L"C:\\Windows\\Sysnative",
    L"C:\\Windows\\Fonts", L"C:\\Windows\\Temp", L"C:\\Program Files", L"C:\\Program Files (x86)",
    L"C:\\Program Files\\Common Files", L"C:\\Program Files (x86)\\Common Files", L"C:\\ProgramData",
    L"C:\\Users", L"C:\\Users\\Default", L"C:\\Users\\Public",
};

const char* pathRefusal(PathStatus status)
{
    switch (status) {
    case PATH_OK: return 0;
    case PATH_NOT_QUALIFIED: return "is not a full path (C:\\... or \\\\server\\share\\...)";
    case PATH_DEVICE: return "names a device";
    case PATH_STREAM: return "has a colon after the drive's, which names a stream";
    case PATH_ABOVE_ROOT: return "climbs above its drive or share";
    case PATH_BAD_NAME: return "has a part of dots and blanks only, or a character no name may hold";
    case PATH_WILDCARD_IN_FOLDER: return "has * or ? before its last part";
    case PATH_TOO_LONG:
    case PATH_DOES_NOT_FIT: return "is longer than 32,767 characters";
    }
    return 0;
}

bool hasSearchCharacter(const wchar_t* text, unsigned length)
{
    for (unsigned i = 0; i < length; ++i) {
        if (text[i] == '*' || text[i] == '?')
            return true;
    }
    return false;
}

// A P or U line's path (with its pattern) or a K line's: read by the path rules, then the
// patterns the uninstaller refuses or takes otherwise than written.
void checkPath(Checker* c, unsigned line, wchar_t letter, const char* name, const wchar_t* path, unsigned length)
{
    static wchar_t written[PATH_CAPACITY];
    static wchar_t read[PATH_CAPACITY];
    if (!copyTextRange(written, PATH_CAPACITY, path, length)) {
        report(c, line, name, " is longer than 32,767 characters: the line does nothing");
        return;
    }
    if (written[0] == '"') {
        report(c, line, name, " in quotes: quotes stay part of the path, which then names nothing");
        return;
    }
    const char* refusal = pathRefusal(normalisePath(written, read, PATH_CAPACITY));
    if (refusal) {
        report(c, line, name, " ", refusal, ": the line does nothing");
        return;
    }
    if (letter == 'K')
        return;
    static Pattern pattern;
    analysePattern(read, &pattern);
    unsigned folder = folderLength(read);
    // Any search character makes a pattern for the protected folders, Windows's own wildcards too.
    bool search = hasSearchCharacter(pattern.name, textLength(pattern.name));
    if (search) {
        if (isVolumeRoot(read, static_cast<int>(folder)))
            report(c, line, "a pattern in the root of a drive or share is refused: the line does nothing");
        else if (letter != 'U' && isProtectedFolder(&usualFolders, read, static_cast<int>(folder)))
            report(c, line, "a pattern in ", LogText{read, folder},
                   ", a folder that belongs to everyone, is refused: the line does nothing");
        else if (letter == 'U' && holdsProtectedFolder(&usualFolders, read, static_cast<int>(folder)))
            report(c, line, "a pattern in ", LogText{read, folder},
                   ", a folder that belongs to everyone or holds one, is refused: the line does nothing");
    }
    if (pattern.wildcard) {
        const wchar_t* base = pattern.parts.base.start + (pattern.anyBase ? pattern.parts.base.length : 0);
        unsigned baseLength = pattern.anyBase ? 0 : pattern.parts.base.length;
        const wchar_t* extension = pattern.parts.extension;
        bool literal = hasSearchCharacter(base, baseLength) ||
                       (extension[0] != '*' && hasSearchCharacter(extension, textLength(extension)));
        if (literal)
            report(c, line, "'*' or '?' inside the pattern \"", whole(pattern.name),
                   "\" matches only itself: only a leading '*' of the name or of the extension matches anything");
    } else if (search) {
        report(c, line, "\"", whole(pattern.name),
               "\" is not one of the simple patterns (*, *.ext, name.*): Windows's own search takes it as "
               "written, short names too");
    }
    if (letter != 'U' || search)
        return;
    if (isVolumeRoot(read))
        report(c, line, "the root of a drive or share is never removed: the line does nothing");
    else if (holdsProtectedFolder(&usualFolders, read))
        report(c, line, whole(read), " is a folder that belongs to everyone, or holds one: the line does nothing");
}

// ---- The letters --------------------------------------------------------------------------------------

void checkLibraryCall(Checker* c, unsigned line, const wchar_t* text)
{
    TextSpan library = findField(text, 0);
    if (library.length && library.start[0] == '"')
        report(c, line, "LIBRARY in quotes: quotes stay part of the path, and the library is not found");
    if (fieldMissing(text, 1))
        return;
    static wchar_t path[LIBRARY_PATH_CAPACITY];
    static wchar_t function[FUNCTION_NAME_CAPACITY];
    if (!getField(text, 0, path, LIBRARY_PATH_CAPACITY) || !getField(text, 1, function, FUNCTION_NAME_CAPACITY))
        return;
    if (equalsNoCase(function, L"DllUnregisterServer")) {
        static const wchar_t exact[] = L"DllUnregisterServer";
        bool sameCase = true;
        for (unsigned i = 0; exact[i]; ++i)
            sameCase = sameCase && function[i] == exact[i];
        if (!sameCase && !endsWithNoCase(path, L"tlb"))
            report(c, line, "write DllUnregisterServer in this letter case: a COM server's export is looked up as "
                            "written");
        return;
    }
    // Without COUNT the count is the number at the start of the whole text, as the handler reads it.
    int count = parseNumber(findField(text, 2).start);
    if (!fieldMissing(text, 2))
        checkNumber(c, line, text, 2, "COUNT", 0, 0, MAX_ARGUMENTS, "nothing is called");
    for (int i = 0; count >= 0 && count <= MAX_ARGUMENTS && i < count; ++i) {
        if (fieldMissing(text, 3 + i))
            report(c, line, "no ARG", i + 1, " field: the whole text is passed in its place");
        else if (findField(text, 3 + i).length >= ARGUMENT_TEXT_CAPACITY)
            report(c, line, "ARG", i + 1, " is longer than ", longest(ARGUMENT_TEXT_CAPACITY),
                   " characters: nothing is called");
    }
}

void checkProgram(Checker* c, unsigned line, const wchar_t* text)
{
    TextSpan command = findField(text, 0);
    if (command.length && command.start[0] == '"' &&
        std::find(command.start + 1, command.start + command.length, '"') == command.start + command.length)
        report(c, line, "the command's closing quote is missing: the program is not run");
}

void checkRegistry(Checker* c, unsigned line, const wchar_t* text, const wchar_t* record)
{
    if (fieldMissing(text, 2))
        return;
    static wchar_t key[KEY_PATH_CAPACITY];
    static wchar_t value[VALUE_NAME_CAPACITY];
    if (!getField(text, 1, key, KEY_PATH_CAPACITY) || !getField(text, 2, value, VALUE_NAME_CAPACITY))
        return;
    int root = parseNumber(findField(text, 0).start) & 0xff;
    if (!value[0] && root <= ROOT_USERS && isProtectedKey(root, key))
        report(c, line, "the key belongs to everyone, or holds one that does: it is never removed");
    // The first stage's pass over J lines: a one-character root, then the key as it stands.
    const wchar_t* rest = record + 3;
    if (!record[1] || !record[2] || !startsWithNoCase(rest, UNINSTALL_KEY))
        return;
    if (textLength(rest) >= UNINSTALL_PASS_CAPACITY)
        report(c, line, "the uninstall entry's KEY and VALUE are longer than ", longest(UNINSTALL_PASS_CAPACITY),
               " characters: the first stage does not remove it");
}

void checkIni(Checker* c, unsigned line, const wchar_t* text)
{
    TextSpan file = findField(text, 0);
    static wchar_t written[INI_PATH_CAPACITY];
    static wchar_t read[INI_PATH_CAPACITY];
    if (file.length && file.start[0] == '"')
        report(c, line, "FILE in quotes: quotes stay part of the path, and the file is not found");
    else if (copyTextRange(written, INI_PATH_CAPACITY, file.start, file.length) &&
             normalisePath(written, read, INI_PATH_CAPACITY) == PATH_NOT_QUALIFIED)
        report(c, line, "FILE is not a full path: it is taken in the current directory, the temporary directory "
                        "in the second stage");
    if (fieldMissing(text, 1))
        return;
    TextSpan section = findField(text, 1);
    if (section.length >= 2 && section.start[0] == '[' && section.start[section.length - 1] == ']')
        report(c, line, "SECTION in brackets: write the section's name without them");
}

void checkFiles(Checker* c, unsigned line, const wchar_t* text)
{
    unsigned length = textLength(text);
    if (length < 2) {
        report(c, line, "the text is not PATH,MODE: the line does nothing");
        return;
    }
    wchar_t mode = text[length - 1];
    if (!isDigit(mode) || text[length - 2] != ',') {
        report(c, line, "the line does not end in a comma and a one-digit mode: the path read is \"",
               LogText{text, length - 2}, "\"");
        return;
    }
    if (mode > '2')
        report(c, line, "mode ", static_cast<int>(mode - '0'), " leaves the file alone: only 0, 1 and 2 do something");
    if (mode == '1' && !c->firstAskLine)
        c->firstAskLine = line;
    checkPath(c, line, 'P', "PATH", text, length - 2);
}

void checkLetter(Checker* c, unsigned line, const wchar_t* record)
{
    wchar_t letter = record[0];
    const wchar_t* text = record + 1;
    checkFields(c, line, letter, text);
    for (const NumberRule& rule : numberRules) {
        if (hasLetter(rule.letters, letter))
            checkNumber(c, line, text, rule.field, rule.name, rule.mask, rule.lowest, rule.highest, rule.otherwise);
    }
    if ((letter == 'P' || letter == 'U' || letter == 'K') && !c->firstListLine)
        c->firstListLine = line;
    switch (letter) {
    case 'C':
    case 'D':
        checkLibraryCall(c, line, text);
        break;
    case 'E':
    case 'F':
        checkProgram(c, line, text);
        break;
    case 'J':
        checkRegistry(c, line, text, record);
        break;
    case 'K':
        checkPath(c, line, 'K', "PATH", findField(text, 0).start, findField(text, 0).length);
        break;
    case 'M':
        checkIni(c, line, text);
        break;
    case 'P':
        checkFiles(c, line, text);
        break;
    case 'U':
        checkPath(c, line, 'U', "FOLDER", findField(text, 0).start, findField(text, 0).length);
        break;
    }
}

// ---- The shadow loader -----------------------------------------------------------------------------------

// The loader's string table, line by line (parse.cpp's fileString): an id compares with the whole
// key, so a negative key never finds its entry.
void fileString(Checker* c, unsigned line, int key, const wchar_t* text, bool repeat)
{
    for (StringLine& entry : c->strings) {
        if (static_cast<int>(entry.id) == key) {
            if (!repeat)
                report(c, line, "string ", key, " is defined again (first on line ", entry.line,
                       "): the last definition wins");
            return;
        }
    }
    if (c->strings.size() >= STRING_CAPACITY) {
        report(c, line, "the string table is full (", static_cast<int>(STRING_CAPACITY),
               " ids): this string is ignored");
        return;
    }
    StringLine entry = {static_cast<unsigned short>(key), line};
    c->strings.push_back(entry);
    if (key < 0)
        report(c, line, "a negative key: a string that no one can look up");
    else if (key == 0 && !repeat)
        report(c, line, "string 0 is where repeated lines go: nothing reads it");
    if (textLength(text) >= STRING_RESULT_CAPACITY)
        report(c, line, "string ", key, " is longer than ", longest(STRING_RESULT_CAPACITY),
               " characters: it is cut when shown");
}

// What the loader makes of one header line, as its fileLine does, with what is worth saying.
void visitLine(wchar_t* line, void* context)
{
    Checker* c = static_cast<Checker*>(context);
    unsigned offset = static_cast<unsigned>(line - c->work.data());
    unsigned number = lineAt(c, offset);
    const wchar_t* original = c->lines.data() + offset;
    if (!isHeaderLine(original)) {
        checkOtherLine(c, number, original);
        return;
    }
    wchar_t* record;
    int key = parseHeader(&c->shadow, line, &record);
    int value = parseNumber(original + letterOf(original).length);  // as rewriteHeader reads it
    wchar_t letter = record[0];
    // A line that is not what it seems gets that one finding.
    c->silent = !checkHeader(c, number, original, key);
    if (letter == 'A' && key > LAST_STRING_KEY && key != IGNORED_KEY)
        report(c, number, "an A line numbered above 1000 is an action that does nothing, not a string");
    if (letter == 'A' && key == 0)
        report(c, number, "string 0 is where repeated lines go: nothing reads it");
    checkKey(c, number, letter, value, key);
    if (key > LAST_STRING_KEY && key != IGNORED_KEY) {
        if (c->actions.size() >= ACTION_CAPACITY) {
            report(c, number, "more than ", static_cast<int>(ACTION_CAPACITY), " actions: this line is dropped");
        } else {
            ActionLine action = {number, key};
            c->actions.push_back(action);
            const StatusKey* status = statusOf(key);
            if (status && status->letter != letter)
                report(c, number, "key ", key, " brings ", status->brings, ", which belongs to the first ",
                       LogText{&status->letter, 1}, " line");
            if (hasHandler(letter) || letter == 'F')
                checkLetter(c, number, record);
        }
    } else if (key != IGNORED_KEY) {
        fileString(c, number, key, record + 1, value == 0 && key == 0);
    }
    c->silent = false;
}

// Actions with equal keys: the sort does not keep them in log order.
void checkEqualKeys(Checker* c)
{
    std::vector<ActionLine> sorted = c->actions;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ActionLine& a, const ActionLine& b) { return a.key < b.key; });
    std::vector<Finding> found;
    for (size_t i = 1; i < sorted.size(); ++i) {
        if (sorted[i].key != sorted[i - 1].key)
            continue;
        size_t first = i - 1;
        while (first > 0 && sorted[first - 1].key == sorted[i].key)
            --first;
        const StatusKey* status = statusOf(sorted[i].key);
        report(c, sorted[i].line, "key ", sorted[i].key, " is also the key of line ", sorted[first].line,
               ": lines with equal keys do not run in log order", status ? ", and each brings " : "",
               status ? status->brings : "");
    }
}

// The strings the uninstaller shows, and when it shows them.
enum StringNeed { NEEDED_ALWAYS, NEEDED_WITH_LIST, NEEDED_WITH_ASK, NEEDED_WITH_KEY };
struct NeededString {
    int id;
    const char* what;
    StringNeed need;
    int key;  // NEEDED_WITH_KEY: the key that brings it
};
const NeededString neededStrings[] = {
    {10, "the product's title", NEEDED_ALWAYS, 0},
    {13, "the label of the button that closes the dialog", NEEDED_ALWAYS, 0},
    {36, "the error when the uninstaller cannot copy itself", NEEDED_ALWAYS, 0},
    {42, "the status line before the files", NEEDED_WITH_KEY, KEY_FIRST_P},
    {43, "the question that starts the uninstallation", NEEDED_ALWAYS, 0},
    {44, "the Delete button of the remaining-files list", NEEDED_WITH_LIST, 0},
    {45, "the Delete all button of the remaining-files list", NEEDED_WITH_LIST, 0},
    {46, "the Close button when files remain", NEEDED_WITH_LIST, 0},
    {48, "the first half of every caption", NEEDED_ALWAYS, 0},
    {49, "the error when the second stage cannot start", NEEDED_ALWAYS, 0},
    {50, "the last status line", NEEDED_ALWAYS, 0},
    {51, "the question before a file of mode 1 is removed", NEEDED_WITH_ASK, 0},
    {52, "the question after a failed deletion from the remaining-files list", NEEDED_WITH_LIST, 0},
    {53, "the note above the remaining-files list", NEEDED_WITH_LIST, 0},
    {54, "the registry status line", NEEDED_WITH_KEY, KEY_FIRST_J},
    {55, "the INI status line", NEEDED_WITH_KEY, KEY_FIRST_M},
    {58, "the second status line before the files", NEEDED_WITH_KEY, KEY_FIRST_P},
};

// The line that makes the string needed, 0 for every log, or -1 when this log never shows it.
int lineNeeding(const Checker* c, const NeededString& needed)
{
    switch (needed.need) {
    case NEEDED_ALWAYS: return 0;
    case NEEDED_WITH_LIST: return c->firstListLine ? static_cast<int>(c->firstListLine) : -1;
    case NEEDED_WITH_ASK: return c->firstAskLine ? static_cast<int>(c->firstAskLine) : -1;
    case NEEDED_WITH_KEY:
        for (const ActionLine& action : c->actions) {
            if (action.key == needed.key)
                return static_cast<int>(action.line);
        }
        return -1;
    }
    return -1;
}

const StringEntry* findString(const StringTable* table, int id)
{
    for (int i = 0; i < table->count; ++i) {
        if (static_cast<int>(table->entries[i].id) == id)
            return &table->entries[i];
    }
    return 0;
}

// The title and the caption are cut to fit the captions' buffers (TITLE_CAPACITY in state.h).
const unsigned CAPTION_LONGEST = 127;

// Judged on the string table the loader made.
void checkStrings(Checker* c, const StringTable* table)
{
    for (const NeededString& needed : neededStrings) {
        int line = lineNeeding(c, needed);
        const StringEntry* entry = findString(table, needed.id);
        if (line < 0 || (entry && entry->text[0]))
            continue;
        const char* lack = entry ? "is empty" : "is not defined";
        if (line == 0)
            report(c, 0, "string ", needed.id, " (", needed.what, ") ", lack);
        else
            report(c, static_cast<unsigned>(line), "needs string ", needed.id, " (", needed.what, "), which ",
                   lack);
    }
    unsigned title = textLength(lookupString(table, 10));
    unsigned caption = textLength(lookupString(table, 48)) + 1 + (title < CAPTION_LONGEST ? title : CAPTION_LONGEST);
    if (title > CAPTION_LONGEST)
        report(c, 0, "string 10 (the product's title) is longer than ", CAPTION_LONGEST,
               " characters: it is cut");
    else if (caption > CAPTION_LONGEST)
        report(c, 0, "the caption (string 48, a blank and string 10) is longer than ",
               CAPTION_LONGEST, " characters: it is cut");
}

void listFindings(Checker* c, Utf16Text* output)
{
    std::stable_sort(c->findings.begin(), c->findings.end(),
                     [](const Finding& a, const Finding& b) { return a.line < b.line; });
    for (const Finding& finding : c->findings) {
        if (finding.line) {
            put(output, "line ");
            putNumber(output, finding.line);
        } else {
            put(output, "log");
        }
        put(output, ": ");
        output->insert(output->end(), finding.reason.begin(), finding.reason.end());
        put(output, "\n");
    }
}

void findLineStarts(Checker* c)
{
    const Utf16Text& text = c->text;
    c->lineStarts.push_back(0);
    for (unsigned i = 0; i < text.size(); ++i) {
        bool crBeforeLf = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
        if (isLineEnd(text[i]) && !crBeforeLf)
            c->lineStarts.push_back(i + 1);
    }
}

bool checkLines(Checker* c, const unsigned char* bytes, unsigned size, const StringTable* table)
{
    wchar_t* decoded;
    unsigned length;
    if (!decodeLog(reinterpret_cast<const char*>(bytes), size, c->encoding, &decoded, &length))
        return false;
    c->text.assign(decoded, decoded + length);
    freeBlock(decoded);
    findLineStarts(c);
    c->work = c->text;
    c->work.push_back(0);
    c->lines = c->work;
    for (wchar_t& unit : c->lines) {
        if (isLineEnd(unit))
            unit = 0;
    }
    if (checkForeignMark(c, bytes, size))
        return true;
    checkEncoding(c, bytes, size);
    if (!createSet(&c->seen))
        return false;
    c->shadow.seenLines = &c->seen;
    if (!usualFolders.count) {
        for (const wchar_t* folder : usualFolderNames)
            addProtectedFolder(&usualFolders, folder);
    }
    forEachLine(c->work.data(), length, visitLine, c);
    checkEqualKeys(c);
    checkStrings(c, table);
    releaseSet(&c->seen);
    return true;
}

}  // namespace

int checkLog(const char* bytes, unsigned size, Utf16Text* output)
{
    // The loader's own tables: what the uninstaller will have.
    SortedStringSet seen = {};
    InstallLog log = {};
    log.seenLines = &seen;
    bool loaded = createSet(&seen) && loadLogBytes(&log, bytes, size);
    Checker c{};
    c.encoding = detectEncoding(bytes, size);
    bool checked = loaded && checkLines(&c, reinterpret_cast<const unsigned char*>(bytes), size, log.stringTable);
    releaseInstallLog(&log);
    releaseSet(&seen);
    if (!checked)
        return -1;
    listFindings(&c, output);
    return static_cast<int>(c.findings.size());
}
