// Registry values and keys removed by J lines, run by the real program in its silent second
// stage, and the first stage's removal of the product's uninstall entry; checked in the
// registry itself.
#include <algorithm>

#include "product.h"

using namespace driver;

static const char currentVersion[] = "Software\\Microsoft\\Windows\\CurrentVersion";

static std::vector<std::string> sorted(std::vector<std::string> items)
{
    std::sort(items.begin(), items.end());
    return items;
}

static bool keyExists(HKEY root, const std::string& path)
{
    HKEY key;
    LONG result = RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key);
    if (result == ERROR_SUCCESS)
        RegCloseKey(key);
    // A key that denies reading still exists.
    return result == ERROR_SUCCESS || result == ERROR_ACCESS_DENIED;
}

// Registry contents in one notation, for making them and for reading them back: "A\B" is the
// key A\B, "A\B=Name" its value Name (a string), "A\B=" its unnamed default value; all relative
// to a base key.
static void make(HKEY root, const std::string& base, const std::vector<std::string>& entries)
{
    for (const std::string& entry : entries) {
        SCOPED_TRACE(base + "\\" + entry);
        size_t equals = entry.find('=');
        HKEY key;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root, (base + "\\" + entry.substr(0, equals)).c_str(), 0, 0, 0,
                                                 KEY_ALL_ACCESS, 0, &key, 0));
        if (equals != std::string::npos) {
            EXPECT_EQ(ERROR_SUCCESS, RegSetValueExA(key, entry.substr(equals + 1).c_str(), 0, REG_SZ,
                                                    reinterpret_cast<const BYTE*>("x"), 2));
        }
        RegCloseKey(key);
    }
}

static void collect(HKEY root, const std::string& base, const std::string& relative, std::vector<std::string>* out)
{
    HKEY key;
    std::string path = relative.empty() ? base : base + "\\" + relative;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;  // a key that denies reading shows without its contents
    char name[16384];
    for (DWORD i = 0;; ++i) {
        DWORD length = sizeof name;
        if (RegEnumValueA(key, i, name, &length, 0, 0, 0, 0) != ERROR_SUCCESS)
            break;
        out->push_back(relative + "=" + name);
    }
    for (DWORD i = 0;; ++i) {
        DWORD length = sizeof name;
        if (RegEnumKeyExA(key, i, name, &length, 0, 0, 0, 0) != ERROR_SUCCESS)
            break;
        std::string child = relative.empty() ? std::string(name) : relative + "\\" + name;
        out->push_back(child);
        collect(root, base, child, out);
    }
    RegCloseKey(key);
}

// Every key and value below `base` (its own values as "=Name"), sorted; empty when it is gone.
static std::vector<std::string> snapshot(HKEY root, const std::string& base)
{
    std::vector<std::string> out;
    collect(root, base, "", &out);
    return sorted(out);
}

static void deleteTree(HKEY root, const std::string& path)
{
    RegDeleteTreeA(root, path.c_str());
    RegDeleteKeyA(root, path.c_str());
}

class RegistryTest : public ProductTest {
protected:
    void SetUp() override
    {
        ProductTest::SetUp();
        base = "Software\\UninstTest\\" + title;
        cleanUp();
    }
    void TearDown() override
    {
        for (size_t i = undo.size(); i-- > 0;)
            undo[i]();
        cleanUp();
        ProductTest::TearDown();
    }
    void cleanUp()
    {
        deleteTree(HKEY_CURRENT_USER, base);
        deleteTree(HKEY_LOCAL_MACHINE, base);
        deleteTree(HKEY_CLASSES_ROOT, base);
        deleteTree(HKEY_USERS, ".DEFAULT\\" + base);
    }

