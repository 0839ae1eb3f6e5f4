// Files and folders removed by P and U lines, run by the real program in its silent second
// stage and checked on the disk: modes, patterns, files dealt with once, drive roots, links and
// overlong lines.
#include <shlobj.h>

#include <algorithm>

#include "product.h"

using namespace driver;

// One case of a table. Each case has a folder of its own (root\CaseN); its lines name the
// product folder inside it, root\CaseN\App, as %D, as %U in capitals, as %F with forward
// slashes, or as %S in its short form (GetShortPathNameA once it is laid out: root's own
// folder has a long name). `laid` is what the
// case folder holds before the run and `left` what it holds after it, as listTree() gives it:
// paths relative to the case folder, a trailing backslash for a folder. In `laid` a leading
// "!" makes the file read-only and a leading "@" has the test hold it open without delete
// sharing for the whole run.
struct LayoutCase {
    const char* what;
    std::vector<std::string> lines;
    std::vector<std::string> laid;
    std::vector<std::string> left;
};

static std::vector<std::string> sorted(std::vector<std::string> items)
{
    std::sort(items.begin(), items.end());
    return items;
}

class RemovalTest : public ProductTest {
protected:
    void TearDown() override
    {
        for (HANDLE file : held)
            CloseHandle(file);
        ProductTest::TearDown();
    }

    // Lays out `entries` (the notation of LayoutCase::laid) below `base`.
    void lay(const std::string& base, const std::vector<std::string>& entries)
    {
        for (std::string entry : entries) {
            SCOPED_TRACE(base + "\\" + entry);
            char mark = entry[0] == '!' || entry[0] == '@' ? entry[0] : 0;
            if (mark)
                entry.erase(0, 1);
            std::string path = base + "\\" + entry;
            if (path.back() == '\\') {
                ASSERT_TRUE(makeFolders(path.substr(0, path.size() - 1)));
                continue;
            }
            ASSERT_TRUE(makeFolders(path.substr(0, path.find_last_of('\\'))));
            ASSERT_TRUE(writeFile(path, "installed"));
            if (mark == '!')
                ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
            if (mark == '@') {
                HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0,
                                          OPEN_EXISTING, 0, 0);
                ASSERT_NE(INVALID_HANDLE_VALUE, file);
                held.push_back(file);
            }
        }
    }

    // Lays out every case, runs all their lines in one silent run, and checks each case's folder.
    void runCases(const std::vector<LayoutCase>& cases)
    {
        std::vector<std::string> lines;
        for (size_t i = 0; i < cases.size(); ++i) {
            std::string caseRoot = root + "\\Case" + std::to_string(i);
            std::string app = caseRoot + "\\App";
            ASSERT_TRUE(makeFolders(caseRoot));
            lay(caseRoot, cases[i].laid);
            char shortApp[MAX_PATH] = "";
            GetShortPathNameA(app.c_str(), shortApp, MAX_PATH);
            for (std::string line : cases[i].lines) {
                line = replaceAll(replaceAll(line, "%D", app), "%U", upper(app));
                line = replaceAll(replaceAll(line, "%F", replaceAll(app, "\\", "/")), "%S", shortApp);
                lines.push_back(line);
            }
        }
        ASSERT_FALSE(HasFatalFailure());
        runSilently(lines);
        for (size_t i = 0; i < cases.size(); ++i) {
            EXPECT_EQ(sorted(cases[i].left), listTree(root + "\\Case" + std::to_string(i)))
                << "case " << i << ": " << cases[i].what;
        }
    }

    std::vector<HANDLE> held;
};

class FileRemoval : public RemovalTest {};
class FolderRemoval : public RemovalTest {};

// A path longer than any Windows takes (32,767 characters) is never cut to fit: «*.*» padded
// with blanks to that length, cut, would still be a wildcard searching the short folder before
// it.
static const std::string overlongWildcard = "%D\\*.*" + std::string(33000, ' ');

