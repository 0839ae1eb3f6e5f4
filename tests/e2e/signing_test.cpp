// Signed uninstallers run end to end. tests/signing/signing.sh signs the images with a test
// certificate first (build/signing: signed.exe as built, stamped-signed.exe stamped with
// "logs\custom.log" and then signed), runs one case of this program, and afterwards checks
// with osslsigncode that every image a case saved under build/signing/after still verifies.
#include "product.h"

using namespace driver;

class SignedImage : public ProductTest {
protected:
    // The product's uninstaller becomes the signed image `name` of build/signing.
    void install(const std::string& name)
    {
        ASSERT_TRUE(copyFile(signingDir() + "\\" + name, exe)) << name;
    }
    // Keeps a copy of `path` for the signature check after this case.
    void keepForVerification(const std::string& path, const std::string& role)
    {
        const std::string after = signingDir() + "\\after";
        ASSERT_TRUE(makeFolders(after));
        const std::string copy = after + "\\" + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                                 "-" + role + ".exe";
        EXPECT_TRUE(copyFile(path, copy)) << path;
    }
    static std::string signingDir() { return buildDir() + "\\signing"; }
};

// Before the trailer was looked for before the certificate table, this run stopped with
// "Can't open uninstal log file" and the signature's last bytes as the name.
TEST_F(SignedImage, UnstampedReadsUninstalIni)
{
    install("signed.exe");
    writeLog(standardStrings());
    Process run = startUninstaller();
    answerConfirmation(IDNO);
    started.clear();
    EXPECT_EQ(0, waitExit(run, 15000));
    EXPECT_EQ(std::vector<std::string>(), listTree(temp)) << "declined: no copy";
    keepForVerification(exe, "installed");
}

TEST_F(SignedImage, StampedReadsTheNamedLog)
{
    install("stamped-signed.exe");
    writeLog({"[Strings]", "A10,wrong log", "A48,Uninstall"});
    ASSERT_TRUE(makeFolders(product + "\\logs"));
    writeLog(standardStrings(), "logs\\custom.log");
    Process run = startUninstaller();
    answerConfirmation(IDNO);  // titled from logs\custom.log, not from uninstal.ini
    started.clear();
    EXPECT_EQ(0, waitExit(run, 15000));
    keepForVerification(exe, "installed");
}

// A whole uninstallation from a signed, stamped copy: both stages, the temporary copy that runs
// the second one, files, a folder and a key removed. The image that ran and the temporary copy
// (taken while the dialog is up) are kept for the signature check.
TEST_F(SignedImage, FullRunKeepsTheSignature)
{
    install("stamped-signed.exe");
    const std::string key = "Software\\UninstTestSigned\\" + title;
    ASSERT_TRUE(setValue(key, "installed", "yes"));
    ASSERT_TRUE(makeFolders(product + "\\data"));
    ASSERT_TRUE(writeFile(product + "\\program.dat", "product"));
    ASSERT_TRUE(writeFile(product + "\\data\\settings.ini", "product"));
    ASSERT_TRUE(makeFolders(product + "\\logs"));
    std::vector<std::string> log = standardStrings();
    log.insert(log.end(), {"[Actions]", "J0,1," + key + ",", "P0," + product + "\\program.dat,0",
                           "U0," + product + "\\data,1"});
    writeLog(log, "logs\\custom.log");

    Process firstStage = startUninstaller();
    confirmFirstStage(firstStage);
    Process secondStage;
    HWND dialog = waitForFinishedDialog(&secondStage);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(isRunCopy(temp, imagePath(secondStage))) << imagePath(secondStage);
    keepForVerification(imagePath(secondStage), "copy");

    closeAndCheckCleanup(dialog, IDC_DONE, secondStage);

    EXPECT_FALSE(exists(product + "\\program.dat"));
    EXPECT_FALSE(exists(product + "\\data"));
    std::string value;
    EXPECT_FALSE(getValue(key, "installed", &value)) << "the key stayed";
    deleteKey(key);
    keepForVerification(exe, "installed");
}
