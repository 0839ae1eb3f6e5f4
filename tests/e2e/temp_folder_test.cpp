// The temporary copy and its batch job in a folder of the run's own: what another user left in
// the temporary directory is never run, loaded, replaced or deleted, two uninstallations at
// once keep apart, and every run's folder goes with it.
#include <aclapi.h>

#include <map>

#include "product.h"

using namespace driver;

// A folder named like a run's, there before the run.
static const char lookalike[] = "abcdefghijklmnop";

static std::string plantedFile(const std::string& name)
{
    return buildDir() + "\\tests\\products\\planted\\" + name;
}

// Whether every entry of the folder's access list lets in only SYSTEM, the Administrators, the
// folder's owner or this process's user (who runs the uninstaller too); false without a list.
static bool admitsOnlyOwnAccounts(const std::string& folder)
{
    PACL dacl = 0;
    PSECURITY_DESCRIPTOR descriptor = 0;
    if (GetNamedSecurityInfoW(wide(folder).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, 0, 0, &dacl, 0,
                              &descriptor) != ERROR_SUCCESS)
        return false;
    BYTE user[SECURITY_MAX_SID_SIZE + sizeof(TOKEN_USER)];
    HANDLE token;
    DWORD size = 0;
    bool known = OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    known = known && GetTokenInformation(token, TokenUser, user, sizeof user, &size);
    if (known)
        CloseHandle(token);
    bool admitted = known && dacl && dacl->AceCount > 0;
    for (WORD i = 0; admitted && i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = 0;
        admitted = GetAce(dacl, i, reinterpret_cast<void**>(&ace)) && ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE;
        if (!admitted)
            break;
        PSID sid = &ace->SidStart;
        admitted = IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
                   IsWellKnownSid(sid, WinCreatorOwnerRightsSid) ||
                   EqualSid(sid, reinterpret_cast<TOKEN_USER*>(user)->User.Sid);
    }
    LocalFree(descriptor);
    return admitted;
}

class TempFolder : public ProductTest {
protected:
    // Plants what another user could leave in the shared temporary directory: a program as
    // delstub.exe (read-only: deleting it fails, which once kept the batch job looping), a
    // batch job as delstub.bat, a library Wine would load into a program started there, and a
    // folder named like a run's with a copy and a batch job of its own. Each program, library
    // or batch job leaves a file NAME.ran when it runs.
    void SetUp() override
    {
        ProductTest::SetUp();
        const std::string batch = "@echo off\r\necho ran>\"%~f0.ran\"\r\n";
        ASSERT_TRUE(copyFile(plantedFile("planted.exe"), temp + "\\delstub.exe"));
        ASSERT_TRUE(SetFileAttributesW(wide(temp + "\\delstub.exe").c_str(), FILE_ATTRIBUTE_READONLY));
        ASSERT_TRUE(writeFile(temp + "\\delstub.bat", batch));
        ASSERT_TRUE(copyFile(plantedFile("shcore.dll"), temp + "\\shcore.dll"));
        ASSERT_TRUE(makeFolders(temp + "\\" + lookalike));
        ASSERT_TRUE(copyFile(plantedFile("planted.exe"), temp + "\\" + lookalike + "\\delstub.exe"));
        ASSERT_TRUE(writeFile(temp + "\\" + lookalike + "\\delstub.bat", batch));
        planted = listTree(temp);
        for (const std::string& entry : planted) {
            if (entry.back() != '\\')
                ASSERT_TRUE(readFile(temp + "\\" + entry, &plantedBytes[entry])) << entry;
        }
    }

    // A product in `folder` titled `name`: a file and the uninstaller, and a log that removes
    // the file.
    void layProduct(const std::string& folder, const std::string& name)
    {
        ASSERT_TRUE(makeFolders(folder));
        ASSERT_TRUE(writeFile(folder + "\\data.txt", "product"));
        if (folder != product)
            ASSERT_TRUE(copyFile(uninstallerImage(), folder + "\\uninst.exe"));
        std::string log;
        for (const std::string& line : standardStrings())
            log += replaceAll(line, title, name) + "\r\n";
        log += "[Actions]\r\nP0," + folder + "\\data.txt,0\r\n";
        ASSERT_TRUE(writeFile(folder + "\\uninstal.ini", log));
    }

    // The temporary directory holds what was planted, byte for byte, and nothing else: nothing
    // ran (no .ran file), nothing was replaced, deleted or left behind.
    void expectOnlyPlanted()
    {
        EXPECT_TRUE(waitForTree(temp, planted, 20000))
            << "the temporary directory changed: " << ::testing::PrintToString(listTree(temp));
        for (const auto& file : plantedBytes) {
            std::string bytes;
            EXPECT_TRUE(readFile(temp + "\\" + file.first, &bytes) && bytes == file.second)
                << file.first << " was replaced";
        }
        EXPECT_EQ(FILE_ATTRIBUTE_READONLY, GetFileAttributesW(wide(temp + "\\delstub.exe").c_str()) &
                                               (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY));
    }

    std::vector<std::string> planted;
    std::map<std::string, std::string> plantedBytes;
};

