/*
 * Splits a line's text into fields at the commas outside double quotes, and checks and normalises
 * Windows names and paths. Splitting and finding a field's start follow the same quote rule, and
 * the read-back check joins fields and splits them again to see that they come out unchanged. A
 * path is cut into names, each name is checked, and the path is put together anew; the root test
 * expects that normalised form.
 */
#include "tools/writer/log_fields.h"

#include "tools/writer/encoding.h"

std::vector<std::string> splitFields(const std::string& text)
{
    // Starting with one field makes empty text one empty field, and «a,» two, the second one
    // empty.
    std::vector<std::string> fields(1);
    bool inQuotes = false;
    for (char c : text) {
        if (c == '"')
            inQuotes = !inQuotes;
        if (c == ',' && !inQuotes)
            fields.emplace_back();
        else
            fields.back().push_back(c);
    }
    return fields;
}

size_t fieldStart(const std::string& text, int n)
{
    if (n == 0)
        return 0;
    bool inQuotes = false;
    int commas = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // In «a,"b,c",d» field 2 starts at index 8, as the comma within the quotes does not count.
        // An empty last field gives text.size(), not npos.
        if (text[i] == '"')
            inQuotes = !inQuotes;
        else if (text[i] == ',' && !inQuotes && ++commas == n)
            return i + 1;
    }
    return std::string::npos;
}

bool readsBack(const std::vector<std::string>& fields)
{
    std::string text;
    for (size_t i = 0; i < fields.size(); ++i)
        text += (i ? "," : "") + fields[i];
    // A comma outside quotes yields one field too many, and an unpaired quote hides the comma
    // after it. An empty list fails as well, since empty text splits into one field.
    return splitFields(text) == fields;
}

bool checkWindowsName(const std::string& name, std::string* reason)
{
    if (name.empty() || name == "." || name == "..") {
        *reason = name.empty() ? "an empty name" : "«" + name + "» as a name";
        return false;
    }
    std::u32string characters;
    if (!decodeUtf8(name, &characters)) {
        *reason = "a name that is not UTF-8";
        return false;
    }
    for (char32_t c : characters) {
        if (c < 0x20 || c == 0x7F || std::u32string(U"<>:\"/\\|?*").find(c) != std::u32string::npos) {
            *reason = "Windows allows no " + describeCharacter(c) + " in a name";
            return false;
        }
    }
    if (name.back() == '.' || name.back() == ' ') {
        *reason = "Windows drops the dot or blank at the end of a name";
        return false;
    }
    // Device names stay devices in every folder, with any extension.
    std::string base = foldCase(name.substr(0, name.find('.')));
    // «nul .txt» leaves a base that still ends in a blank, which would not match «NUL» below.
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    static const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    bool device = false;
    for (const char* d : devices)
        device = device || base == d;
    if (base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
        base[3] >= '1' && base[3] <= '9')
        device = true;
    if (device) {
        *reason = "«" + name + "» names a device in every folder";
        return false;
    }
    return true;
}

bool normaliseWindowsPath(const std::string& path, std::string* normal, std::string* reason)
{
    std::string text = path;
    // Slashes are turned first so that «//server/share» and «C:/x» pass the prefix tests below.
    for (char& c : text) {
        if (c == '/')
            c = '\\';
    }
    std::string prefix;
    size_t at;
    bool unc = text.compare(0, 2, "\\\\") == 0;
    if (unc) {
        if (text.compare(0, 4, "\\\\?\\") == 0 || text.compare(0, 4, "\\\\.\\") == 0) {
            *reason = "a device path («\\\\?\\», «\\\\.\\»); give the path without it";
            return false;
        }
        prefix = "\\\\";
        at = 2;
    } else if (text.size() >= 3 && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z')) &&
               text[1] == ':' && text[2] == '\\') {
        prefix = text.substr(0, 3);
        at = 3;
    } else {
        *reason = "not a full Windows path (a drive letter and a backslash, or \\\\server\\share)";
        return false;
    }
    std::vector<std::string> names;
    std::string name;
    // Runs one step past the end so that the last name is stored too. Skipping empty names turns
    // «C:\a\\b\» into «C:\a\b».
    for (size_t i = at; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\\') {
            if (!name.empty())
                names.push_back(name);
            name.clear();
        } else {
            name.push_back(text[i]);
        }
    }
    if (unc && names.size() < 2) {
        *reason = "a share path needs a server and a share name";
        return false;
    }
    // Built apart from *normal, which stays untouched when a name fails.
    std::string joined = prefix;
    for (size_t i = 0; i < names.size(); ++i) {
        if (!checkWindowsName(names[i], reason)) {
            *reason = "«" + names[i] + "»: " + *reason;
            return false;
        }
        joined += (i ? "\\" : "") + names[i];
    }
    *normal = joined;
    return true;
}

bool isRootPath(const std::string& normalPath)
{
    // In «\\server\share» the inner search finds the backslash after the server, and the outer one
    // finds none after that. A drive path of at most 3 characters is just «C:\».
    if (normalPath.compare(0, 2, "\\\\") == 0)
        return normalPath.find('\\', normalPath.find('\\', 2) + 1) == std::string::npos;
    return normalPath.size() <= 3;
}
