// K lines (shared-library reference counts) and M lines (INI entries) end to end: the real
// uninstaller against real SharedDLLs values and real INI files.
#include <algorithm>
#include <cstring>
#include <ostream>

#include "product.h"

using namespace driver;

namespace {

const char sharedKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

// A SharedDLLs value as the registry holds it.
struct Count {
    bool present;
    DWORD type;
    std::string bytes;
    bool operator==(const Count& other) const
    {
        return present == other.present && (!present || (type == other.type && bytes == other.bytes));
    }
};

void PrintTo(const Count& count, std::ostream* out)
{
    if (!count.present) {
        *out << "(no value)";
        return;
    }
    *out << "type " << count.type << ", bytes";
    for (unsigned char byte : count.bytes)
        *out << ' ' << std::hex << static_cast<int>(byte) << std::dec;
}

Count dwordCount(DWORD number)
{
    return {true, REG_DWORD, std::string(reinterpret_cast<const char*>(&number), sizeof number)};
}

Count binaryCount(const char* bytes, size_t size)
{
    return {true, REG_BINARY, std::string(bytes, size)};
}

const Count noCount = {false, 0, ""};

Count readCount(const std::string& name)
{
    Count count = noCount;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, sharedKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return count;
    char data[64];
    DWORD size = sizeof data;
    if (RegQueryValueExA(key, name.c_str(), 0, &count.type, reinterpret_cast<BYTE*>(data), &size) == ERROR_SUCCESS) {
        count.present = true;
        count.bytes.assign(data, size);
    }
    RegCloseKey(key);
    return count;
}

bool writeCount(const std::string& name, const Count& count)
{
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, sharedKey, 0, 0, 0, KEY_ALL_ACCESS, 0, &key, 0) != ERROR_SUCCESS)
        return false;
    LONG result = count.present
        ? RegSetValueExA(key, name.c_str(), 0, count.type, reinterpret_cast<const BYTE*>(count.bytes.data()),
                         static_cast<DWORD>(count.bytes.size()))
        : RegDeleteValueA(key, name.c_str());
    RegCloseKey(key);
    return result == ERROR_SUCCESS || (!count.present && result == ERROR_FILE_NOT_FOUND);
}

std::string upperCase(std::string text)
{
    CharUpperBuffA(&text[0], static_cast<DWORD>(text.size()));
    return text;
}

std::string lowerCase(std::string text)
{
    CharLowerBuffA(&text[0], static_cast<DWORD>(text.size()));
    return text;
}

std::vector<std::string> sorted(std::vector<std::string> items)
{
    std::sort(items.begin(), items.end());
    return items;
}

// An INI file as the profile calls see it: «[Section]key=value;...» for each section in order.
std::string profileView(const std::string& path)
{
    std::vector<char> names(32768, 0);
    GetPrivateProfileSectionNamesA(names.data(), static_cast<DWORD>(names.size()), path.c_str());
    std::string view;
    for (const char* name = names.data(); *name; name += std::strlen(name) + 1) {
        view += std::string("[") + name + "]";
        std::vector<char> lines(32768, 0);
        GetPrivateProfileSectionA(name, lines.data(), static_cast<DWORD>(lines.size()), path.c_str());
        for (const char* line = lines.data(); *line; line += std::strlen(line) + 1)
            view += std::string(line) + ";";
    }
    return view;
}

// Runs of the second stage: silently, started with the log as a user's script would, or in
// full with the confirmation answered and the dialog left in its finished view.
class SecondStageTest : public ProductTest {
protected:
    void runSilently()
    {
        Process run = startUninstaller("-s \"" + product + "\\uninstal.ini\"");
        started.pop_back();  // waitExit closes the handle
        EXPECT_EQ(0, waitExit(run, 30000));
        EXPECT_EQ(tempBefore, listTree(temp)) << "a second stage started directly writes no batch job";


    }