TEST_F(FileRemoval, PatternsAndModesDecideWhichFilesGo)
{
    // P lines run in log order: the overlong line comes first, so every other case runs after it.
    runCases({
        {"a path longer than Windows allows does nothing",
         {"P0," + overlongWildcard + ",0"},
         {"App\\a.txt"},
         {"App\\", "App\\a.txt"}},
        {"mode 0 deletes the file named, and only it",
         {"P0,%D\\a.txt,0"},
         {"App\\a.txt", "App\\b.txt"},
         {"App\\", "App\\b.txt"}},
        {"mode 2 leaves the file for the user; a silent run lists nothing and it stays",
         {"P0,%D\\a.txt,2"},
         {"App\\a.txt"},
         {"App\\", "App\\a.txt"}},
        {"a read-only file is deleted",
         {"P0,%D\\ro.txt,0"},
         {"!App\\ro.txt"},
         {"App\\"}},
        {"a P line naming a folder leaves the folder and everything in it",
         {"P0,%D\\sub,0", "P0,%D\\sub\\,0"},
         {"App\\sub\\a.txt", "App\\sub\\inner\\"},
         {"App\\", "App\\sub\\", "App\\sub\\a.txt", "App\\sub\\inner\\"}},
        {"a file held open stays, whichever lines name it, and the lines after it go on",
         {"P0,%D\\held.txt,0", "P0,%U\\HELD.TXT,0", "P0,%D\\free.txt,0"},
         {"@App\\held.txt", "App\\free.txt"},
         {"App\\", "App\\held.txt"}},
        {"mode 3 does nothing, but the file is handled: no later line, in any case, touches it",
         {"P0,%D\\a.txt,3", "P0,%U\\A.TXT,0", "P0,%D\\*.txt,0", "U0,%D,1"},
         {"App\\a.txt", "App\\b.txt", "App\\c.dat"},
         {"App\\", "App\\a.txt"}},
        {"a file left by a P line is not deleted by a U line in other letter case, so its folder stays",
         {"P0,%D\\keep.txt,2", "U0,%U,1"},
         {"App\\keep.txt", "App\\other.txt", "App\\sub\\x.txt"},
         {"App\\", "App\\keep.txt"}},
        {"*.log: the .log files of the folder, in any case, not those of its subfolders",
         {"P0,%D\\*.log,0"},
         {"App\\a.log", "App\\B.LOG", "App\\a.log.txt", "App\\log", "App\\x.logs", "App\\sub\\d.log"},
         {"App\\", "App\\a.log.txt", "App\\log", "App\\x.logs", "App\\sub\\", "App\\sub\\d.log"}},
        {"readme.*: every extension of that base, none too",
         {"P0,%D\\readme.*,0"},
         {"App\\readme.txt", "App\\README.md", "App\\readme", "App\\readme.txt.bak", "App\\readme2.txt"},
         {"App\\", "App\\readme.txt.bak", "App\\readme2.txt"}},
        {"*x.txt: a leading * ignores the rest of the base, so every .txt file",
         {"P0,%D\\*x.txt,0"},
         {"App\\a.txt", "App\\B.TXT", "App\\x.dat", "App\\sub\\s.txt"},
         {"App\\", "App\\x.dat", "App\\sub\\", "App\\sub\\s.txt"}},
        {"*abc: without a dot every file of the folder, none below it",
         {"P0,%D\\*abc,0"},
         {"App\\a.txt", "App\\b", "App\\.hidden", "App\\sub\\s.txt"},
         {"App\\", "App\\sub\\", "App\\sub\\s.txt"}},
        {"a*.txt and file?.dat are the system's wildcards, searched as they are",
         {"P0,%D\\a*.txt,0", "P0,%D\\file?.dat,0"},
         {"App\\a.txt", "App\\ab.txt", "App\\a1.txt", "App\\ba.txt", "App\\ab.dat", "App\\file1.dat",
          "App\\file12.dat"},
         {"App\\", "App\\ab.dat", "App\\ba.txt", "App\\file12.dat"}},
        {"the pattern keeps its commas",
         {"P0,%D\\a,b.txt,0"},
         {"App\\a,b.txt", "App\\a", "App\\b.txt"},
         {"App\\", "App\\a", "App\\b.txt"}},
        {"a path in double quotes keeps them and finds nothing",
         {"P0,\"%D\\a.txt\",0"},
         {"App\\a.txt"},
         {"App\\", "App\\a.txt"}},
    });
}