    // Makes a key that this user cannot delete: its owner becomes SYSTEM (which takes
    // SeRestorePrivilege) and its only access entry lets everyone read its permissions and
    // change them, nothing more (an owner keeps DELETE under Wine, so the owner must change).
    // Wine keeps key security in its server only, not in the registry files: this holds for the
    // running Wine session, which the program under test shares. The test's end undoes it.
    void makeUndeletable(HKEY root, const std::string& path)
    {
        HANDLE token;
        ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token));
        TOKEN_PRIVILEGES privileges = {};
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        BOOL found = LookupPrivilegeValueA(0, "SeRestorePrivilege", &privileges.Privileges[0].Luid);
        AdjustTokenPrivileges(token, FALSE, &privileges, 0, 0, 0);
        DWORD enabled = GetLastError();
        CloseHandle(token);
        ASSERT_TRUE(found && enabled == ERROR_SUCCESS) << "SeRestorePrivilege cannot be enabled";

        SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY, world = SECURITY_WORLD_SID_AUTHORITY;
        PSID system = 0, everyone = 0;
        ASSERT_TRUE(AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system));
        ASSERT_TRUE(AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone));
        alignas(DWORD) char aclBuffer[128];
        ACL* acl = reinterpret_cast<ACL*>(aclBuffer);
        InitializeAcl(acl, sizeof aclBuffer, ACL_REVISION);
        BOOL added = AddAccessAllowedAce(acl, ACL_REVISION, READ_CONTROL | WRITE_DAC, everyone);
        SECURITY_DESCRIPTOR descriptor;
        InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
        SetSecurityDescriptorOwner(&descriptor, system, FALSE);
        SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE);
        HKEY key;
        LONG set = RegOpenKeyExA(root, path.c_str(), 0, WRITE_OWNER | WRITE_DAC, &key);
        if (set == ERROR_SUCCESS) {
            set = RegSetKeySecurity(key, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &descriptor);
            RegCloseKey(key);
        }
        FreeSid(system);
        FreeSid(everyone);
        ASSERT_TRUE(added);
        ASSERT_EQ(ERROR_SUCCESS, set) << "the key's security cannot be set";
        undo.push_back([root, path] { allowEverything(root, path); });
        ASSERT_EQ(ERROR_ACCESS_DENIED, RegOpenKeyExA(root, path.c_str(), 0, DELETE, &key))
            << "the key can still be deleted";
    }
    static void allowEverything(HKEY root, const std::string& path)
    {
        HKEY key;
        if (RegOpenKeyExA(root, path.c_str(), 0, WRITE_DAC, &key) != ERROR_SUCCESS)
            return;
        SECURITY_DESCRIPTOR descriptor;
        InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
        SetSecurityDescriptorDacl(&descriptor, TRUE, 0, FALSE);  // no list: no check
        RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &descriptor);
        RegCloseKey(key);
    }

    std::string base;  // Software\UninstTest\<suite>.<test>, under any root
    // What the test's end undoes, last first: whatever it made outside `base`.
    std::vector<std::function<void()>> undo;
};

class RegistryRemoval : public RegistryTest {};

// One J-line case: its keys live under root\below\base\CaseN, and its lines name the key App
// there as %K; `made` before the run and `left` after it in the notation of make(), relative
// to CaseN.
struct KeyCase {
    const char* what;
    HKEY root;
    const char* below;
    std::vector<std::string> lines;
    std::vector<std::string> made;
    std::vector<std::string> left;
};