    HWND runWithDialog(Process* secondStage)
    {
        confirmFirstStage(startUninstaller());
        return waitForFinishedDialog(secondStage);
    }
};

// Every count a test sets is removed again; a count of another product must survive the run.
class SharedLibraryTest : public SecondStageTest {
protected:
    void SetUp() override
    {
        ProductTest::SetUp();
        if (HasFatalFailure())
            return;
        bystanderCount = bystander + "\\common.dll";
        setCount(bystanderCount, dwordCount(2));
    }

    void TearDown() override
    {
        if (!bystanderCount.empty())
            EXPECT_EQ(dwordCount(2), readCount(bystanderCount)) << "the bystander count changed";
        for (const std::string& name : counts)
            writeCount(name, noCount);
        ProductTest::TearDown();
    }

    void setCount(const std::string& name, const Count& count)
    {
        SCOPED_TRACE(name);
        counts.push_back(name);
        ASSERT_TRUE(writeCount(name, count));
        ASSERT_EQ(count, readCount(name));
    }

    std::string bystanderCount;
    std::vector<std::string> counts;
};

struct DecrementCase {
    const char* file;
    Count before;
    Count after;
};

const DecrementCase decrementCases[] = {
    {"dword.dll", dwordCount(3), dwordCount(2)},
    {"binary.dll", binaryCount("\x03\x00\x00\x00", 4), binaryCount("\x02\x00\x00\x00", 4)},
    // A count is a number, not its low byte.
    {"wide.dll", dwordCount(0x100), dwordCount(0xFF)},
    // Shorter than four bytes: the number its bytes make, written back in four.
    {"short.dll", binaryCount("\x02\x00", 2), binaryCount("\x01\x00\x00\x00", 4)},
    // Not counts: text, and binary data longer than four bytes.
    {"text.dll", {true, REG_SZ, std::string("3\0", 2)}, {true, REG_SZ, std::string("3\0", 2)}},
    {"long.dll", binaryCount("\x03\x00\x00\x00\x00\x00\x00\x00", 8),
     binaryCount("\x03\x00\x00\x00\x00\x00\x00\x00", 8)},
    {"uncounted.dll", noCount, noCount},
};

TEST_F(SharedLibraryTest, CountAboveOneIsDecrementedAndNothingElseChanges)
{
    const std::string folder = product + "\\Shared";
    ASSERT_TRUE(makeFolders(folder));
    std::vector<std::string> log = standardStrings();
    log.push_back("[Actions]");
    for (const DecrementCase& c : decrementCases) {
        const std::string path = folder + "\\" + c.file;
        ASSERT_TRUE(writeFile(path, "library"));
        setCount(path, c.before);
        log.push_back("K0," + path);
    }
    writeLog(log);

    Process secondStage;
    HWND dialog = runWithDialog(&secondStage);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(std::vector<std::string>(), listEntries(GetDlgItem(dialog, IDC_REMAINING)))
        << "a file that other products still use is not offered for deletion";
    for (size_t i = 0; i < sizeof decrementCases / sizeof decrementCases[0]; ++i) {
        const DecrementCase& c = decrementCases[i];
        const std::string path = folder + "\\" + c.file;
        EXPECT_EQ(c.after, readCount(path)) << "case " << i << ": " << c.file;
        EXPECT_TRUE(exists(path)) << "case " << i << ": " << c.file;
    }
    closeAndCheckCleanup(dialog, IDC_DONE, secondStage);
}

// Counts that end this product's use of a file: the last reference, and counts already at or
// below zero, which must not wrap around to 4294967295.
struct LastReferenceCase {
    const char* file;
    bool onDisk;
    Count before;
};

const LastReferenceCase lastReferenceCases[] = {
    {"one.dll", true, dwordCount(1)},
    {"zero.dll", true, dwordCount(0)},
    {"negative.dll", true, dwordCount(0xFFFFFFFF)},
    {"byte.dll", true, binaryCount("\x01", 1)},
    // Listed although the file has gone already: the user's delete then simply drops it.
    {"vanished.dll", false, dwordCount(1)},
};

