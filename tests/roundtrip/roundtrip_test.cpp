// The installer round trip. The NSIS installer of docs/examples/sample-app, built for this run by
// its make-installer.sh (the ctest fixture roundtrip.installer), installs Sample App silently;
// then the command of its uninstall entry, read from the registry and started as Windows starts
// it, removes the product with our uninst.exe (stamped with the log's name, then signed) and the
// log uninst-log wrote. The vendor's other
// product, Other App, shares a registry key, an INI file and (in one case) the library with it,
// and keeps its folder and keys beside Sample App's: all of that must stay as it was.
#include <algorithm>

#include "../e2e/product.h"

using namespace driver;

namespace {

const std::string product = "C:\\Program Files\\Sample App";
const std::string vendorFolder = "C:\\Program Files\\Common Files\\Sample Vendor";
const std::string library = vendorFolder + "\\samplib.dll";
const std::string vendorIni = vendorFolder + "\\vendor.ini";
const std::string otherApp = "C:\\Program Files\\Other App";
const std::string scratch = "C:\\roundtrip";
const std::string temp = scratch + "\\Temp";
const std::string caption = "Uninstall Sample App 2.1";
const char entryKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\SampleApp";
const char sharedDllsKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

std::string installerImage()
{
    return buildDir() + "\\roundtrip\\SampleApp-2.1-setup.exe";
}

std::vector<std::string> sorted(std::vector<std::string> items)
{
    std::sort(items.begin(), items.end());
    return items;
}

// One registry value in the notation of registryTree: "KEY: NAME = DATA".
std::string valueEntry(const std::string& key, const std::wstring& name, DWORD type, const BYTE* data, DWORD size)
{
    std::string text = key + ": " + (name.empty() ? "@" : utf8(name)) + " = ";
    if (type == REG_DWORD && size == sizeof(DWORD))
        return text + "dword " + std::to_string(*reinterpret_cast<const DWORD*>(data));
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        const wchar_t* characters = reinterpret_cast<const wchar_t*>(data);
        size_t length = size / sizeof(wchar_t);
        while (length && !characters[length - 1])
            --length;
        return text + utf8(characters, length);
    }
    return text + "type " + std::to_string(type) + ", " + std::to_string(size) + " bytes";
}

void collectKey(HKEY root, const std::string& base, const std::string& relative, std::vector<std::string>* out)
{
    HKEY key;
    std::string path = relative.empty() ? base : base + "\\" + relative;
    if (RegOpenKeyExW(root, wide(path).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    std::string shown = relative.empty() ? "." : relative;
    out->push_back(shown);
    std::vector<wchar_t> name(16384);
    std::vector<BYTE> data(65536);
    for (DWORD i = 0;; ++i) {
        DWORD nameLength = static_cast<DWORD>(name.size()), size = static_cast<DWORD>(data.size()), type = 0;
        if (RegEnumValueW(key, i, name.data(), &nameLength, 0, &type, data.data(), &size) != ERROR_SUCCESS)
            break;
        out->push_back(valueEntry(shown, std::wstring(name.data(), nameLength), type, data.data(), size));
    }
    std::vector<std::string> children;
    for (DWORD i = 0;; ++i) {
        DWORD nameLength = static_cast<DWORD>(name.size());
        if (RegEnumKeyExW(key, i, name.data(), &nameLength, 0, 0, 0, 0) != ERROR_SUCCESS)
            break;
        children.push_back(utf8(name.data(), nameLength));
    }
    RegCloseKey(key);
    for (const std::string& child : children)
        collectKey(root, base, relative.empty() ? child : relative + "\\" + child, out);
}

// A key with everything below it, sorted: "." the key itself, "SUB\KEY" its subkeys, and
// "KEY: NAME = DATA" its values ("@" the unnamed value, "dword N" a number); empty when the
// key does not exist.
std::vector<std::string> registryTree(HKEY root, const std::string& path)
{
    std::vector<std::string> out;
    collectKey(root, path, "", &out);
    std::sort(out.begin(), out.end());
    return out;
}

bool setString(HKEY root, const std::string& key, const std::string& name, const std::string& data)
{
    HKEY handle;
    if (RegCreateKeyExW(root, wide(key).c_str(), 0, 0, 0, KEY_ALL_ACCESS, 0, &handle, 0) != ERROR_SUCCESS)
        return false;
    std::wstring text = wide(data);
    LONG result = RegSetValueExW(handle, wide(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                 static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
    return result == ERROR_SUCCESS;
}

std::string readString(HKEY root, const std::string& key, const std::string& name)
{
    wchar_t data[1024];
    DWORD size = sizeof data;
    if (RegGetValueW(root, wide(key).c_str(), wide(name).c_str(), RRF_RT_REG_SZ, 0, data, &size) != ERROR_SUCCESS)
        return "(none)";
    return utf8(data, lstrlenW(data));
}

void setCount(DWORD count)
{
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExW(HKEY_LOCAL_MACHINE, wide(sharedDllsKey).c_str(), 0, 0, 0, KEY_ALL_ACCESS, 0, &key, 0));
    EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(key, wide(library).c_str(), 0, REG_DWORD,
                                            reinterpret_cast<const BYTE*>(&count), sizeof count));
    RegCloseKey(key);
}

// The library's count in SharedDLLs, or -1 without one.
long long readCount()
{
    DWORD count = 0, size = sizeof count;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, wide(sharedDllsKey).c_str(), wide(library).c_str(), RRF_RT_REG_DWORD, 0,
                     &count, &size) != ERROR_SUCCESS)
        return -1;
    return count;
}

