// uninst-log end to end: the Windows build writes the log of a staged product, the test
// installs the product as an installer would (its files, registry keys, an INI entry and a
// shared-file count), and the real uninstaller removes it with that log. What the log did
// not install stays, and so do the bystanders beside the product.
//
// Paths and names here are UTF-8, as everywhere in the driver, whose wide calls carry any
// character and paths of more than 260 characters.
#include <algorithm>

#include "../e2e/product.h"

using namespace driver;

namespace {

const char uninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const char sharedDllsKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

// Text in the ANSI code page, for a REGEDIT4 file; the driver speaks only UTF-8.
std::string ansi(const std::wstring& text)
{
    int length = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), 0, 0, 0, 0);
    std::string bytes(static_cast<size_t>(length > 0 ? length : 0), '\0');
    if (length > 0)
        WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &bytes[0], length, 0, 0);
    return bytes;
}

// What the installer does with the staging folder: the same tree, attributes kept (the driver
// copies single files only).
bool copyTree(const std::string& from, const std::string& to)
{
    bool ok = makeFolders(to);
    // Sorted, so a folder comes before what it holds.
    for (const std::string& path : listTree(from)) {
        if (path.back() == '\\')
            ok = makeFolders(to + "\\" + path.substr(0, path.size() - 1)) && ok;
        else
            ok = copyFile(from + "\\" + path, to + "\\" + path) && ok;
    }
    return ok;
}

// A command-line argument as the C runtime's parser reads it back (UTF-8 is safe here: no
// byte of a multibyte character is a blank, a quote or a backslash).
std::string quoteArgument(const std::string& argument)
{
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos)
        return argument;
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

// The registry helpers below stay here: the driver's registry calls are for one REG_SZ bystander
// value under HKEY_CURRENT_USER, and these need HKEY_LOCAL_MACHINE, whole trees and enumeration.

// Registry contents in one notation: "Key=Name" a string value (Name empty: the unnamed value),
// "Key" the key alone; every key relative to `base`.
void makeRegistry(HKEY root, const std::string& base, const std::vector<std::string>& entries)
{
    for (const std::string& entry : entries) {
        SCOPED_TRACE(base + "\\" + entry);
        size_t equals = entry.find('=');
        std::string path = entry.substr(0, equals);
        HKEY key;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(root, wide(base + (path.empty() ? "" : "\\" + path)).c_str(), 0, 0, 0,
                                                 KEY_ALL_ACCESS, 0, &key, 0));
        if (equals != std::string::npos) {
            std::wstring name = wide(entry.substr(equals + 1));
            EXPECT_EQ(ERROR_SUCCESS,
                      RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(L"x"), 4));
        }
        RegCloseKey(key);
    }
}