class SharedLastReferenceTest : public SharedLibraryTest {
protected:
    void SetUp() override
    {
        SharedLibraryTest::SetUp();
        folder = product + "\\Shared";
        unshared = folder + "\\unshared.dll";
        loose = folder + "\\loose.txt";
    }

    // The released files, each followed in the log by a P line naming it in capitals, then a
    // U line that deletes every file of their folder. Two files of that folder have no count:
    // they show that the P and U lines did delete what was not released.
    void layOut()
    {
        ASSERT_TRUE(makeFolders(folder));
        std::vector<std::string> log = standardStrings();
        log.push_back("[Actions]");
        for (const LastReferenceCase& c : lastReferenceCases) {
            const std::string path = folder + "\\" + c.file;
            if (c.onDisk)
                ASSERT_TRUE(writeFile(path, "library"));
            setCount(path, c.before);
            log.push_back("K0," + path);
            log.push_back("P0," + upperCase(path) + ",0");
            released.push_back(path);
        }
        for (const std::string& path : {unshared, loose})
            ASSERT_TRUE(writeFile(path, "product file"));
        log.push_back("P0," + upperCase(unshared) + ",0");
        log.push_back("U0," + lowerCase(folder) + ",1");
        writeLog(log);
    }

    void checkOutcome()
    {
        for (size_t i = 0; i < sizeof lastReferenceCases / sizeof lastReferenceCases[0]; ++i) {
            const LastReferenceCase& c = lastReferenceCases[i];
            const std::string path = folder + "\\" + c.file;
            EXPECT_EQ(noCount, readCount(path)) << "case " << i << ": " << c.file;
            EXPECT_EQ(c.onDisk, exists(path)) << "case " << i << ": " << c.file << " is the user's to delete";
        }
        EXPECT_FALSE(exists(unshared)) << "the P line was not carried out";
        EXPECT_FALSE(exists(loose)) << "the U line was not carried out";
        EXPECT_TRUE(exists(folder)) << "the folder still holds the released files";
    }

    // Set in SetUp, once the product's folder is known.
    std::string folder, unshared, loose;
    std::vector<std::string> released;
};

TEST_F(SharedLastReferenceTest, ValueGoesAndTheFileIsListedOnce)
{
    layOut();
    Process secondStage;
    HWND dialog = runWithDialog(&secondStage);
    ASSERT_TRUE(dialog);
    checkOutcome();
    EXPECT_EQ(sorted(released), sorted(listEntries(GetDlgItem(dialog, IDC_REMAINING))))
        << "each released file is listed once, as its K line names it";
    closeAndCheckCleanup(dialog, IDC_CLOSE, secondStage);
}

TEST_F(SharedLastReferenceTest, SilentRunLeavesTheFilesOnDisk)
{
    layOut();
    runSilently();
    checkOutcome();
}

