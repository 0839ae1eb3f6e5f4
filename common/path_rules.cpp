#include "common/path_rules.h"

#include "common/compiler.h"
#include "common/system.h"
#include "common/text.h"

// A known name ends with a zero, or in the key tree with the byte of a node (0x80 up).
static unsigned knownNameLength(const char* text)
{
    unsigned n = 0;
    while (static_cast<signed char>(text[n]) > 0)
        ++n;
    return n;
}

static bool sameName(const wchar_t* a, const wchar_t* b, unsigned length)
{
    return length == 0 ||
           compareOrdinalNoCase(a, static_cast<int>(length), b, static_cast<int>(length)) == COMPARE_EQUAL;
}

// The names the rules know (devices, keys) are ASCII, kept as 8-bit texts: half the bytes.
enum { KNOWN_NAME_CAPACITY = 24 };

// `span` is the name `name`, compared as file and key names are.
static bool isName(const wchar_t* span, unsigned length, const char* name)
{
    wchar_t wide[KNOWN_NAME_CAPACITY];
    unsigned n = 0;
    for (; static_cast<signed char>(name[n]) > 0; ++n)
        wide[n] = static_cast<unsigned char>(name[n]);
    // A known name is never empty: no test for a length of 0 here, unlike sameName.
    int compared = static_cast<int>(n);
    return n == length && compareOrdinalNoCase(span, compared, wide, compared) == COMPARE_EQUAL;
}

// `span` is one of `names`, a list of zero-terminated names ended by an empty one.
static bool isOneOfNames(const wchar_t* span, unsigned length, const char* names)
{
    for (; *names; names += knownNameLength(names) + 1) {
        if (isName(span, length, names))
            return true;
    }
    return false;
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
        // ¹, and ² and ³, which differ only in their lowest bit.
        bool numbered = (digit >= L'0' && digit <= L'9') || digit == 0xb9 || (digit | 1) == 0xb3;
        return numbered && isOneOfNames(name, 3, "COM\0LPT\0");
    }
    return isOneOfNames(name, base, "CON\0PRN\0AUX\0NUL\0CONIN$\0CONOUT$\0");
}

// One segment of a path, neither «.» nor «..». Gives how much of it stays: all of a pattern,
// which may only be the last segment; otherwise the segment without its trailing dots and blanks,
// which must leave something that is not a device.
static PathStatus checkPathSegment(const wchar_t* segment, unsigned length, bool last, unsigned* kept)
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

// The end of the name at `p`, and the start of the next one (separators are backslashes here).
static const wchar_t* skipName(const wchar_t* p)
{
    while (*p && *p != L'\\')
        ++p;
    return p;
}

static const wchar_t* skipSeparators(const wchar_t* p)
{
    while (*p == L'\\')
        ++p;
    return p;
}

// The spelling, each «/» a backslash, and the result over it as it is read (never ahead of
// what is still to read): the caller's buffer gets nothing of a path that is refused. A global:
// it is larger than a frame may be here.
static wchar_t assembledPath[LONGEST_PATH + 1];

// normalisePath with that buffer as `assembled`, reached through a register (OUTSIDE_IPA): 40
// bytes less. In registers, the buffer and `out` first: this order is the smallest.
OUTSIDE_IPA IN_REGISTERS static PathStatus normaliseInto(wchar_t* assembled, wchar_t* out, const wchar_t* path,
                                                         unsigned capacity)
{
    unsigned length = 0;
    for (; path[length]; ++length) {
        if (length == LONGEST_PATH)
            return PATH_TOO_LONG;
        assembled[length] = path[length] == L'/' ? L'\\' : path[length];
    }
    assembled[length] = 0;
    const wchar_t* p = assembled;
    bool unc = p[0] == L'\\' && p[1] == L'\\';
    if (unc) {
        p += 2;
        if ((p[0] == L'.' || p[0] == L'?') && p[1] == L'\\') {
            // «\\.\» names devices; «\\?\» leads to a drive («X:»), a share («UNC») or a device.
            if (p[0] == L'.')
                return PATH_DEVICE;
            p += 2;
            const wchar_t* name = skipName(p);
            if (*name && isName(p, static_cast<unsigned>(name - p), "UNC"))
                p = name + 1;
            else if (isDriveLetter(p[0]) && p[1] == L':')
                unc = false;
            else
                return PATH_DEVICE;
        }
    }
    // The root: «X:», or «\\server\share», whose server and share are the first two segments:
    // plain names, no «.» or «..», no pattern, and nothing a «..» takes away.
    unsigned n = 1;
    unsigned rootNames = 0;  // still to come
    if (unc) {
        if (*p == L'\\' || !*skipSeparators(skipName(p)))
            return PATH_NOT_QUALIFIED;  // no server, or no share
        rootNames = 2;
    } else if (!isDriveLetter(p[0]) || p[1] != L':' || p[2] != L'\\') {
        return PATH_NOT_QUALIFIED;
    } else {
        assembled[0] = static_cast<wchar_t>(p[0] & ~0x20);  // an ASCII letter: upper case
        assembled[1] = L':';
        n = 2;
        p += 2;
    }
    unsigned rootLength = n;
    // Every segment is checked, also one that a «..» takes away; a «..» above the root is
    // refused only then.
    bool aboveRoot = false;
    for (;;) {
        p = skipSeparators(p);
        if (!*p)
            break;
        const wchar_t* segment = p;
        p = skipName(p);
        unsigned segmentLength = static_cast<unsigned>(p - segment);
        bool rootName = rootNames != 0;
        // A root name of dots is refused below as a name that is nothing but dots.
        if (!rootName && segmentLength <= 2 && segment[0] == L'.' && segment[segmentLength - 1] == L'.') {
            if (segmentLength == 1)
                continue;
            if (n == rootLength)
                aboveRoot = true;
            else
                while (assembled[--n] != L'\\') {
                }
            continue;
        }
        unsigned kept;
        PathStatus status = checkPathSegment(segment, segmentLength, !rootName && !*skipSeparators(p), &kept);
        if (status != PATH_OK)
            return status;
        assembled[n++] = L'\\';
        for (unsigned i = 0; i < kept; ++i)
            assembled[n++] = segment[i];
        if (rootName) {
            rootLength = n;
            --rootNames;
        }
    }
    if (aboveRoot)
        return PATH_ABOVE_ROOT;
    // A drive root keeps its backslash: «X:» alone is the drive's current directory.
    if (n == 2)
        assembled[n++] = L'\\';
    return copyTextRange(out, capacity, assembled, n) ? PATH_OK : PATH_DOES_NOT_FIT;
}