// The sections of an INI file with their lines, "SECTION: KEY=VALUE", in the file's order.
std::vector<std::string> iniContents(const std::string& path)
{
    std::vector<std::string> out;
    std::vector<wchar_t> names(4096), lines(4096);
    std::wstring file = wide(path);
    GetPrivateProfileSectionNamesW(names.data(), static_cast<DWORD>(names.size()), file.c_str());
    for (const wchar_t* section = names.data(); *section; section += lstrlenW(section) + 1) {
        GetPrivateProfileSectionW(section, lines.data(), static_cast<DWORD>(lines.size()), file.c_str());
        out.push_back("[" + utf8(section, lstrlenW(section)) + "]");
        for (const wchar_t* line = lines.data(); *line; line += lstrlenW(line) + 1)
            out.push_back(utf8(section, lstrlenW(section)) + ": " + utf8(line, lstrlenW(line)));
    }
    return out;
}

// The keys the installer writes below, each with what it adds there (keys.reg lists them).
struct Branch {
    HKEY root;
    const char* rootName;
    std::string path;
    std::vector<std::string> added;
};

const std::vector<Branch>& productBranches()
{
    static const std::vector<Branch> branches = {
        {HKEY_LOCAL_MACHINE, "HKLM", "Software\\Sample Vendor",
         {".: Sample App = 2.1", "Sample App", "Sample App: InstallDir = " + product, "Sample App: Version = 2.1",
          "Sample App\\Plugins", "Sample App\\Plugins\\Export", "Sample App\\Plugins\\Export: Enabled = dword 1"}},
        {HKEY_CURRENT_USER, "HKCU", "Software\\Sample Vendor",
         {"Sample App", "Sample App\\Settings", "Sample App\\Settings: Language = en",
          "Sample App\\Settings: WindowLeft = dword 10"}},
        {HKEY_LOCAL_MACHINE, "HKLM", "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\SampleApp.exe",
         {".", ".: @ = " + product + "\\SampleApp.exe"}},
        {HKEY_CLASSES_ROOT, "HKCR", ".sampledoc", {".", ".: @ = SampleApp.Document"}},
        {HKEY_CLASSES_ROOT, "HKCR", "SampleApp.Document",
         {".", ".: @ = Sample App Document", "shell", "shell\\open", "shell\\open\\command",
          "shell\\open\\command: @ = \"" + product + "\\SampleApp.exe\" \"%1\""}},
        {HKEY_LOCAL_MACHINE, "HKLM", entryKey,
         {".", ".: DisplayIcon = " + product + "\\uninst.exe", ".: DisplayName = Sample App 2.1",
          ".: DisplayVersion = 2.1", ".: InstallLocation = " + product, ".: NoModify = dword 1",
          ".: NoRepair = dword 1", ".: Publisher = Sample Vendor",
          ".: QuietUninstallString = \"" + product + "\\uninst.exe\" /VERYSILENT",
          ".: UninstallString = \"" + product + "\\uninst.exe\""}},
    };
    return branches;
}