TEST_F(RegistryRemoval, ValuesAndKeysNamedByJLines)
{
    const std::string name127(127, 'v');
    const std::string name128 = name127 + "w";
    // Wine's ANSI registry calls refuse key paths of more than about 260 characters (234), so
    // whether one of more than 511 is cut or refused cannot be seen here; only that it does
    // nothing and the lines after it still run.
    const std::string overlongKey = "%K\\" + std::string(200, 'k') + "\\" + std::string(200, 'k') + "\\" +
                                    std::string(200, 'k');
    // J lines run last line first: the overlong cases come last, so every other case runs after them.
    const std::vector<KeyCase> cases = {
        {"a value name deletes only that value of that key", HKEY_CURRENT_USER, "",
         {"J0,1,%K,Version"},
         {"App=Version", "App=Other", "App=", "App\\Sub=Version"},
         {"App", "App=", "App=Other", "App\\Sub", "App\\Sub=Version"}},
        {"a value's key is read as the registry reads it: leading, doubled and trailing backslashes",
         HKEY_CURRENT_USER, "",
         {"J0,1,%W,Version"},
         {"App=Version", "App=Other"},
         {"App", "App=Other"}},
        {"\"default\", in any case, names the unnamed value, not a value called so", HKEY_CURRENT_USER, "",
         {"J0,1,%K,DeFault"},
         {"App=", "App=default", "App=Version"},
         {"App", "App=default", "App=Version"}},
        {"an empty value name deletes the key with its subkeys at any depth, not its siblings",
         HKEY_CURRENT_USER, "",
         {"J0,1,%K,"},
         {"App=x", "App\\A\\B\\C\\D=v", "App\\E", "AppSibling=keep"},
         {"AppSibling", "AppSibling=keep"}},
        {"root 0 is HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT, "",
         {"J0,0,%K,"},
         {"App=x", "App\\Sub"},
         {}},
        {"root 2 is HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE, "",
         {"J0,2,%K,"},
         {"App=x", "App\\Sub"},
         {}},
        {"root 3 is HKEY_USERS", HKEY_USERS, ".DEFAULT\\",
         {"J0,3,%K,"},
         {"App=x", "App\\Sub"},
         {}},
        {"root 7 is no root: nothing", HKEY_CURRENT_USER, "",
         {"J0,7,%K,", "J0,7,%K,x"},
         {"App=x", "App\\Sub"},
         {"App", "App=x", "App\\Sub"}},
        {"without the value field the value name is the whole text: nothing", HKEY_CURRENT_USER, "",
         {"J0,1,%K"},
         {"App=x", "App\\Sub"},
         {"App", "App=x", "App\\Sub"}},
        {"an empty key path deletes nothing", HKEY_CURRENT_USER, "",
         {"J0,1,,"},
         {"App=x"},
         {"App", "App=x"}},
        {"a value name of 127 characters fits", HKEY_CURRENT_USER, "",
         {"J0,1,%K," + name127},
         {"App=" + name127, "App=" + name128},
         {"App", "App=" + name128}},
        {"a value name of 128 characters is not cut to the 127 that fit: nothing", HKEY_CURRENT_USER, "",
         {"J0,1,%K," + name128},
         {"App=" + name127, "App=" + name128},
         {"App", "App=" + name127, "App=" + name128}},
        {"a key path of more than 511 characters does nothing", HKEY_CURRENT_USER, "",
         {"J0,1," + overlongKey + ",", "J0,1," + overlongKey + ",x"},
         {"App=x"},
         {"App", "App=x"}},
    };
    std::vector<std::string> lines;
    for (size_t i = 0; i < cases.size(); ++i) {
        std::string caseKey = cases[i].below + base + "\\Case" + std::to_string(i);
        make(cases[i].root, caseKey, cases[i].made);
        for (const std::string& line : cases[i].lines)
            lines.push_back(replaceAll(replaceAll(line, "%K", caseKey + "\\App"), "%W",
                                       "\\" + replaceAll(caseKey + "\\App", "\\", "\\\\") + "\\"));
    }
    ASSERT_FALSE(HasFatalFailure());
    runSilently(lines);
    for (size_t i = 0; i < cases.size(); ++i) {
        std::string caseKey = cases[i].below + base + "\\Case" + std::to_string(i);
        EXPECT_EQ(sorted(cases[i].left), snapshot(cases[i].root, caseKey)) << "case " << i << ": " << cases[i].what;
    }
}

