// Texts outside the ANSI code page, end to end: a temporary directory with a Cyrillic name,
// logs in UTF-8 and UTF-16LE that name files, folders, registry keys and values, INI entries, a
// mutex and a window in several scripts, an ANSI log in a double-byte code page whose trail
// bytes include the backslash's 0x5C, paths far longer than MAX_PATH, and the dialog's own texts
// read back exactly.
#include <algorithm>

#include "product.h"

using namespace driver;

namespace {

// Names in several scripts. Привет and Пакеты have the same length: a name turned into question
// marks on its way to the system («??????», a wildcard) would find both.
const std::string polish = "Zażółć gęślą jaźń";
const std::string cyrillic = "Привет";
const std::string cyrillicTwin = "Пакеты";
const std::string chinese = "卸载程序";
const std::string astral = "𠮷";  // U+20BB7: a surrogate pair in UTF-16, four bytes in UTF-8

enum Encoding { ANSI, UTF8, UTF16LE };

// In a log line, U+0001 stands for a sequence that is not valid in the log's encoding: a lone
// 0xFF byte in UTF-8, a lone low surrogate in UTF-16.
const char invalidMark = '\x01';

// `text` in the ANSI code page; false when a character has no exact form there.
bool toAnsi(const std::string& text, std::string* bytes)
{
    std::wstring characters = wide(text);
    bytes->clear();
    if (characters.empty())
        return true;
    BOOL lossy = FALSE;
    int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, characters.data(),
                                   static_cast<int>(characters.size()), 0, 0, 0, &lossy);
    if (size <= 0 || lossy)
        return false;
    bytes->assign(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, characters.data(), static_cast<int>(characters.size()),
                        &(*bytes)[0], size, 0, 0);
    return true;
}

// A log's lines (UTF-8 here) as the bytes of `encoding`: a byte-order mark first for UTF-8 and
// UTF-16LE, CR LF after every line.
std::string encodeLog(const std::vector<std::string>& lines, Encoding encoding)
{
    std::string bytes;
    if (encoding == UTF8) {
        bytes = "\xEF\xBB\xBF";
        for (const std::string& line : lines)
            bytes += replaceAll(line, std::string(1, invalidMark), "\xFF") + "\r\n";
    } else if (encoding == UTF16LE) {
        bytes = "\xFF\xFE";
        for (const std::string& line : lines) {
            std::wstring units = wide(line) + L"\r\n";
            std::replace(units.begin(), units.end(), static_cast<wchar_t>(invalidMark), static_cast<wchar_t>(0xDC00));
            for (wchar_t unit : units) {
                bytes += static_cast<char>(unit & 0xFF);
                bytes += static_cast<char>(unit >> 8);
            }
        }
    } else {
        for (const std::string& line : lines) {
            std::string ansi;
            EXPECT_TRUE(toAnsi(line, &ansi)) << "not in the ANSI code page: " << line;
            bytes += ansi + "\r\n";
        }
    }
    return bytes;
}

