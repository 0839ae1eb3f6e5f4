// Arbitrary text as paths and keys for the guard rails. Each line is one case: «+FOLDER» adds a
// protected folder, «KdKEY» a key under root d, anything else a path. Bytes below 0x80 are
// characters; a byte from 0x80 up and the byte after it make one UTF-16 character, so the seeds
// stay readable and the fuzzer still reaches every character.
//
// A path is checked against a second normaliser written differently (forward, with a stack of
// segments), and its result for what a normalised path must be: qualified, under the drive or
// share its spelling names, without «.» or «..» segments or doubled separators, its own normal
// form, and the same for every other spelling of it. The protection tests are checked against
// plain comparisons, for the path and for everything a U line there would reach. Keys: their
// normal form, protection independent of spelling, and every key above a protected key protected.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "common/path_rules.h"

typedef std::vector<wchar_t> Text;  // without a terminator

// The failed check's line goes to the report with the reproducer.
static void checkAt(bool condition, int line)
{
    if (!condition) {
        fprintf(stderr, "rules_fuzz: check at line %d failed\n", line);
        abort();
    }
}
#define check(condition) checkAt(condition, __LINE__)

static Text terminated(Text text)
{
    text.push_back(0);
    return text;
}

static wchar_t upperAscii(wchar_t c)
{
    return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

// The native comparisons fold ASCII only; so do the plain comparisons here.
static bool sameNoCase(const wchar_t* a, const wchar_t* b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (upperAscii(a[i]) != upperAscii(b[i]))
            return false;
    }
    return true;
}

static bool sameNoCase(const Text& a, const Text& b)
{
    return a.size() == b.size() && sameNoCase(a.data(), b.data(), a.size());
}

static Text fromLiteral(const wchar_t* text)
{
    Text t;
    for (; *text; ++text)
        t.push_back(*text);
    return t;
}

static bool isAsciiLetter(wchar_t c)
{
    return upperAscii(c) >= L'A' && upperAscii(c) <= L'Z';
}

static bool isWildcard(wchar_t c)
{
    return c == L'*' || c == L'?';
}

// --- The second normaliser ---------------------------------------------------------------