// The count is looked up under the K line's path exactly as written, the name the installer
// gave it; the file offered, and kept from P and U lines, is that path as Windows reads it, with
// its short names expanded. A path that is not fully qualified, or a device, does nothing.
TEST_F(SharedLibraryTest, OfferedFileIsThePathAsWindowsReadsIt)
{
    const std::string folder = product + "\\Shared";
    ASSERT_TRUE(makeFolders(folder));
    char shortFolder[MAX_PATH] = "";
    ASSERT_NE(0u, GetShortPathNameA(folder.c_str(), shortFolder, MAX_PATH));
    ASSERT_NE(folder, shortFolder) << "the product's folder has no short name of its own";
    struct Case {
        std::string written;  // the K line's path, and the count's name
        std::string offered;  // empty: the line does nothing
    } cases[] = {
        {replaceAll(folder, "\\", "/") + "/spelled.dll", folder + "\\spelled.dll"},
        {folder + "\\.\\dotted.dll.", folder + "\\dotted.dll"},
        {std::string(shortFolder) + "\\short.dll", folder + "\\short.dll"},
        {"Shared\\relative.dll", ""},
        {folder + "\\nul.dll", ""},
    };
    std::vector<std::string> log = standardStrings();
    log.push_back("[Actions]");
    std::vector<std::string> offered;
    for (const Case& c : cases) {
        setCount(c.written, dwordCount(1));
        log.push_back("K0," + c.written);
        if (c.offered.empty())
            continue;
        ASSERT_TRUE(writeFile(c.offered, "library"));
        log.push_back("P0," + upperCase(c.offered) + ",0");  // the file is handled: it stays
        offered.push_back(c.offered);
    }
    writeLog(log);

    Process secondStage;
    HWND dialog = runWithDialog(&secondStage);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(sorted(offered), sorted(listEntries(GetDlgItem(dialog, IDC_REMAINING))));
    for (const Case& c : cases) {
        EXPECT_EQ(c.offered.empty() ? dwordCount(1) : noCount, readCount(c.written)) << c.written;
        if (!c.offered.empty())
            EXPECT_TRUE(exists(c.offered)) << c.offered << " is the user's to delete";
    }
    closeAndCheckCleanup(dialog, IDC_CLOSE, secondStage);
}

// INI files written by the tests, in the Windows directory too, are removed again.
class IniEntryTest : public SecondStageTest {
protected:
    void TearDown() override
    {
        for (const std::string& path : windowsFiles)
            DeleteFileA(path.c_str());
        ProductTest::TearDown();
    }

    // A file of this name in the Windows directory, where the profile calls look for a bare
    // name; absent before the run unless `text` is given. Writing there, like writing the
    // SharedDLLs values, takes an administrator on Windows; under Wine every process has the
    // rights.
    std::string windowsFile(const std::string& name, const char* text)
    {
        char directory[MAX_PATH];
        UINT length = GetWindowsDirectoryA(directory, sizeof directory);
        EXPECT_TRUE(length > 0 && length < sizeof directory);
        const std::string path = std::string(directory) + "\\" + name;
        windowsFiles.push_back(path);
        DeleteFileA(path.c_str());
        if (text)
            EXPECT_TRUE(writeFile(path, text)) << path;
        return path;
    }

    std::vector<std::string> windowsFiles;
};

const char settingsIni[] = "[Settings]\r\nPath=C:\\App\r\nSize=2\r\n[Other]\r\nk=v\r\n";

struct IniCase {
    const char* label;
    const char* before;  // the file's text, or null: there is no such file
    const char* fields;  // the M line after its file field
    const char* after;   // profileView afterwards
};

const IniCase iniCases[] = {
    {"last-key", "[Settings]\r\nPath=C:\\App\r\n[Other]\r\nk=v\r\n", "Settings,Path", "[Other]k=v;"},
    {"other-keys", settingsIni, "Settings,Path", "[Settings]Size=2;[Other]k=v;"},
    // The key left is known by the start of its name alone, however long the name.
    {"long-key-left", "[Settings]\r\nPath=C:\\App\r\nAKeyWhoseNameIsLongerThanMostAndLongerStill=1\r\n",
     "Settings,Path", "[Settings]AKeyWhoseNameIsLongerThanMostAndLongerStill=1;"},
    {"section", settingsIni, "Settings,", "[Other]k=v;"},
    // Without a third field the key is «FILE,Settings», which no section holds.
    {"no-key-field", settingsIni, "Settings", "[Settings]Path=C:\\App;Size=2;[Other]k=v;"},
    {"no-key-field-empty", "[Settings]\r\n[Other]\r\nk=v\r\n", "Settings", "[Other]k=v;"},
    {"comma-key", "[Settings]\r\na,b=1\r\na=2\r\nb=3\r\n", "Settings,a,b", "[Settings]a=2;b=3;"},
    {"missing-file-key", nullptr, "Settings,Path", nullptr},
    {"missing-file-section", nullptr, "Settings,", nullptr},
};

