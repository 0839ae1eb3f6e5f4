#include "common/path_rules.h"

#include "common/system.h"

static unsigned lengthOf(const wchar_t* text)
{
    unsigned n = 0;
    while (text[n])
        ++n;
    return n;
}

static bool equalNoCase(const wchar_t* a, const wchar_t* b, unsigned length)
{
    return length == 0 ||
           compareOrdinalNoCase(a, static_cast<int>(length), b, static_cast<int>(length)) == COMPARE_EQUAL;
}

static bool spanIs(const wchar_t* span, unsigned length, const wchar_t* name)
{
    return length == lengthOf(name) && equalNoCase(span, name, length);
}

// `span` is one of `names`, a list of zero-terminated names ended by an empty one.
static bool spanIsOneOf(const wchar_t* span, unsigned length, const wchar_t* names)
{
    for (; *names; names += lengthOf(names) + 1) {
        if (spanIs(span, length, names))
            return true;
    }
    return false;
}

static bool isSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

static bool isDriveLetter(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// Windows opens these names as devices in every folder, whatever follows the first dot
// («nul.txt», «con .log»): COM0 and LPT0 and the superscript digits that newer systems take too.
static bool isDeviceName(const wchar_t* name, unsigned length)
{
    unsigned base = 0;
    while (base < length && name[base] != L'.')
        ++base;
    while (base && name[base - 1] == L' ')
        --base;
    if (base == 4) {
        wchar_t digit = name[3];
        bool numbered = (digit >= L'0' && digit <= L'9') || digit == 0xb9 || digit == 0xb2 || digit == 0xb3;
        return numbered && (equalNoCase(name, L"COM", 3) || equalNoCase(name, L"LPT", 3));
    }
    return spanIsOneOf(name, base, L"CON\0PRN\0AUX\0NUL\0CONIN$\0CONOUT$\0");
}

// One segment of a path, neither «.» nor «..». Gives how much of it stays: all of a pattern,
// which may only be the last segment; otherwise the segment without its trailing dots and blanks,
// which must leave something that is not a device.
static PathStatus checkSegment(const wchar_t* segment, unsigned length, bool last, unsigned* kept)
{
    bool wildcard = false;
    for (unsigned i = 0; i < length; ++i) {
        wchar_t c = segment[i];
        if (c == L':')
            return PATH_STREAM;
        // «<», «>» and «"» are wildcards to the file system's own search.
        if (c < 0x20 || c == L'<' || c == L'>' || c == L'"' || c == L'|')
            return PATH_BAD_NAME;
        if (c == L'*' || c == L'?')
            wildcard = true;
    }
    unsigned n = length;
    if (wildcard) {
        if (!last)
            return PATH_WILDCARD_IN_FOLDER;
    } else {
        while (n && (segment[n - 1] == L'.' || segment[n - 1] == L' '))
            --n;
        if (!n)
            return PATH_BAD_NAME;
    }
    *kept = n;
    return isDeviceName(segment, n) ? PATH_DEVICE : PATH_OK;
}

static bool isDots(const wchar_t* segment, unsigned length, unsigned dots)
{
    return length == dots && segment[0] == L'.' && (dots == 1 || segment[1] == L'.');
}

// The segments from `rest` to `end`, taken from the last one back so that each «..» is known
// before the segment it takes away: the result is measured, and written, without ever holding
// more than it. Gives the length of the segments that stay, a backslash before each; with
// `outEnd`, writes them so that the last one ends there. Every segment is checked, also one
// that a «..» takes away.
static PathStatus walkSegments(const wchar_t* rest, const wchar_t* end, unsigned* length, wchar_t* outEnd)
{
    unsigned pending = 0;  // «..» segments not yet matched by a segment before them
    unsigned total = 0;
    bool last = true;
    const wchar_t* p = end;
    for (;;) {
        while (p > rest && isSeparator(p[-1]))
            --p;
        if (p == rest)
            break;
        const wchar_t* segmentEnd = p;
        while (p > rest && !isSeparator(p[-1]))
            --p;
        unsigned n = static_cast<unsigned>(segmentEnd - p);
        bool isLast = last;
        last = false;
        if (isDots(p, n, 1))
            continue;
        if (isDots(p, n, 2)) {
            ++pending;
            continue;
        }
        unsigned kept;
        PathStatus status = checkSegment(p, n, isLast, &kept);
        if (status != PATH_OK)
            return status;
        if (pending) {
            --pending;
            continue;
        }
        total += kept + 1;
        if (outEnd) {
            outEnd -= kept;
            for (unsigned i = 0; i < kept; ++i)
                outEnd[i] = p[i];
            *--outEnd = L'\\';
        }
    }
    if (pending)
        return PATH_ABOVE_ROOT;
    *length = total;
    return PATH_OK;
}

// The server or the share of a UNC path, from `*p` on: a plain name, not «.» or «..».
static PathStatus takeUncName(const wchar_t** p, const wchar_t** name, unsigned* kept)
{
    const wchar_t* start = *p;
    const wchar_t* q = start;
    while (*q && !isSeparator(*q))
        ++q;
    unsigned n = static_cast<unsigned>(q - start);
    while (isSeparator(*q))
        ++q;
    *p = q;
    *name = start;
    if (!n)
        return PATH_NOT_QUALIFIED;
    if (isDots(start, n, 1) || isDots(start, n, 2))
        return PATH_BAD_NAME;
    return checkSegment(start, n, false, kept);
}

PathStatus normalisePath(const wchar_t* path, wchar_t* out, unsigned capacity)
{
    if (capacity)
        out[0] = 0;
    unsigned length = 0;
    while (path[length]) {
        if (++length > LONGEST_PATH)
            return PATH_TOO_LONG;
    }
    const wchar_t* p = path;
    bool unc = false;
    if (isSeparator(p[0]) && isSeparator(p[1])) {
        if ((p[2] == L'.' || p[2] == L'?') && isSeparator(p[3])) {
            // «\\.\» names devices; «\\?\» leads to a drive or a share, or to a device.
            if (p[2] == L'.')
                return PATH_DEVICE;
            p += 4;
            if (!isDriveLetter(p[0]) || p[1] != L':') {
                // One character at a time: the path may end anywhere.
                if ((p[0] | 0x20) != L'u' || (p[1] | 0x20) != L'n' || (p[2] | 0x20) != L'c' ||
                    !isSeparator(p[3]))
                    return PATH_DEVICE;
                p += 4;
                unc = true;
            }
        } else {
            p += 2;
            unc = true;
        }
    }
    const wchar_t* server = 0;
    const wchar_t* share = 0;
    unsigned serverLength = 0, shareLength = 0, rootLength = 2;
    if (unc) {
        PathStatus status = takeUncName(&p, &server, &serverLength);
        if (status == PATH_OK)
            status = takeUncName(&p, &share, &shareLength);
        if (status != PATH_OK)
            return status;
        rootLength = 3 + serverLength + shareLength;
    } else if (!isDriveLetter(p[0]) || p[1] != L':' || !isSeparator(p[2])) {
        return PATH_NOT_QUALIFIED;
    }
    const wchar_t* rest = unc ? p : p + 3;
    const wchar_t* end = path + length;
    unsigned segments;
    PathStatus status = walkSegments(rest, end, &segments, 0);
    if (status != PATH_OK)
        return status;
    // A drive root keeps its backslash: «X:» alone is the drive's current directory.
    unsigned total = rootLength + (!unc && !segments ? 1 : segments);
    if (total >= capacity)
        return PATH_DOES_NOT_FIT;
    if (unc) {
        out[0] = out[1] = L'\\';
        for (unsigned i = 0; i < serverLength; ++i)
            out[2 + i] = server[i];
        out[2 + serverLength] = L'\\';
        for (unsigned i = 0; i < shareLength; ++i)
            out[3 + serverLength + i] = share[i];
    } else {
        out[0] = p[0] >= L'a' ? static_cast<wchar_t>(p[0] - L'a' + L'A') : p[0];
        out[1] = L':';
        out[2] = L'\\';
    }
    walkSegments(rest, end, &segments, out + total);
    out[total] = 0;
    return PATH_OK;
}

bool isVolumeRoot(const wchar_t* path, int length)
{
    unsigned n = length < 0 ? lengthOf(path) : static_cast<unsigned>(length);
    if (n == 3 && path[1] == L':' && path[2] == L'\\')
        return true;
    if (n < 2 || path[0] != L'\\' || path[1] != L'\\')
        return false;
    unsigned separators = 0;
    for (unsigned i = 2; i < n; ++i)
        separators += path[i] == L'\\';
    return separators == 1;
}

unsigned folderLength(const wchar_t* path)
{
    unsigned n = lengthOf(path);
    if (isVolumeRoot(path, static_cast<int>(n)))
        return 0;
    while (n && path[n - 1] != L'\\')
        --n;
    if (!n)
        return 0;
    // The root's backslash stays with a drive: «C:\a» is in «C:\».
    return n == 3 && path[1] == L':' ? 3 : n - 1;
}

bool addProtectedFolder(ProtectedFolders* table, const wchar_t* folder)
{
    if (table->count >= PROTECTED_FOLDER_CAPACITY)
        return false;
    wchar_t* slot = table->text + table->textUsed;
    if (normalisePath(folder, slot, PROTECTED_TEXT_CAPACITY - table->textUsed) != PATH_OK)
        return false;
    unsigned length = lengthOf(slot);
    for (unsigned i = 0; i < length; ++i) {
        if (slot[i] == L'*' || slot[i] == L'?')
            return false;
    }
    // Roots are protected by rule, and a folder already there is not kept twice.
    if (!isProtectedFolder(table, slot, static_cast<int>(length))) {
        table->starts[table->count] = table->textUsed;
        table->lengths[table->count] = length;
        ++table->count;
        table->textUsed += length + 1;
    }
    return true;
}

// `folder` is one of the table's, or with `orAbove` holds one: a prefix of it that ends where
// one of its segments does.
static bool matchesProtected(const ProtectedFolders* table, const wchar_t* folder, int length, bool orAbove)
{
    unsigned n = length < 0 ? lengthOf(folder) : static_cast<unsigned>(length);
    if (isVolumeRoot(folder, static_cast<int>(n)))
        return true;
    for (int i = 0; i < table->count; ++i) {
        const wchar_t* entry = table->text + table->starts[i];
        unsigned entryLength = table->lengths[i];
        bool candidate = entryLength == n || (orAbove && entryLength > n && entry[n] == L'\\');
        if (candidate && equalNoCase(entry, folder, n))
            return true;
    }
    return false;
}

bool isProtectedFolder(const ProtectedFolders* table, const wchar_t* folder, int length)
{
    return matchesProtected(table, folder, length, false);
}

bool holdsProtectedFolder(const ProtectedFolders* table, const wchar_t* folder, int length)
{
    return matchesProtected(table, folder, length, true);
}

bool normaliseKeyPath(const wchar_t* key, wchar_t* out, unsigned capacity)
{
    unsigned n = 0;
    bool separator = false;  // a backslash is due before the next character
    for (const wchar_t* p = key; *p; ++p) {
        if (*p == L'\\') {
            separator = n > 0;
            continue;
        }
        unsigned needed = separator ? 2 : 1;
        if (n + needed >= capacity) {
            if (capacity)
                out[0] = 0;
            return false;
        }
        if (separator)
            out[n++] = L'\\';
        separator = false;
        out[n++] = *p;
    }
    if (!capacity)
        return false;
    out[n] = 0;
    return true;
}

// The segments of a key path one by one, empty ones passed over.
struct KeyCursor {
    const wchar_t* next;
    const wchar_t* segment;
    unsigned length;
};

static bool takeSegment(KeyCursor* cursor)
{
    const wchar_t* p = cursor->next;
    while (*p == L'\\')
        ++p;
    cursor->segment = p;
    while (*p && *p != L'\\')
        ++p;
    cursor->length = static_cast<unsigned>(p - cursor->segment);
    cursor->next = p;
    return cursor->length != 0;
}

static bool atEnd(KeyCursor cursor)
{
    return !takeSegment(&cursor);
}

static bool segmentIs(const KeyCursor& cursor, const wchar_t* name)
{
    return spanIs(cursor.segment, cursor.length, name);
}

static const wchar_t CLASSES_KEYS[] = L"CLSID\0Interface\0TypeLib\0AppID\0*\0Directory\0Folder\0Drive\0";
static const wchar_t CURRENT_VERSION_KEYS[] =
    L"Run\0RunOnce\0RunOnceEx\0RunServices\0RunServicesOnce\0Uninstall\0App Paths\0SharedDLLs\0";

// Below HKCR or a Software\Classes: the classes root itself, its keys that every program shares,
// and the same below its Wow6432Node (the 32-bit view on 64-bit Windows).
static bool protectedClassesKey(KeyCursor cursor)
{
    if (!takeSegment(&cursor))
        return true;
    if (segmentIs(cursor, L"Wow6432Node")) {
        if (!takeSegment(&cursor))
            return true;
    }
    return spanIsOneOf(cursor.segment, cursor.length, CLASSES_KEYS) && atEnd(cursor);
}

// Below a Software key (or its Wow6432Node: `wow64` when already there).
static bool protectedSoftwareKey(KeyCursor cursor, bool wow64)
{
    if (!takeSegment(&cursor))
        return true;
    if (segmentIs(cursor, L"Classes"))
        return protectedClassesKey(cursor);
    if (!wow64 && segmentIs(cursor, L"Wow6432Node"))
        return protectedSoftwareKey(cursor, true);
    for (const wchar_t* name = L"Microsoft\0Windows\0CurrentVersion\0"; *name; name += lengthOf(name) + 1) {
        if (!segmentIs(cursor, name))
            return false;
        if (!takeSegment(&cursor))
            return true;
    }
    return spanIsOneOf(cursor.segment, cursor.length, CURRENT_VERSION_KEYS) && atEnd(cursor);
}

// Below HKCU, HKLM or one user of HKU.
static bool protectedHiveKey(KeyCursor cursor)
{
    if (!takeSegment(&cursor) || atEnd(cursor))
        return true;
    if (segmentIs(cursor, L"Software"))
        return protectedSoftwareKey(cursor, false);
    // The control set and its own keys (Services, Control, Enum) belong to the system.
    if (segmentIs(cursor, L"System")) {
        takeSegment(&cursor);
        if (!segmentIs(cursor, L"CurrentControlSet"))
            return false;
        return atEnd(cursor) || (takeSegment(&cursor) && atEnd(cursor));
    }
    return false;
}

bool isProtectedKey(int root, const wchar_t* key)
{
    KeyCursor cursor = {key, key, 0};
    switch (root) {
    case ROOT_CLASSES:
        return protectedClassesKey(cursor);
    case ROOT_CURRENT_USER:
    case ROOT_LOCAL_MACHINE:
        return protectedHiveKey(cursor);
    case ROOT_USERS: {
        // Each user's hive, and beside it the user's classes («S-1-5-21-..._Classes»).
        if (!takeSegment(&cursor) || atEnd(cursor))
            return true;
        static const wchar_t CLASSES_SUFFIX[] = L"_Classes";
        unsigned suffix = sizeof CLASSES_SUFFIX / sizeof CLASSES_SUFFIX[0] - 1;
        if (cursor.length > suffix &&
            equalNoCase(cursor.segment + cursor.length - suffix, CLASSES_SUFFIX, suffix))
            return protectedClassesKey(cursor);
        return protectedHiveKey(cursor);
    }
    default:
        return true;
    }
}