// A UTF-16LE text file with its byte-order mark, as Notepad saves "Unicode".
std::string utf16File(const std::string& text)
{
    std::string bytes = "\xFF\xFE";
    for (wchar_t unit : wide(text)) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

std::vector<std::string> sorted(std::vector<std::string> items)
{
    std::sort(items.begin(), items.end());
    return items;
}

// The names of a key's values under HKEY_CURRENT_USER, sorted; `found` tells whether the key is there.
std::vector<std::string> valueNames(const std::string& key, bool* found)
{
    std::vector<std::string> names;
    HKEY handle;
    *found = RegOpenKeyExW(HKEY_CURRENT_USER, wide(key).c_str(), 0, KEY_READ, &handle) == ERROR_SUCCESS;
    if (!*found)
        return names;
    for (DWORD i = 0;; ++i) {
        wchar_t name[16384];
        DWORD length = 16384;
        if (RegEnumValueW(handle, i, name, &length, 0, 0, 0, 0) != ERROR_SUCCESS)
            break;
        names.push_back(utf8(name, length));
    }
    RegCloseKey(handle);
    return sorted(names);
}

bool keyExists(const std::string& key)
{
    bool found = false;
    valueNames(key, &found);
    return found;
}

// A double-zero-terminated list of texts as the profile calls fill it.
std::vector<std::string> splitZeroList(const std::vector<wchar_t>& buffer, DWORD length)
{
    std::vector<std::string> items;
    for (DWORD at = 0; at < length && buffer[at];) {
        std::wstring item(&buffer[at]);
        items.push_back(utf8(item));
        at += static_cast<DWORD>(item.size()) + 1;
    }
    return items;
}

std::vector<std::string> iniSections(const std::string& file)
{
    std::vector<wchar_t> buffer(4096);
    DWORD length = GetPrivateProfileSectionNamesW(buffer.data(), static_cast<DWORD>(buffer.size()), wide(file).c_str());
    return splitZeroList(buffer, length);
}

std::vector<std::string> iniSection(const std::string& file, const std::string& section)
{
    std::vector<wchar_t> buffer(4096);
    DWORD length = GetPrivateProfileSectionW(wide(section).c_str(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                             wide(file).c_str());
    return splitZeroList(buffer, length);
}

}  // namespace

// A product whose tests name characters outside the ANSI code page. Beside the usual bystanders,
// a folder and a key with such names, which no line names either.
class UnicodeTest : public ProductTest {
protected:
    void SetUp() override
    {
        ProductTest::SetUp();
        if (HasFatalFailure())
            return;
        // What the cases mean depends on the code page: under 1252 none of the non-Latin names
        // has an ANSI form.
        ASSERT_EQ(expectedCodePage, GetACP()) << "this test needs Wine's ANSI code page " << expectedCodePage;
        keys = "Software\\UninstTestUnicode\\" + title;
        otherBystander = root + "\\Сторонний 表 " + astral;
        // Wine keeps Unix file names in the charset of the Unix locale: one that is not
        // installed leaves them ASCII.
        ASSERT_TRUE(makeFolders(otherBystander)) << "no file name outside ASCII: is the Unix locale installed?";
        ASSERT_TRUE(writeFile(otherBystander + "\\файл " + astral + ".txt", "bystander"));
        otherBystanderKey = bystanderKey + "\\Сторонний " + astral;
        ASSERT_TRUE(setValue(otherBystanderKey, "ключ " + astral, "да 表"));
        trace = root + "\\trace.txt";
        // Inherited by the uninstaller and by the libraries it loads.
        SetEnvironmentVariableW(L"UNINST_TEST_TRACE", wide(trace).c_str());
        SetEnvironmentVariableW(L"UNINST_TEST_RESULT", 0);
    }
    void TearDown() override
    {
        if (titledWindow)
            DestroyWindow(titledWindow);
        if (mutex)
            CloseHandle(mutex);
        if (!otherBystanderKey.empty()) {  // SetUp got that far
            EXPECT_EQ(std::vector<std::string>{"файл " + astral + ".txt"}, listTree(otherBystander))
                << "the non-Latin bystander folder changed";
            std::string data;
            EXPECT_TRUE(getValue(otherBystanderKey, "ключ " + astral, &data) && data == "да 表")
                << "the non-Latin bystander key changed";
        }
        ProductTest::TearDown();
        if (!keys.empty())
            deleteKey(keys);
    }

    // Lays out files (and, with a trailing backslash, folders) below `base`.
    void lay(const std::string& base, const std::vector<std::string>& entries)
    {
        for (const std::string& entry : entries) {
            std::string path = base + "\\" + entry;
            SCOPED_TRACE(path);
            if (path.back() == '\\') {
                ASSERT_TRUE(makeFolders(path.substr(0, path.size() - 1)));
                continue;
            }
            ASSERT_TRUE(makeFolders(path.substr(0, path.find_last_of('\\'))));
            ASSERT_TRUE(writeFile(path, "installed"));
        }
    }

    void writeEncodedLog(const std::vector<std::string>& lines, Encoding encoding)
    {
        ASSERT_TRUE(writeFile(product + "\\uninstal.ini", encodeLog(lines, encoding)));
    }

    // Copies a library of the test products into the product's folder; the copy's path.
    std::string install(const std::string& name)
    {
        std::string target = product + "\\" + name;
        EXPECT_TRUE(copyFile(buildDir() + "\\tests\\products\\" + name, target)) << name;
        return target;
    }

    // The lines the product's libraries appended to the trace, their texts as the bytes they got.
    std::vector<std::string> traceLines() const
    {
        return readLines(trace);
    }

    // Runs the uninstaller with -s from the product's folder: the first stage (where
    // `firstStageBoxes` answers what it asks), then the second stage from the temporary copy,
    // both to their end with exit code 0, and the copy and its batch job gone.
    void runWithSilentSwitch(const std::function<void()>& firstStageBoxes)
    {
        Process firstStage = startUninstaller("-s");
        started.clear();
        if (firstStageBoxes)
            firstStageBoxes();
        Process secondStage;
        DWORD startTime = GetTickCount();
        while (!secondStage.handle && GetTickCount() - startTime < 15000) {
            bool firstEnded = WaitForSingleObject(firstStage.handle, 0) == WAIT_OBJECT_0;
            secondStage = findSecondStage(temp);
            if (firstEnded)
                break;  // it started the second stage before it ended: looked for once more
            Sleep(10);
        }
        EXPECT_EQ(0, waitExit(firstStage, 15000));
        ASSERT_TRUE(secondStage.handle) << "no second stage ran from the temporary copy";
        EXPECT_EQ(0, waitExit(secondStage, 30000));
        EXPECT_TRUE(waitForTree(temp, {}, 20000)) << "the temporary copy, its batch job or their folder stayed";
    }

    // The message box of the run showing `text`, waited for; null when none came.
    HWND waitForBox(const std::string& text)
    {
        HWND box = waitForDialog(caption(), 0xFFFF, 15000);
        EXPECT_TRUE(box) << "no box «" << text << "»";
        if (box)
            EXPECT_EQ(text, messageBoxText(box));
        return box;
    }
    void answer(HWND box, int button)
    {
        if (!box)
            return;
        press(box, button);
        EXPECT_TRUE(waitGone(box, 5000)) << "the box stayed after button " << button;
    }

    unsigned expectedCodePage = 1252;
    std::string keys;  // HKCU\Software\UninstTestUnicode\<test>: the keys the lines name
    std::string otherBystander;
    std::string otherBystanderKey;
    std::string trace;
    HANDLE mutex = 0;
    HWND titledWindow = 0;
};

// ---------------------------------------------------------------------------------------------
// A temporary directory named outside the ANSI code page

class CyrillicTemp : public UnicodeTest {
protected:
    void SetUp() override
    {
        UnicodeTest::SetUp();
        if (HasFatalFailure())
            return;
        // GetTempPathA would give question marks for this folder (on Windows too); the wide
        // call gives its name.
        temp = root + "\\Пользователь\\Temp";
        ASSERT_TRUE(makeFolders(temp));
        ASSERT_TRUE(setValue(keys, "installed", "yes"));
        lay(product, {"app.exe", "data\\readme.txt"});
        std::vector<std::string> log = standardStrings();
        log.insert(log.end(), {
            "[Actions]",
            "J0,1," + keys + ",",
            "P0," + product + "\\app.exe,0",
            "U0," + product + ",1",
        });
        writeLog(log);
    }
    void expectProductRemoved()
    {
        EXPECT_FALSE(exists(product)) << "the product folder stayed: " << ::testing::PrintToString(listTree(product));
        EXPECT_FALSE(keyExists(keys)) << "the product's key stayed";
        EXPECT_EQ(std::vector<std::string>(), listTree(temp)) << "something stayed in the temporary folder";
        EXPECT_EQ(std::vector<std::string>(), listTree(root + "\\Temp")) << "the Latin-named folder is not TEMP";
    }
};

TEST_F(CyrillicTemp, InteractiveRunRemovesTheProductAndLeavesTheFolderEmpty)
{
    Process firstStage = startUninstaller();
    confirmFirstStage(firstStage);
    Process secondStage;
    HWND dialog = waitForFinishedDialog(&secondStage);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(isRunCopy(temp, imagePath(secondStage))) << "the second stage runs the copy in TEMP";
    // The batch job runs there too: it deletes the copy, then itself and their folder.

    closeAndCheckCleanup(dialog, IDC_DONE, secondStage);
    expectProductRemoved();
}

TEST_F(CyrillicTemp, SilentRunFromTheProductFolder)
{
    runWithSilentSwitch(nullptr);
    expectProductRemoved();
}

// ---------------------------------------------------------------------------------------------
// Logs in UTF-8 and UTF-16LE, each with its byte-order mark

class UnicodeLog : public UnicodeTest {
protected:
    // One log names files, folders, registry values and keys, INI keys and sections, a mutex and
    // a window, in every script, beside twins that no line names; the first stage runs with -s
    // (its B boxes come all the same), the second silently.
    void removeEverything(Encoding encoding)
    {
        const std::string app = root + "\\App";
        lay(app, {
            polish + ".txt", "Zażółć.txt",
            chinese + "\\" + cyrillic + ".dat", chinese + "\\" + cyrillicTwin + ".dat",
            astral + "\\a.txt", astral + "\\sub\\b.txt", astral + astral + "\\c.txt",
            "keep.txt", "keXep.txt",
        });
        ASSERT_FALSE(HasFatalFailure());

        const std::string polishKey = keys + "\\" + polish;
        const std::string chineseKey = keys + "\\" + chinese + " " + astral;
        const std::string chineseTwinKey = keys + "\\" + chinese + " " + astral + astral;
        ASSERT_TRUE(setValue(polishKey, cyrillic, "1"));
        ASSERT_TRUE(setValue(polishKey, cyrillicTwin, "2"));
        ASSERT_TRUE(setValue(polishKey, astral, "3"));
        ASSERT_TRUE(setValue(chineseKey + "\\子键", "a", "b"));
        ASSERT_TRUE(setValue(chineseTwinKey, "keep", "yes"));

        // Profile calls keep a file's encoding: a UTF-16LE file stays one when entries go.
        const std::string ini = root + "\\Настройки\\配置 " + astral + ".ini";
        ASSERT_TRUE(makeFolders(root + "\\Настройки"));
        ASSERT_TRUE(writeFile(ini, utf16File("[" + polish + "]\r\n" + astral + "=1\r\n" + cyrillic + "=2\r\n"
                                             "[" + cyrillicTwin + "]\r\n" + chinese + "=3\r\n"
                                             "[Other 表]\r\nx=1\r\n")));

        // The test's name keeps the mutex and the window apart from those of tests running beside it.
        const std::string mutexName = polish + " " + chinese + " " + astral + " " + cyrillic + " " + title;
        mutex = CreateMutexW(0, FALSE, wide(mutexName).c_str());
        ASSERT_TRUE(mutex);
        // Mode 3 looks for a part of the title, ignoring case: the line names it in capitals.
        const std::string windowPart = "ZAŻÓŁĆ 卸载 " + astral + " " + upper(title);
        const std::wstring windowTitle = wide("Редактор — Zażółć 卸载 " + astral + " " + title + " — документ");
        titledWindow = CreateWindowExW(0, L"STATIC", windowTitle.c_str(), WS_OVERLAPPED, 0, 0, 100, 50, 0, 0,
                                       GetModuleHandleW(0), 0);
        ASSERT_TRUE(titledWindow);
        const std::string mutexMessage = "Zamknij «" + polish + "»|#Закройте " + chinese + " " + astral;
        const std::string windowMessage = "Закройте окно «" + windowPart + "»";

        const std::string hooks = install("hooks.dll");
        std::vector<std::string> log = standardStrings();
        log.insert(log.end(), {
            "[Actions]",
            // B lines run last line first: the mutex, then the window.
            "B0,3," + windowPart + ",\"" + windowMessage + "\",3",
            "B0,1," + mutexName + ",\"" + mutexMessage + "\",2",
            // C and D lines pass ANSI texts: «café €» has one in 1252, Polish letters do not,
            // and such a call is not made at all (no best-fit «Zazolc»).
            "D0," + hooks + ",StdCall1,1,café €",
            "D0," + hooks + ",StdCall1,1," + polish,
            "D0," + hooks + ",CdeclCall1,1,plain",
            "J0,1," + polishKey + "," + cyrillic,
            "J0,1," + polishKey + "," + astral,
            "J0,1," + chineseKey + ",",
            "M0," + ini + "," + polish + "," + astral,
            "M0," + ini + "," + cyrillicTwin + ",",
            "P0," + app + "\\" + polish + ".txt,0",
            "P0," + app + "\\" + chinese + "\\" + cyrillic + ".dat,0",
            // Not valid in the encoding: the whole line is dropped. Dropping only the bad
            // sequence would name keep.txt; a question mark in its place, keXep.txt.
            "P0," + app + "\\ke" + invalidMark + "ep.txt,0",
            "U0," + app + "\\" + astral + ",1",
        });
        writeEncodedLog(log, encoding);
        ASSERT_FALSE(HasFatalFailure());

        runWithSilentSwitch([&] {
            HWND box = waitForBox(replaceAll(mutexMessage, "|#", "\n"));
            CloseHandle(mutex);
            mutex = 0;
            answer(box, IDOK);  // checks again: the mutex is gone, so the run goes on
            box = waitForBox(windowMessage);
            DestroyWindow(titledWindow);
            titledWindow = 0;
            answer(box, IDRETRY);
        });

        EXPECT_EQ(sorted({"Zażółć.txt", chinese + "\\", chinese + "\\" + cyrillicTwin + ".dat", astral + astral + "\\",
                          astral + astral + "\\c.txt", "keep.txt", "keXep.txt"}),
                  listTree(app));
        EXPECT_EQ((std::vector<std::string>{"StdCall1\tcaf\xE9 \x80", "CdeclCall1\tplain"}), traceLines());

        bool found = false;
        EXPECT_EQ(std::vector<std::string>{cyrillicTwin}, valueNames(polishKey, &found));
        EXPECT_TRUE(found);
        EXPECT_FALSE(keyExists(chineseKey)) << "the key named with its subkey stays";
        EXPECT_EQ(std::vector<std::string>{"keep"}, valueNames(chineseTwinKey, &found));
        EXPECT_TRUE(found);

        EXPECT_EQ((std::vector<std::string>{polish, "Other 表"}), iniSections(ini));
        EXPECT_EQ(std::vector<std::string>{cyrillic + "=2"}, iniSection(ini, polish));
        EXPECT_EQ(std::vector<std::string>{"x=1"}, iniSection(ini, "Other 表"));
        std::string bytes;
        EXPECT_TRUE(readFile(ini, &bytes) && bytes.compare(0, 2, "\xFF\xFE") == 0) << "the INI file is UTF-16LE still";
    }
};

TEST_F(UnicodeLog, Utf8WithByteOrderMark)
{
    removeEverything(UTF8);
}

TEST_F(UnicodeLog, Utf16LittleEndianWithByteOrderMark)
{
    removeEverything(UTF16LE);
}

// ---------------------------------------------------------------------------------------------
// An ANSI log in code page 932, whose double-byte characters may end in 0x5C, the backslash

// Wine takes its ANSI code page from the Unix locale of LC_ALL (not LANG, and not the registry's
// Nls values): ja_JP gives 932. Without that glibc locale installed, Unix file names lose their
// high bits, so the ctest entry of this suite runs with LC_ALL=ja_JP.UTF-8 and LOCPATH naming a
// locale compiled at test time. Every Wine process decides on its own, from its environment:
// the shared wineserver started under another locale does not matter, and the uninstaller and
// the batch job inherit the variables from this test. Its other entries exclude this suite.
class AnsiCodePage932 : public UnicodeTest {
protected:
    void SetUp() override
    {
        expectedCodePage = 932;
        UnicodeTest::SetUp();
    }
};

TEST_F(AnsiCodePage932, TrailByte5CStaysPartOfItsCharacter)
{
    std::string ansi;
    ASSERT_TRUE(toAnsi("表", &ansi));
    ASSERT_EQ("\x95\x5C", ansi);
    ASSERT_TRUE(toAnsi("ソ", &ansi));
    ASSERT_EQ("\x83\x5C", ansi);

    lay(root, {
        "Files\\表", "Files\\表表",
        "Tree\\表\\a.txt", "Tree\\表a.txt",
        "ソフト\\a.txt", "ソフト\\サブ\\b.txt", "ソフトウェア\\c.txt",
        "Dir\\表\\x.txt", "Dir\\表\\ソ\\y.txt", "Dir\\表表\\z.txt",
        "List\\表", "List\\表表",
    });
    ASSERT_FALSE(HasFatalFailure());
    const std::string hooks = install("hooks.dll");
    std::vector<std::string> log = standardStrings();
    log.insert(log.end(), {
        "[Actions]",
        "D0," + hooks + ",StdCall1,1,表ソ",
        "P0," + root + "\\Files\\表,0",
        "P0," + root + "\\Tree\\表\\a.txt,0",
        "P0," + root + "\\List\\表,2",
        "U0," + root + "\\ソフト,1",
        "U0," + root + "\\Dir\\表,1",
    });
    writeEncodedLog(log, ANSI);
    ASSERT_FALSE(HasFatalFailure());

    Process firstStage = startUninstaller();
    confirmFirstStage(firstStage);
    Process secondStage;
    HWND dialog = waitForFinishedDialog(&secondStage);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(std::vector<std::string>{root + "\\List\\表"}, listEntries(GetDlgItem(dialog, IDC_REMAINING)));
    closeAndCheckCleanup(dialog, IDC_CLOSE, secondStage);

    EXPECT_EQ(std::vector<std::string>{"表表"}, listTree(root + "\\Files"));
    EXPECT_EQ(sorted({"表\\", "表a.txt"}), listTree(root + "\\Tree"));
    EXPECT_FALSE(exists(root + "\\ソフト"));
    EXPECT_EQ(std::vector<std::string>{"c.txt"}, listTree(root + "\\ソフトウェア"));
    EXPECT_EQ(sorted({"表表\\", "表表\\z.txt"}), listTree(root + "\\Dir"));
    EXPECT_EQ(sorted({"表", "表表"}), listTree(root + "\\List")) << "a listed file stays until the user deletes it";
    EXPECT_EQ(std::vector<std::string>{"StdCall1\t\x95\x5C\x83\x5C"}, traceLines()) << "the argument in code page 932";
}

// ---------------------------------------------------------------------------------------------
// Paths longer than MAX_PATH, and longer than the 511 characters of the program's old buffers

class LongPaths : public UnicodeTest {};

TEST_F(LongPaths, DeepTreesGoByAFolderLineAndByFileLines)
{
    // Two trees alike, 20 folders deep, with files at several depths: the first goes by one U
    // line of mode 1, the second by P lines naming each file and then U lines of mode 2, which
    // remove a folder only once it is empty.
    std::vector<std::string> folders;  // relative to a case's App folder, outermost first
    std::vector<std::string> files;
    std::string folder;
    for (int level = 1; level <= 20; ++level) {
        char number[8];
        wsprintfA(number, "%02d", level);
        folder += (folder.empty() ? "" : "\\") + std::string("Ebene-") + number + "-Zażółć-gęślą-jaźń-" + astral;
        folders.push_back(folder);
        if (level == 3 || level == 8 || level == 12 || level == 16 || level == 20)
            files.push_back(folder + "\\файл-" + number + ".txt");
    }
    std::vector<std::string> lines;
    for (int i = 0; i < 2; ++i) {
        std::string app = root + "\\Deep" + std::to_string(i) + "\\App";
        std::string keep = root + "\\Deep" + std::to_string(i) + "\\Keep";
        lay(app, files);
        lay(keep, {"x.txt"});
        if (i == 0) {
            lines.push_back("U0," + app + ",1");
            continue;
        }
        for (const std::string& file : files)
            lines.push_back("P0," + app + "\\" + file + ",0");
        lines.push_back("U0," + app + ",2");
        for (const std::string& inner : folders)
            lines.push_back("U0," + app + "\\" + inner + ",2");
    }
    ASSERT_FALSE(HasFatalFailure());
    std::string deepest = root + "\\Deep1\\App\\" + files.back();
    ASSERT_GT(wide(deepest).size(), 600u) << "the tree is not deep enough";
    ASSERT_LT(wide(root + "\\Deep1\\App\\" + files[0]).size(), static_cast<size_t>(MAX_PATH - 12))
        << "the shallowest file should have a path of the ordinary length";
    ASSERT_TRUE(exists(deepest));

    std::vector<std::string> log = standardStrings();
    log.push_back("[Actions]");
    log.insert(log.end(), lines.begin(), lines.end());
    writeEncodedLog(log, UTF8);
    runLogSilently();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(sorted({"Keep\\", "Keep\\x.txt"}), listTree(root + "\\Deep" + std::to_string(i)))
            << (i == 0 ? "by a U line of mode 1" : "by P lines, then U lines of mode 2");
    }
}