void collectRegistry(HKEY root, const std::string& base, const std::string& relative, std::vector<std::string>* out)
{
    HKEY key;
    std::string path = relative.empty() ? base : base + "\\" + relative;
    if (RegOpenKeyExW(root, wide(path).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    if (!relative.empty())
        out->push_back(relative);
    wchar_t name[16384];
    for (DWORD i = 0;; ++i) {
        DWORD length = sizeof name / sizeof name[0];
        if (RegEnumValueW(key, i, name, &length, 0, 0, 0, 0) != ERROR_SUCCESS)
            break;
        out->push_back(relative + "=" + utf8(name, length));
    }
    std::vector<std::string> children;
    for (DWORD i = 0;; ++i) {
        DWORD length = sizeof name / sizeof name[0];
        if (RegEnumKeyExW(key, i, name, &length, 0, 0, 0, 0) != ERROR_SUCCESS)
            break;
        children.push_back(utf8(name, length));
    }
    RegCloseKey(key);
    for (const std::string& child : children)
        collectRegistry(root, base, relative.empty() ? child : relative + "\\" + child, out);
}

// The registry below `base` in the notation of makeRegistry, sorted; empty when it is gone.
std::vector<std::string> registryBelow(HKEY root, const std::string& base)
{
    std::vector<std::string> out;
    collectRegistry(root, base, "", &out);
    std::sort(out.begin(), out.end());
    return out;
}

bool keyExists(HKEY root, const std::string& path)
{
    HKEY key;
    if (RegOpenKeyExW(root, wide(path).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

std::vector<std::string> sorted(std::vector<std::string> items)
{
    std::sort(items.begin(), items.end());
    return items;
}

class LogWriterEndToEnd : public ProductTest {
protected:
    void SetUp() override
    {
        ProductTest::SetUp();
        staging = root + "\\Staging";
        base = "Software\\UninstWriterTest\\" + title;
        entry = std::string(uninstallKey) + "\\UninstWriterTest." + title;
        ASSERT_TRUE(makeFolders(staging));
    }

    void TearDown() override
    {
        for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            RegDeleteTreeW(root, wide(base).c_str());
            RegDeleteTreeW(root, wide(entry).c_str());
            RegDeleteTreeW(root, wide(entry + ".Other").c_str());
        }
        HKEY counts;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide(sharedDllsKey).c_str(), 0, KEY_SET_VALUE, &counts) == ERROR_SUCCESS) {
            for (const std::string& name : sharedCounts)
                RegDeleteValueW(counts, wide(name).c_str());
            RegCloseKey(counts);
        }
        ProductTest::TearDown();
    }

    // Lays out the staging tree: "a\b.txt" a file (its path as content), "a\" a folder,
    // "!a.txt" a read-only file, "=uninst.exe" the uninstaller's image.
    void stage(const std::vector<std::string>& entries)
    {
        for (std::string entry : entries) {
            SCOPED_TRACE(entry);
            char mark = entry[0] == '!' || entry[0] == '=' ? entry[0] : 0;
            if (mark)
                entry.erase(0, 1);
            std::string path = staging + "\\" + entry;
            if (path.back() == '\\') {
                ASSERT_TRUE(makeFolders(path.substr(0, path.size() - 1)));
                continue;
            }
            ASSERT_TRUE(makeFolders(path.substr(0, path.find_last_of('\\'))));
            if (mark == '=') {
                ASSERT_TRUE(copyFile(uninstallerImage(), path));
                continue;
            }
            ASSERT_TRUE(writeFile(path, entry));
            if (mark == '!')
                ASSERT_TRUE(SetFileAttributesW(systemPath(path).c_str(), FILE_ATTRIBUTE_READONLY));
        }
    }

    // Runs the Windows build of uninst-log with `arguments`; its exit code, its messages in
    // *messages.
    long long writeLog(const std::vector<std::string>& arguments, std::string* messages)
    {
        std::string line = quoteArgument(buildDir() + "\\uninst-log.exe");
        for (const std::string& argument : arguments)
            line += " " + quoteArgument(argument);
        std::string messageFile = root + "\\uninst-log.txt";
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, 0, TRUE};
        HANDLE output = CreateFileW(systemPath(messageFile).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                    CREATE_ALWAYS, 0, 0);
        EXPECT_NE(INVALID_HANDLE_VALUE, output);
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = output;
        startup.hStdError = output;
        PROCESS_INFORMATION info = {};
        // Not driver::start: the messages need the standard handles.
        std::wstring buffer = wide(line);  // CreateProcessW may write into its command line
        BOOL started = CreateProcessW(0, &buffer[0], 0, 0, TRUE, CREATE_NO_WINDOW, 0, 0, &startup, &info);
        CloseHandle(output);
        EXPECT_TRUE(started) << line;
        if (!started)
            return -1;
        CloseHandle(info.hThread);
        Process process = {info.hProcess, info.dwProcessId};
        long long code = waitExit(process, 60000);
        readFile(messageFile, messages);
        return code;
    }

    // Runs the second stage silently on the installed log, started from outside the product
    // (the test's uninst.exe); any question it asks fails the test.
    void uninstallSilently(const std::string& log)
    {
        std::string line = quoteArgument(exe) + " -s " + quoteArgument(log);
        Process run = start(line, product, temp);
        ASSERT_TRUE(run.handle) << line;
        DWORD startTime = GetTickCount();
        while (WaitForSingleObject(run.handle, 50) == WAIT_TIMEOUT && GetTickCount() - startTime < 60000) {
            HWND box = findMessageBox(run.id);
            if (box) {
                ADD_FAILURE() << "a silent run asked «" << messageBoxText(box) << "»";
                press(box, IDNO);
            }
        }
        EXPECT_EQ(0, waitExit(run, 1000)) << "the silent run did not end with exit code 0";
    }

    // A message box (a shown dialog with the static text 0xFFFF) of the process, or null. By
    // process, not by title as driver::waitForDialog finds one: the writer's language decides
    // the title.
    static HWND findMessageBox(DWORD processId)
    {
        MessageBoxSearch search = {processId, 0};
        EnumWindows(matchMessageBox, reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    struct MessageBoxSearch {
        DWORD processId;
        HWND found;
    };

    static BOOL CALLBACK matchMessageBox(HWND window, LPARAM context)
    {
        MessageBoxSearch* search = reinterpret_cast<MessageBoxSearch*>(context);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        char className[16];
        if (owner != search->processId || !IsWindowVisible(window) || !GetDlgItem(window, 0xFFFF) ||
            !GetClassNameA(window, className, sizeof className) || lstrcmpA(className, "#32770") != 0)
            return TRUE;
        search->found = window;
        return FALSE;
    }

    // A regedit export of `lines` in the form regedit writes: REGEDIT4 in the ANSI code page,
    // version 5 in UTF-16 with its byte-order mark.
    void writeRegistryExport(const std::string& path, const std::vector<std::string>& lines, bool version5)
    {
        std::string text = version5 ? "Windows Registry Editor Version 5.00\r\n\r\n" : "REGEDIT4\r\n\r\n";
        for (const std::string& line : lines)
            text += line + "\r\n";
        std::wstring units = wide(text);
        std::string bytes = version5 ? std::string("\xFF\xFE") +
                                           std::string(reinterpret_cast<const char*>(units.data()), units.size() * 2)
                                     : ansi(units);
        ASSERT_TRUE(writeFile(path, bytes));
    }

    void setCount(const std::string& file, DWORD count)
    {
        HKEY key;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, wide(sharedDllsKey).c_str(), 0, 0, 0,
                                                 KEY_ALL_ACCESS, 0, &key, 0));
        EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(key, wide(file).c_str(), 0, REG_DWORD,
                                                reinterpret_cast<const BYTE*>(&count), sizeof count));
        RegCloseKey(key);
        sharedCounts.push_back(file);
    }

    long long readCount(const std::string& file)
    {
        DWORD count = 0, size = sizeof count;
        if (RegGetValueW(HKEY_LOCAL_MACHINE, wide(sharedDllsKey).c_str(), wide(file).c_str(), RRF_RT_REG_DWORD, 0,
                         &count, &size) != ERROR_SUCCESS)
            return -1;
        return count;
    }

    std::string staging;
    std::string base;   // the test's registry keys, below HKCU and HKLM
    std::string entry;  // its uninstall entry
    std::vector<std::string> sharedCounts;
};