TEST_F(FolderRemoval, ModesAndPatternsDecideWhatGoes)
{
    // U lines run last line first: the overlong line comes last, so every other case runs after it.
    runCases({
        {"mode 1 deletes every file, read-only ones too, and every folder bottom-up, the named one last",
         {"U0,%D,1"},
         {"App\\a.txt", "!App\\ro.txt", "App\\sub\\b.txt", "App\\sub\\deep\\c.txt", "App\\empty\\"},
         {}},
        {"mode 1: a file that cannot be deleted stays, and so do the folders that hold it",
         {"U0,%D,1"},
         {"App\\a.txt", "@App\\sub\\held.txt", "App\\sub\\b.txt", "App\\other\\c.txt"},
         {"App\\", "App\\sub\\", "App\\sub\\held.txt"}},
        {"mode 0 deletes no file and removes every folder that holds no file at any depth",
         {"U0,%D,0"},
         {"App\\a.txt", "App\\empty\\", "App\\e1\\e2\\", "App\\full\\f.txt", "App\\full\\empty\\"},
         {"App\\", "App\\a.txt", "App\\full\\", "App\\full\\f.txt"}},
        {"mode 0 removes the named folder too when no file is below it",
         {"U0,%D,0"},
         {"App\\x\\y\\", "App\\z\\"},
         {}},
        {"no mode field: the mode is read from the whole text, 0 for a drive path",
         {"U0,%D"},
         {"App\\a.txt", "App\\e1\\e2\\"},
         {"App\\", "App\\a.txt"}},
        {"mode 2 does not go down: a folder holding only an empty folder stays",
         {"U0,%D,2"},
         {"App\\empty\\"},
         {"App\\", "App\\empty\\"}},
        {"mode 2 removes a folder that is empty already",
         {"U0,%D,2"},
         {"App\\"},
         {}},
        {"mode 7 leaves the files and still removes the empty folders below",
         {"U0,%D,7"},
         {"App\\a.txt", "App\\e1\\e2\\"},
         {"App\\", "App\\a.txt"}},
        {"*.txt: the .txt files, and only the subfolders whose names match, emptied and removed",
         {"U0,%D\\*.txt,1"},
         {"App\\a.txt", "App\\b.log", "App\\sub.txt\\x.dat", "App\\sub.txt\\deep\\y.bin", "App\\other\\z.txt",
          "App\\empty\\"},
         {"App\\", "App\\b.log", "App\\empty\\", "App\\other\\", "App\\other\\z.txt"}},
        {"a folder in double quotes keeps them and finds nothing",
         {"U0,\"%D\",1"},
         {"App\\a.txt", "App\\sub\\"},
         {"App\\", "App\\a.txt", "App\\sub\\"}},
        {"a path longer than Windows allows does nothing",
         {"U0," + overlongWildcard + ",1"},
         {"App\\a.txt"},
         {"App\\", "App\\a.txt"}},
    });
}

TEST_F(FileRemoval, ModeOneAsksForEachFile)
{
    std::string caseRoot = root + "\\Case";
    std::string app = caseRoot + "\\App";
    lay(caseRoot, {"App\\yes.txt", "App\\no.txt", "App\\other.dat"});
    ASSERT_FALSE(HasFatalFailure());
    std::vector<std::string> questions;
    // The file kept on No is handled: the U line after it leaves it, and so its folder.
    runSilently({"P0," + app + "\\*.txt,1", "U0," + app + ",1"}, [&](const std::string& question) {
        questions.push_back(question);
        return question == "Delete " + app + "\\yes.txt?" ? IDYES : IDNO;
    });
    EXPECT_EQ(sorted({"Delete " + app + "\\no.txt?", "Delete " + app + "\\yes.txt?"}), sorted(questions))
        << "one question per file of the pattern, and none for the U line";
    EXPECT_EQ(std::vector<std::string>({"App\\", "App\\no.txt"}), listTree(caseRoot));
}