TEST_F(IniEntryTest, KeysAndSectionsGoAsTheLinesSay)
{
    const std::string folder = root + "\\Config";
    ASSERT_TRUE(makeFolders(folder));
    ASSERT_TRUE(makeFolders(root + "\\Neighbour"));
    // Another product's file with the same sections and keys.
    const std::string neighbour = root + "\\Neighbour\\settings.ini";
    ASSERT_TRUE(writeFile(neighbour, settingsIni));
    std::vector<std::string> log = standardStrings();
    log.push_back("[Actions]");
    std::vector<std::string> files, twins;
    for (const IniCase& c : iniCases) {
        const std::string name = std::string(c.label) + "-" + title + ".ini";
        files.push_back(folder + "\\" + name);
        twins.push_back(windowsFile(name, nullptr));
        if (c.before)
            ASSERT_TRUE(writeFile(files.back(), c.before)) << c.label;
        log.push_back("M0," + files.back() + "," + c.fields);
    }
    writeLog(log);
    runSilently();

    for (size_t i = 0; i < sizeof iniCases / sizeof iniCases[0]; ++i) {
        const IniCase& c = iniCases[i];
        if (c.after)
            EXPECT_EQ(c.after, profileView(files[i])) << "case " << i << ": " << c.label;
        else
            EXPECT_FALSE(exists(files[i])) << "case " << i << ": " << c.label << " was created";
        EXPECT_FALSE(exists(twins[i])) << "case " << i << ": " << c.label << " made a file in the Windows directory";
    }
    std::string text;
    EXPECT_TRUE(readFile(neighbour, &text) && text == settingsIni) << "the neighbour's file changed";
}

// A bare file name is the file of that name in the current directory, which in the second
// stage is the temporary directory; a same-named file in the Windows directory is never used.
struct BareNameCase {
    const char* label;
    bool inTemp;
    bool inWindows;
};

const BareNameCase bareNameCases[] = {
    {"temp", true, false},
    {"both", true, true},
    {"windows", false, true},
};

TEST_F(IniEntryTest, BareFileNameMeansTheTemporaryDirectory)
{
    const char text[] = "[Settings]\r\nPath=C:\\App\r\nSize=2\r\n";
    std::vector<std::string> log = standardStrings();
    log.push_back("[Actions]");
    std::vector<std::string> inTemp, inWindows;
    for (const BareNameCase& c : bareNameCases) {
        const std::string name = std::string("app-") + c.label + "-" + title + ".ini";
        inTemp.push_back(temp + "\\" + name);
        inWindows.push_back(windowsFile(name, c.inWindows ? text : nullptr));
        if (c.inTemp)
            ASSERT_TRUE(writeFile(inTemp.back(), text)) << c.label;
        log.push_back("M0," + name + ",Settings,Path");
    }
    writeLog(log);
    runSilently();

    for (size_t i = 0; i < sizeof bareNameCases / sizeof bareNameCases[0]; ++i) {
        const BareNameCase& c = bareNameCases[i];
        SCOPED_TRACE("case " + std::to_string(i) + ": " + c.label);
        if (c.inTemp)
            EXPECT_EQ("[Settings]Size=2;", profileView(inTemp[i])) << "the entry stayed in the temporary directory";
        else
            EXPECT_FALSE(exists(inTemp[i])) << "a file was created in the temporary directory";
        std::string after;
        if (c.inWindows)
            EXPECT_TRUE(readFile(inWindows[i], &after) && after == text) << "the Windows directory's file changed";
        else
            EXPECT_FALSE(exists(inWindows[i])) << "a file was created in the Windows directory";
    }
}

}  // namespace