const std::vector<std::string> installedFiles = {
    "SampleApp.exe", "docs\\", "docs\\index.html", "docs\\usage.html", "install.log", "license.txt",
    "readme.txt", "templates\\", "templates\\letters\\", "templates\\letters\\formal\\",
    "templates\\letters\\formal\\en\\", "templates\\letters\\formal\\en\\letter.txt", "uninst.exe",
};

const std::vector<std::string> otherAppFiles = {"OtherApp.exe", "data\\", "data\\keep.dat"};
const std::vector<std::string> otherAppIni = {"[Other App]", "Other App: Path=" + otherApp};

class RoundTrip : public ::testing::Test {
protected:
    void SetUp() override
    {
        removeAll();
        ASSERT_TRUE(makeFolders(temp));
        // Other App, installed before: its folder beside the product, its keys beside the
        // product's below the vendor's, its entry in the vendor's key and INI file.
        ASSERT_TRUE(makeFolders(otherApp + "\\data"));
        ASSERT_TRUE(writeFile(otherApp + "\\OtherApp.exe", "other program"));
        ASSERT_TRUE(writeFile(otherApp + "\\data\\keep.dat", "other data"));
        ASSERT_TRUE(makeFolders(vendorFolder));
        std::wstring ini = wide(vendorIni);
        ASSERT_TRUE(WritePrivateProfileStringW(L"Other App", L"Path", wide(otherApp).c_str(), ini.c_str()));
        ASSERT_TRUE(setString(HKEY_LOCAL_MACHINE, "Software\\Sample Vendor", "Other App", "1.0"));
        ASSERT_TRUE(setString(HKEY_LOCAL_MACHINE, "Software\\Sample Vendor\\Other App", "Version", "1.0"));
        ASSERT_TRUE(setString(HKEY_CURRENT_USER, "Software\\Sample Vendor\\Other App", "Theme", "dark"));
    }

    void TearDown() override
    {
        EXPECT_EQ(otherAppFiles, listTree(otherApp)) << "Other App's folder changed";
        std::string data;
        EXPECT_TRUE(readFile(otherApp + "\\data\\keep.dat", &data) && data == "other data");
        EXPECT_EQ("1.0", readString(HKEY_LOCAL_MACHINE, "Software\\Sample Vendor\\Other App", "Version"));
        EXPECT_EQ("dark", readString(HKEY_CURRENT_USER, "Software\\Sample Vendor\\Other App", "Theme"));
        EXPECT_EQ(otherAppIni, iniContents(vendorIni)) << "Other App's INI section changed";
        removeAll();
    }

