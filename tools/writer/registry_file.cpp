/*
 * Turns the bytes of a .reg export into a list of keys with the names of their values, each with
 * the line it was found on. The bytes are decoded to UTF-8 text, cut into lines and checked for a
 * known header; after that a line opens a key, adds a value to the current key, or is skipped or
 * reported. Value data is not kept and is looked at only to recognise a deletion. Bad lines are
 * reported by number and reading goes on, while undecodable bytes or a wrong header end it at
 * once.
 */
#include "tools/writer/registry_file.h"

#include "tools/writer/encoding.h"

// Gives 0 to 3 for a root the log can name, -1 for a known root it cannot, and -2 for an unknown
// name, which leaves *canonical alone: HKLM gives 2, HKCC -1. The numbers are the table's row
// indexes, so moving a row changes the result.
int registryRoot(const std::string& name, std::string* canonical)
{
    // The log's roots in the order of their numbers, then the roots the log cannot name.
    static const char* const roots[][2] = {
        {"HKEY_CLASSES_ROOT", "HKCR"}, {"HKEY_CURRENT_USER", "HKCU"}, {"HKEY_LOCAL_MACHINE", "HKLM"},
        {"HKEY_USERS", "HKU"}, {"HKEY_CURRENT_CONFIG", "HKCC"}, {"HKEY_PERFORMANCE_DATA", nullptr},
        {"HKEY_DYN_DATA", "HKDD"},
    };
    for (int i = 0; i < static_cast<int>(sizeof roots / sizeof roots[0]); ++i) {
        // One root has no short name, so the null test must come before the second comparison.
        if (equalsIgnoringCase(name, roots[i][0]) || (roots[i][1] && equalsIgnoringCase(name, roots[i][1]))) {
            *canonical = roots[i][0];
            return i < 4 ? i : -1;
        }
    }
    return -2;
}

// A root the log cannot name (-1) still succeeds here, so a caller that needs a log root has to
// look at logRoot. Text without a backslash is all root and gives an empty path.
bool splitRegistryKey(const std::string& text, RegistryKey* key, std::string* reason)
{
    size_t slash = text.find('\\');
    std::string root = text.substr(0, slash);
    key->logRoot = registryRoot(root, &key->rootName);
    if (key->logRoot == -2) {
        *reason = "«" + root + "» is not a registry root";
        return false;
    }
    std::string path = slash == std::string::npos ? std::string() : text.substr(slash + 1);
    while (!path.empty() && path.back() == '\\')
        path.pop_back();
    // Trailing backslashes are gone by now. What remains to refuse is a doubled one inside the
    // path or right after the root: «HKLM\\Software» leaves «\Software».
    if (path.find("\\\\") != std::string::npos || (!path.empty() && path[0] == '\\')) {
        *reason = "«" + text + "» has an empty key name in it";
        return false;
    }
    key->path = path;
    return true;
}

static bool decodeExport(const std::string& bytes, int ansiCodePage, std::string* text, std::string* reason)
{
    size_t bad = 0;
    auto startsWith = [&](const char* prefix, size_t length) { return bytes.compare(0, length, prefix, length) == 0; };
    // A mark that starts with FE means big-endian order, which the second argument passes on. The
    // position in bad counts from after the mark, hence the 2 added in the message.
    if (startsWith("\xFF\xFE", 2) || startsWith("\xFE\xFF", 2)) {
        if (decodeUtf16(bytes.substr(2), bytes[0] == '\xFE', text, &bad))
            return true;
        *reason = "not UTF-16 at byte " + std::to_string(bad + 2);
        return false;
    }
    if (startsWith("\xEF\xBB\xBF", 3)) {
        std::u32string ignored;
        *text = bytes.substr(3);
        // Decoding serves only as a test of the bytes; the text itself stays UTF-8, with the mark
        // cut off.
        if (decodeUtf8(*text, &ignored))
            return true;
        *reason = "not UTF-8 after its UTF-8 byte-order mark";
        return false;
    }
    // Tested after the byte-order marks, so a REGEDIT4 file that starts with a mark is decoded by
    // that mark and not in the code page.
    if (startsWith("REGEDIT4", 8)) {
        if (decodeCodePage(bytes, ansiCodePage, text, &bad))
            return true;
        *reason = "byte " + std::to_string(bad) + " has no meaning in code page " + std::to_string(ansiCodePage) +
                  " (a REGEDIT4 file is read in the ANSI code page: --registry-codepage)";
        return false;
    }
    std::u32string ignored;
    *text = bytes;
    if (decodeUtf8(bytes, &ignored))
        return true;
    *reason = "neither UTF-16 (with its byte-order mark) nor UTF-8";
    return false;
}