static bool referenceDevice(const Text& name)
{
    size_t base = 0;
    while (base < name.size() && name[base] != L'.')
        ++base;
    while (base > 0 && name[base - 1] == L' ')
        --base;
    Text upper;
    for (size_t i = 0; i < base; ++i)
        upper.push_back(upperAscii(name[i]));
    static const wchar_t* const plain[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    for (const wchar_t* device : plain) {
        if (upper == fromLiteral(device))
            return true;
    }
    if (upper.size() != 4)
        return false;
    wchar_t d = upper[3];
    bool digit = (d >= L'0' && d <= L'9') || d == 0xb9 || d == 0xb2 || d == 0xb3;
    Text stem(upper.begin(), upper.begin() + 3);
    return digit && (stem == fromLiteral(L"COM") || stem == fromLiteral(L"LPT"));
}

// A segment's part that stays, or false when the segment refuses the path.
static bool referenceSegment(const Text& segment, bool last, Text* kept)
{
    bool wildcard = false;
    for (wchar_t c : segment) {
        if (c == L':' || c < 0x20 || c == L'<' || c == L'>' || c == L'"' || c == L'|')
            return false;
        wildcard = wildcard || isWildcard(c);
    }
    *kept = segment;
    if (wildcard)
        return last && !referenceDevice(*kept);
    while (!kept->empty() && (kept->back() == L'.' || kept->back() == L' '))
        kept->pop_back();
    return !kept->empty() && !referenceDevice(*kept);
}

static std::vector<Text> splitAtSeparators(const Text& text, size_t from)
{
    std::vector<Text> tokens;
    Text current;
    for (size_t i = from; i < text.size(); ++i) {
        if (text[i] == L'\\') {
            if (!current.empty())
                tokens.push_back(current);
            current.clear();
        } else {
            current.push_back(text[i]);
        }
    }
    if (!current.empty())
        tokens.push_back(current);
    return tokens;
}

static bool startsNoCase(const Text& text, size_t at, const wchar_t* prefix)
{
    size_t n = fromLiteral(prefix).size();
    return text.size() >= at + n && sameNoCase(text.data() + at, prefix, n);
}

static bool isDotSegment(const Text& t)
{
    return t == fromLiteral(L".") || t == fromLiteral(L"..");
}

// The normalised path, or false for a refused one.
static bool referenceNormalise(const Text& spelling, Text* result)
{
    if (spelling.size() > LONGEST_PATH)
        return false;
    Text s = spelling;
    for (wchar_t& c : s) {
        if (c == L'/')
            c = L'\\';
    }
    Text root;
    size_t from;
    size_t uncStart = 0;
    bool unc = false;
    size_t drive = 0;
    if (s.size() >= 2 && s[0] == L'\\' && s[1] == L'\\') {
        if (s.size() >= 4 && (s[2] == L'.' || s[2] == L'?') && s[3] == L'\\') {
            if (s[2] == L'.')
                return false;
            if (s.size() >= 6 && isAsciiLetter(s[4]) && s[5] == L':') {
                drive = 4;
            } else if (startsNoCase(s, 4, L"UNC\\")) {
                unc = true;
                uncStart = 8;
            } else {
                return false;
            }
        } else {
            unc = true;
            uncStart = 2;
        }
    }
    if (unc) {
        if (uncStart >= s.size() || s[uncStart] == L'\\')
            return false;
        std::vector<Text> names = splitAtSeparators(s, uncStart);
        if (names.size() < 2)
            return false;
        Text server, share;
        if (isDotSegment(names[0]) || isDotSegment(names[1]) || !referenceSegment(names[0], false, &server) ||
            !referenceSegment(names[1], false, &share))
            return false;
        root = fromLiteral(L"\\\\");
        root.insert(root.end(), server.begin(), server.end());
        root.push_back(L'\\');
        root.insert(root.end(), share.begin(), share.end());
        // Past the share's name: the server's and the share's characters, and the separators.
        from = uncStart;
        for (int names_passed = 0; names_passed < 2; ++names_passed) {
            while (from < s.size() && s[from] != L'\\')
                ++from;
            while (from < s.size() && s[from] == L'\\')
                ++from;
        }
    } else {
        if (s.size() < drive + 3 || !isAsciiLetter(s[drive]) || s[drive + 1] != L':' || s[drive + 2] != L'\\')
            return false;
        root.push_back(upperAscii(s[drive]));
        root.push_back(L':');
        from = drive + 3;
    }
    std::vector<Text> tokens = splitAtSeparators(s, from);
    // The spelling's last segment: a trailing separator does not make another one.
    std::vector<Text> stack;
    bool above = false;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Text& token = tokens[i];
        if (token == fromLiteral(L"."))
            continue;
        if (token == fromLiteral(L"..")) {
            if (stack.empty())
                above = true;
            else
                stack.pop_back();
            continue;
        }
        Text kept;
        if (!referenceSegment(token, i + 1 == tokens.size(), &kept))
            return false;
        stack.push_back(kept);
    }
    if (above)
        return false;
    *result = root;
    if (stack.empty() && !unc)
        result->push_back(L'\\');
    for (const Text& segment : stack) {
        result->push_back(L'\\');
        result->insert(result->end(), segment.begin(), segment.end());
    }
    return true;
}

// --- Properties of one path --------------------------------------------------------------

static Text normalised(const Text& spelling, PathStatus* status)
{
    static wchar_t out[LONGEST_PATH + 1];
    Text input = terminated(spelling);
    *status = normalisePath(input.data(), out, LONGEST_PATH + 1);
    Text result;
    for (const wchar_t* p = out; *p; ++p)
        result.push_back(*p);
    return result;
}

