// uninst-log end to end: the Windows build writes the log of a staged product, the test
// installs the product as an installer would (its files, registry keys, an INI entry and a
// shared-file count), and the real uninstaller removes it with that log. What the log did
// not install stays, and so do the bystanders beside the product.
//
// Paths and names here are UTF-8 and go to Windows through the wide calls, with the \\?\
// prefix, so that they may hold any character and exceed 260 characters.
#include <algorithm>
#include <cstring>

#include "../e2e/product.h"

using namespace driver;

namespace {

const char uninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const char sharedDllsKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

std::wstring wide(const std::string& utf8)
{
    int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), 0, 0);
    std::wstring text(static_cast<size_t>(length), L'\0');
    if (length)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &text[0], length);
    return text;
}

std::string narrow(const std::wstring& text, UINT codePage = CP_UTF8)
{
    int length = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), 0, 0, 0, 0);
    std::string bytes(static_cast<size_t>(length), '\0');
    if (length)
        WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), &bytes[0], length, 0, 0);
    return bytes;
}

size_t utf16Length(const std::string& text)
{
    return wide(text).size();
}

std::wstring longPath(const std::string& path)
{
    return L"\\\\?\\" + wide(path);
}

bool existsW(const std::string& path)
{
    return GetFileAttributesW(longPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool makeFoldersW(const std::string& path)
{
    if (existsW(path))
        return true;
    size_t cut = path.find_last_of('\\');
    if (cut != std::string::npos && cut > 2 && !makeFoldersW(path.substr(0, cut)))
        return false;
    return CreateDirectoryW(longPath(path).c_str(), 0) || GetLastError() == ERROR_ALREADY_EXISTS;
}

bool writeFileW(const std::string& path, const std::string& bytes)
{
    HANDLE file = CreateFileW(longPath(path).c_str(), GENERIC_WRITE, 0, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, 0);
    CloseHandle(file);
    return ok && written == bytes.size();
}

bool readFileW(const std::string& path, std::string* bytes)
{
    HANDLE file = CreateFileW(longPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD size = GetFileSize(file, 0);
    bytes->assign(size, '\0');
    DWORD got = 0;
    BOOL ok = size == 0 || ReadFile(file, &(*bytes)[0], size, &got, 0);
    CloseHandle(file);
    return ok && got == size;
}

// Calls `visit` with the path relative to `root` of every entry below it, folders with a
// trailing backslash, a folder before what it holds.
template <typename Visit>
void walkW(const std::string& root, const std::string& relative, Visit visit)
{
    std::string folder = relative.empty() ? root : root + "\\" + relative;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((longPath(folder) + L"\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        std::string name = narrow(entry.cFileName);
        if (name == "." || name == "..")
            continue;
        std::string path = relative.empty() ? name : relative + "\\" + name;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            visit(path + "\\", entry.dwFileAttributes);
            walkW(root, path, visit);
        } else {
            visit(path, entry.dwFileAttributes);
        }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
}

std::vector<std::string> listTreeW(const std::string& root)
{
    std::vector<std::string> out;
    walkW(root, "", [&](const std::string& path, DWORD) { out.push_back(path); });
    std::sort(out.begin(), out.end());
    return out;
}

void removeTreeW(const std::string& root)
{
    std::vector<std::string> entries;
    walkW(root, "", [&](const std::string& path, DWORD) { entries.push_back(path); });
    // Deepest first: a folder after everything in it.
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        std::string path = root + "\\" + *entry;
        if (path.back() == '\\') {
            path.pop_back();
            RemoveDirectoryW(longPath(path).c_str());
        } else {
            SetFileAttributesW(longPath(path).c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(longPath(path).c_str());
        }
    }
    RemoveDirectoryW(longPath(root).c_str());
}

// What the installer does with the staging folder: the same tree, attributes kept.
bool copyTreeW(const std::string& from, const std::string& to)
{
    bool ok = makeFoldersW(to);
    walkW(from, "", [&](const std::string& path, DWORD) {
        if (path.back() == '\\')
            ok = makeFoldersW(to + "\\" + path.substr(0, path.size() - 1)) && ok;
        else
            ok = CopyFileW(longPath(from + "\\" + path).c_str(), longPath(to + "\\" + path).c_str(), FALSE) && ok;
    });
    return ok;
}

// A command-line argument as the C runtime's parser reads it back.
std::wstring quoteArgument(const std::wstring& argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos)
        return argument;
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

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
        out->push_back(relative + "=" + narrow(std::wstring(name, length)));
    }
    std::vector<std::string> children;
    for (DWORD i = 0;; ++i) {
        DWORD length = sizeof name / sizeof name[0];
        if (RegEnumKeyExW(key, i, name, &length, 0, 0, 0, 0) != ERROR_SUCCESS)
            break;
        children.push_back(narrow(std::wstring(name, length)));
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
        // What an earlier, failed run left: names the 8-bit calls of ProductTest cannot reach.
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        removeTreeW(std::string("C:\\e2e\\") + info->test_suite_name() + "." + info->name());
        ProductTest::SetUp();
        staging = root + "\\Staging";
        base = "Software\\UninstWriterTest\\" + title;
        entry = std::string(uninstallKey) + "\\UninstWriterTest." + title;
        ASSERT_TRUE(makeFoldersW(staging));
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
        // The helpers of ProductTest use the 8-bit calls, which cannot reach every name here.
        ProductTest::TearDown();
        removeTreeW(root);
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
                ASSERT_TRUE(makeFoldersW(path.substr(0, path.size() - 1)));
                continue;
            }
            ASSERT_TRUE(makeFoldersW(path.substr(0, path.find_last_of('\\'))));
            if (mark == '=') {
                ASSERT_TRUE(CopyFileW(wide(uninstallerImage()).c_str(), longPath(path).c_str(), FALSE));
                continue;
            }
            ASSERT_TRUE(writeFileW(path, entry));
            if (mark == '!')
                ASSERT_TRUE(SetFileAttributesW(longPath(path).c_str(), FILE_ATTRIBUTE_READONLY));
        }
    }

    // Runs the Windows build of uninst-log with `arguments`; its exit code, its messages in
    // *messages.
    long long writeLog(const std::vector<std::string>& arguments, std::string* messages)
    {
        std::wstring line = quoteArgument(wide(buildDir() + "\\uninst-log.exe"));
        for (const std::string& argument : arguments)
            line += L" " + quoteArgument(wide(argument));
        std::string messageFile = root + "\\uninst-log.txt";
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, 0, TRUE};
        HANDLE output = CreateFileW(longPath(messageFile).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                    CREATE_ALWAYS, 0, 0);
        EXPECT_NE(INVALID_HANDLE_VALUE, output);
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = output;
        startup.hStdError = output;
        PROCESS_INFORMATION info = {};
        std::vector<wchar_t> buffer(line.begin(), line.end());
        buffer.push_back(0);
        BOOL started = CreateProcessW(0, buffer.data(), 0, 0, TRUE, CREATE_NO_WINDOW, 0, 0, &startup, &info);
        CloseHandle(output);
        EXPECT_TRUE(started) << narrow(line);
        if (!started)
            return -1;
        CloseHandle(info.hThread);
        Process process = {info.hProcess, info.dwProcessId};
        long long code = waitExit(process, 60000);
        readFileW(messageFile, messages);
        return code;
    }

    // Runs the second stage silently on the installed log, started from outside the product
    // (the test's uninst.exe) with the wide call, which carries any path; any question it asks
    // fails the test.
    void uninstallSilently(const std::string& log)
    {
        SetEnvironmentVariableA("TMP", temp.c_str());
        SetEnvironmentVariableA("TEMP", temp.c_str());
        std::wstring line = quoteArgument(wide(exe)) + L" -s " + quoteArgument(wide(log));
        std::vector<wchar_t> buffer(line.begin(), line.end());
        buffer.push_back(0);
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info = {};
        ASSERT_TRUE(CreateProcessW(0, buffer.data(), 0, 0, FALSE, 0, 0, wide(product).c_str(), &startup, &info))
            << narrow(line);
        CloseHandle(info.hThread);
        Process run = {info.hProcess, info.dwProcessId};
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

    // A message box (a shown dialog with the static text 0xFFFF) of the process, or null.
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
                                     : narrow(units, CP_ACP);
        ASSERT_TRUE(writeFileW(path, bytes));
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
    ASSERT_TRUE(makeFoldersW(programs + "\\Sample App 2"));
    ASSERT_TRUE(writeFileW(programs + "\\Sample App 2\\other.txt", "another product"));
    ASSERT_TRUE(makeFoldersW(shared));
    const std::string ini = shared + "\\shared.ini";
    ASSERT_TRUE(writeFileW(ini, "[Sample App]\r\nLastFolder=C:\\x\r\nKeep=y\r\n"));
    const std::string library = shared + "\\samp.dll";
    ASSERT_TRUE(writeFileW(library, "shared library"));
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
    ASSERT_TRUE(copyTreeW(staging, installed));
    // Made by the user after the installation: the log does not name it, so it stays.
    ASSERT_TRUE(makeFoldersW(installed + "\\Benutzer"));
    ASSERT_TRUE(writeFileW(installed + "\\Benutzer\\profil.dat", "the user's"));
    ASSERT_TRUE(writeFileW(installed + "\\Meine Notizen.txt", "the user's"));

    uninstallSilently(installed + "\\uninstal.ini");

    EXPECT_EQ(sorted({"Sample App\\", "Sample App\\Benutzer\\", "Sample App\\Benutzer\\profil.dat",
                      "Sample App\\Meine Notizen.txt", "Sample App 2\\", "Sample App 2\\other.txt"}),
              listTreeW(programs))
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
    EXPECT_TRUE(existsW(library));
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
    ASSERT_TRUE(readFileW(staging + "\\uninstal.ini", &log));
    EXPECT_EQ("\xEF\xBB\xBF[Strings]\r\n", log.substr(0, 14)) << "UTF-8, with its mark, on a line of its own";
    ASSERT_TRUE(copyTreeW(staging, product));
    ASSERT_TRUE(writeFileW(product + "\\user.cfg", "the user's"));
    ASSERT_TRUE(writeFileW(product + "\\docs\\my notes.txt", "the user's"));

    Process firstStage = startUninstaller();
    HWND box = waitForDialog(caption(), 0xFFFF, 15000);
    ASSERT_TRUE(box) << "no confirmation box titled «" << caption() << "»";
    EXPECT_EQ("Do you want to completely remove " + title + " and all of its components?", messageBoxText(box));
    press(box, IDYES);
    started.pop_back();  // waitExit closes its handle
    EXPECT_EQ(0, waitExit(firstStage, 15000));

    Process secondStage;
    HWND dialog = waitForFinishedDialog(&secondStage);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(sorted({product + "\\docs\\my notes.txt", product + "\\user.cfg"}),
              sorted(listEntries(GetDlgItem(dialog, IDC_REMAINING))));
    EXPECT_EQ("The following files were not removed. You can delete them now or keep them.",
              control(dialog, IDC_NOTE).text);
    EXPECT_EQ(sorted({"docs\\", "docs\\my notes.txt", "user.cfg"}), listTreeW(product))
        << "the staged files and folders are gone; the user's wait in the list";
    press(dialog, IDC_DELETE_ALL);
    EXPECT_FALSE(existsW(product)) << "the folder goes with the last of the user's files";
    closeAndCheckCleanup(dialog, IDC_CLOSE, secondStage);

    EXPECT_EQ(sorted({"Neighbour", "Neighbour=keep"}), registryBelow(HKEY_LOCAL_MACHINE, base));
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, entry));
}