// Drive R: is a scratch drive of this test alone (tests/wine-env.sh): a wildcard in a drive
// root would reach everything on it, so the whole drive is what this test checks, and every
// case that needs a second drive is here. A drive root is refused however the line spells it.
TEST_F(FileRemoval, DriveRootsAreRefusedInEverySpelling)
{
    const std::string drive = "R:";
    auto clear = [&] {
        for (const char* name : {"a", "e2e-root.log", "e2e-root.txt", "e2e-sub", "e2e-rel.txt", "e2e-reldir",
                                 "e2e-single.txt"}) {
            removeTree(drive + "\\" + name);
            DeleteFileA((drive + "\\" + name).c_str());
        }
    };
    clear();
    ASSERT_EQ(std::vector<std::string>(), listTree(drive)) << "drive R: holds something not of this test";
    lay(drive, {"e2e-root.txt", "e2e-root.log", "e2e-sub\\s.txt", "e2e-sub\\empty\\", "a\\x.txt", "a\\y.log",
                "e2e-rel.txt", "e2e-reldir\\f.txt", "e2e-single.txt"});
    // The second stage works in the temporary directory: the same names there are not R:'s.
    lay(temp, {"e2e-rel.txt", "e2e-reldir\\f.txt"});
    ASSERT_FALSE(HasFatalFailure());
    runSilently({
        "P0,R:\\*.*,0", "P0,R:\\*.txt,0", "P0,R:\\.\\*.*,0", "P0,R:\\e2e-sub\\..\\*.*,0", "P0,\\\\?\\R:\\*.*,0",
        "P0,R:/*.*,0", "P0,R:\\\\*.*,0", "P0,r:\\*.*,0",
        // Windows's own wildcards are refused there too: «?*» matches every name.
        "P0,R:\\?*,0", "P0,R:\\e2e-ro?t.*,0",
        // Above the root, a device, no backslash after the drive: refused by the path rule.
        "P0,R:\\..\\*.*,0", "P0,\\\\.\\R:\\*.*,0", "P0,R:*,0", "P0,R:*.*,0",
        "U0,R:\\*.*,1", "U0,R:\\.\\*,1", "U0,\\\\?\\R:\\*.*,1", "U0,R:\\e2e-sub\\..\\*.*,1", "U0,R:/*,1",
        "U0,R:\\?*,1", "U0,R:\\,1", "U0,R:\\e2e-sub\\..,1", "U0,\\\\?\\R:\\,1", "U0,R:*.*,1", "U0,R:,1",
        // A folder of four characters is no drive root: its wildcards work; a single file in the
        // root goes, in any spelling.
        "P0,R:\\a\\*.txt,0", "P0,R:/e2e-single.txt,0",
        // Drive-relative names: R:'s current folder, which the second stage never chose.
        "P0,R:e2e-rel.txt,0", "U0,R:e2e-reldir,1",
    });
    EXPECT_EQ(sorted({"a\\", "a\\y.log", "e2e-rel.txt", "e2e-reldir\\", "e2e-reldir\\f.txt", "e2e-root.log",
                      "e2e-root.txt", "e2e-sub\\", "e2e-sub\\empty\\", "e2e-sub\\s.txt"}),
              listTree(drive));
    EXPECT_TRUE(exists(temp + "\\e2e-rel.txt") && exists(temp + "\\e2e-reldir\\f.txt"))
        << "a drive-relative line removed files of the current directory";
    clear();
}