static void checkShape(const Text& path)
{
    check(path.size() >= 3);
    bool unc = path[0] == L'\\';
    size_t rootEnd;
    if (unc) {
        check(path[1] == L'\\' && path[2] != L'\\');
        size_t separators = 0;
        for (rootEnd = 2; rootEnd < path.size(); ++rootEnd) {
            if (path[rootEnd] == L'\\' && ++separators == 2)
                break;
        }
        check(separators >= 1);
    } else {
        check(path[0] >= L'A' && path[0] <= L'Z' && path[1] == L':' && path[2] == L'\\');
        rootEnd = 2;
    }
    check(path.back() != L'\\' || (!unc && path.size() == 3));
    size_t start = unc ? 2 : 3;
    size_t segmentsSeen = 0;
    for (size_t i = start; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != L'\\')
            continue;
        Text segment(path.begin() + static_cast<long>(start), path.begin() + static_cast<long>(i));
        ++segmentsSeen;
        if (!segment.empty() || path.size() != 3) {
            check(!segment.empty());  // no doubled separators
            check(!isDotSegment(segment));
            bool last = i == path.size();
            bool wildcard = false;
            for (wchar_t c : segment) {
                check(c != L'/' && c != L':');
                wildcard = wildcard || isWildcard(c);
            }
            check(!wildcard || (last && i > rootEnd));
            if (!wildcard)
                check(segment.back() != L'.' && segment.back() != L' ');
        }
        start = i + 1;
    }
    check(!unc || segmentsSeen >= 2);
}

static Text respelled(const Text& path, int how)
{
    bool unc = path[0] == L'\\';
    size_t rootLength = unc ? 0 : 3;
    if (unc) {
        size_t separators = 0;
        for (rootLength = 2; rootLength < path.size(); ++rootLength) {
            if (path[rootLength] == L'\\' && ++separators == 2)
                break;
        }
    }
    Text out;
    switch (how) {
    case 0:  // forward slashes
        out = path;
        for (wchar_t& c : out) {
            if (c == L'\\')
                c = L'/';
        }
        return out;
    case 1:  // other letter case
        out = path;
        for (wchar_t& c : out) {
            if (c >= L'A' && c <= L'Z')
                c = static_cast<wchar_t>(c - L'A' + L'a');
        }
        return out;
    case 2:  // «.», «..» and doubled separators after the root
        out.assign(path.begin(), path.begin() + static_cast<long>(rootLength));
        for (wchar_t c : fromLiteral(L"\\.\\\\zz\\..\\"))
            out.push_back(c);
        for (size_t i = rootLength; i < path.size(); ++i) {
            if (path[i] != L'\\' || i > rootLength)
                out.push_back(path[i]);
        }
        return out;
    case 3:  // the «\\?\» prefix
        out = fromLiteral(unc ? L"\\\\?\\UNC\\" : L"\\\\?\\");
        out.insert(out.end(), path.begin() + (unc ? 2 : 0), path.end());
        return out;
    default: {  // a trailing dot and blank on every segment that is not a pattern
        out.assign(path.begin(), path.begin() + static_cast<long>(rootLength));
        Text segment;
        auto flush = [&]() {
            bool wildcard = false;
            for (wchar_t c : segment)
                wildcard = wildcard || isWildcard(c);
            out.insert(out.end(), segment.begin(), segment.end());
            if (!segment.empty() && !wildcard) {
                out.push_back(L'.');
                out.push_back(L' ');
            }
            segment.clear();
        };
        for (size_t i = out.size(); i < path.size(); ++i) {
            if (path[i] == L'\\') {
                flush();
                out.push_back(L'\\');
            } else {
                segment.push_back(path[i]);
            }
        }
        flush();
        return out;
    }
    }
}

static ProtectedFolders* table;
static std::vector<Text> folders;  // what was added, normalised

static bool referenceIsProtected(const Text& folder, bool orAbove)
{
    Text terminatedFolder = terminated(folder);
    if (isVolumeRoot(terminatedFolder.data()))
        return true;
    for (const Text& entry : folders) {
        if (entry.size() == folder.size() && sameNoCase(entry, folder))
            return true;
        if (orAbove && entry.size() > folder.size() && entry[folder.size()] == L'\\' &&
            sameNoCase(entry.data(), folder.data(), folder.size()))
            return true;
    }
    return false;
}

