// uninst-log: writes the install log of a product from its staging folder: the string table
// in the chosen language, J lines for the uninstall entry and a registry export, K and M
// lines given on the command line, P lines for every staged file, U lines for its folders.
// Every line is read back by the uninstaller's rules before it is written; what a log cannot
// say is refused, with every reason, and nothing is written.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <cwchar>
#endif

#include "tools/writer/encoding.h"
#include "tools/writer/log_builder.h"
#include "tools/writer/registry_file.h"
#include "tools/writer/staging.h"
#include "tools/writer/tables.h"

static const char USAGE[] =
    "usage: uninst-log --install-dir DIR --from STAGING --uninstall-key NAME --title TITLE\n"
    "                  [--language CODE] [--encoding utf-8|ansi] [--codepage N] [--output FILE]\n"
    "                  [--registry FILE.reg] [--registry-codepage N] [--shared-key KEY]...\n"
    "                  [--uninstall-root HKLM|HKCU] [--shared-file PATH]...\n"
    "                  [--ini-entry FILE SECTION KEY]...\n"
    "       uninst-log --languages | --help\n"
    "Writes the install log of the product staged in STAGING and installed into DIR (a Windows\n"
    "path) to FILE, or to standard output. See docs/log-writer.md.\n";

enum { EXIT_WRITTEN = 0, EXIT_REFUSED = 1, EXIT_USAGE = 2, DEFAULT_CODE_PAGE = 1252 };

struct Options {
    std::string installDir, from, uninstallKey, title, language = "en", encoding = "utf-8", output;
    std::string registry, uninstallRoot = "HKLM", codePage, registryCodePage;
    std::vector<std::string> sharedKeys, sharedFiles;
    std::vector<IniEntry> iniEntries;
    bool listLanguages = false;
    bool help = false;
};

static void print(FILE* stream, const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stream);
}

static int usageError(const std::string& message)
{
    print(stderr, "uninst-log: " + message + "\n" + USAGE);
    return EXIT_USAGE;
}

// Lower case, '_' as '-': how option values and language codes are compared.
static std::string normaliseCode(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c == '_')
            c = '-';
    }
    return text;
}

static bool lowerEquals(const std::string& text, const std::string& lower)
{
    return normaliseCode(text) == lower;
}

// Parses the arguments; an empty result means they were good.
static std::string parseOptions(const std::vector<std::string>& args, Options* options)
{
    struct Single { const char* name; std::string* value; bool given; };
    Single singles[] = {
        {"--install-dir", &options->installDir, false}, {"--from", &options->from, false},
        {"--uninstall-key", &options->uninstallKey, false}, {"--title", &options->title, false},
        {"--language", &options->language, false}, {"--encoding", &options->encoding, false},
        {"--codepage", &options->codePage, false}, {"--output", &options->output, false},
        {"--registry", &options->registry, false}, {"--registry-codepage", &options->registryCodePage, false},
        {"--uninstall-root", &options->uninstallRoot, false},
    };
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool inlineValue = false;
        size_t equals = name.find('=');
        if (name.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
            inlineValue = true;
        }
        if (name == "--help") {
            options->help = true;
            continue;
        }
        if (name == "--languages") {
            options->listLanguages = true;
            continue;
        }
        auto takeValue = [&](std::string* out) {
            if (inlineValue) {
                *out = value;
                return true;
            }
            if (i + 1 >= args.size())
                return false;
            *out = args[++i];
            return true;
        };
        if (name == "--ini-entry") {
            IniEntry entry;
            if (inlineValue || i + 3 >= args.size())
                return "--ini-entry takes three arguments: FILE SECTION KEY (KEY \"\" for the whole section)";
            entry.file = args[++i];
            entry.section = args[++i];
            entry.key = args[++i];
            options->iniEntries.push_back(entry);
            continue;
        }
        if (name == "--shared-key" || name == "--shared-file") {
            std::string given;
            if (!takeValue(&given))
                return name + " needs a value";
            (name == "--shared-key" ? options->sharedKeys : options->sharedFiles).push_back(given);
            continue;
        }
        bool known = false;
        for (Single& single : singles) {
            if (name != single.name)
                continue;
            known = true;
            if (single.given)
                return name + " given twice";
            if (!takeValue(single.value))
                return name + " needs a value";
            single.given = true;
        }
        if (!known)
            return "unknown argument «" + args[i] + "»";
    }
    if (options->listLanguages || options->help)
        return std::string();
    for (const Single& single : singles) {
        bool required = single.value == &options->installDir || single.value == &options->from ||
                        single.value == &options->uninstallKey || single.value == &options->title;
        if (required && !single.given)
            return std::string(single.name) + " is missing";
    }
    return std::string();
}

static bool parseCodePage(const std::string& text, int* codePage)
{
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || !isKnownCodePage(static_cast<int>(value)))
        return false;
    *codePage = static_cast<int>(value);
    return true;
}