// ---------------------------------------------------------------------------------------------
// The dialog's texts, a question and the remaining-files list in other scripts

class UnicodeDialog : public UnicodeTest {};

TEST_F(UnicodeDialog, TextsQuestionsAndLeftoversReadBackExactly)
{
    title = "Zażółć " + chinese + " " + astral + " " + cyrillic;
    captionStart = "Удаление";
    const std::string files = root + "\\Файлы";
    const std::string asked = files + "\\вопрос " + astral + ".txt";
    const std::string kept = files + "\\Zażółć nie.txt";
    const std::string listed = files + "\\остаток " + chinese + ".txt";
    lay(files, {"вопрос " + astral + ".txt", "Zażółć nie.txt", "остаток " + chinese + ".txt"});
    const std::string key = keys + "\\Ключ " + astral;
    ASSERT_TRUE(setValue(key, "значение", "1"));
    ASSERT_FALSE(HasFatalFailure());

    struct Text { int id; std::string text; };
    const std::vector<Text> strings = {
        {10, title},
        {48, captionStart},
        {43, "Удалить «%s» с этого компьютера?"},
        {13, "完成"},
        {44, "Usuń"},
        {45, "Usuń wszystko"},
        {46, "Закрыть"},
        {50, "卸载完成。"},
        {51, "Usunąć %s?"},
        {53, "Nie można usunąć tych plików:"},
        {54, "Удаление записей реестра…"},
        {42, "正在删除文件…"},
        {58, "Proszę czekać " + astral + "."},
    };
    std::vector<std::string> log = {"[Strings]"};
    for (const Text& string : strings)
        log.push_back("A" + std::to_string(string.id) + "," + string.text);
    log.insert(log.end(), {
        "[Actions]",
        "J0,1," + key + ",",
        "P0," + asked + ",1",
        "P0," + kept + ",1",
        "P0," + listed + ",2",
    });
    writeEncodedLog(log, UTF16LE);
    ASSERT_FALSE(HasFatalFailure());

    Process firstStage = startUninstaller();
    confirmFirstStage(firstStage, "Удалить «" + title + "» с этого компьютера?");
    answer(waitForBox("Usunąć " + asked + "?"), IDYES);
    answer(waitForBox("Usunąć " + kept + "?"), IDNO);

    Process secondStage;
    HWND dialog = waitForFinishedDialog(&secondStage, "卸载完成。");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(caption(), windowText(dialog));
    EXPECT_EQ((std::vector<std::string>{"Удаление записей реестра…", "正在删除文件…", "Proszę czekać " + astral + ".",
                                        "卸载完成。"}),
              listEntries(GetDlgItem(dialog, IDC_PROGRESS)));
    HWND list = GetDlgItem(dialog, IDC_REMAINING);
    EXPECT_EQ(std::vector<std::string>{listed}, listEntries(list));
    const Text labels[] = {
        {IDC_NOTE, "Nie można usunąć tych plików:"},
        {IDC_CLOSE, "Закрыть"},
        {IDC_DELETE, "Usuń"},
        {IDC_DELETE_ALL, "Usuń wszystko"},
    };
    for (const Text& label : labels) {
        ControlState state = control(dialog, label.id);
        EXPECT_TRUE(state.visible) << "control " << label.id;
        EXPECT_EQ(label.text, state.text) << "control " << label.id;
    }
    EXPECT_FALSE(keyExists(key));
    EXPECT_FALSE(exists(asked)) << "answered Yes";

    press(dialog, IDC_DELETE_ALL);
    EXPECT_EQ(std::vector<std::string>(), listEntries(list));
    EXPECT_EQ(std::vector<std::string>{"Zażółć nie.txt"}, listTree(files)) << "only the file the user kept";
    closeAndCheckCleanup(dialog, IDC_CLOSE, secondStage);
}