    // What a run of this suite may have made, Other App included.
    static void removeAll()
    {
        for (const std::string& folder : {product, vendorFolder, otherApp, scratch}) {
            if (exists(folder))
                removeTree(folder);
        }
        for (const Branch& branch : productBranches())
            RegDeleteTreeW(branch.root, wide(branch.path).c_str());
        HKEY counts;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide(sharedDllsKey).c_str(), 0, KEY_SET_VALUE, &counts) ==
            ERROR_SUCCESS) {
            RegDeleteValueW(counts, wide(library).c_str());
            RegCloseKey(counts);
        }
    }

    // The product's keys and files as they are now, to compare after the uninstallation.
    void snapshot()
    {
        before.clear();
        for (const Branch& branch : productBranches())
            before.push_back(registryTree(branch.root, branch.path));
        vendorFilesBefore = listTree(vendorFolder);
    }

    // Runs the installer silently, as a deployment tool does, and checks what it made; the
    // library's count is `count` afterwards.
    void install(long long count)
    {
        ASSERT_TRUE(exists(installerImage())) << installerImage() << ": the fixture roundtrip.installer builds it";
        Process setup = start("\"" + installerImage() + "\" /S", scratch, temp);
        ASSERT_TRUE(setup.handle);
        ASSERT_EQ(0, waitExit(setup, 60000)) << "the installer failed or did not end";

        EXPECT_EQ(sorted(installedFiles), listTree(product));
        DWORD attributes = GetFileAttributesW(wide(product + "\\license.txt").c_str());
        EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
            << "license.txt is installed read-only";
        // The stamped, signed uninstaller and the log uninst-log wrote, as they were built.
        for (const char* name : {"uninst.exe", "install.log"}) {
            std::string installed, built;
            EXPECT_TRUE(readFile(product + "\\" + name, &installed)) << name;
            EXPECT_TRUE(readFile(buildDir() + "\\roundtrip\\staging\\" + name, &built)) << name;
            EXPECT_TRUE(!built.empty() && installed == built) << name << " is installed as it was built";
        }
        for (size_t i = 0; i < productBranches().size(); ++i) {
            const Branch& branch = productBranches()[i];
            std::vector<std::string> expected = before[i];
            expected.insert(expected.end(), branch.added.begin(), branch.added.end());
            expected = sorted(expected);
            expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
            EXPECT_EQ(expected, registryTree(branch.root, branch.path))
                << branch.rootName << "\\" << branch.path << " after the installation";
        }
        EXPECT_EQ(count, readCount()) << "the installer adds one to the library's count";
        EXPECT_TRUE(exists(library));
        std::vector<std::string> ini = otherAppIni;
        ini.insert(ini.end(), {"[Sample App]", "Sample App: Path=" + product, "Sample App: Version=2.1"});
        EXPECT_EQ(ini, iniContents(vendorIni));
    }

    // The uninstall entry's command, started as Windows starts it: from the system folder.
    // The temporary folder is the test's own, since other tests share the prefix.
    Process startUninstallCommand(const std::string& valueName)
    {
        std::string command = readString(HKEY_LOCAL_MACHINE, entryKey, valueName);
        wchar_t system[MAX_PATH];
        UINT length = GetSystemDirectoryW(system, MAX_PATH);
        Process process = start(command, utf8(system, length < MAX_PATH ? length : 0), temp);
        EXPECT_TRUE(process.handle) << "cannot start " << valueName << " «" << command << "»";
        return process;
    }

    // Everything the installer made is gone: the folder, the keys and values (each key as it
    // was before the installation), the INI section, the uninstall entry.
    void checkRemoved()
    {
        EXPECT_FALSE(exists(product)) << "the product's folder stayed";
        for (size_t i = 0; i < productBranches().size(); ++i) {
            const Branch& branch = productBranches()[i];
            EXPECT_EQ(before[i], registryTree(branch.root, branch.path))
                << branch.rootName << "\\" << branch.path << " after the uninstallation";
        }
        EXPECT_EQ(otherAppIni, iniContents(vendorIni)) << "only Sample App's section goes";
    }

    std::vector<std::vector<std::string>> before;
    std::vector<std::string> vendorFilesBefore;
};