static const Translation* findTranslation(const std::string& code)
{
    std::string wanted = normaliseCode(code);
    if (wanted.empty())
        return nullptr;
    for (int i = 0; i < translationCount; ++i) {
        const Translation& t = translations[i];
        std::string codes = std::string(t.code) + " " + t.aliases;
        size_t start = 0;
        for (;;) {
            size_t end = codes.find(' ', start);
            if (normaliseCode(codes.substr(start, end - start)) == wanted)
                return &t;
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    return nullptr;
}

static std::string languageList()
{
    std::string list;
    for (int i = 0; i < translationCount; ++i) {
        const Translation& t = translations[i];
        list += std::string(t.code) + "\t" + t.name + "\tcode page " + std::to_string(t.codePage) + "\t" +
                t.aliases + "\n";
    }
    return list;
}

static bool readWholeFile(const std::string& path, std::string* bytes)
{
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    if (!in)
        return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

static int run(const std::vector<std::string>& args)
{
    Options options;
    std::string error = parseOptions(args, &options);
    if (!error.empty())
        return usageError(error);
    if (options.help) {
        print(stdout, USAGE);
        return EXIT_WRITTEN;
    }
    if (options.listLanguages) {
        print(stdout, languageList());
        return EXIT_WRITTEN;
    }
    const Translation* translation = findTranslation(options.language);
    if (!translation)
        return usageError("no translation for «" + options.language + "»; there are:\n" + languageList());
    int codePage = 0;
    if (lowerEquals(options.encoding, "ansi")) {
        codePage = DEFAULT_CODE_PAGE;
        if (!options.codePage.empty() && !parseCodePage(options.codePage, &codePage))
            return usageError("--codepage " + options.codePage + ": the code pages known are " + knownCodePages());
    } else if (!lowerEquals(options.encoding, "utf-8") && !lowerEquals(options.encoding, "utf8")) {
        return usageError("--encoding is utf-8 or ansi");
    } else if (!options.codePage.empty()) {
        return usageError("--codepage goes with --encoding ansi");
    }
    int registryCodePage = codePage ? codePage : DEFAULT_CODE_PAGE;
    if (!options.registryCodePage.empty() && !parseCodePage(options.registryCodePage, &registryCodePage))
        return usageError("--registry-codepage " + options.registryCodePage + ": the code pages known are " +
                          knownCodePages());
    int uninstallRoot;
    if (lowerEquals(options.uninstallRoot, "hklm") || lowerEquals(options.uninstallRoot, "hkey-local-machine"))
        uninstallRoot = 2;
    else if (lowerEquals(options.uninstallRoot, "hkcu") || lowerEquals(options.uninstallRoot, "hkey-current-user"))
        uninstallRoot = 1;
    else
        return usageError("--uninstall-root is HKLM or HKCU");

    std::vector<std::string> problems;
    std::vector<std::string> notes;
    RegistryFile registry;
    if (!options.registry.empty()) {
        std::string bytes;
        std::vector<std::string> registryProblems;
        if (!readWholeFile(options.registry, &bytes))
            problems.push_back(options.registry + ": cannot be read");
        else if (!readRegistryFile(bytes, registryCodePage, &registry, &registryProblems))
            for (const std::string& p : registryProblems)
                problems.push_back(options.registry + ":" + p);
    }
    StagingTree tree;
    std::string logInStaging;
    readStagingTree(options.from, options.output, &tree, &logInStaging, &problems);
    // A log written into the staging folder is installed with it, so it has its P line.
    if (!logInStaging.empty())
        tree.files.push_back(logInStaging);

    LogContent content;
    content.installDir = options.installDir;
    content.files = tree.files;
    content.folders = tree.folders;
    content.stagingName = options.from;
    content.title = options.title;
    content.translation = translation;
    content.uninstallKey = options.uninstallKey;
    content.uninstallRoot = uninstallRoot;
    content.registry = options.registry.empty() ? nullptr : &registry;
    content.registryName = options.registry;
    content.sharedKeys = options.sharedKeys;
    content.sharedFiles = options.sharedFiles;
    content.iniEntries = options.iniEntries;
    std::vector<LogLine> lines;
    std::string bytes;
    if (problems.empty() && composeLog(content, &lines, &problems, &notes)) {
        if (!encodeLog(lines, codePage, translation, &bytes, &problems))
            problems.push_back("write the log as UTF-8 (--encoding utf-8), in which every text has its form, or "
                               "in the code page of the machines that run the uninstaller (--codepage)");
    }
    if (!problems.empty()) {
        for (const std::string& problem : problems)
            print(stderr, "uninst-log: " + problem + "\n");
        print(stderr, "uninst-log: no log written\n");
        return EXIT_REFUSED;
    }
    for (const std::string& note : notes)
        print(stderr, "uninst-log: note: " + note + "\n");
    if (options.output.empty()) {
        print(stdout, bytes);
        return std::fflush(stdout) == 0 ? EXIT_WRITTEN : EXIT_REFUSED;
    }
    std::ofstream out(std::filesystem::u8path(options.output), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        print(stderr, "uninst-log: " + options.output + ": cannot be written\n");
        return EXIT_REFUSED;
    }
    return EXIT_WRITTEN;
}

static int runGuarded(const std::vector<std::string>& args)
{
    // The file system library reports a name it cannot convert by throwing.
    try {
        return run(args);
    } catch (const std::exception& failure) {
        print(stderr, std::string("uninst-log: ") + failure.what() + "\nuninst-log: no log written\n");
        return EXIT_REFUSED;
    }
}

#ifdef _WIN32
// Windows passes the command line as UTF-16; the 8-bit argv would hold it in the ANSI code
// page, which cannot carry every title and path. This is the one place wide text appears.
int wmain(int argc, wchar_t** argv)
{
    // Byte for byte as the native build: the log and the messages keep their line ends.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        std::string arg;
        if (!utf16ToUtf8(reinterpret_cast<const char16_t*>(argv[i]), std::wcslen(argv[i]), &arg))
            return usageError("an argument that is not UTF-16");
        args.push_back(arg);
    }
    return runGuarded(args);
}
#else
int main(int argc, char** argv)
{
    return runGuarded(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