// The keys that belong to everyone, where this prefix has them (made for the test where it has
// not): no J line deletes one, in any of three spellings, nor anything below it (a bystander key
// and value of this test below each stays). A product's own keys below them go, also spelled
// otherwise, and so does a value a line names in one of them. On Windows HKEY_CLASSES_ROOT
// merges HKCU\Software\Classes over HKLM\Software\Classes; Wine 8 maps it to the latter alone.
TEST_F(RegistryRemoval, KeysThatBelongToEveryoneStayInEverySpelling)
{
    const std::string uninstall = std::string(currentVersion) + "\\Uninstall";
    struct Key {
        HKEY root;
        const char* number;  // the J line's ROOT
        std::string path;
    } keys[] = {
        {HKEY_CURRENT_USER, "1", "Software"},
        {HKEY_CURRENT_USER, "1", "Control Panel"},
        {HKEY_CURRENT_USER, "1", "Environment"},
        {HKEY_CURRENT_USER, "1", "Software\\Classes"},
        {HKEY_CURRENT_USER, "1", "Software\\Microsoft"},
        {HKEY_CURRENT_USER, "1", "Software\\Microsoft\\Windows"},
        {HKEY_CURRENT_USER, "1", currentVersion},
        {HKEY_CURRENT_USER, "1", std::string(currentVersion) + "\\Run"},
        {HKEY_CURRENT_USER, "1", std::string(currentVersion) + "\\RunOnce"},
        {HKEY_CURRENT_USER, "1", uninstall},
        {HKEY_CURRENT_USER, "1", "Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
        {HKEY_LOCAL_MACHINE, "2", "Software"},
        {HKEY_LOCAL_MACHINE, "2", "System"},
        {HKEY_LOCAL_MACHINE, "2", "Software\\Classes"},
        {HKEY_LOCAL_MACHINE, "2", uninstall},
        {HKEY_LOCAL_MACHINE, "2", std::string(currentVersion) + "\\App Paths"},
        {HKEY_LOCAL_MACHINE, "2", std::string(currentVersion) + "\\SharedDLLs"},
        {HKEY_LOCAL_MACHINE, "2", "System\\CurrentControlSet\\Services"},
        {HKEY_USERS, "3", ".DEFAULT"},
        {HKEY_USERS, "3", ".DEFAULT\\Software"},
        {HKEY_USERS, "3", ".DEFAULT\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"},
        {HKEY_CLASSES_ROOT, "0", "CLSID"},
        {HKEY_CLASSES_ROOT, "0", "Interface"},
        {HKEY_CLASSES_ROOT, "0", "TypeLib"},
        {HKEY_CLASSES_ROOT, "0", "AppID"},
        {HKEY_CLASSES_ROOT, "0", "*"},
        {HKEY_CLASSES_ROOT, "0", "Directory"},
        {HKEY_CLASSES_ROOT, "0", "Folder"},
        {HKEY_CLASSES_ROOT, "0", "Drive"},
        {HKEY_CLASSES_ROOT, "0", "Wow6432Node\\CLSID"},
    };
    const std::string mine = "UninstTest." + title;
    const std::string clsid = "CLSID\\{5E2E0000-0000-4000-8000-000000000014}";
    std::vector<std::string> lines = {"J0,1,\\\\,"};  // no key at all once read: the root
    for (const Key& key : keys) {
        // What the test makes outside `base` goes at its end, down to the first key it had to make.
        std::string made;
        for (size_t end = 0; made.empty() && end != std::string::npos;) {
            end = key.path.find('\\', end + 1);
            std::string part = key.path.substr(0, end);
            if (!keyExists(key.root, part))
                made = part;
        }
        undo.push_back([key, made, mine] {
            deleteTree(key.root, key.path + "\\" + mine);
            // Each key made, deepest first, and only while empty: other tests may use it meanwhile.
            for (std::string path = key.path; !made.empty() && path.size() >= made.size();) {
                RegDeleteKeyA(key.root, path.c_str());
                size_t parent = path.find_last_of('\\');
                path = parent == std::string::npos ? std::string() : path.substr(0, parent);
            }
        });
        make(key.root, key.path, {mine + "=keep"});
        // In lower case with a trailing backslash, with a leading and doubled ones, in capitals
        // with two trailing ones.
        for (const std::string& spelling : {replaceAll(key.path, "Software", "software") + "\\",
                                            "\\" + replaceAll(key.path, "\\", "\\\\"), upper(key.path) + "\\\\"})
            lines.push_back(std::string("J0,") + key.number + "," + spelling + ",");
    }
    // The product's own keys below them, and a value in one of them.
    struct Own {
        HKEY root;
        const char* line;
        std::string path;
    } own[] = {
        {HKEY_CLASSES_ROOT, "J0,0,%K,", clsid},
        {HKEY_CURRENT_USER, "J0,1,\\%K\\,", "Software\\Classes\\" + clsid},
        {HKEY_LOCAL_MACHINE, "J0,2,%K,", uninstall + "\\" + mine + "Own"},
        {HKEY_CURRENT_USER, "J0,1,%K\\\\,", uninstall + "\\" + mine + "Own"},
    };
    for (const Own& key : own) {
        undo.push_back([key] { deleteTree(key.root, key.path); });
        make(key.root, key.path, {"=DisplayName", "Sub=x"});
        lines.push_back(replaceAll(key.line, "%K", replaceAll(key.path, "\\", "\\\\")));
    }
    const std::string run = std::string(currentVersion) + "\\Run";
    undo.push_back([run, mine] {
        HKEY key;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, run.c_str(), 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
            RegDeleteValueA(key, mine.c_str());
            RegCloseKey(key);
        }
    });
    make(HKEY_CURRENT_USER, run, {"=" + mine});
    lines.push_back("J0,1," + run + "," + mine);
    ASSERT_FALSE(HasFatalFailure());

    runSilently(lines);
    for (const Key& key : keys) {
        EXPECT_EQ(std::vector<std::string>({"=keep"}), snapshot(key.root, key.path + "\\" + mine))
            << "below " << key.number << "," << key.path;
    }
    for (const Own& key : own)
        EXPECT_FALSE(keyExists(key.root, key.path)) << key.path;
    std::vector<std::string> runValues = snapshot(HKEY_CURRENT_USER, run);
    EXPECT_EQ(runValues.end(), std::find(runValues.begin(), runValues.end(), "=" + mine)) << "the named value stayed";
}