// Names of every kind a Western European product has, in the ANSI code page 1252: blanks,
// commas (in files and in a folder, which gets no U line of its own), punctuation, accented
// letters, a leading digit, a read-only and a hidden-looking file, an empty folder.
TEST_F(LogWriterEndToEnd, AnsiLogOfLatinNamesRemovesExactlyTheTree)
{
    // Wine takes its ANSI code page from the locale; the tests' is an English or Western one.
    ASSERT_EQ(1252u, GetACP()) << "this test's names need the ANSI code page 1252";
    const std::string programs = root + "\\Programs";
    const std::string installed = programs + "\\Sample App";
    const std::string shared = root + "\\Shared";
    stage({"=uninst.exe", "app.exe", "!read-only.txt", "read me, first.txt", "Café Größe.txt", "Æble ©, ½.dat",
           "a;b#c%d&e'f(g)[h]{i}~.txt", ".hidden", "1st\\x.txt", "Señor, ñ\\datos.dat", "Señor, ñ\\más\\z.txt",
           "Données\\Sous-dossier\\fichier.txt", "empty\\"});
    ASSERT_FALSE(HasFatalFailure());
    // Beside the product: a folder whose name starts like its own, a shared INI file and library.
    ASSERT_TRUE(makeFolders(programs + "\\Sample App 2"));
    ASSERT_TRUE(writeFile(programs + "\\Sample App 2\\other.txt", "another product"));
    ASSERT_TRUE(makeFolders(shared));
    const std::string ini = shared + "\\shared.ini";
    ASSERT_TRUE(writeFile(ini, "[Sample App]\r\nLastFolder=C:\\x\r\nKeep=y\r\n"));
    const std::string library = shared + "\\samp.dll";
    ASSERT_TRUE(writeFile(library, "shared library"));
    setCount(library, 2);

    std::string hkcu = "HKEY_CURRENT_USER\\" + base;
    writeRegistryExport(root + "\\keys.reg", {
        "[" + hkcu + "\\Sample App]", "\"Größe\"=\"1\"", "\"Install, Dir\"=\"C:\\\\x\"",
        "[" + hkcu + "\\Sample App\\Einstellungen]", "@=\"default\"", "\"Sprache\"=\"de\"",
        "[" + hkcu + "\\Shared]", "\"Produkt\"=\"1\"", "\"Say \\\"hi\\\"\"=\"quotes\"", "@=\"x\"",
    }, false);
    ASSERT_FALSE(HasFatalFailure());
    makeRegistry(HKEY_CURRENT_USER, base, {"Sample App=Größe", "Sample App=Install, Dir", "Sample App\\Einstellungen=",
                                           "Sample App\\Einstellungen=Sprache", "Sample App\\Created Later=x",
                                           "Shared=Produkt", "Shared=Say \"hi\"", "Shared=", "Shared=Other",
                                           "Sample App 2=keep"});
    makeRegistry(HKEY_CURRENT_USER, entry, {"=DisplayName", "Sub=x"});
    makeRegistry(HKEY_CURRENT_USER, entry + ".Other", {"=DisplayName"});
    ASSERT_FALSE(HasFatalFailure());

    std::string messages;
    ASSERT_EQ(0, writeLog({"--install-dir", installed, "--from", staging, "--uninstall-key", "UninstWriterTest." + title,
                           "--uninstall-root", "HKCU", "--title", title, "--language", "de", "--encoding", "ansi",
                           "--codepage", std::to_string(GetACP()), "--registry", root + "\\keys.reg", "--shared-key",
                           hkcu + "\\Shared", "--shared-file", library, "--ini-entry", ini, "Sample App", "LastFolder",
                           "--output", staging + "\\uninstal.ini"},
                          &messages))
        << messages;
    ASSERT_TRUE(copyTree(staging, installed));
    // Made by the user after the installation: the log does not name it, so it stays.
    ASSERT_TRUE(makeFolders(installed + "\\Benutzer"));
    ASSERT_TRUE(writeFile(installed + "\\Benutzer\\profil.dat", "the user's"));
    ASSERT_TRUE(writeFile(installed + "\\Meine Notizen.txt", "the user's"));

    uninstallSilently(installed + "\\uninstal.ini");

    EXPECT_EQ(sorted({"Sample App\\", "Sample App\\Benutzer\\", "Sample App\\Benutzer\\profil.dat",
                      "Sample App\\Meine Notizen.txt", "Sample App 2\\", "Sample App 2\\other.txt"}),
              listTree(programs))
        << "every staged file and folder goes; the user's files and the neighbour stay";
    EXPECT_EQ(sorted({"Sample App 2", "Sample App 2=keep", "Shared", "Shared=Other"}),
              registryBelow(HKEY_CURRENT_USER, base))
        << "the product's key goes as a whole, the shared key keeps what others put there";
    EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, entry));
    EXPECT_TRUE(keyExists(HKEY_CURRENT_USER, entry + ".Other"));
    char value[64];
    GetPrivateProfileStringA("Sample App", "LastFolder", "(none)", value, sizeof value, ini.c_str());
    EXPECT_STREQ("(none)", value);
    GetPrivateProfileStringA("Sample App", "Keep", "(none)", value, sizeof value, ini.c_str());
    EXPECT_STREQ("y", value);
    EXPECT_EQ(1, readCount(library)) << "one reference given up";
    EXPECT_TRUE(exists(library));
}