// C:\e2e-links belongs to this test alone. tests/wine-env.sh makes Product\outside there, a
// Unix symlink to ..\Target, since a test program cannot: Windows' own links cannot be made
// under Wine 8 (CreateSymbolicLinkA returns TRUE and makes nothing; a junction through
// FSCTL_SET_REPARSE_POINT fails). Wine shows that symlink to FindFirstFileA and
// GetFileAttributesA as 0x410 (directory and reparse point), and listing outside\*.* shows
// Target's files. RemoveDirectoryA on it fails with 145 while Target holds anything; on an empty
// Target it succeeds and removes Target itself, leaving the link (Windows would remove the link):
// so Target here is never empty.
TEST_F(FolderRemoval, LinkedFolderIsNeverEntered)
{
    const std::string links = "C:\\e2e-links";
    const std::string link = links + "\\Product\\outside";
    // Laid afresh, Target first: the link shows as a folder only while its target exists.
    removeTree(links + "\\Target");
    removeTree(links + "\\Product\\data");
    DeleteFileA((links + "\\Product\\top.txt").c_str());
    const std::vector<std::string> target = {"empty\\", "sub\\", "sub\\t2.txt", "t1.txt"};
    lay(links + "\\Target", target);
    lay(links + "\\Product", {"top.txt", "data\\file.txt", "data\\deep\\more.txt"});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT),
              GetFileAttributesA(link.c_str()))
        << link << " is not the folder link tests/wine-env.sh makes";

    // The link named itself, and the link met inside a folder removed whole.
    runSilently({"U0," + links + "\\Product,1", "U0," + link + ",1"});
    EXPECT_EQ(target, listTree(links + "\\Target")) << "something behind the link was removed";
    EXPECT_FALSE(exists(links + "\\Product\\top.txt"));
    EXPECT_FALSE(exists(links + "\\Product\\data")) << "the rest of the folder goes";
    // The link itself stays under Wine (see above), and so does the folder that holds it.
    EXPECT_TRUE(exists(link));
}

// A folder of the registry's list of profiles (ProfilesDirectory, Public, Default), expanded;
// empty when the value is not there.
static std::string profileListFolder(const char* value)
{
    char data[MAX_PATH] = "";
    DWORD size = sizeof data - 1;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList", value,
                     RRF_RT_ANY | RRF_NOEXPAND, 0, data, &size) != ERROR_SUCCESS)
        return std::string();
    char expanded[MAX_PATH] = "";
    DWORD length = ExpandEnvironmentStringsA(data, expanded, MAX_PATH);
    return length && length <= MAX_PATH ? std::string(expanded) : std::string();
}