// The quiet command, as a deployment tool runs it: no question, no dialog. Other App uses the
// library too, so the count goes back to Other App's share and the library stays.
TEST_F(RoundTrip, QuietUninstallStringRemovesWhatTheInstallerMade)
{
    ASSERT_TRUE(writeFile(library, "Other App's copy"));
    setCount(1);
    snapshot();
    install(2);
    ASSERT_FALSE(HasFatalFailure());

    Process firstStage = startUninstallCommand("QuietUninstallString");
    ASSERT_TRUE(firstStage.handle);
    DWORD startTime = GetTickCount();
    while (WaitForSingleObject(firstStage.handle, 50) == WAIT_TIMEOUT && GetTickCount() - startTime < 30000) {
        if (HWND box = waitForDialog(caption, 0xFFFF, 0)) {
            ADD_FAILURE() << "the quiet uninstallation asked «" << messageBoxText(box) << "»";
            press(box, IDNO);
        }
    }
    EXPECT_EQ(0, waitExit(firstStage, 1000)) << "the first stage did not end with exit code 0";
    // The second stage goes on from its temporary copy; it is over when the copy and its folder
    // have gone.
    EXPECT_TRUE(waitFilesGone({product}, 60000) && waitForTree(temp, {}, 20000))
        << "the product's folder or the temporary copy stayed: " << ::testing::PrintToString(listTree(temp));
    EXPECT_FALSE(waitForDialog(caption, 0, 0)) << "a quiet uninstallation showed a window";

    checkRemoved();
    EXPECT_EQ(1, readCount()) << "Sample App's share goes, Other App's stays";
    EXPECT_EQ(vendorFilesBefore, listTree(vendorFolder)) << "the library stays for Other App";
}

// The command Programs and Features starts: the confirmation, the dialog. Sample App is the
// library's only user, so the uninstaller gives up the last reference and offers the library
// in the list instead of deleting it; the user deletes it there.
TEST_F(RoundTrip, UninstallStringAsksAndOffersTheLastSharedLibrary)
{
    snapshot();
    install(1);
    ASSERT_FALSE(HasFatalFailure());

    Process firstStage = startUninstallCommand("UninstallString");
    ASSERT_TRUE(firstStage.handle);
    HWND box = waitForDialog(caption, 0xFFFF, 15000);
    ASSERT_TRUE(box) << "no confirmation box titled «" << caption << "»";
    EXPECT_EQ("Do you want to completely remove Sample App 2.1 and all of its components?", messageBoxText(box));
    press(box, IDYES);
    EXPECT_EQ(0, waitExit(firstStage, 15000));

    HWND dialog = waitForDialog(caption, IDC_PROGRESS, 15000);
    ASSERT_TRUE(dialog) << "no progress dialog titled «" << caption << "»";
    DWORD id = 0;
    GetWindowThreadProcessId(dialog, &id);
    Process secondStage;
    secondStage.handle = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, id);
    DWORD startTime = GetTickCount();
    std::vector<std::string> status;
    while ((status = listEntries(GetDlgItem(dialog, IDC_PROGRESS))).empty() ||
           status.back() != "Uninstallation complete.") {
        if (GetTickCount() - startTime > 30000) {
            waitExit(secondStage, 0);
            FAIL() << "the second stage did not finish";
        }
        Sleep(20);
    }
    EXPECT_EQ(std::vector<std::string>({"Removing registry entries...", "Removing INI file entries...",
                                        "Removing files...", "This may take a few moments.",
                                        "Uninstallation complete."}),
              status);
    EXPECT_FALSE(exists(product)) << "every file of the product goes, and its folders";
    EXPECT_EQ(-1, readCount()) << "the last reference goes with its value";
    EXPECT_EQ(std::vector<std::string>({library}), listEntries(GetDlgItem(dialog, IDC_REMAINING)));
    EXPECT_TRUE(exists(library)) << "the last shared library is offered, not deleted unasked";

    press(dialog, IDC_DELETE_ALL);
    EXPECT_FALSE(exists(library));
    EXPECT_TRUE(exists(vendorIni)) << "the vendor's folder keeps Other App's INI file";
    press(dialog, IDC_CLOSE);
    EXPECT_TRUE(waitGone(dialog, 10000)) << "the dialog stayed";
    EXPECT_EQ(0, waitExit(secondStage, 15000));
    EXPECT_TRUE(waitForTree(temp, {}, 20000))
        << "the temporary copy, its batch job or their folder stayed: " << ::testing::PrintToString(listTree(temp));


    checkRemoved();
    EXPECT_EQ(std::vector<std::string>({"vendor.ini"}), listTree(vendorFolder));
}

}  // namespace