// A UTF-8 log (the default) of ASCII names, run as a user runs it: the installed
// uninst.exe, both stages, the dialog. The user's own files are offered in the list, not
// deleted, and go when the user says so.
TEST_F(LogWriterEndToEnd, Utf8LogThroughBothStagesListsWhatItDidNotInstall)
{
    stage({"=uninst.exe", "app.exe", "!config.ini", "lib\\a b, c.dll", "docs\\readme 1.txt", "docs\\x,y\\z.txt",
           "data\\deep\\deeper\\deepest\\file.bin"});
    ASSERT_FALSE(HasFatalFailure());
    std::string hklm = "HKEY_LOCAL_MACHINE\\" + base;
    writeRegistryExport(root + "\\keys.reg", {"[" + hklm + "\\App]", "\"Version\"=dword:00000002",
                                              "[" + hklm + "\\App\\Plugins\\One]", "@=\"1\""},
                        true);
    ASSERT_FALSE(HasFatalFailure());
    makeRegistry(HKEY_LOCAL_MACHINE, base, {"App=Version", "App\\Plugins\\One=", "Neighbour=keep"});
    makeRegistry(HKEY_LOCAL_MACHINE, entry, {"=DisplayName", "=UninstallString"});
    ASSERT_FALSE(HasFatalFailure());

    std::string messages;
    ASSERT_EQ(0, writeLog({"--install-dir", product, "--from", staging, "--uninstall-key", "UninstWriterTest." + title,
                           "--title", title, "--registry", root + "\\keys.reg", "--output", staging + "\\uninstal.ini"},
                          &messages))
        << messages;
    std::string log;
    ASSERT_TRUE(readFile(staging + "\\uninstal.ini", &log));
    EXPECT_EQ("\xEF\xBB\xBF[Strings]\r\n", log.substr(0, 14)) << "UTF-8, with its mark, on a line of its own";
    ASSERT_TRUE(copyTree(staging, product));
    ASSERT_TRUE(writeFile(product + "\\user.cfg", "the user's"));
    ASSERT_TRUE(writeFile(product + "\\docs\\my notes.txt", "the user's"));

    Process firstStage = startUninstaller();
    confirmFirstStage(firstStage, "Do you want to completely remove " + title + " and all of its components?");

    Process secondStage;
    HWND dialog = waitForFinishedDialog(&secondStage);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(sorted({product + "\\docs\\my notes.txt", product + "\\user.cfg"}),
              sorted(listEntries(GetDlgItem(dialog, IDC_REMAINING))));
    EXPECT_EQ("The following files were not removed. You can delete them now or keep them.",
              control(dialog, IDC_NOTE).text);
    EXPECT_EQ(sorted({"docs\\", "docs\\my notes.txt", "user.cfg"}), listTree(product))
        << "the staged files and folders are gone; the user's wait in the list";
    press(dialog, IDC_DELETE_ALL);
    EXPECT_FALSE(exists(product)) << "the folder goes with the last of the user's files";
    closeAndCheckCleanup(dialog, IDC_CLOSE, secondStage);

    EXPECT_EQ(sorted({"Neighbour", "Neighbour=keep"}), registryBelow(HKEY_LOCAL_MACHINE, base));
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, entry));
}

