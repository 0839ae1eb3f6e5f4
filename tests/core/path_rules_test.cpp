/*
 * Tests for the rules that decide which folders and registry keys are shared ones. File paths are
 * first brought to one normal form, or refused with a status. The protected-folder lookups then
 * take paths in that form, while the key lookups are given raw spellings. Output goes into buffers
 * filled with a sentinel and followed by guard characters, so a write past the given capacity
 * shows up as a failure. Most tests walk a table of cases; the one that fills the folder table
 * from the system also writes a temporary profile key under HKEY_LOCAL_MACHINE, so it needs write
 * access there.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <memory>
#include <string>
#include <vector>

#include "common/path_rules.h"
#include "common/system.h"

namespace {

// No expected path or key contains this character, so finding it again means that the position was
// not written.
const wchar_t SENTINEL = 0x5a5a;

// A buffer of `size` characters beyond which nothing may be written, filled with the sentinel.
struct Buffer {
    // Holds the usable characters followed by the guard characters; its size is therefore 16 more
    // than the capacity a test passes on.
    std::vector<wchar_t> chars;
    // The 16 extra characters also make a buffer of size 0 usable: data() still points at real
    // memory, and a stray terminator written there is seen.
    explicit Buffer(unsigned size) : chars(size + 16, SENTINEL) {}
    wchar_t* data() { return chars.data(); }
};

// `from` is the first index that must still hold the sentinel; the check runs on through the guard
// characters. The ASSERT stops at the first written character and leaves only this helper, so the
// calling test goes on.
void expectUntouchedFrom(const Buffer& buffer, unsigned from)
{
    for (unsigned i = from; i < buffer.chars.size(); ++i)
        ASSERT_EQ(SENTINEL, buffer.chars[i]) << "character " << i << " was written";
}

// Normalises into a buffer big enough for the longest path. The text comes back as the result and
// the status through the pointer, so a caller that reuses one status variable has to check it
// before the next call.
std::wstring normalised(const std::wstring& path, PathStatus* status)
{
    // One more than LONGEST_PATH, for the terminator.
    Buffer out(LONGEST_PATH + 1);
    *status = normalisePath(path.c_str(), out.data(), LONGEST_PATH + 1);
    // The conversion to std::wstring copies up to the first terminator, before the buffer goes
    // away.
    return out.data();
}

// Changes only A to Z and leaves other characters alone, so the spellings made with it do not
// depend on a locale. The argument is a copy; the caller's text stays as it is.
std::wstring lower(std::wstring text)
{
    for (wchar_t& c : text) {
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return text;
}

// The counterpart of lower, again for ASCII letters only: "Software\Classes" becomes
// "SOFTWARE\CLASSES".
std::wstring upper(std::wstring text)
{
    for (wchar_t& c : text) {
        if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - L'a' + L'A');
    }
    return text;
}

}  // namespace

TEST(NormalisePath, SpellingsOfOneFileAndFolder)
{
    // Two rows show how far the form goes. In "C:\App\data\sub\deeper\..\..\file.txt" the two ".."
    // take away "deeper" and then "sub", which leaves "C:\App\data\file.txt". In "file.txt . ."
    // the trailing blanks and dots are dropped. A drive letter is made upper case, and a drive
    // root keeps its backslash ("c:/" gives "C:\") while a share root has none ("\\server\share\"
    // gives "\\server\share").
    struct Case {
        const wchar_t* spelling;
        const wchar_t* path;
    } cases[] = {
        {L"C:\\App\\data\\file.txt", L"C:\\App\\data\\file.txt"},
        {L"C:/App/data/file.txt", L"C:\\App\\data\\file.txt"},
        {L"C:\\App/data\\/file.txt", L"C:\\App\\data\\file.txt"},
        {L"C:\\App\\.\\data\\.\\file.txt", L"C:\\App\\data\\file.txt"},
        {L"C:\\App\\other\\..\\data\\file.txt", L"C:\\App\\data\\file.txt"},
        {L"C:\\App\\data\\sub\\deeper\\..\\..\\file.txt", L"C:\\App\\data\\file.txt"},
        {L"C:\\\\App\\\\\\data\\\\file.txt", L"C:\\App\\data\\file.txt"},
        {L"C:\\App\\data\\file.txt\\", L"C:\\App\\data\\file.txt"},
        {L"C:\\App\\data\\file.txt\\\\", L"C:\\App\\data\\file.txt"},
        {L"C:\\App\\data\\file.txt\\.", L"C:\\App\\data\\file.txt"},
        {L"\\\\?\\C:\\App\\data\\file.txt", L"C:\\App\\data\\file.txt"},
        {L"//?/C:/App/data/file.txt", L"C:\\App\\data\\file.txt"},
        {L"C:\\App\\data\\file.txt.", L"C:\\App\\data\\file.txt"},
        {L"C:\\App\\data\\file.txt . .", L"C:\\App\\data\\file.txt"},
        {L"C:\\App.\\data \\file.txt", L"C:\\App\\data\\file.txt"},
        {L"c:\\App\\data\\file.txt", L"C:\\App\\data\\file.txt"},
        {L"C:\\App\\data", L"C:\\App\\data"},
        {L"C:\\App\\data\\", L"C:\\App\\data"},
        {L"C:/App//data//", L"C:\\App\\data"},
        {L"C:\\App\\data\\x\\..", L"C:\\App\\data"},
        // Letter case stays as written: the comparisons ignore it, the file system keeps it.
        {L"C:\\APP\\Data\\FILE.TXT", L"C:\\APP\\Data\\FILE.TXT"},
        // Leading blanks and inner dots are part of a name.
        {L"C:\\App\\ data\\file..txt", L"C:\\App\\ data\\file..txt"},
        {L"C:\\App\\.hidden", L"C:\\App\\.hidden"},
        {L"C:\\App\\...x", L"C:\\App\\...x"},
        // Drive roots.
        {L"C:\\", L"C:\\"},
        {L"c:/", L"C:\\"},
        {L"C:\\\\\\", L"C:\\"},
        {L"C:\\.", L"C:\\"},
        {L"C:\\App\\..", L"C:\\"},
        {L"\\\\?\\C:\\", L"C:\\"},
        // Shares.
        {L"\\\\server\\share\\App\\file.txt", L"\\\\server\\share\\App\\file.txt"},
        {L"//server/share/App/file.txt", L"\\\\server\\share\\App\\file.txt"},
        {L"\\\\server\\\\share\\\\App\\", L"\\\\server\\share\\App"},
        {L"\\\\?\\UNC\\server\\share\\App", L"\\\\server\\share\\App"},
        {L"\\\\?\\unc\\server\\share", L"\\\\server\\share"},
        {L"\\\\server\\share\\", L"\\\\server\\share"},
        {L"\\\\server\\share\\App\\..", L"\\\\server\\share"},
        {L"\\\\server.\\share \\App", L"\\\\server\\share\\App"},
        // Patterns: the last segment stays as written, the folder is normalised.
        {L"C:/App//*.txt", L"C:\\App\\*.txt"},
        {L"C:\\App\\.\\*.*", L"C:\\App\\*.*"},
        {L"C:\\App\\*.", L"C:\\App\\*."},
        {L"C:\\App\\file?.dat ", L"C:\\App\\file?.dat "},
        {L"\\\\?\\C:\\App\\sub\\..\\*", L"C:\\App\\*"},
        {L"C:\\App\\*\\", L"C:\\App\\*"},
        // Names near the devices' are names.
        {L"C:\\App\\console.txt", L"C:\\App\\console.txt"},
        {L"C:\\App\\com10", L"C:\\App\\com10"},
        {L"C:\\App\\nul_x.txt", L"C:\\App\\nul_x.txt"},
        {L"C:\\App\\COM", L"C:\\App\\COM"},
        {L"C:\\App\\xnul", L"C:\\App\\xnul"},
        // Beyond ASCII every character is taken as it is.
        {L"C:\\Programme\\\u00dcbersicht\\\u8868.txt", L"C:\\Programme\\\u00dcbersicht\\\u8868.txt"},
    };
    for (const Case& c : cases) {
        PathStatus status;
        std::wstring result = normalised(c.spelling, &status);
        // Has to come before the second normalisation below, which overwrites the status.
        EXPECT_EQ(PATH_OK, status) << "spelling «" << c.spelling << "»";
        EXPECT_EQ(std::wstring(c.path), result) << "spelling «" << c.spelling << "»";
        // A normalised path is its own normal form.
        EXPECT_EQ(std::wstring(c.path), normalised(result, &status)) << "again «" << result << "»";
        EXPECT_EQ(PATH_OK, status) << "again «" << result << "»";
    }
}

// A refusal must leave an empty string and write nothing else, so a caller that overlooks the
// status cannot go on with half a path.
TEST(NormalisePath, RefusedSpellingsGiveNothing)
{
    // Some spellings break more than one rule, and the row fixes which status wins. "C:\App\nul:"
    // is a stream, not a device; "C:\App\nul.*" is a device although it is a pattern;
    // "C:\App\*\.." is a wildcard in a folder, although the ".." would take the wildcard away
    // again. A device name is recognised by the part before the first dot without its trailing
    // blanks, so "con .log" and "prn.tar.gz" are refused too.
    struct Case {
        const wchar_t* spelling;
        PathStatus status;
    } cases[] = {
        {L"", PATH_NOT_QUALIFIED},
        {L"file.txt", PATH_NOT_QUALIFIED},
        {L"App\\file.txt", PATH_NOT_QUALIFIED},
        {L".\\file.txt", PATH_NOT_QUALIFIED},
        {L"..\\..\\*.*", PATH_NOT_QUALIFIED},
        {L"\\note.txt", PATH_NOT_QUALIFIED},
        {L"/App", PATH_NOT_QUALIFIED},
        {L"C:", PATH_NOT_QUALIFIED},
        {L"C:x", PATH_NOT_QUALIFIED},
        {L"C:*", PATH_NOT_QUALIFIED},
        {L"C:..\\x", PATH_NOT_QUALIFIED},
        {L"1:\\x", PATH_NOT_QUALIFIED},
        {L" C:\\x", PATH_NOT_QUALIFIED},
        {L"\\\\server", PATH_NOT_QUALIFIED},
        {L"\\\\server\\", PATH_NOT_QUALIFIED},
        {L"\\\\\\share\\x", PATH_NOT_QUALIFIED},
        {L"\\\\?\\UNC\\server", PATH_NOT_QUALIFIED},
        {L"\\\\?\\C:", PATH_NOT_QUALIFIED},
        {L"\\\\.\\C:\\*.*", PATH_DEVICE},
        {L"//./C:/x", PATH_DEVICE},
        {L"\\\\.\\pipe\\x", PATH_DEVICE},
        {L"\\\\?\\Volume{12345678-1234-1234-1234-123456789abc}\\x", PATH_DEVICE},
        {L"\\\\?\\GLOBALROOT\\Device\\x", PATH_DEVICE},
        {L"\\\\?\\", PATH_DEVICE},
        {L"\\\\?\\UN", PATH_DEVICE},
        {L"C:\\App\\nul", PATH_DEVICE},
        {L"C:\\App\\NUL.txt", PATH_DEVICE},
        {L"C:\\App\\con .log", PATH_DEVICE},
        {L"C:\\App\\Aux.", PATH_DEVICE},
        {L"C:\\App\\prn.tar.gz", PATH_DEVICE},
        {L"C:\\App\\com1", PATH_DEVICE},
        {L"C:\\App\\COM9.dat", PATH_DEVICE},
        {L"C:\\App\\lpt1", PATH_DEVICE},
        {L"C:\\App\\com\u00b9", PATH_DEVICE},
        {L"C:\\App\\conin$", PATH_DEVICE},
        {L"C:\\App\\CONOUT$", PATH_DEVICE},
        {L"C:\\nul\\file.txt", PATH_DEVICE},
        {L"C:\\App\\nul.*", PATH_DEVICE},
        {L"C:\\App\\file.txt:secret", PATH_STREAM},
        {L"C:\\App\\file.txt::$DATA", PATH_STREAM},
        {L"C:\\App:x\\file.txt", PATH_STREAM},
        {L"C:\\App\\nul:", PATH_STREAM},
        {L"C:\\..", PATH_ABOVE_ROOT},
        {L"C:\\..\\*.*", PATH_ABOVE_ROOT},
        {L"C:/..", PATH_ABOVE_ROOT},
        {L"C:\\App\\..\\..\\Windows", PATH_ABOVE_ROOT},
        {L"\\\\?\\C:\\..\\x", PATH_ABOVE_ROOT},
        {L"\\\\server\\share\\..\\other", PATH_ABOVE_ROOT},
        {L"\\\\server\\share\\a\\..\\..", PATH_ABOVE_ROOT},
        {L"C:\\App\\...", PATH_BAD_NAME},
        {L"C:\\App\\ \\x", PATH_BAD_NAME},
        {L"C:\\App\\. .\\x", PATH_BAD_NAME},
        {L"C:\\App\\a|b", PATH_BAD_NAME},
        {L"C:\\App\\a<b", PATH_BAD_NAME},
        {L"C:\\App\\a>b", PATH_BAD_NAME},
        {L"C:\\App\\\"file.txt\"", PATH_BAD_NAME},
        {L"C:\\App\\tab\there", PATH_BAD_NAME},
        {L"\\\\..\\share\\x", PATH_BAD_NAME},
        {L"\\\\server\\.\\x", PATH_BAD_NAME},
        {L"C:\\*\\file.txt", PATH_WILDCARD_IN_FOLDER},
        {L"C:\\A?p\\*.*", PATH_WILDCARD_IN_FOLDER},
        {L"C:\\App\\*\\..", PATH_WILDCARD_IN_FOLDER},
        {L"C:\\App\\*\\.", PATH_WILDCARD_IN_FOLDER},
        {L"\\\\server\\*\\x", PATH_WILDCARD_IN_FOLDER},
        {L"\\\\?x\\share", PATH_WILDCARD_IN_FOLDER},
    };
    for (const Case& c : cases) {
        // The longest spelling in the table, the one with the volume name, has 50 characters, so a
        // lack of room cannot be what causes a refusal here.
        Buffer out(64);
        EXPECT_EQ(c.status, normalisePath(c.spelling, out.data(), 64)) << "spelling «" << c.spelling << "»";
        EXPECT_EQ(0, out.data()[0]) << "spelling «" << c.spelling << "»";
        // Only the terminator at index 0 may have been written. A partly built path behind it
        // would fail here even though the string reads as empty.
        expectUntouchedFrom(out, 1);
    }
}

// The capacity counts the terminator: a result of n characters needs n + 1, and with n the answer
// is PATH_DOES_NOT_FIT.
TEST(NormalisePath, ResultFitsExactlyOrIsRefused)
{
    // The members are std::wstring because two of the spellings are put together at run time.
    // "C:\", 300 letters and "\..\b" make 308 characters, yet the result "C:\b" has to work with a
    // capacity of 5, so the long name that is dropped again must not be written past the output.
    struct Case {
        std::wstring spelling;
        std::wstring path;
    } cases[] = {
        {L"C:\\App\\file.txt", L"C:\\App\\file.txt"},
        {L"C:/", L"C:\\"},
        {L"\\\\?\\UNC\\server\\share\\a", L"\\\\server\\share\\a"},
        // The spelling may be far longer than the result: only the result has to fit.
        {L"C:\\" + std::wstring(300, L'a') + L"\\..\\b", L"C:\\b"},
        {L"C:\\x" + std::wstring(200, L'\\') + L"y", L"C:\\x\\y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Without the terminator: 15 for "C:\App\file.txt", which then passes with 16 and fails
        // with 15.
        unsigned length = static_cast<unsigned>(c.path.size());
        Buffer exact(length + 1);
        ASSERT_EQ(PATH_OK, normalisePath(c.spelling.c_str(), exact.data(), length + 1));
        EXPECT_EQ(c.path, std::wstring(exact.data()));
        expectUntouchedFrom(exact, length + 1);
        // Room for each character of the result but not for the terminator.
        Buffer short1(length);
        EXPECT_EQ(PATH_DOES_NOT_FIT, normalisePath(c.spelling.c_str(), short1.data(), length));
        EXPECT_EQ(0, short1.data()[0]);
        expectUntouchedFrom(short1, 1);
    }
    // With a capacity of 0 there is no room even for the terminator, so here index 0 has to stay
    // untouched as well.
    Buffer none(0);
    EXPECT_EQ(PATH_DOES_NOT_FIT, normalisePath(L"C:\\x", none.data(), 0));
    expectUntouchedFrom(none, 0);
}

// The limit applies to the spelling as it is given, before anything is taken out of it. That is a
// different check from the capacity of the output, which concerns only the result.
TEST(NormalisePath, LongestPathIsWindowsLimit)
{
    // "C:\" is 3 characters, so the whole path has exactly LONGEST_PATH, the last length that is
    // accepted.
    std::wstring longest = L"C:\\" + std::wstring(LONGEST_PATH - 3, L'a');
    PathStatus status;
    EXPECT_EQ(longest, normalised(longest, &status));
    EXPECT_EQ(PATH_OK, status);
    normalised(longest + L"a", &status);
    EXPECT_EQ(PATH_TOO_LONG, status);
    // Even when what it normalises to would be short.
    normalised(L"C:\\x" + std::wstring(LONGEST_PATH, L'\\'), &status);
    EXPECT_EQ(PATH_TOO_LONG, status);
}

// Both functions work on paths that are normalised already, which is why the rows have single
// backslashes and no trailing ones except in a drive root.
TEST(NormalisedPath, RootsAndFolders)
{
    struct Case {
        const wchar_t* path;
        bool root;
        // The length of the folder part, 0 for a root. The separator before the last name is not
        // counted: "\\server\share\a\b" gives 16, the length of "\\server\share\a". A drive root
        // is the exception, since its backslash belongs to it: "C:\a" gives 3, not 2.
        unsigned folder;
    } cases[] = {
        {L"C:\\", true, 0},
        {L"C:\\a", false, 3},
        {L"C:\\a\\b", false, 4},
        {L"C:\\App\\*.txt", false, 6},
        {L"\\\\s\\h", true, 0},
        {L"\\\\s\\h\\a", false, 5},
        {L"\\\\server\\share\\a\\b", false, 16},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.root, isVolumeRoot(c.path)) << c.path;
        EXPECT_EQ(c.folder, folderLength(c.path)) << c.path;
    }
    // With a length, only that many characters are looked at: the first 3 of "C:\App" are the root
    // "C:\", the first 4 are "C:\A", an ordinary folder.
    EXPECT_TRUE(isVolumeRoot(L"C:\\App", 3));
    EXPECT_FALSE(isVolumeRoot(L"C:\\App", 4));
}

TEST(ProtectedFolders, OneOfThemOrHoldingOne)
{
    std::unique_ptr<ProtectedFolders> table(new ProtectedFolders());
    // Deliberately not in normal form. Adding has to normalise, because the lookups below use
    // normalised paths: "\\?\D:\Data\Shared\." must be found as "D:\Data\Shared".
    const wchar_t* folders[] = {
        L"c:/windows/", L"C:\\Program Files", L"C:\\Users\\Ann", L"C:\\Users\\Ann\\Desktop",
        L"\\\\?\\D:\\Data\\Shared\\.", L"\\\\srv\\share\\Profiles",
    };
    for (const wchar_t* folder : folders)
        EXPECT_TRUE(addProtectedFolder(table.get(), folder)) << folder;
    struct Case {
        const wchar_t* folder;
        // `is` means the folder itself is protected; `holds` is also true when a protected folder
        // lies somewhere below it. "C:\Users" is not in the table but contains "C:\Users\Ann",
        // hence false and true. Folders below a protected one are neither, and "C:\Program" does
        // not hold "C:\Program Files", because a match has to end at a whole name.
        bool is, holds;
    } cases[] = {
        {L"C:\\Windows", true, true},
        {L"C:\\WINDOWS", true, true},
        {L"C:\\Program Files", true, true},
        {L"C:\\program files", true, true},
        {L"C:\\Users\\Ann", true, true},
        {L"C:\\Users\\ANN\\Desktop", true, true},
        {L"C:\\Users", false, true},
        {L"D:\\Data", false, true},
        {L"D:\\Data\\Shared", true, true},
        {L"\\\\srv\\share\\Profiles", true, true},
        {L"\\\\SRV\\SHARE\\profiles", true, true},
        // The roots by rule, whatever the table holds.
        {L"C:\\", true, true},
        {L"E:\\", true, true},
        {L"\\\\srv\\share", true, true},
        {L"\\\\other\\share", true, true},
        // A product's folders below them, and names that only start alike.
        {L"C:\\Windows\\System32", false, false},
        {L"C:\\Program Files\\App", false, false},
        {L"C:\\Program Files (x86)", false, false},
        {L"C:\\Program", false, false},
        {L"C:\\Users\\An", false, false},
        {L"C:\\Users\\Ann\\AppData\\Local\\Programs\\App", false, false},
        {L"C:\\Users\\Ann\\Desktop\\App", false, false},
        {L"C:\\Users\\Anna", false, false},
        {L"D:\\Data\\Shared2", false, false},
        {L"\\\\srv\\share\\Profiles\\App", false, false},
        {L"\\\\srv\\other\\Profiles", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.is, isProtectedFolder(table.get(), c.folder)) << c.folder;
        EXPECT_EQ(c.holds, holdsProtectedFolder(table.get(), c.folder)) << c.folder;
    }
    // A folder given with its length: the folder of a pattern, in place.
    EXPECT_TRUE(isProtectedFolder(table.get(), L"C:\\Windows\\*.*", 10));
    // The first 8 characters are "C:\Users", so the folder of a pattern can be tested without
    // copying it out.
    EXPECT_TRUE(holdsProtectedFolder(table.get(), L"C:\\Users\\*", 8));
    // One character fewer makes it "C:\Window", which is no entry: the length must match the entry
    // exactly, not just be a part of it.
    EXPECT_FALSE(isProtectedFolder(table.get(), L"C:\\Windows\\*.*", 9));
}

TEST(ProtectedFolders, AddingKeepsEachFolderOnceAndRefusesWhatIsNoFolder)
{
    std::unique_ptr<ProtectedFolders> table(new ProtectedFolders());
    EXPECT_TRUE(addProtectedFolder(table.get(), L"C:\\Windows"));
    EXPECT_TRUE(addProtectedFolder(table.get(), L"c:/WINDOWS/"));
    // Adding a root succeeds but stores nothing, since roots are protected by rule; the count
    // below stays at 1.
    EXPECT_TRUE(addProtectedFolder(table.get(), L"C:\\"));
    EXPECT_EQ(1, table->count);
    // None of these names one definite folder: they are relative, contain a wildcard, climb above
    // the root, name a device or are empty. Adding reports false for them and leaves the table as
    // it was.
    const wchar_t* refused[] = {
        L"Windows", L"\\Windows", L"C:Windows", L"C:\\*\\x", L"C:\\..", L"\\\\.\\C:\\x", L"",
    };
    for (const wchar_t* folder : refused)
        EXPECT_FALSE(addProtectedFolder(table.get(), folder)) << folder;
    EXPECT_EQ(1, table->count);
    // An entry protects the folder itself, not what is inside it.
    EXPECT_FALSE(isProtectedFolder(table.get(), L"C:\\Windows\\x"));

    // Full: the entries already there still count.
    for (int i = 1; i < PROTECTED_FOLDER_CAPACITY; ++i)
        ASSERT_TRUE(addProtectedFolder(table.get(), (L"D:\\" + std::to_wstring(i)).c_str())) << i;
    // The loop started at 1 because "C:\Windows" already takes one place, so the table is now
    // exactly full and the next new folder is refused.
    EXPECT_FALSE(addProtectedFolder(table.get(), L"E:\\Last"));
    EXPECT_FALSE(isProtectedFolder(table.get(), L"E:\\Last"));
    // Relies on a capacity of at least 512, since the loop names its folders by number up to one
    // below the capacity.
    EXPECT_TRUE(isProtectedFolder(table.get(), L"D:\\511"));
    EXPECT_TRUE(isProtectedFolder(table.get(), L"C:\\Windows"));
}

TEST(ProtectedFolders, TextThatIsFullRefusesMore)
{
    std::unique_ptr<ProtectedFolders> table(new ProtectedFolders());
    // Each «C:\» and 4,000 characters takes 4,004 of the text with its terminator: eight fit.
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(addProtectedFolder(table.get(), (L"C:\\" + std::wstring(4000, static_cast<wchar_t>(L'a' + i))).c_str()));
    // The text runs out here long before the number of entries does; this is a second limit,
    // independent of PROTECTED_FOLDER_CAPACITY.
    EXPECT_FALSE(addProtectedFolder(table.get(), (L"C:\\" + std::wstring(4000, L'z')).c_str()));
    // A refused folder must not use up any text or close the table: a short one, 9 characters with
    // its terminator, still goes into what is left.
    EXPECT_TRUE(addProtectedFolder(table.get(), L"C:\\Short"));
    EXPECT_TRUE(isProtectedFolder(table.get(), L"C:\\Short"));
    // "h" is "a" + 7, the last of the eight long folders; it has to be intact after the refusal
    // and the short addition.
    EXPECT_TRUE(isProtectedFolder(table.get(), (L"C:\\" + std::wstring(4000, L'h')).c_str()));
}

namespace {

// Below HKEY_LOCAL_MACHINE. OtherProfile adds a subkey here, and the test that fills the table
// from the system reads the shared profile folders from its values.
const wchar_t PROFILE_LIST[] = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
// Must not be the SID of a real account on the machine: the key of this name is created, or opened
// if it exists, and deleted at the end.
const wchar_t TEST_PROFILE_SID[] = L"S-1-5-21-1111-2222-3333-4444";

// Another user's profile for the length of a test, named with a variable as Windows names them.
struct OtherProfile {
    // Null as long as there is no profile key. A constructor cannot return a status, so the test
    // checks this member, and the destructor uses it to decide whether there is anything to
    // remove.
    HKEY key = 0;
    OtherProfile()
    {
        std::wstring path = std::wstring(PROFILE_LIST) + L"\\" + TEST_PROFILE_SID;
        // Stored as REG_EXPAND_SZ with the variable unexpanded, so the code that fills the table
        // has to expand it. It is an array and not a pointer because sizeof must give the whole
        // size in bytes, terminator included, as RegSetValueExW expects.
        const wchar_t image[] = L"%SystemDrive%\\users\\other-test";
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, 0, 0, KEY_ALL_ACCESS, 0, &key, 0) == ERROR_SUCCESS)
            RegSetValueExW(key, L"ProfileImagePath", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(image),
                           sizeof image);
    }
    ~OtherProfile()
    {
        if (key) {
            // The handle to the profile key is closed first; the key is then deleted by name
            // through its parent. RegDeleteKeyW removes only a key without subkeys, which holds
            // here because the fixture creates none.
            RegCloseKey(key);
            HKEY list;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, PROFILE_LIST, 0, KEY_ALL_ACCESS, &list) == ERROR_SUCCESS) {
                RegDeleteKeyW(list, TEST_PROFILE_SID);
                RegCloseKey(list);
            }
        }
    }
};

}  // namespace

// The machine's own folders, as the system names them (under Wine, the prefix's).
TEST(ProtectedFolders, FilledFromTheSystem)
{
    // Has to exist before fillProtectedFolders runs, or the table would lack this profile. It
    // lives to the end of the test and then removes its key, also when an ASSERT ends the test
    // early.
    OtherProfile other;
    ASSERT_NE(HKEY(0), other.key);
    std::unique_ptr<ProtectedFolders> table(new ProtectedFolders());
    fillProtectedFolders(table.get());
    // Brings a folder named by the system to normal form, as the lookup expects, and looks it up
    // twice, the second time in lower case. The ASSERT inside leaves only the lambda, so one bad
    // folder does not keep the others from being checked.
    auto expectProtected = [&](const wchar_t* what, const wchar_t* path) {
        SCOPED_TRACE(what);
        wchar_t folder[MAX_PATH * 2];
        ASSERT_EQ(PATH_OK, normalisePath(path, folder, MAX_PATH * 2)) << path;
        EXPECT_TRUE(isProtectedFolder(table.get(), folder)) << folder;
        EXPECT_TRUE(isProtectedFolder(table.get(), lower(folder).c_str())) << folder;
    };
    wchar_t path[MAX_PATH];
    ASSERT_NE(0u, GetWindowsDirectoryW(path, MAX_PATH));
    expectProtected(L"Windows", path);
    // Kept as a copy because `path` is overwritten by each system call that follows.
    std::wstring windows = path;
    // Sysnative is the alias under which a 32-bit process on 64-bit Windows reaches the real
    // system folder, so it needs protection under this name as well.
    expectProtected(L"Sysnative", (windows + L"\\Sysnative").c_str());
    expectProtected(L"Windows Temp", (windows + L"\\Temp").c_str());
    ASSERT_NE(0u, GetSystemDirectoryW(path, MAX_PATH));
    expectProtected(L"system", path);
    // GetTempPathW returns the folder with a trailing backslash; the normalisation in
    // expectProtected takes it off.
    ASSERT_NE(0u, GetTempPathW(MAX_PATH, path));
    expectProtected(L"temp", path);
    struct Known {
        const wchar_t* name;
        int csidl;
    } known[] = {
        {L"Program Files", CSIDL_PROGRAM_FILES}, {L"Common Files", CSIDL_PROGRAM_FILES_COMMON},
        {L"ProgramData", CSIDL_COMMON_APPDATA}, {L"profile", CSIDL_PROFILE},
        {L"Desktop", CSIDL_DESKTOPDIRECTORY}, {L"all users' Desktop", CSIDL_COMMON_DESKTOPDIRECTORY},
        {L"Documents", CSIDL_PERSONAL}, {L"AppData", CSIDL_APPDATA},
        {L"Local AppData", CSIDL_LOCAL_APPDATA}, {L"Start Menu", CSIDL_STARTMENU},
        {L"Programs", CSIDL_PROGRAMS}, {L"Startup", CSIDL_STARTUP}, {L"all users' Startup", CSIDL_COMMON_STARTUP},
        {L"Fonts", CSIDL_FONTS}, {L"Music", CSIDL_MYMUSIC}, {L"Pictures", CSIDL_MYPICTURES},
        {L"Videos", CSIDL_MYVIDEO},
    };
    for (const Known& k : known) {
        // CSIDL_FLAG_DONT_VERIFY gives the path even when the folder does not exist, so the test
        // does not depend on each of them having been created.
        ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(0, k.csidl | CSIDL_FLAG_DONT_VERIFY, 0, SHGFP_TYPE_CURRENT, path)))
            << k.name;
        expectProtected(k.name, path);
    }
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(0, CSIDL_PROFILE, 0, SHGFP_TYPE_CURRENT, path)));
    std::wstring profile = path;
    // There is no CSIDL for Downloads, so its usual place below the profile is put together here.
    expectProtected(L"Downloads", (profile + L"\\Downloads").c_str());
    // The Users folder holds every profile: a U line there would remove them all.
    wchar_t normalisedProfile[MAX_PATH];
    // folderLength needs the normal form; with a trailing or doubled separator the length would
    // not be that of the parent folder.
    ASSERT_EQ(PATH_OK, normalisePath(profile.c_str(), normalisedProfile, MAX_PATH));
    unsigned users = folderLength(normalisedProfile);
    EXPECT_TRUE(holdsProtectedFolder(table.get(), normalisedProfile, static_cast<int>(users)));
    // The Users folder, the public profile and every user's profile, as the profile list names them.
    for (const wchar_t* value : {L"ProfilesDirectory", L"Public"}) {
        // In bytes, and set anew for each value because RegGetValueW replaces it with the size of
        // the data it returned.
        DWORD size = sizeof path;
        // Without RRF_NOEXPAND, RegGetValueW expands variables in a REG_EXPAND_SZ value, so `path`
        // holds a real folder and not "%SystemDrive%".
        ASSERT_EQ(ERROR_SUCCESS, RegGetValueW(HKEY_LOCAL_MACHINE, PROFILE_LIST, value, RRF_RT_ANY, 0, path, &size))
            << value;
        expectProtected(value, path);
    }
    ASSERT_NE(0u, GetEnvironmentVariableW(L"SystemDrive", path, MAX_PATH));
    // SystemDrive is a drive without a backslash, such as "C:", so this is the expanded form of
    // what OtherProfile stored. It is found only if filling the table expanded the variable.
    expectProtected(L"another user's profile", (std::wstring(path) + L"\\users\\other-test").c_str());
    // A product's own folders below them are not protected.
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(0, CSIDL_PROGRAM_FILES, 0, SHGFP_TYPE_CURRENT, path)));
    std::wstring product = std::wstring(path) + L"\\Sample App";
    // The stronger of the two lookups: false says that the folder is not protected itself and that
    // nothing protected lies below it.
    EXPECT_FALSE(holdsProtectedFolder(table.get(), product.c_str())) << product;
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(0, CSIDL_LOCAL_APPDATA, 0, SHGFP_TYPE_CURRENT, path)));
    product = std::wstring(path) + L"\\Programs\\Sample App";
    EXPECT_FALSE(holdsProtectedFolder(table.get(), product.c_str())) << product;
    // Every entry is a normalised folder, never a root.
    for (int i = 0; i < table->count; ++i) {
        // The entries lie in one text as terminated strings; `starts` gives the offset at which
        // each begins.
        const wchar_t* entry = table->text + table->starts[i];
        PathStatus status;
        EXPECT_EQ(std::wstring(entry), normalised(entry, &status));
        EXPECT_FALSE(isVolumeRoot(entry)) << entry;
    }
}

TEST(NormaliseKeyPath, SeparatorsAsTheRegistryReadsThem)
{
    // Unlike file paths, keys have no "." or ".." and no trimming of blanks, so those segments
    // come out unchanged. Backslashes at the start and end go, and a run of them inside becomes
    // one. A key made of nothing but backslashes becomes the empty key, which means the root
    // itself.
    struct Case {
        const wchar_t* key;
        const wchar_t* normalised;
    } cases[] = {
        {L"Software\\Sample", L"Software\\Sample"},
        {L"Software\\\\Sample", L"Software\\Sample"},
        {L"\\Software\\Sample\\", L"Software\\Sample"},
        {L"\\\\\\Software\\\\\\Sample\\\\\\", L"Software\\Sample"},
        {L"Software", L"Software"},
        {L"\\", L""},
        {L"", L""},
        // Only the backslash separates: the rest are names.
        {L"Software/Sample\\.\\..\\ x ", L"Software/Sample\\.\\..\\ x "},
    };
    for (const Case& c : cases) {
        Buffer out(64);
        EXPECT_TRUE(normaliseKeyPath(c.key, out.data(), 64)) << c.key;
        EXPECT_EQ(std::wstring(c.normalised), std::wstring(out.data())) << c.key;
        // In place.
        std::wstring key = c.key;
        // Reading and writing the same text works because the result is never longer than the key.
        // The capacity includes the string's own terminator, which for the empty key is all there
        // is.
        EXPECT_TRUE(normaliseKeyPath(&key[0], &key[0], static_cast<unsigned>(key.size() + 1))) << c.key;
        // Read through c_str() up to the new terminator: the string object keeps its old size, so
        // "Software\\Sample" with 16 characters would otherwise be compared together with what is
        // left behind the 15 of the result.
        EXPECT_EQ(std::wstring(c.normalised), std::wstring(key.c_str())) << c.key;
    }
}

TEST(NormaliseKeyPath, FitsExactlyOrLeavesEmpty)
{
    // 20 characters long, more than the output can hold: only the 15 that remain have to fit, plus
    // the terminator.
    const wchar_t* key = L"\\\\Software\\\\Sample\\\\";
    unsigned length = 15;  // «Software\Sample»
    Buffer exact(length + 1);
    EXPECT_TRUE(normaliseKeyPath(key, exact.data(), length + 1));
    EXPECT_EQ(std::wstring(L"Software\\Sample"), std::wstring(exact.data()));
    expectUntouchedFrom(exact, length + 1);
    Buffer short1(length);
    EXPECT_FALSE(normaliseKeyPath(key, short1.data(), length));
    EXPECT_EQ(0, short1.data()[0]);
    // Checked from the end of the buffer, not from index 1 as for refused file paths: for keys the
    // test asks only that the result reads as empty and that nothing past the capacity is written.
    expectUntouchedFrom(short1, length);
    Buffer none(0);
    // Even an empty result needs room for its terminator, so a capacity of 0 is a failure.
    EXPECT_FALSE(normaliseKeyPath(L"", none.data(), 0));
    expectUntouchedFrom(none, 0);
}

namespace {

// A root and a key below it. The root is a ROOT_ constant or, for two rows, a plain number that is
// none of them; an empty key stands for the root itself.
struct KeyCase {
    int root;
    const wchar_t* key;
};

// The same key three ways: as written, in upper case with a trailing backslash, and in lower
// case with a leading one and every separator doubled.
std::vector<std::wstring> threeSpellings(const std::wstring& key)
{
    // "Software\Sample" becomes "\software\\sample" here. For the empty key the three spellings
    // are "", "\" and "\", so a root is also tested with separators only.
    std::wstring doubled = L"\\";
    for (wchar_t c : lower(key)) {
        doubled += c;
        if (c == L'\\')
            doubled += L'\\';
    }
    return {key, upper(key) + L"\\", doubled};
}

}  // namespace

// The lookup is given raw spellings, so it has to deal with letter case and extra separators
// itself; a caller need not normalise the key first.
TEST(ProtectedKeys, SharedKeysInAnySpelling)
{
    // The same rules have to hold along each way to a key: through Wow6432Node, through
    // Software\Classes, and under ROOT_USERS, where the first name is a user's hive or, with
    // "_Classes" at its end, that user's classes. The last two rows use roots that do not exist:
    // an unknown root counts as protected, even with a key that would be a product's own
    // elsewhere.
    const KeyCase cases[] = {
        {ROOT_CLASSES, L""},
        {ROOT_CLASSES, L"CLSID"},
        {ROOT_CLASSES, L"Interface"},
        {ROOT_CLASSES, L"TypeLib"},
        {ROOT_CLASSES, L"AppID"},
        {ROOT_CLASSES, L"*"},
        {ROOT_CLASSES, L"Directory"},
        {ROOT_CLASSES, L"Folder"},
        {ROOT_CLASSES, L"Drive"},
        {ROOT_CLASSES, L"Wow6432Node"},
        {ROOT_CLASSES, L"Wow6432Node\\CLSID"},
        {ROOT_CURRENT_USER, L""},
        {ROOT_CURRENT_USER, L"Software"},
        {ROOT_CURRENT_USER, L"Control Panel"},
        {ROOT_CURRENT_USER, L"Environment"},
        {ROOT_CURRENT_USER, L"Software\\Classes"},
        {ROOT_CURRENT_USER, L"Software\\Classes\\CLSID"},
        {ROOT_CURRENT_USER, L"Software\\Classes\\Wow6432Node\\Interface"},
        {ROOT_CURRENT_USER, L"Software\\Microsoft"},
        {ROOT_CURRENT_USER, L"Software\\Microsoft\\Windows"},
        {ROOT_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion"},
        {ROOT_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run"},
        {ROOT_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce"},
        {ROOT_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
        {ROOT_LOCAL_MACHINE, L"Software"},
        {ROOT_LOCAL_MACHINE, L"System"},
        {ROOT_LOCAL_MACHINE, L"Hardware"},
        {ROOT_LOCAL_MACHINE, L"Software\\Classes"},
        {ROOT_LOCAL_MACHINE, L"Software\\Classes\\TypeLib"},
        {ROOT_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnceEx"},
        {ROOT_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\RunServices"},
        {ROOT_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\RunServicesOnce"},
        {ROOT_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
        {ROOT_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths"},
        {ROOT_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs"},
        {ROOT_LOCAL_MACHINE, L"Software\\Wow6432Node"},
        {ROOT_LOCAL_MACHINE, L"Software\\Wow6432Node\\Microsoft"},
        {ROOT_LOCAL_MACHINE, L"Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion"},
        {ROOT_LOCAL_MACHINE, L"Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run"},
        {ROOT_LOCAL_MACHINE, L"Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
        {ROOT_LOCAL_MACHINE, L"Software\\Wow6432Node\\Classes\\CLSID"},
        {ROOT_LOCAL_MACHINE, L"System\\CurrentControlSet"},
        {ROOT_LOCAL_MACHINE, L"System\\CurrentControlSet\\Services"},
        {ROOT_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control"},
        {ROOT_USERS, L""},
        {ROOT_USERS, L".DEFAULT"},
        {ROOT_USERS, L"S-1-5-21-1-2-3-1000"},
        {ROOT_USERS, L"S-1-5-21-1-2-3-1000\\Software"},
        {ROOT_USERS, L".DEFAULT\\Control Panel"},
        {ROOT_USERS, L"S-1-5-21-1-2-3-1000\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"},
        {ROOT_USERS, L"S-1-5-21-1-2-3-1000_Classes"},
        {ROOT_USERS, L"S-1-5-21-1-2-3-1000_Classes\\CLSID"},
        {4, L"Software\\Sample"},
        {-1, L"Software\\Sample"},
    };
    for (const KeyCase& c : cases) {
        for (const std::wstring& spelling : threeSpellings(c.key))
            EXPECT_TRUE(isProtectedKey(c.root, spelling.c_str())) << "root " << c.root << " «" << spelling << "»";
    }
}

// The other side of the rules: if one of these were protected, a product's own key could not be
// told from a shared one.
TEST(ProtectedKeys, ProductKeysBelowThemAreNot)
{
    // Two kinds of near misses: keys directly or further below a protected one, such as
    // "Uninstall\Sample", and names that only begin like one, such as "CLSIDX" or "UninstallData".
    // The "*" row is a literal key name in the registry, not a pattern.
    const KeyCase cases[] = {
        {ROOT_CLASSES, L"CLSID\\{0B5B7D1A-6E3C-4C8D-9E4F-2A1B3C4D5E6F}"},
        {ROOT_CLASSES, L"CLSID\\{0B5B7D1A-6E3C-4C8D-9E4F-2A1B3C4D5E6F}\\InprocServer32"},
        {ROOT_CLASSES, L"Interface\\{0B5B7D1A-6E3C-4C8D-9E4F-2A1B3C4D5E70}"},
        {ROOT_CLASSES, L"TypeLib\\{0B5B7D1A-6E3C-4C8D-9E4F-2A1B3C4D5E71}"},
        {ROOT_CLASSES, L"Wow6432Node\\CLSID\\{0B5B7D1A-6E3C-4C8D-9E4F-2A1B3C4D5E6F}"},
        {ROOT_CLASSES, L"*\\shellex\\ContextMenuHandlers\\Sample"},
        {ROOT_CLASSES, L"Directory\\shell\\Sample"},
        {ROOT_CLASSES, L".sample"},
        {ROOT_CLASSES, L"Sample.Document"},
        {ROOT_CLASSES, L"CLSIDX"},
        {ROOT_CURRENT_USER, L"Software\\Sample"},
        {ROOT_CURRENT_USER, L"Software\\Sample\\Settings"},
        {ROOT_CURRENT_USER, L"Software\\Classes\\.sample"},
        {ROOT_CURRENT_USER, L"Software\\Classes\\CLSID\\{0B5B7D1A-6E3C-4C8D-9E4F-2A1B3C4D5E6F}"},
        {ROOT_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Sample"},
        {ROOT_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\UninstallData"},
        {ROOT_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersionX"},
        {ROOT_CURRENT_USER, L"Software\\Microsoft\\Sample"},
        {ROOT_CURRENT_USER, L"Software\\Microsoft\\Windows\\Sample"},
        {ROOT_CURRENT_USER, L"Environment\\Sample"},
        {ROOT_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{0B5B7D1A}"},
        {ROOT_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\sample.exe"},
        {ROOT_LOCAL_MACHINE, L"Software\\Wow6432Node\\Sample"},
        {ROOT_LOCAL_MACHINE, L"Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Sample"},
        {ROOT_LOCAL_MACHINE, L"Software\\Wow6432Node\\Classes\\CLSID\\{0B5B7D1A}"},
        {ROOT_LOCAL_MACHINE, L"System\\CurrentControlSet\\Services\\SampleService"},
        {ROOT_USERS, L"S-1-5-21-1-2-3-1000\\Software\\Sample"},
        {ROOT_USERS, L"S-1-5-21-1-2-3-1000_Classes\\CLSID\\{0B5B7D1A}"},
        {ROOT_USERS, L"S-1-5-21-1-2-3-1000_Classes\\.sample"},
    };
    for (const KeyCase& c : cases) {
        for (const std::wstring& spelling : threeSpellings(c.key))
            EXPECT_FALSE(isProtectedKey(c.root, spelling.c_str())) << "root " << c.root << " «" << spelling << "»";
    }
}

// File and key names compare as the file system and the registry do: by the system's upper-case
// table, in no locale, and with no character ignored.
TEST(CompareOrdinalNoCase, AsTheFileSystemCompares)
{
    struct Case {
        const wchar_t* a;
        const wchar_t* b;
        int result;
    } cases[] = {
        {L"Program Files", L"PROGRAM FILES", COMPARE_EQUAL},
        {L"\u00e9t\u00e9", L"\u00c9T\u00c9", COMPARE_EQUAL},
        {L"\u0436", L"\u0416", COMPARE_EQUAL},
        {L"Soft\u00adware", L"Software", COMPARE_GREATER},
        {L"stra\u00dfe", L"STRASSE", COMPARE_GREATER},
        {L"e\u0301", L"\u00e9", COMPARE_LESS},
        {L"Users", L"Users\\Ann", COMPARE_LESS},
        {L"a", L"b", COMPARE_LESS},
    };
    // A length of -1 means that the text runs to its terminator.
    for (const Case& c : cases)
        EXPECT_EQ(c.result, compareOrdinalNoCase(c.a, -1, c.b, -1)) << "«" << c.a << "» and «" << c.b << "»";
    // Given lengths limit both sides: 7 characters leave out the "X", so what is compared is
    // "Windows" with "windows".
    EXPECT_EQ(COMPARE_EQUAL, compareOrdinalNoCase(L"WindowsX", 7, L"windows", 7));
}

TEST(CompareNoCase, WideInTheUserLocale)
{
    EXPECT_EQ(COMPARE_EQUAL, compareNoCase(L"Sample App", -1, L"SAMPLE app", -1));
    // Case must not affect the order either: by plain character values "B", 0x42, would come
    // before "a", 0x61.
    EXPECT_EQ(COMPARE_LESS, compareNoCase(L"apple", -1, L"Banana", -1));
    EXPECT_EQ(COMPARE_GREATER, compareNoCase(L"b", 1, L"A", 1));
}