static void checkProtection(const Text& folder, const std::vector<Text>& names)
{
    Text f = terminated(folder);
    bool is = isProtectedFolder(table, f.data());
    bool holds = holdsProtectedFolder(table, f.data());
    check(is == referenceIsProtected(folder, false));
    check(holds == referenceIsProtected(folder, true));
    check(!is || holds);
    if (holds)
        return;
    // A U line may act here: nothing its walk reaches below is protected, however deep. The walk
    // meets names, never «.» or «..».
    Text below = folder;
    for (const Text& name : names) {
        if (isDotSegment(name))
            continue;
        below.push_back(L'\\');
        below.insert(below.end(), name.begin(), name.end());
        PathStatus status;
        Text reached = normalised(below, &status);
        if (status != PATH_OK)
            return;
        check(reached.size() > folder.size() + 1 && reached[folder.size()] == L'\\' &&
              sameNoCase(reached.data(), folder.data(), folder.size()));
        Text r = terminated(reached);
        check(!isProtectedFolder(table, r.data()) && !holdsProtectedFolder(table, r.data()));
    }
}

static void checkPath(const Text& spelling, const std::vector<Text>& names)
{
    PathStatus status;
    Text result = normalised(spelling, &status);
    Text expected;
    bool accepted = referenceNormalise(spelling, &expected);
    check((status == PATH_OK) == accepted);
    if (status != PATH_OK) {
        check(result.empty());
        return;
    }
    check(result == expected);
    checkShape(result);
    // Its own normal form, and the normal form of its other spellings.
    PathStatus again;
    check(normalised(result, &again) == result && again == PATH_OK);
    for (int how = 0; how < 5; ++how) {
        Text other = normalised(respelled(result, how), &again);
        check(again == PATH_OK && sameNoCase(other, result));
    }
    // Exactly fitting, and one character short.
    Text input = terminated(spelling);
    wchar_t* exact = static_cast<wchar_t*>(malloc((result.size() + 1) * sizeof(wchar_t)));
    check(normalisePath(input.data(), exact, static_cast<unsigned>(result.size() + 1)) == PATH_OK);
    check(memcmp(exact, result.data(), result.size() * sizeof(wchar_t)) == 0 && exact[result.size()] == 0);
    free(exact);
    wchar_t* shortBuffer = static_cast<wchar_t*>(malloc(result.size() * sizeof(wchar_t)));
    check(normalisePath(input.data(), shortBuffer, static_cast<unsigned>(result.size())) == PATH_DOES_NOT_FIT);
    check(shortBuffer[0] == 0);
    free(shortBuffer);

    Text r = terminated(result);
    unsigned folder = folderLength(r.data());
    check(isVolumeRoot(r.data()) == (folder == 0));
    check(folder < result.size());
    checkProtection(result, names);
    if (folder) {
        // The folder of a pattern or a file: itself a normalised path.
        Text f(result.begin(), result.begin() + folder);
        check(normalised(f, &again) == f && again == PATH_OK);
        check(isProtectedFolder(table, r.data(), static_cast<int>(folder)) == referenceIsProtected(f, false));
        check(holdsProtectedFolder(table, r.data(), static_cast<int>(folder)) == referenceIsProtected(f, true));
    }
}

// --- Keys ----------------------------------------------------------------------------------