TEST_F(RegistryRemoval, UndeletableSubkeyStaysAndTheWalkGoesOn)
{
    make(HKEY_CURRENT_USER, base, {"App\\A\\Inner=x", "App\\B", "App\\C=x", "App\\D"});
    ASSERT_FALSE(HasFatalFailure());
    makeUndeletable(HKEY_CURRENT_USER, base + "\\App\\B");
    ASSERT_FALSE(HasFatalFailure());

    runSilently({"J0,1," + base + "\\App,"});
    // Wine enumerates subkeys in name order (Windows promises none): C and D come after B.
    EXPECT_EQ(sorted({"App", "App\\B"}), snapshot(HKEY_CURRENT_USER, base))
        << "B and therefore App stay; A, C and D go";
}

// A full first-stage run: before it ends, the first stage deletes every key that a J line names
// below ...\CurrentVersion\Uninstall (prefix match), whole, whatever value the line names; root
// 1 is HKEY_CURRENT_USER there and every other root HKEY_LOCAL_MACHINE. The Uninstall key itself,
// however its separators are written, is never deleted there either.
TEST_F(RegistryRemoval, FirstStageDeletesTheUninstallEntryWhole)
{
    const std::string uninstall = std::string(currentVersion) + "\\Uninstall";
    const std::string app = "UninstTest." + title;
    const std::string dataKey = std::string(currentVersion) + "\\UninstallData" + title;
    struct Entry {
        HKEY root;
        std::string key;
        std::string line;  // empty: no line names it
        bool gone;
    } entries[] = {
        {HKEY_CURRENT_USER, uninstall + "\\" + app, "J0,1,%K,DisplayName", true},
        {HKEY_CURRENT_USER, dataKey + "\\X", "J0,1,%K,Name", true},  // a prefix match
        {HKEY_LOCAL_MACHINE, uninstall + "\\" + app + "0", "J0,0,%K,DisplayName", true},
        {HKEY_CURRENT_USER, uninstall + "\\" + app + "0", "", false},  // root 0 is not HKCU here
        {HKEY_LOCAL_MACHINE, uninstall + "\\" + app + "3", "J0,3,%K,DisplayName", true},
        {HKEY_CURRENT_USER, uninstall + "\\" + app + "NoValueField", "J0,1,%K", false},
        {HKEY_CURRENT_USER, uninstall + "\\" + app + "Unnamed", "", false},
        // Bystanders in the Uninstall key, which lines name whole below.
        {HKEY_CURRENT_USER, uninstall + "\\" + app + "Bystander", "", false},
        {HKEY_LOCAL_MACHINE, uninstall + "\\" + app + "Bystander", "", false},
    };
    if (!keyExists(HKEY_CURRENT_USER, uninstall))
        undo.push_back([uninstall] { RegDeleteKeyA(HKEY_CURRENT_USER, uninstall.c_str()); });  // when empty
    undo.push_back([dataKey] { deleteTree(HKEY_CURRENT_USER, dataKey); });
    std::vector<std::string> log = standardStrings();
    log.push_back("[Actions]");
    for (const Entry& entry : entries) {
        undo.push_back([entry] { deleteTree(entry.root, entry.key); });
        make(entry.root, entry.key, {"=DisplayName", "=Name", "=UninstallString", "Sub\\Deep=x"});
        if (!entry.line.empty())
            log.push_back(replaceAll(entry.line, "%K", entry.key));
    }
    for (const char* line : {"J0,1,%U\\\\,DisplayName", "J0,2,%U\\,", "J0,1,%U\\\\\\,"})
        log.push_back(replaceAll(line, "%U", uninstall));
    ASSERT_FALSE(HasFatalFailure());
    writeLog(log);

    Process firstStage = startUninstaller();
    confirmFirstStage(firstStage);
    Process secondStage;
    HWND dialog = waitForFinishedDialog(&secondStage);
    ASSERT_TRUE(dialog);
    // The second stage could only delete the values these lines name: a key gone whole is the
    // first stage's work.
    for (size_t i = 0; i < sizeof entries / sizeof entries[0]; ++i)
        EXPECT_EQ(!entries[i].gone, keyExists(entries[i].root, entries[i].key)) << "entry " << i << ": " << entries[i].key;
    EXPECT_TRUE(keyExists(HKEY_CURRENT_USER, dataKey)) << "only the key named goes, not its parent";
    closeAndCheckCleanup(dialog, IDC_DONE, secondStage);
}