PathStatus normalisePath(const wchar_t* path, wchar_t* out, unsigned capacity)
{
    // Emptied first: a path that is refused leaves nothing in it.
    if (capacity)
        out[0] = 0;
    return normaliseInto(assembledPath, out, path, capacity);
}

// isVolumeRoot for a length known already, as the rules below have it.
static bool isRootOfLength(const wchar_t* path, unsigned n)
{
    // No length: neither a drive's root nor, with no backslash counted, a share's.
    if (path[0] != L'\\')
        return n == 3;
    // «\\server\share», and no backslash after it.
    unsigned separators = 0;
    while (n)
        separators += path[--n] == L'\\';
    return separators == 3;
}

bool isVolumeRoot(const wchar_t* path, int length)
{
    return isRootOfLength(path, length < 0 ? textLength(path) : static_cast<unsigned>(length));
}

unsigned folderLength(const wchar_t* path)
{
    unsigned n = textLength(path);
    if (isRootOfLength(path, n))
        return 0;
    while (n && path[n - 1] != L'\\')
        --n;
    // The root's backslash stays with a drive: «C:\a» is in «C:\».
    return n > 3 ? n - 1 : n;
}

bool addProtectedFolder(ProtectedFolders* table, const wchar_t* folder)
{
    if (table->count >= PROTECTED_FOLDER_CAPACITY)
        return false;
    wchar_t* slot = table->text + table->textUsed;
    if (normalisePath(folder, slot, PROTECTED_TEXT_CAPACITY - table->textUsed) != PATH_OK)
        return false;
    // Roots are protected by rule, and a folder already there is not kept twice.
    if (!isProtectedFolder(table, slot)) {
        unsigned length = textLength(slot);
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
    unsigned n = length < 0 ? textLength(folder) : static_cast<unsigned>(length);
    if (isRootOfLength(folder, n))
        return true;
    for (int i = 0; i < table->count; ++i) {
        const wchar_t* entry = table->text + table->starts[i];
        unsigned entryLength = table->lengths[i];
        bool candidate = entryLength == n || (orAbove && entryLength > n && entry[n] == L'\\');
        if (candidate && sameName(entry, folder, n))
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
    unsigned separator = 0;  // 1 when a backslash is due before the next character
    for (const wchar_t* p = key; *p; ++p) {
        wchar_t c = *p;  // read before anything is written over it in place
        if (c == L'\\') {
            separator = n > 0;
            continue;
        }
        if (n + separator + 1 >= capacity) {
            if (capacity)
                out[0] = 0;
            return false;
        }
        // The backslash is written in any case: without one due, the character takes its place.
        out[n] = L'\\';
        n += separator;
        separator = 0;
        out[n++] = c;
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

static bool takeKeySegment(KeyCursor* cursor)
{
    cursor->segment = skipSeparators(cursor->next);
    cursor->next = skipName(cursor->segment);
    cursor->length = static_cast<unsigned>(cursor->next - cursor->segment);
    return cursor->length != 0;
}

static bool atKeyEnd(const KeyCursor* cursor)
{
    return !*skipSeparators(cursor->next);
}

// The keys that belong to everyone, as a tree of nodes, numbered in the order they are
// written. A node lists keys, each a name ended by the byte of the node of the keys below it
// that belong to everyone too (0x80 and the node's number; LEAF: none); an empty name ends the
// node. The name ANY is any key, and ALSO
// brings in the keys of another node. A key is protected where its path runs out inside the
// tree, so whatever holds a protected key is one too.
#define KEY(name, below) name below
#define END "\0"
#define LEAF "\x80"
#define ANY "\1"
#define ALSO "\2"
#define HIVE_NODE "\x80"
#define SOFTWARE_NODE "\x81"
#define SOFTWARE_WOW_NODE "\x82"
#define MICROSOFT_NODE "\x83"
#define WINDOWS_NODE "\x84"
#define CURRENT_VERSION_NODE "\x85"
#define SYSTEM_NODE "\x86"
#define CONTROL_SET_NODE "\x87"
#define CLASSES_NODE "\x88"
#define CLASSES_WOW_NODE "\x89"
static const char KEY_TREE[] =
    // HKCU, HKLM and each user's key in HKU: the keys right below them, Software and System.
    KEY("Software", SOFTWARE_NODE) KEY("System", SYSTEM_NODE) KEY(ANY, LEAF) END
    // Software, and the same below its Wow6432Node (the 32-bit view on 64-bit Windows).
    KEY("Wow6432Node", SOFTWARE_WOW_NODE) KEY(ALSO, SOFTWARE_WOW_NODE) END
    KEY("Classes", CLASSES_NODE) KEY("Microsoft", MICROSOFT_NODE) END
    KEY("Windows", WINDOWS_NODE) END
    KEY("CurrentVersion", CURRENT_VERSION_NODE) END
    KEY("Run", LEAF) KEY("RunOnce", LEAF) KEY("RunOnceEx", LEAF) KEY("RunServices", LEAF)
    KEY("RunServicesOnce", LEAF) KEY("Uninstall", LEAF) KEY("App Paths", LEAF) KEY("SharedDLLs", LEAF) END
    // The control set and its own keys (Services, Control, Enum) belong to the system.
    KEY("CurrentControlSet", CONTROL_SET_NODE) END
    KEY(ANY, LEAF) END
    // HKCR and every Software\Classes, and the same below its Wow6432Node: the keys that every
    // program shares.
    KEY("Wow6432Node", CLASSES_WOW_NODE) KEY(ALSO, CLASSES_WOW_NODE) END
    KEY("CLSID", LEAF) KEY("Interface", LEAF) KEY("TypeLib", LEAF) KEY("AppID", LEAF) KEY("*", LEAF)
    KEY("Directory", LEAF) KEY("Folder", LEAF) KEY("Drive", LEAF) END;
#undef KEY
#undef END
enum { ANY_NAME = ANY[0], ALSO_NAME = ALSO[0], LEAF_NODE = static_cast<unsigned char>(LEAF[0]) };
#undef LEAF
#undef ANY
#undef ALSO

// The node of that byte.
static const char* keyNode(unsigned char node)
{
    const char* entry = KEY_TREE;
    for (node &= 0x7f; node; --node) {
        while (*entry)
            entry += knownNameLength(entry) + 1;
        ++entry;
    }
    return entry;
}

// The rest of the key from `cursor` on, below a key whose node is `node`.
static bool protectedBelow(KeyCursor* cursor, unsigned char node)
{
    if (!takeKeySegment(cursor))
        return true;
    for (const char* entry = keyNode(node); *entry;) {
        unsigned length = knownNameLength(entry);
        unsigned char below = static_cast<unsigned char>(entry[length]);
        if (entry[0] == ALSO_NAME) {
            entry = keyNode(below);
            continue;
        }
        if (entry[0] == ANY_NAME || isName(cursor->segment, cursor->length, entry))
            return below != LEAF_NODE ? protectedBelow(cursor, below) : atKeyEnd(cursor);
        entry += length + 1;
    }
    return false;
}

bool isProtectedKey(int root, const wchar_t* key)
{
    KeyCursor cursor = {key, key, 0};
    // Nodes by their numbers alone, which is all keyNode reads: small operands.
    enum { HIVE = HIVE_NODE[0] & 0x7f, CLASSES = CLASSES_NODE[0] & 0x7f };
    switch (root) {
    case ROOT_CLASSES:
        return protectedBelow(&cursor, CLASSES);
    case ROOT_CURRENT_USER:
    case ROOT_LOCAL_MACHINE:
        return protectedBelow(&cursor, HIVE);
    case ROOT_USERS: {
        // Each user's hive, and beside it the user's classes («S-1-5-21-..._Classes»).
        if (!takeKeySegment(&cursor))
            return true;
        unsigned suffix = 8;  // «_Classes»
        bool classes = cursor.length > suffix && isName(cursor.segment + cursor.length - suffix, suffix, "_Classes");
        return protectedBelow(&cursor, classes ? CLASSES : HIVE);
    }
    default:
        return true;
    }
}
#undef HIVE_NODE
#undef SOFTWARE_NODE
#undef SOFTWARE_WOW_NODE
#undef MICROSOFT_NODE
#undef WINDOWS_NODE
#undef CURRENT_VERSION_NODE
#undef SYSTEM_NODE
#undef CONTROL_SET_NODE
#undef CLASSES_NODE
#undef CLASSES_WOW_NODE