// The folders that belong to everyone, as this prefix has them (tests/wine-env.sh makes the
// ones Wine links to the machine's home folder folders of the prefix): each holds a bystander
// file of this test, and neither a U line of mode 1 nor a pattern, in any spelling, removes the
// folder or empties it. A file named alone in it and a product's own folder below it still go.
// C:\users\Public\Downloads is left to the remaining-files test.
TEST_F(FolderRemoval, FoldersThatBelongToEveryoneStay)
{
    static const int shellFolders[] = {
        CSIDL_WINDOWS, CSIDL_SYSTEM, CSIDL_SYSTEMX86, CSIDL_FONTS, CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86,
        CSIDL_PROGRAM_FILES_COMMON, CSIDL_PROGRAM_FILES_COMMONX86, CSIDL_COMMON_APPDATA, CSIDL_PROFILE,
        CSIDL_APPDATA, CSIDL_LOCAL_APPDATA, CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_PERSONAL,
        CSIDL_COMMON_DOCUMENTS, CSIDL_MYMUSIC, CSIDL_COMMON_MUSIC, CSIDL_MYPICTURES, CSIDL_COMMON_PICTURES,
        CSIDL_MYVIDEO, CSIDL_COMMON_VIDEO, CSIDL_STARTMENU, CSIDL_COMMON_STARTMENU, CSIDL_PROGRAMS,
        CSIDL_COMMON_PROGRAMS, CSIDL_STARTUP, CSIDL_COMMON_STARTUP,
    };
    std::vector<std::string> folders;
    for (int csidl : shellFolders) {
        char path[MAX_PATH];
        if (SHGetFolderPathA(0, csidl | CSIDL_FLAG_CREATE, 0, SHGFP_TYPE_CURRENT, path) == S_OK)
            folders.push_back(path);
    }
    ASSERT_EQ(sizeof shellFolders / sizeof *shellFolders, folders.size()) << "a shell folder is missing";
    const std::string profile = folders[9];
    // Wine 8 has no default profile (no value Default).
    for (const char* value : {"ProfilesDirectory", "Public", "Default"}) {
        std::string folder = profileListFolder(value);
        EXPECT_TRUE(!folder.empty() || std::string(value) == "Default") << value;
        if (!folder.empty())
            folders.push_back(folder);
    }
    folders.push_back(profile + "\\Downloads");
    folders.push_back(folders[0] + "\\Temp");
    folders.push_back(temp);  // the second stage's temporary directory
    std::sort(folders.begin(), folders.end(),
              [](const std::string& a, const std::string& b) { return lstrcmpiA(a.c_str(), b.c_str()) < 0; });
    folders.erase(std::unique(folders.begin(), folders.end(),
                              [](const std::string& a, const std::string& b) { return lstrcmpiA(a.c_str(), b.c_str()) == 0; }),
                  folders.end());

    const std::string kept = "guard-" + title + ".txt";
    const std::string single = "guard-" + title + "-single.txt";
    const std::string own = "guard-" + title + "-App";
    std::vector<std::string> lines;
    for (const std::string& folder : folders) {
        SCOPED_TRACE(folder);
        ASSERT_TRUE(makeFolders(folder));
        lay(folder, {kept, single, own + "\\a.txt"});
        char shortForm[MAX_PATH] = "";
        ASSERT_NE(0u, GetShortPathNameA(folder.c_str(), shortForm, MAX_PATH));
        std::vector<std::string> spellings = {folder, upper(folder) + "\\", shortForm,
                                              replaceAll(folder, "\\", "/") + "/."};
        for (const std::string& spelling : spellings) {
            for (const char* line : {"P0,%F\\*.*,0", "P0,%F\\?*,0", "P0,%F\\*.txt,1", "U0,%F,1", "U0,%F\\*.*,1",
                                     "U0,%F\\*,0"})
                lines.push_back(replaceAll(line, "%F", spelling));
        }
        lines.push_back("P0," + folder + "\\" + single + ",0");
        lines.push_back("U0," + folder + "\\" + own + ",1");
    }
    ASSERT_FALSE(HasFatalFailure());
    runSilently(lines);  // a mode-1 line that asks fails the test
    for (const std::string& folder : folders) {
        EXPECT_TRUE(exists(folder + "\\" + kept)) << folder << " was emptied or removed";
        EXPECT_FALSE(exists(folder + "\\" + single)) << "a file named alone in " << folder << " stayed";
        EXPECT_FALSE(exists(folder + "\\" + own)) << "the product's own folder in " << folder << " stayed";
        DeleteFileA((folder + "\\" + kept).c_str());
        DeleteFileA((folder + "\\" + single).c_str());
        removeTree(folder + "\\" + own);
    }
}