// Polish, Cyrillic and CJK names, and paths of more than 300 characters, in a UTF-8 log.
TEST_F(LogWriterEndToEnd, Utf8LogOfAnyScriptAndLongPathsRemovesExactlyTheTree)
{
    const std::string programs = root + "\\Programy";
    std::string folder = "Zażółć gęślą jaźń – Приложение 应用程序 ";
    while (utf16Length(folder) < 100)
        folder += "x";
    const std::string installed = programs + "\\" + folder;
    std::string deep;
    for (int i = 1; deep.size() < 150; ++i)
        deep += "Katalog " + std::to_string(i) + " Папка\\";
    stage({"=uninst.exe", "Zażółć.txt", "Кириллица\\файл, копия.txt", "中文目录\\文件 名.txt", "日本語\\ファイル.txt",
           "한국어\\파일.txt", "Ελληνικά\\αρχείο.txt", deep + "głęboki plik 深.txt", deep + "pusty\\", "emoji 😀.txt"});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(makeFoldersW(programs + "\\" + folder + " (inny)"));
    ASSERT_TRUE(writeFileW(programs + "\\" + folder + " (inny)\\Zażółć.txt", "another product"));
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
    ASSERT_TRUE(copyTreeW(staging, installed));
    size_t longest = 0;
    for (const std::string& path : listTreeW(installed))
        longest = std::max(longest, static_cast<size_t>(utf16Length(installed + "\\" + path)));
    EXPECT_GT(longest, 300u) << "the case needs a path of more than 300 characters";

    uninstallSilently(installed + "\\uninstal.ini");

    EXPECT_EQ(sorted({folder + " (inny)\\", folder + " (inny)\\Zażółć.txt"}), listTreeW(programs));
    EXPECT_EQ(sorted({"Inny", "Inny=keep"}), registryBelow(HKEY_CURRENT_USER, base));
    EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, entry));
}

}  // namespace