// The planted library is one that Wine loads into the uninstaller from the folder it starts
// in, before any code of the program runs: the temporary directory once was that folder.
TEST_F(TempFolder, PlantedLibraryLoadsFromAProgramsOwnFolder)
{
    const std::string folder = root + "\\Beside";
    ASSERT_TRUE(makeFolders(folder));
    ASSERT_TRUE(copyFile(uninstallerImage(), folder + "\\uninst.exe"));
    ASSERT_TRUE(copyFile(plantedFile("shcore.dll"), folder + "\\shcore.dll"));
    Process run = start("\"" + folder + "\\uninst.exe\" \"" + folder + "\\missing.ini\"", folder, temp);
    started.push_back(run);
    HWND box = waitForDialog("", 0xFFFF, 15000, run.id);
    ASSERT_TRUE(box);
    EXPECT_TRUE(exists(folder + "\\shcore.dll.ran")) << "the library was not loaded: this suite would show nothing";
    press(box, IDOK);
    started.clear();
    EXPECT_EQ(0, waitExit(run, 15000));
    expectOnlyPlanted();
}

TEST_F(TempFolder, RunKeepsToAFolderOfItsOwn)
{
    layProduct(product, title);
    // Installed read-only, and so copied: the batch job must still get the copy deleted.
    ASSERT_TRUE(SetFileAttributesW(wide(exe).c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_FALSE(HasFatalFailure());

    Process firstStage = startUninstaller();
    confirmFirstStage(firstStage);
    Process secondStage;
    HWND dialog = waitForFinishedDialog(&secondStage);
    ASSERT_TRUE(dialog);
    const std::string copy = imagePath(secondStage);
    ASSERT_TRUE(isRunCopy(temp, copy)) << copy;
    const std::string folder = copy.substr(0, copy.find_last_of('\\'));
    EXPECT_EQ(std::vector<std::string>{"delstub.exe"}, listTree(folder));
    // Wine keeps no access list for a file: it makes one from the Unix mode bits, which it set
    // from ours when the folder was made (the owner's from the Administrators' entry, nothing
    // for others). Read back under Wine, the list admits SYSTEM and the user, and is not marked
    // protected; a folder made without one admits everyone too (Windows: the users of C:\).
    EXPECT_TRUE(admitsOnlyOwnAccounts(folder)) << "others may use the run's folder";
    EXPECT_FALSE(admitsOnlyOwnAccounts(temp)) << "the check cannot tell a folder anyone may use";
    EXPECT_FALSE(exists(product + "\\data.txt"));
    closeAndCheckCleanup(dialog, IDC_DONE, secondStage);
    expectOnlyPlanted();
}

// Before each run had its folder, the second copy met the first one's file (in use) or its
// instance counter, and that product stayed while its uninstall entry went.
TEST_F(TempFolder, TwoUninstallationsAtOnce)
{
    const std::string otherTitle = title + " (other)";
    const std::string other = root + "\\Other";
    layProduct(product, title);
    layProduct(other, otherTitle);
    ASSERT_FALSE(HasFatalFailure());
    Process firstStages[] = {startUninstaller(), start("\"" + other + "\\uninst.exe\"", other, temp)};
    started.push_back(firstStages[1]);
    const std::string titles[] = {title, otherTitle};
    for (const std::string& name : titles) {
        HWND box = waitForDialog(captionStart + " " + name, 0xFFFF, 15000);
        ASSERT_TRUE(box) << name << " asks nothing";
        press(box, IDYES);
    }
    started.clear();
    for (Process& firstStage : firstStages)
        EXPECT_EQ(0, waitExit(firstStage, 15000));
    std::vector<std::string> copies;
    std::vector<Process> secondStages;
    for (const std::string& name : titles) {
        Process secondStage;
        HWND dialog = waitForFinishedDialog(&secondStage, "Uninstallation complete.", captionStart + " " + name);
        ASSERT_TRUE(dialog) << name;
        secondStages.push_back(secondStage);
        copies.push_back(imagePath(secondStage));
        EXPECT_TRUE(isRunCopy(temp, copies.back())) << copies.back();
        press(dialog, IDC_DONE);
    }
    EXPECT_NE(copies[0], copies[1]);
    started.clear();  // waitExit closes the handles
    for (Process& secondStage : secondStages)
        EXPECT_EQ(0, waitExit(secondStage, 15000));

    EXPECT_FALSE(exists(product + "\\data.txt")) << title << " stayed";
    EXPECT_FALSE(exists(other + "\\data.txt")) << otherTitle << " stayed";
    expectOnlyPlanted();
}

// A copy started with its own folder as the current directory (as from a file manager): the
// second stage leaves that directory, or the folder could not be removed.
TEST_F(TempFolder, CopyStartedInsideItsFolderRemovesIt)
{
    layProduct(product, title);
    const std::string folder = temp + "\\ponmlkjihgfedcba";
    ASSERT_TRUE(makeFolders(folder));
    ASSERT_TRUE(copyFile(uninstallerImage(), folder + "\\delstub.exe"));
    ASSERT_FALSE(HasFatalFailure());
    Process run = start("\"" + folder + "\\delstub.exe\" -s \"" + product + "\\uninstal.ini\"", folder, temp);
    EXPECT_EQ(0, waitExit(run, 30000));
    EXPECT_FALSE(exists(product + "\\data.txt"));
    expectOnlyPlanted();
}