static std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        // CR LF counts as one line end and empty lines are kept, so that a line's index plus one
        // is its number in the file.
        if (text[i] == '\r' || text[i] == '\n') {
            lines.push_back(line);
            line.clear();
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            line.push_back(text[i]);
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

static std::string trimStart(const std::string& text)
{
    size_t start = text.find_first_not_of(" \t");
    return start == std::string::npos ? std::string() : text.substr(start);
}

static std::string trimEnd(const std::string& text)
{
    size_t end = text.find_last_not_of(" \t");
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// A value line's name: «@» or a quoted name with \\ and \" escaped; *rest is what follows it.
static bool parseValueName(const std::string& line, RegistryValue* value, std::string* rest, std::string* reason)
{
    // The caller has made sure that the line starts with «@» or a quote, so line[0] exists.
    if (line[0] == '@') {
        value->unnamed = true;
        *rest = line.substr(1);
    } else {
        size_t at = 1;
        for (; at < line.size() && line[at] != '"'; ++at) {
            // Steps over the backslash and takes the next character as it is, so an escaped quote
            // does not end the name: «"a\"b"» gives a"b.
            if (line[at] == '\\' && at + 1 < line.size())
                ++at;
            value->name.push_back(line[at]);
        }
        if (at == line.size()) {
            *reason = "a value name without its closing quote";
            return false;
        }
        // An empty quoted name means the same value as «@», so the duplicate test later treats the
        // two as one.
        value->unnamed = value->name.empty();
        *rest = line.substr(at + 1);
    }
    *rest = trimStart(*rest);
    if (rest->empty() || (*rest)[0] != '=') {
        *reason = "a value without «=»";
        return false;
    }
    *rest = trimStart(rest->substr(1));
    return true;
}

// True only when this call added no problem; entries already in *problems do not count. Keys are
// added to those *file already holds, and after a false *file may still contain what the good
// lines gave.
bool readRegistryFile(const std::string& bytes, int ansiCodePage, RegistryFile* file,
                      std::vector<std::string>* problems)
{
    size_t problemsBefore = problems->size();
    std::string text;
    std::string reason;
    if (!decodeExport(bytes, ansiCodePage, &text, &reason)) {
        problems->push_back(reason);
        return false;
    }
    std::vector<std::string> lines = splitLines(text);
    size_t first = 0;
    while (first < lines.size() && trimStart(lines[first]).empty())
        ++first;
    std::string header = first < lines.size() ? trimEnd(trimStart(lines[first])) : std::string();
    if (header != "REGEDIT4" && header != "Windows Registry Editor Version 5.00") {
        problems->push_back(std::to_string(first + 1) +
                            ": not a registry export (the first line is neither «REGEDIT4» nor "
                            "«Windows Registry Editor Version 5.00»)");
        return false;
    }
    int current = -1;  // index of the key values belong to: none before the first key
    bool inDeletedKey = false;
    for (size_t i = first + 1; i < lines.size(); ++i) {
        int number = static_cast<int>(i + 1);
        std::string line = trimEnd(trimStart(lines[i]));
        if (line.empty() || line[0] == ';')
            continue;
        auto problem = [&](const std::string& what) { problems->push_back(std::to_string(number) + ": " + what); };
        if (line[0] == '[') {
            // The last bracket closes the key, as a key name may hold one itself: «[HKCU\a]b]»
            // names «HKCU\a]b».
            size_t close = line.rfind(']');
            if (close == std::string::npos) {
                problem("a key without its closing «]»");
                current = -1;
                // Handling a broken key like a deleted one passes over its values, instead of
                // reporting each of them as a value before the first key.
                inDeletedKey = true;
                continue;
            }
            std::string name = line.substr(1, close - 1);
            // «[-KEY]» deletes a key on import: nothing the installer made, nothing to undo.
            inDeletedKey = !name.empty() && name[0] == '-';
            current = -1;
            if (inDeletedKey)
                continue;
            RegistryKey key;
            if (!splitRegistryKey(name, &key, &reason)) {
                problem(reason);
                inDeletedKey = true;
                continue;
            }
            key.line = number;
            // A key listed again goes on filling its first entry, which keeps its spelling and
            // line. rootName is compared and not logRoot, because several roots share -1.
            for (size_t k = 0; k < file->keys.size(); ++k) {
                if (file->keys[k].rootName == key.rootName && equalsIgnoringCase(file->keys[k].path, key.path))
                    current = static_cast<int>(k);
            }
            if (current < 0) {
                file->keys.push_back(key);
                current = static_cast<int>(file->keys.size() - 1);
            }
            continue;
        }
        if (line[0] != '@' && line[0] != '"') {
            problem("neither a key, a value nor a comment: «" + line + "»");
            continue;
        }
        // Data in hex notation goes on over lines that end with a backslash.
        while (!line.empty() && line.back() == '\\' && i + 1 < lines.size())
            line = line.substr(0, line.size() - 1) + trimEnd(trimStart(lines[++i]));
        // Joining has moved i past the continuation lines, but number still names the line the
        // value began on.
        RegistryValue value{std::string(), false, number};
        std::string data;
        if (!parseValueName(line, &value, &data, &reason)) {
            problem(reason);
            continue;
        }
        // Comes after the parsing, so a malformed value line is reported under a deleted key too.
        if (inDeletedKey)
            continue;
        if (current < 0) {
            problem("a value before the first key");
            continue;
        }
        if (data == "-")
            continue;  // «"name"=-» deletes a value on import
        bool known = false;
        std::vector<RegistryValue>& values = file->keys[current].values;
        // Names are matched without regard to case, as in the registry, and a repeated value keeps
        // its first entry. An unnamed value matches only another unnamed one.
        for (const RegistryValue& other : values)
            known = known || (other.unnamed && value.unnamed) || (!other.unnamed && !value.unnamed &&
                                                                   equalsIgnoringCase(other.name, value.name));
        if (!known)
            values.push_back(value);
    }
    return problems->size() == problemsBefore;
}