// A path that is not fully qualified does nothing. Read in the current directory, which the
// second stage makes the temporary directory, or from the root of the current drive, it would
// name files the log never meant: here namesakes in the temporary directory and the drive's
// root, and the product's own files reached through them, all of which stay.
TEST_F(FileRemoval, PathsThatAreNotFullyQualifiedDoNothing)
{
    const std::string name = "bare-" + title;
    const std::string rootless = product.substr(2);  // «\e2e\...\Product»
    const std::vector<std::string> laid = {"a.txt", "Sub\\", "Sub\\c.txt"};
    lay(temp, laid);
    lay(product, laid);
    lay("C:", {name + ".txt", name + "\\f.txt"});
    ASSERT_FALSE(HasFatalFailure());
    runSilently({
        "P0,a.txt,0", "P0,.\\a.txt,0", "P0,..\\Product\\a.txt,0", "P0,C:a.txt,0", "P0,C:..\\Product\\a.txt,0",
        "P0," + rootless + "\\a.txt,0", "P0,\\" + name + ".txt,0", "P0,/" + name + ".txt,0", "P0,*.txt,0",
        "P0,C:*,0", "P0,..\\Product\\*.*,0",
        "U0,Sub,1", "U0,..\\Product\\Sub,1", "U0,C:Sub,1", "U0," + rootless + "\\Sub,1", "U0,\\" + name + ",1",
        "U0,*,1", "U0,..\\Product\\*.*,1", "U0,..\\..\\" + title + "\\Product,1",
    });
    for (const std::string& folder : {temp, product}) {
        for (const std::string& entry : laid)
            EXPECT_TRUE(exists(folder + "\\" + entry)) << folder << "\\" << entry;
    }
    EXPECT_TRUE(exists("C:\\" + name + ".txt")) << "a root-relative line removed a file of the drive's root";
    EXPECT_TRUE(exists("C:\\" + name + "\\f.txt")) << "a root-relative line emptied a folder of the drive's root";
    DeleteFileA(("C:\\" + name + ".txt").c_str());
    removeTree("C:\\" + name);
}

// However a line spells the product's file or folder, it names that one and no other: the
// namesakes in the temporary directory (the second stage's current directory) stay, and a file
// handled in one spelling is handled in all of them.
TEST_F(FileRemoval, EverySpellingOfAPathNamesTheSameFile)
{
    const std::vector<std::string> namesakes = {"a.txt", "Sub\\c.txt", "App\\a.txt", "App\\Sub\\c.txt"};
    lay(temp, namesakes);
    const std::vector<std::string> laid = {"App\\a.txt", "App\\b.txt", "App\\Sub\\c.txt", "App\\Other\\d.txt"};
    const std::vector<std::string> left = {"App\\", "App\\b.txt", "App\\Other\\", "App\\Other\\d.txt"};
    struct Spelling {
        const char* what;
        const char* file;    // App\a.txt
        const char* folder;  // App\Sub
    } spellings[] = {
        {"forward slashes", "P0,%F/a.txt,0", "U0,%F/Sub,1"},
        {"«.» segments", "P0,%D\\.\\a.txt,0", "U0,%D\\.\\Sub\\.,1"},
        {"«..» segments", "P0,%D\\Other\\..\\a.txt,0", "U0,%D\\Other\\..\\Nowhere\\..\\Sub,1"},
        {"doubled and trailing separators", "P0,%D\\\\a.txt\\,0", "U0,%D\\\\\\Sub\\\\,1"},
        {"the long-path prefix", "P0,\\\\?\\%D\\a.txt,0", "U0,\\\\?\\%D\\Sub,1"},
        {"trailing dots and blanks", "P0,%D. \\a.txt. ,0", "U0,%D\\Sub..,1"},
        {"upper case", "P0,%U\\A.TXT,0", "U0,%U\\SUB,1"},
        {"short names", "P0,%S\\a.txt,0", "U0,%S\\Sub,1"},
    };
    std::vector<LayoutCase> cases;
    // Handled as written plainly (mode 3 leaves it alone), then named in every other spelling.
    std::vector<std::string> handledOnce = {"P0,%D\\a.txt,3"};
    for (const Spelling& s : spellings) {
        cases.push_back({s.what, {s.file, s.folder}, laid, left});
        handledOnce.push_back(s.file);
    }
    handledOnce.push_back("U0,%S,1");
    cases.push_back({"a file handled in one spelling is handled in every other", handledOnce, laid,
                     {"App\\", "App\\a.txt"}});
    runCases(cases);
    for (const std::string& entry : namesakes)
        EXPECT_TRUE(exists(temp + "\\" + entry)) << "a namesake in the temporary directory went: " << entry;
}