// Polish, Cyrillic and CJK names, and paths of more than 300 characters, in a UTF-8 log.
TEST_F(LogWriterEndToEnd, Utf8LogOfAnyScriptAndLongPathsRemovesExactlyTheTree)
{
    const std::string programs = root + "\\Programy";
    std::string folder = "Zażółć gęślą jaźń – Приложение 应用程序 ";
    while (wide(folder).size() < 100)
        folder += "x";
    const std::string installed = programs + "\\" + folder;
    std::string deep;
    for (int i = 1; deep.size() < 150; ++i)
        deep += "Katalog " + std::to_string(i) + " Папка\\";
    stage({"=uninst.exe", "Zażółć.txt", "Кириллица\\файл, копия.txt", "中文目录\\文件 名.txt", "日本語\\ファイル.txt",
           "한국어\\파일.txt", "Ελληνικά\\αρχείο.txt", deep + "głęboki plik 深.txt", deep + "pusty\\", "emoji 😀.txt"});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(makeFolders(programs + "\\" + folder + " (inny)"));
    ASSERT_TRUE(writeFile(programs + "\\" + folder + " (inny)\\Zażółć.txt", "another product"));
    std::string hkcu = "HKEY_CURRENT_USER\\" + base;
    writeRegistryExport(root + "\\keys.reg", {"[" + hkcu + "\\Próba Приложение 应用]", "\"Wartość\"=\"1\""}, true);
    ASSERT_FALSE(HasFatalFailure());
    makeRegistry(HKEY_CURRENT_USER, base, {"Próba Приложение 应用=Wartość", "Inny=keep"});
    makeRegistry(HKEY_CURRENT_USER, entry, {"=DisplayName"});
    ASSERT_FALSE(HasFatalFailure());

    std::string messages;
    ASSERT_EQ(0, writeLog({"--install-dir", installed, "--from", staging, "--uninstall-key", "UninstWriterTest." + title,
                           "--uninstall-root", "HKCU", "--title", "Zażółć Приложение 应用", "--language", "pl",
                           "--registry", root + "\\keys.reg", "--output", staging + "\\uninstal.ini"},
                          &messages))
        << messages;
    ASSERT_TRUE(copyTree(staging, installed));
    size_t longest = 0;
    for (const std::string& path : listTree(installed))
        longest = std::max(longest, static_cast<size_t>(wide(installed + "\\" + path).size()));
    EXPECT_GT(longest, 300u) << "the case needs a path of more than 300 characters";

    uninstallSilently(installed + "\\uninstal.ini");

    EXPECT_EQ(sorted({folder + " (inny)\\", folder + " (inny)\\Zażółć.txt"}), listTree(programs));
    EXPECT_EQ(sorted({"Inny", "Inny=keep"}), registryBelow(HKEY_CURRENT_USER, base));
    EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, entry));
}

}  // namespace