static void checkKey(int root, const Text& key)
{
    Text input = terminated(key);
    Text buffer(input.size());
    wchar_t* out = buffer.data();
    check(normaliseKeyPath(input.data(), out, static_cast<unsigned>(buffer.size())));
    Text result;
    for (const wchar_t* p = out; *p; ++p)
        result.push_back(*p);
    check(result.size() <= key.size());
    check(result.empty() || (result.front() != L'\\' && result.back() != L'\\'));
    for (size_t i = 1; i < result.size(); ++i)
        check(!(result[i] == L'\\' && result[i - 1] == L'\\'));
    // In place, exactly fitting, one short.
    Text inPlace = input;
    check(normaliseKeyPath(inPlace.data(), inPlace.data(), static_cast<unsigned>(inPlace.size())));
    check(memcmp(inPlace.data(), out, (result.size() + 1) * sizeof(wchar_t)) == 0);
    wchar_t* exact = static_cast<wchar_t*>(malloc((result.size() + 1) * sizeof(wchar_t)));
    check(normaliseKeyPath(input.data(), exact, static_cast<unsigned>(result.size() + 1)));
    free(exact);
    if (!result.empty()) {
        wchar_t* shortBuffer = static_cast<wchar_t*>(malloc(result.size() * sizeof(wchar_t)));
        check(!normaliseKeyPath(input.data(), shortBuffer, static_cast<unsigned>(result.size())));
        check(shortBuffer[0] == 0);
        free(shortBuffer);
    }

    bool isProtected = isProtectedKey(root, input.data());
    check(isProtected == isProtectedKey(root, out));
    if (root < 0 || root > 3)
        check(isProtected);
    // Another spelling: upper case, every separator doubled, one more at both ends.
    Text other = fromLiteral(L"\\");
    for (wchar_t c : result) {
        other.push_back(upperAscii(c));
        if (c == L'\\')
            other.push_back(L'\\');
    }
    other.push_back(L'\\');
    check(isProtectedKey(root, terminated(other).data()) == isProtected);
    // Whatever holds a protected key is protected: a tree deletion of any other key never
    // reaches one. (Protected keys are a few segments deep; long keys are not walked up.)
    if (isProtected && result.size() < 4096) {
        for (size_t i = result.size(); i > 0; --i) {
            if (result[i - 1] == L'\\') {
                Text parent(result.begin(), result.begin() + static_cast<long>(i - 1));
                check(isProtectedKey(root, terminated(parent).data()));
            }
        }
        check(isProtectedKey(root, L""));
    }
}

// --- Input -----------------------------------------------------------------------------------

static std::vector<Text> decodeLines(const uint8_t* data, size_t size)
{
    std::vector<Text> lines(1);
    for (size_t i = 0; i < size; ++i) {
        wchar_t c = data[i];
        if (c >= 0x80)
            c = static_cast<wchar_t>(((c & 0x7f) << 8) | (i + 1 < size ? data[++i] : 0));
        if (c == L'\n')
            lines.emplace_back();
        else if (c != 0)
            lines.back().push_back(c);
    }
    return lines;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 17)
        return 0;
    if (!table)
        table = static_cast<ProtectedFolders*>(calloc(1, sizeof(ProtectedFolders)));
    table->count = 0;
    table->textUsed = 0;
    folders.clear();
    std::vector<Text> lines = decodeLines(data, size);
    // The last segments of every line: names a U line's walk could meet.
    std::vector<Text> names;
    for (const Text& line : lines) {
        size_t start = line.size();
        while (start > 0 && line[start - 1] != L'\\' && line[start - 1] != L'/')
            --start;
        if (start < line.size() && names.size() < 8)
            names.emplace_back(line.begin() + static_cast<long>(start), line.end());
    }
    for (const Text& line : lines) {
        if (!line.empty() && line[0] == L'+') {
            Text folder(line.begin() + 1, line.end());
            Text input = terminated(folder);
            Text expected;
            bool accepted = addProtectedFolder(table, input.data());
            bool normalisable = referenceNormalise(folder, &expected);
            if (accepted) {
                check(normalisable);
                Text terminatedExpected = terminated(expected);
                if (!isVolumeRoot(terminatedExpected.data()))
                    folders.push_back(expected);
                check(isProtectedFolder(table, terminatedExpected.data()));
            } else {
                check(!normalisable || table->count == PROTECTED_FOLDER_CAPACITY ||
                      table->textUsed + expected.size() + 1 > PROTECTED_TEXT_CAPACITY);
            }
        }
    }
    for (const Text& line : lines) {
        if (!line.empty() && line[0] == L'+')
            continue;
        if (line.size() >= 2 && line[0] == L'K' && line[1] >= L'0' && line[1] <= L'9')
            checkKey(line[1] - L'0', Text(line.begin() + 2, line.end()));
        else
            checkPath(line, names);
    }
    return 0;
}
