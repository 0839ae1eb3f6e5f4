/*
 * Turns a description of an installed product into the lines of an uninstall log, and those lines
 * into bytes. composeLog checks the folder, then has one helper per kind of entry collect lines in
 * a shared Composer; most faults are added to the problem list and work goes on, so one run
 * reports as many as it can. The order of the helpers matters: the uninstall entry must be the
 * first registry line, and shared files must be known before the product's files are listed.
 * encodeLog comes last and refuses lines that the chosen encoding cannot hold.
 */
#include "tools/writer/log_builder.h"

#include <set>

#include "tools/writer/encoding.h"
#include "tools/writer/log_fields.h"

// Without a trailing backslash, because it serves both as the parent of the product's entry and as
// the bare prefix that marks a key as one for the first stage.
static const char UNINSTALL_KEY[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// composeLog compares these with the collected counts and reports an excess instead of cutting it:
// 5000 J lines pass, 5001 are a problem.
enum {
    ACTION_LIMIT = 19999,  // the uninstaller drops action lines after these
    J_LIMIT = 5000,        // the 5001st J line's key is 14999: it would run in the first stage
    K_LIMIT = 1000,        // the 1001st K line's key is 21001, which brings the INI status line
    M_LIMIT = 9000,        // the 9001st M line's key is 30001, which brings the file status lines
};

// The title gets a line under the first id. The text under the second is joined with the title
// only to measure the caption; the joined text is not written.
enum { STRING_TITLE = 10, STRING_CAPTION = 48 };

// Splits at backslashes: "A\B" gives A and B, and an empty path gives no names at all, not one
// empty name. The key tests below rely on that, as they take the number of names for the depth.
static std::vector<std::string> splitNames(const std::string& path)
{
    std::vector<std::string> names;
    if (path.empty())
        return names;
    size_t start = 0;
    for (;;) {
        size_t end = path.find('\\', start);
        // At the last name end is npos, which makes the count huge; substr stops at the end of the
        // text anyway.
        names.push_back(path.substr(start, end - start));
        if (end == std::string::npos)
            return names;
        start = end + 1;
    }
}

static std::string lengthText(size_t length)
{
    return std::to_string(length) + " characters";
}

// The backslash added to the folder keeps neighbours apart: "Software\AppTools" is not inside
// "Software\App".
static bool inside(const std::string& path, const std::string& folder)
{
    return equalsIgnoringCase(path, folder) || startsWithIgnoringCase(path, folder + "\\");
}

// One of `names` equals `name` (already in capitals).
static bool isOneOf(const std::string& name, std::initializer_list<const char*> names)
{
    for (const char* candidate : names) {
        if (name == candidate)
            return true;
    }
    return false;
}

// Below HKEY_CLASSES_ROOT, or Software\Classes of a hive: `names` from `at` on, in capitals.
static bool isSystemClassesKey(const std::vector<std::string>& names, size_t at)
{
    // Unsigned, so `at` must not exceed the number of names. Each call keeps to that: it moves on
    // by one only when a name is there to step over.
    size_t depth = names.size() - at;
    if (depth == 0)
        return true;
    const std::string& first = names[at];
    // The 32-bit view repeats the same layout, so its name is stepped over: Wow6432Node\CLSID is
    // judged as CLSID and found shared, while one class id below it is not.
    if (first == "WOW6432NODE")
        return isSystemClassesKey(names, at + 1);
    if (depth == 1)
        return isOneOf(first, {"CLSID", "INTERFACE", "TYPELIB", "APPID", "*", "DIRECTORY", "FOLDER", "DRIVE",
                               "ALLFILESYSTEMOBJECTS", "SYSTEMFILEASSOCIATIONS", "APPLICATIONS", "MIME",
                               "PROTOCOLS", "COMPONENT CATEGORIES", "UNKNOWN"});
    // Depth is at least 2 from here on, so the second name exists.
    const std::string& second = names[at + 1];
    if ((first == "MIME" || first == "PROTOCOLS") && depth <= 3)
        return true;  // MIME\Database\Content Type, Protocols\Handler
    if (first == "SYSTEMFILEASSOCIATIONS" && depth == 2)
        return true;  // one per extension or perceived type
    if (first == "DIRECTORY" && second == "BACKGROUND")
        return isSystemClassesKey(names, at + 1);
    // The verb and handler lists of any class, whoever owns the class.
    if (depth == 2)
        return isOneOf(second, {"SHELL", "SHELLEX", "OPENWITHPROGIDS", "OPENWITHLIST"});
    // With .txt as the class, .txt\shellex\ContextMenuHandlers has depth 3 and is shared, while a
    // handler's own key below it has depth 4 and may be removed. Below shell, depth 3 is already a
    // single verb, which a product may own.
    return depth == 3 && second == "SHELLEX";
}

// Below a hive (HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, one user of HKEY_USERS).
static bool isSystemHiveKey(const std::vector<std::string>& names, size_t at)
{
    size_t depth = names.size() - at;
    // The hive itself and each key directly below it, whatever its name.
    if (depth <= 1)
        return true;
    if (names[at] == "SYSTEM")
        return depth <= 3;  // SYSTEM\CurrentControlSet\Services, ...\Control
    if (names[at] != "SOFTWARE")
        return false;
    // Index of the name that follows Software. It moves past Wow6432Node, so both views are judged
    // by the same rules.
    size_t software = at + 1;
    if (names[software] == "WOW6432NODE") {
        // Software\Wow6432Node itself ends here; moving on would read a name past the end.
        if (depth == 2)
            return true;
        ++software;
    }
    size_t below = names.size() - software;
    const std::string& vendor = names[software];
    // For Software\Classes itself no names are left, and the classes test calls depth 0 shared.
    if (vendor == "CLASSES")
        return isSystemClassesKey(names, software + 1);
    if (below == 1)
        return isOneOf(vendor, {"MICROSOFT", "POLICIES", "CLIENTS", "REGISTEREDAPPLICATIONS", "ODBC"});
    // A product's own key, such as Software\Vendor\App, leaves here as not shared; of Microsoft's
    // keys only the two Windows branches are looked at further.
    if (vendor != "MICROSOFT" || !isOneOf(names[software + 1], {"WINDOWS", "WINDOWS NT"}))
        return false;
    if (below == 2)
        return true;
    // Counting from Microsoft, Microsoft\Windows\CurrentVersion\Run has four names and is shared.
    // Uninstall\App in place of Run makes five, and as the fourth is not Explorer, that key may be
    // removed.
    if (names[software + 2] != "CURRENTVERSION")
        return false;
    // CurrentVersion, its subkeys (Run, Uninstall, App Paths, SharedDLLs, ...) and Explorer's.
    return below <= 4 || (below == 5 && names[software + 3] == "EXPLORER");
}

// Tells whether a key belongs to Windows or to several products, so that it must never go as a
// tree. The path is folded once here, which is why the helpers compare with names in capitals.
bool isSystemKey(int logRoot, const std::string& path)
{
    std::vector<std::string> names = splitNames(foldCase(path));
    if (logRoot == 0)
        return isSystemClassesKey(names, 0);
    // Under HKEY_USERS the first name is the user, so the hive's own layout starts at the second.
    if (logRoot == 3)
        return names.size() <= 1 || isSystemHiveKey(names, 1);
    return isSystemHiveKey(names, 0);
}

// Folders a product shares with everything else, whatever drive or parent they are in.
static bool isSharedFolderName(const std::string& name)
{
    // The whole name must match: a folder called Windows is refused, one called Windows Tools is
    // not.
    return isOneOf(foldCase(name), {"PROGRAM FILES", "PROGRAM FILES (X86)", "COMMON FILES", "WINDOWS", "SYSTEM32",
                                    "SYSWOW64", "USERS", "PROGRAMDATA", "APPDATA", "LOCAL", "ROAMING",
                                    "DOCUMENTS", "DESKTOP", "START MENU", "PROGRAMS", "STARTUP"});
}

namespace {

// One J line to be, kept in parts so that duplicates can be found field by field before the text
// is put together.
struct RegistryLine {
    // 0 is HKEY_CLASSES_ROOT, 1 HKEY_CURRENT_USER, 2 HKEY_LOCAL_MACHINE and 3 HKEY_USERS; the
    // number goes into the line as it is.
    int root;
    std::string key;
    std::string value;  // empty: the key goes as a tree
    // Where the entry came from, an option or a place in the registry file; it opens every message
    // about the line.
    std::string origin;
};

// What the helpers share during one composeLog call. It is filled by position there, so a field
// added or moved here has to be matched in that initializer.
struct Composer {
    // Only a reference: the content must outlive the Composer.
    const LogContent& content;
    std::vector<std::string>* problems;
    std::vector<std::string>* notes;
    std::vector<RegistryLine> registryLines;
    // Kept apart by kind, because each kind is counted against its limit and written under its own
    // heading.
    std::vector<LogLine> kLines, mLines, pLines, uLines;

    void problem(const std::string& origin, const std::string& what) { problems->push_back(origin + ": " + what); }
};

}  // namespace

// The name a message shows for a staged file, with forward slashes: staging folder "out" and
// "bin\a.exe" give "out/bin/a.exe".
static std::string stagedName(const Composer& c, const std::string& relative)
{
    std::string name = c.content.stagingName;
    // An empty staging name gets no slash, which would turn a relative path into an absolute one.
    if (!name.empty() && name.back() != '/' && name.back() != '\\')
        name += '/';
    for (char ch : relative)
        name += ch == '\\' ? '/' : ch;
    return name;
}

static void addStrings(Composer& c, std::vector<LogLine>* lines)
{
    const std::string& title = c.content.title;
    if (title.empty())
        c.problem("--title", "empty: every caption and the first question show it");
    // Stays empty when the translation has no caption text; the length check below then passes.
    std::string caption;
    for (const TranslatedString& s : c.content.translation->strings) {
        if (s.id == STRING_CAPTION)
            caption = std::string(s.text) + " " + title;
    }
    // The uninstaller cuts both to fit its buffers: the last words of the title would go.
    if (utf16Length(caption) > LONGEST_TITLE)
        c.problem("--title", "the caption «" + caption + "» would have " + lengthText(utf16Length(caption)) +
                                 "; the uninstaller cuts it at " + lengthText(LONGEST_TITLE));
    // Marked as not translated, unlike the strings after it: a character the code page lacks is
    // then blamed on the title and not on the choice of translation.
    lines->push_back({"A" + std::to_string(STRING_TITLE) + "," + title, "--title", false});
    std::string origin = std::string("the ") + c.content.translation->name + " strings";
    for (const TranslatedString& s : c.content.translation->strings)
        lines->push_back({"A" + std::to_string(s.id) + "," + s.text, origin, true});
}

// The one way into the list of J lines. A key or value name that is too long, or that would not be
// read back as the same fields, is reported and left out. An empty value means the whole key with
// everything below it, so callers must never pass an empty name for a single value.
static void addRegistryLine(Composer& c, int root, const std::string& key, const std::string& value,
                            const std::string& origin)
{
    std::string shownKey = std::string(root == 0 ? "HKEY_CLASSES_ROOT" : root == 1 ? "HKEY_CURRENT_USER"
                                       : root == 2 ? "HKEY_LOCAL_MACHINE" : "HKEY_USERS") + "\\" + key;
    if (utf16Length(key) > LONGEST_PATH) {
        c.problem(origin, shownKey + ": the key has " + lengthText(utf16Length(key)) + "; a J line takes " +
                              lengthText(LONGEST_PATH));
        return;
    }
    if (utf16Length(value) > LONGEST_VALUE_NAME) {
        c.problem(origin, "the value name «" + value + "» has " + lengthText(utf16Length(value)) +
                              "; a J line takes " + lengthText(LONGEST_VALUE_NAME));
        return;
    }
    // Length alone is not enough: the fields are joined by commas, and a name that shifts the
    // split would make the uninstaller act on another key.
    if (!readsBack({std::to_string(root), key, value})) {
        c.problem(origin, shownKey + (value.empty() ? "" : ", value «" + value + "»") +
                              ": a comma or quote in it would split the J line's fields elsewhere; the log "
                              "cannot name it");
        return;
    }
    // Names differing only in case are one to Windows. The first entry stays, with its origin, and
    // the repeat is dropped without a message.
    for (const RegistryLine& known : c.registryLines) {
        if (known.root == root && equalsIgnoringCase(known.key, key) && equalsIgnoringCase(known.value, value))
            return;
    }
    c.registryLines.push_back({root, key, value, origin});
}

// Adds the product's own entry under the Uninstall key as a tree. It has to run before
// addRegistryFile, so that this line stands first.
static void addUninstallEntry(Composer& c)
{
    const std::string& name = c.content.uninstallKey;
    std::string key = std::string(UNINSTALL_KEY) + "\\" + name;
    // An empty name would make the line point at the Uninstall key shared by all products, and a
    // backslash would reach into a deeper key.
    if (name.empty() || name.find('\\') != std::string::npos) {
        c.problem("--uninstall-key", "«" + name + "» is not one key name");
        return;
    }
    // The first stage removes the entry from the text after ROOT, up to the last comma.
    if (utf16Length(key) + 1 > LONGEST_FIRST_STAGE_ENTRY) {
        c.problem("--uninstall-key", "«" + name + "» is too long for the first stage, which removes the entry only "
                                     "when its key and comma take at most " + lengthText(LONGEST_FIRST_STAGE_ENTRY));
        return;
    }
    addRegistryLine(c, c.content.uninstallRoot, key, "", "--uninstall-key");
}

static std::string keyOrigin(const Composer& c, int line)
{
    return c.content.registryName + ":" + std::to_string(line);
}

// Works in two passes over the file's keys. The first settles for every key whether it can be
// named and whether it is shared; the second writes the lines and needs those answers for all
// keys, since the key that covers another may stand anywhere in the file. The registry pointer
// must be set.
static void addRegistryFile(Composer& c)
{
    const RegistryFile& file = *c.content.registry;
    const std::string entry = std::string(UNINSTALL_KEY) + "\\" + c.content.uninstallKey;
    std::vector<RegistryKey> sharedOptions;
    std::vector<bool> optionUsed;
    for (const std::string& option : c.content.sharedKeys) {
        RegistryKey key;
        std::string reason;
        if (!splitRegistryKey(option, &key, &reason))
            c.problem("--shared-key " + option, reason);
        else
            sharedOptions.push_back(key);
        optionUsed.push_back(false);
    }
    size_t count = file.keys.size();
    // All start as false, so a key with an unknown root is neither shared nor a candidate for a
    // tree.
    std::vector<bool> shared(count), system(count), usable(count);
    for (size_t i = 0; i < count; ++i) {
        const RegistryKey& key = file.keys[i];
        usable[i] = key.logRoot >= 0;
        if (!usable[i]) {
            c.problem(keyOrigin(c, key.line), key.rootName + " is not a root the log can name (HKEY_CLASSES_ROOT, "
                                              "HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS)");
            continue;
        }
        for (size_t o = 0; o < sharedOptions.size(); ++o) {
            if (sharedOptions[o].logRoot == key.logRoot && equalsIgnoringCase(sharedOptions[o].path, key.path)) {
                shared[i] = true;
                optionUsed[o] = true;
            }
        }
        system[i] = isSystemKey(key.logRoot, key.path);
        // A key Windows shares is treated as shared without any option. The separate system flag
        // remains, because messages differ for keys the user marked.
        shared[i] = shared[i] || system[i];
    }
    for (size_t o = 0; o < sharedOptions.size(); ++o) {
        if (!optionUsed[o])
            c.problem("--shared-key " + c.content.sharedKeys[o], "names no key of " + c.content.registryName);
    }
    for (size_t i = 0; i < count; ++i) {
        const RegistryKey& key = file.keys[i];
        if (!usable[i])
            continue;
        std::string origin = keyOrigin(c, key.line);
        std::string shownKey = key.rootName + "\\" + key.path;
        if (key.logRoot == c.content.uninstallRoot && inside(key.path, entry))
            continue;  // the uninstall entry goes as a whole
        // The key that goes as a tree and holds this one, if any: the outermost one counts.
        const RegistryKey* tree = nullptr;
        for (size_t a = 0; a < count && !tree; ++a) {
            // Only a key that goes as a tree can cover another: of a shared key just the values
            // go, so keys below it need lines of their own. The backslash demands a key truly
            // above this one.
            if (a != i && usable[a] && !shared[a] && file.keys[a].logRoot == key.logRoot &&
                startsWithIgnoringCase(key.path, file.keys[a].path + "\\"))
                tree = &file.keys[a];
        }
        if (tree) {
            // The user asked to keep this key, yet the one above it takes everything along:
            // Software\App\Common marked as shared under an unmarked Software\App. Neither wish
            // can win quietly, so it is a problem.
            if (shared[i] && !system[i])
                c.problem(origin, "--shared-key " + shownKey + " lies inside " + tree->rootName + "\\" + tree->path +
                                      ", which goes as a whole");
            // The tree's walk opens every subkey by a path of at most 511 characters and reads
            // names of at most 127: a longer one, and everything above it, would stay.
            std::vector<std::string> names = splitNames(key.path);
            // Leaves only the names below the tree: for the tree Software\App and the key
            // Software\App\Data\Cache, Data and Cache are measured.
            names.erase(names.begin(), names.begin() + splitNames(tree->path).size());
            for (const std::string& name : names) {
                if (utf16Length(name) > LONGEST_SUBKEY_NAME)
                    c.problem(origin, shownKey + ": the name «" + name + "» has more than " +
                                          lengthText(LONGEST_SUBKEY_NAME) + "; removing the key above it would stop there");
            }
            if (utf16Length(key.path) > LONGEST_PATH)
                c.problem(origin, shownKey + ": more than " + lengthText(LONGEST_PATH) +
                                      "; removing the key above it would stop there");
            // The tree's line already covers this key, so neither it nor its values get a line.
            continue;
        }
        // No backslash is added here, unlike in the tree test: a key that merely begins with this
        // text counts too, because the first stage goes by how the line starts.
        bool firstStage = startsWithIgnoringCase(key.path, UNINSTALL_KEY);
        // A key of the product's own goes as a tree, so its values are not listed one by one.
        if (!shared[i]) {
            // Before the second stage the first removes the key of every J line starting with the
            // Uninstall key, as HKEY_CURRENT_USER for root 1 and HKEY_LOCAL_MACHINE otherwise.
            if (firstStage && (key.logRoot == 0 || key.logRoot == 3))
                c.problem(origin, shownKey + ": the first stage would remove the key of this name under "
                                             "HKEY_LOCAL_MACHINE instead");
            else
                addRegistryLine(c, key.logRoot, key.path, "", origin);
            continue;
        }
        // A shared key without values leaves nothing to remove: no line and no note.
        if (key.values.empty())
            continue;
        if (firstStage) {
            // The key is shared and has to stay, which a line for one of its values could not
            // ensure in this place.
            c.problem(origin, shownKey + ": a J line naming a value here makes the first stage remove the whole key");
            continue;
        }
        // One note per key, and only for keys recognised as shared by Windows; the user already
        // knows about those marked by option.
        if (system[i])
            c.notes->push_back(shownKey + " is a key Windows shares: only the values listed go, the key stays");
        for (const RegistryValue& value : key.values) {
            std::string valueOrigin = keyOrigin(c, value.line);
            // «default» in any case is how a J line names the unnamed value.
            if (!value.unnamed && equalsIgnoringCase(value.name, "default")) {
                c.problem(valueOrigin, shownKey + ": a value named «" + value.name +
                                           "» cannot be named; «default» means the unnamed value");
                continue;
            }
            // The unnamed value must be written as "default": an empty name in its place would
            // turn the line into one that removes the whole key.
            addRegistryLine(c, key.logRoot, key.path, value.unnamed ? "default" : value.name, valueOrigin);
        }
    }
}

// Reports the fault itself, so callers only have to skip the entry. A path of exactly the longest
// length passes.
static bool checkPath(Composer& c, const std::string& origin, const std::string& path)
{
    if (utf16Length(path) <= LONGEST_PATH)
        return true;
    c.problem(origin, "«" + path + "» has " + lengthText(utf16Length(path)) + "; the uninstaller takes paths of up to " +
                          lengthText(LONGEST_PATH));
    return false;
}

// Writes the K lines and collects their paths, folded to capitals, in `shared`. addFilesAndFolders
// looks files up there, so this has to run first.
static void addSharedFiles(Composer& c, std::set<std::string>* shared)
{
    for (const std::string& given : c.content.sharedFiles) {
        std::string origin = "--shared-file " + given;
        std::string path, reason;
        if (!normaliseWindowsPath(given, &path, &reason)) {
            c.problem(origin, reason);
            continue;
        }
        // Only field 0 is read: the whole path must be that field.
        if (!readsBack({path})) {
            c.problem(origin, "a comma ends a K line's path: the log cannot name this file");
            continue;
        }
        // The length is checked before the insert, so a refused path never enters the set. A file
        // given twice gets one line and no message.
        if (!checkPath(c, origin, path) || !shared->insert(foldCase(path)).second)
            continue;
        c.kLines.push_back({"K0," + path, origin, false});
    }
}

// Each entry is joined as it would stand in the M line, split again and compared with its parts,
// so a line that would be read differently is never written.
static void addIniEntries(Composer& c)
{
    for (const IniEntry& entry : c.content.iniEntries) {
        std::string origin = "--ini-entry " + entry.file + " " + entry.section + " " + entry.key;
        std::string file, reason;
        if (!normaliseWindowsPath(entry.file, &file, &reason)) {
            c.problem(origin, reason);
            continue;
        }
        if (entry.section.empty()) {
            c.problem(origin, "an empty section name");
            continue;
        }
        std::string text = file + "," + entry.section + "," + entry.key;
        std::vector<std::string> fields = splitFields(text);
        size_t keyStart = fieldStart(text, 2);
        // The count is tested first, as the fields after it may not exist. The key is compared as
        // all the text from the third field on, so a key such as a,b is allowed to hold a comma.
        if (fields.size() < 3 || fields[0] != file || fields[1] != entry.section || keyStart == std::string::npos ||
            text.substr(keyStart) != entry.key) {
            c.problem(origin, "a comma or quote in the file or section would split the M line elsewhere");
            continue;
        }
        if (utf16Length(entry.section) > LONGEST_PATH || utf16Length(entry.key) > LONGEST_INI_KEY) {
            c.problem(origin, "an M line takes sections of up to " + lengthText(LONGEST_PATH) + " and keys of up to " +
                                  lengthText(LONGEST_INI_KEY));
            continue;
        }
        if (!checkPath(c, origin, file))
            continue;
        c.mLines.push_back({"M0," + text, origin, false});
    }
}

// One problem per path is enough: it stops at the first name Windows would not accept, and the
// message shows the whole staged path.
static bool checkStagedNames(Composer& c, const std::string& relative)
{
    for (const std::string& name : splitNames(relative)) {
        std::string reason;
        if (!checkWindowsName(name, &reason)) {
            c.problem(stagedName(c, relative), reason);
            return false;
        }
    }
    return true;
}

// Writes the U lines for folders and the P lines for files, and drops none silently: each one left
// out has a problem or a note. The installation folder must already be in its normal form, since
// full paths are built by joining onto it.
static void addFilesAndFolders(Composer& c, const std::set<std::string>& sharedFiles)
{
    const std::string& installDir = c.content.installDir;
    // One folder, one file: a name that differs only in case is the same on Windows.
    std::set<std::string> seen;
    // Files and folders go through the same set, so a file and a folder whose names clash are
    // found too. Folding the full path makes Data\a.txt and data\A.txt one entry.
    auto unique = [&](const std::string& relative, const std::string& full) {
        if (seen.insert(foldCase(full)).second)
            return true;
        c.problem(stagedName(c, relative), "another staged name differs from it only in letter case; on Windows "
                                           "they are one");
        return false;
    };
    if (!readsBack({installDir, "0"}))
        c.problem("--install-dir", "«" + installDir + "» has a comma, and a U line's folder ends at the first "
                                   "comma: the log cannot remove the folder");
    else if (checkPath(c, "--install-dir", installDir))
        c.uLines.push_back({"U0," + installDir + ",0", "--install-dir", false});
    // The installation folder takes its place in the set as well, even when its line was refused
    // above.
    seen.insert(foldCase(installDir));
    for (const std::string& relative : c.content.folders) {
        std::string full = installDir + "\\" + relative;
        if (!checkStagedNames(c, relative) || !unique(relative, full) || !checkPath(c, stagedName(c, relative), full))
            continue;
        // The walk of the installation folder's line reaches this folder too.
        if (!readsBack({full, "0"})) {
            c.notes->push_back(stagedName(c, relative) + ": no U line of its own (the comma would end its path); "
                                                         "the installation folder's line removes it");
            continue;
        }
        c.uLines.push_back({"U0," + full + ",0", stagedName(c, relative), false});
    }
    for (const std::string& relative : c.content.files) {
        std::string full = installDir + "\\" + relative;
        if (!checkStagedNames(c, relative) || !unique(relative, full) || !checkPath(c, stagedName(c, relative), full))
            continue;
        // Both paths are folded the same way, so letter case cannot hide a match. A P line here
        // would remove the file as the product's own.
        if (sharedFiles.count(foldCase(full))) {
            c.notes->push_back(stagedName(c, relative) + ": a shared file, so a K line and no P line");
            continue;
        }
        // The P line's path is everything but the mode and its comma: commas are fine here.
        c.pLines.push_back({"P0," + full + ",0", stagedName(c, relative), false});
    }
}

// Returns true only if this call added no problem; entries already in the list do not count. On
// false the lines may be missing or incomplete. Notes never affect the result.
bool composeLog(const LogContent& content, std::vector<LogLine>* lines, std::vector<std::string>* problems,
                std::vector<std::string>* notes)
{
    size_t problemsBefore = problems->size();
    if (!content.translation) {
        problems->push_back("no translation to take the strings from");
        return false;
    }
    std::string installDir, reason;
    if (!normaliseWindowsPath(content.installDir, &installDir, &reason)) {
        problems->push_back("--install-dir: " + reason);
        return false;
    }
    std::vector<std::string> installNames = splitNames(installDir.substr(installDir.compare(0, 2, "\\\\") ? 3 : 2));
    // A U line on it lists every file below it for the user: never a drive or a shared folder.
    if (isRootPath(installDir) || isSharedFolderName(installNames.back())) {
        problems->push_back("--install-dir: «" + installDir + "» is not a folder of the product's own");
        return false;
    }
    // A copy, because the helpers must see the normal form of the folder and the caller's content
    // is const. It has to live as long as the Composer that refers to it.
    LogContent normal = content;
    normal.installDir = installDir;
    Composer composer{normal, problems, notes, {}, {}, {}, {}, {}};

    lines->push_back({"[Strings]", "", false});
    addStrings(composer, lines);
    // Must stay ahead of addRegistryFile, as the first line added here is the last one to run.
    addUninstallEntry(composer);
    if (content.registry)
        addRegistryFile(composer);
    else if (!content.sharedKeys.empty())
        composer.problem("--shared-key", "names keys of a --registry file, and there is none");
    // Filled by the next call and read by addFilesAndFolders, so those two cannot change places.
    std::set<std::string> sharedFiles;
    addSharedFiles(composer, &sharedFiles);
    addIniEntries(composer);
    addFilesAndFolders(composer, sharedFiles);

    // Headings and the A lines of the strings are not actions and do not count.
    size_t actions = composer.registryLines.size() + composer.kLines.size() + composer.mLines.size() +
                     composer.pLines.size() + composer.uLines.size();
    struct Limit { size_t count; size_t limit; const char* what; };
    const Limit limits[] = {
        {composer.registryLines.size(), J_LIMIT, "registry lines (J); the rest would run in the first stage"},
        {composer.kLines.size(), K_LIMIT, "shared-file lines (K); the rest would take the INI entries' keys"},
        {composer.mLines.size(), M_LIMIT, "INI lines (M); the rest would take the files' keys"},
        {actions, ACTION_LIMIT, "action lines in all; the uninstaller drops the rest"},
    };
    // Every limit is checked, so a log that breaks several gets a message for each.
    for (const Limit& limit : limits) {
        if (limit.count > limit.limit)
            problems->push_back(std::to_string(limit.count) + " " + limit.what + ": at most " +
                                std::to_string(limit.limit));
    }

    // J lines run last line first: the uninstall entry, written first, goes last.
    lines->push_back({"[Registry]", "", false});
    for (const RegistryLine& line : composer.registryLines)
        lines->push_back({"J0," + std::to_string(line.root) + "," + line.key + "," + line.value, line.origin, false});
    const std::pair<const char*, std::vector<LogLine>*> groups[] = {
        {"[Shared files]", &composer.kLines}, {"[INI entries]", &composer.mLines},
        {"[Files]", &composer.pLines}, {"[Folders]", &composer.uLines}};
    // An empty group loses its heading too, while the registry heading above is written in any
    // case.
    for (const auto& group : groups) {
        if (group.second->empty())
            continue;
        lines->push_back({group.first, "", false});
        lines->insert(lines->end(), group.second->begin(), group.second->end());
    }
    return problems->size() == problemsBefore;
}

// Turns the lines into the log's bytes, each ended by CR LF. Code page 0 stands for UTF-8 and
// starts the output with a byte order mark. A refused line is left out and the loop goes on, so
// all faults are listed; after false the bytes are incomplete.
bool encodeLog(const std::vector<LogLine>& lines, int codePage, const Translation* translation, std::string* bytes,
               std::vector<std::string>* problems)
{
    size_t problemsBefore = problems->size();
    *bytes = codePage ? "" : "\xEF\xBB\xBF";
    bool translationReported = false;
    for (const LogLine& line : lines) {
        // Texts from the command line have not been looked at yet: a line break in one would
        // end its line early, and the uninstaller reads nothing but text.
        std::u32string characters;
        if (!decodeUtf8(line.text, &characters)) {
            problems->push_back(line.origin + ": not UTF-8 text");
            continue;
        }
        bool control = false;
        // Tab counts as a control character here as well, since everything below 0x20 does.
        for (char32_t c : characters)
            control = control || c < 0x20 || c == 0x7F;
        if (control) {
            problems->push_back(line.origin + ": holds a control character («" + line.text + "»)");
            continue;
        }
        // For UTF-8 the text goes out as it is; otherwise encodeCodePage replaces it.
        std::string encoded = line.text;
        char32_t missing = 0;
        if (codePage && !encodeCodePage(line.text, codePage, &encoded, &missing)) {
            std::string where = describeCharacter(missing) + " has no form in code page " + std::to_string(codePage);
            // A fault in the user's own text is reported for every line, because each needs its
            // own correction. A translation that does not fit the code page tends to fail in many
            // lines for the same reason, so it is reported once, with the code page it needs.
            if (!line.translated) {
                problems->push_back(line.origin + ": " + where + " («" + line.text + "»)");
            } else if (!translationReported) {
                // Reached only for translated lines, so a caller passing any must pass their
                // translation too.
                problems->push_back(line.origin + ": " + where + "; " + translation->name + " needs code page " +
                                    std::to_string(translation->codePage));
                translationReported = true;
            }
            continue;
        }
        *bytes += encoded + "\r\n";
    }
    return problems->size() == problemsBefore;
}
