// The shipped image's application manifest and version resource, read back through the
// system's own manifest parser and version API; the manifest's level as the stamp tool rewrites
// it; and the dialog of a real run drawn by the common controls the manifest asks for.
//
// Under Wine every process runs with a full administrator token whatever its manifest asks, and
// CreateProcess starts a requireAdministrator image from any parent (Windows refuses one from a
// parent that is not elevated, with ERROR_ELEVATION_REQUIRED, and ShellExecute asks the user).
// So nothing here can show an elevation prompt or a refused start. What these tests show is the
// level as the system's manifest parser reads it from the image, which is what Windows decides
// elevation from, and that the image with that manifest starts and runs.
#include "product.h"

#include <tlhelp32.h>

#include <string>
#include <vector>

#include "resources/version.h"

using namespace driver;

namespace {

const wchar_t* const dpiNamespace2016 = L"http://schemas.microsoft.com/SMI/2016/WindowsSettings";

struct Manifest {
    int runLevel = -1;
    DWORD uiAccess = 0xdeadbeef;
    std::vector<std::string> supportedOs;   // GUIDs as {xxxxxxxx-...}, lower case
    std::vector<std::string> dependencies;  // the encoded identities of the assemblies it needs
    std::wstring dpiAware, dpiAwareness;
};

std::string guidText(const GUID& id)
{
    char text[40];
    wsprintfA(text, "{%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", id.Data1, id.Data2, id.Data3,
              id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6],
              id.Data4[7]);
    return text;
}

std::string narrow(const wchar_t* text)
{
    std::string out;
    for (; text && *text; ++text)
        out.push_back(*text < 128 ? static_cast<char>(*text) : '?');
    return out;
}

std::wstring setting(HANDLE context, const wchar_t* space, const wchar_t* name)
{
    wchar_t value[128] = {};
    SIZE_T written = 0;
    if (!QueryActCtxSettingsW(0, context, space, name, value, 128, &written))
        return L"(absent)";
    return value;
}

// The manifest (resource 1 of type RT_MANIFEST) as the system's activation-context parser reads
// it; false, with the failure added, when it cannot make a context of it.
bool readManifest(const std::string& image, Manifest* manifest)
{
    std::wstring path = wide(image);
    ACTCTXW request = {};
    request.cbSize = sizeof request;
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = path.c_str();
    request.lpResourceName = MAKEINTRESOURCEW(1);
    SetLastError(0xdeadbeef);
    HANDLE context = CreateActCtxW(&request);
    if (context == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "no activation context from the manifest of " << image << ", error " << GetLastError();
        return false;
    }
    ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION level = {};
    SIZE_T got = 0;
    EXPECT_TRUE(QueryActCtxW(0, context, 0, RunlevelInformationInActivationContext, &level, sizeof level, &got));
    manifest->runLevel = level.RunLevel;
    manifest->uiAccess = level.UiAccess;

    // A count, then the elements. Windows 10 and Wine 8 give each element a MaxVersionTested
    // (32 bytes, 8-aligned); mingw-w64's header has the older 20-byte layout: the size returned
    // tells which.
    alignas(8) unsigned char compatibility[1024] = {};
    EXPECT_TRUE(QueryActCtxW(0, context, 0, CompatibilityInformationInActivationContext, compatibility,
                             sizeof compatibility, &got));
    DWORD count = *reinterpret_cast<DWORD*>(compatibility);
    size_t first = 4, stride = 20;
    if (count && got == 8 + 32 * count)
        first = 8, stride = 32;
    EXPECT_EQ(first + stride * count, got) << "an element layout of neither kind";
    for (DWORD i = 0; i < count && first + stride * (i + 1) <= got; ++i) {
        const unsigned char* element = compatibility + first + stride * i;
        GUID id;
        memcpy(&id, element, sizeof id);
        DWORD type;
        memcpy(&type, element + sizeof id, sizeof type);
        if (type == ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS)
            manifest->supportedOs.push_back(guidText(id));
    }

    // Assembly 1 is the image's own; the others are its dependencies.
    alignas(8) unsigned char details[4096] = {};
    EXPECT_TRUE(QueryActCtxW(0, context, 0, ActivationContextDetailedInformation, details, sizeof details, &got));
    DWORD assemblies = reinterpret_cast<ACTIVATION_CONTEXT_DETAILED_INFORMATION*>(details)->ulAssemblyCount;
    for (DWORD index = 2; index <= assemblies; ++index) {
        alignas(8) unsigned char assembly[4096] = {};
        if (QueryActCtxW(0, context, &index, AssemblyDetailedInformationInActivationContext, assembly,
                         sizeof assembly, &got))
            manifest->dependencies.push_back(narrow(
                reinterpret_cast<ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION*>(assembly)
                    ->lpAssemblyEncodedAssemblyIdentity));
    }
    manifest->dpiAware = setting(context, 0, L"dpiAware");
    manifest->dpiAwareness = setting(context, dpiNamespace2016, L"dpiAwareness");
    ReleaseActCtx(context);
    return true;
}

// Vista, 7, 8, 8.1, and 10 and 11 (which share theirs).
const std::vector<std::string> supportedSystems = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
};

// Everything but the level, as built.
void expectUnchangedSettings(const Manifest& manifest)
{
    EXPECT_EQ(0u, manifest.uiAccess);
    EXPECT_EQ(supportedSystems, manifest.supportedOs);
    ASSERT_EQ(1u, manifest.dependencies.size());
    const std::string& controls = manifest.dependencies[0];
    EXPECT_EQ(0u, controls.find("Microsoft.Windows.Common-Controls,")) << controls;
    EXPECT_NE(std::string::npos, controls.find("publicKeyToken=\"6595b64144ccf1df\"")) << controls;
    EXPECT_NE(std::string::npos, controls.find("version=\"6.")) << "version 6 of the common controls: " << controls;
    EXPECT_EQ(L"true/pm", manifest.dpiAware);
    EXPECT_EQ(L"PerMonitorV2,PerMonitor", manifest.dpiAwareness);
}

// One node of a version resource: its key, its text value (type 1) and its children.
struct VersionNode {
    std::string key, text;
    std::vector<unsigned char> binary;
    std::vector<VersionNode> children;
};

size_t alignFour(size_t offset)
{
    return (offset + 3) & ~size_t(3);
}

// Parses the node at `at` of the block (wLength, wValueLength, wType, szKey, value, children);
// false when a length points outside its parent.
bool parseVersionNode(const unsigned char* block, size_t at, size_t end, VersionNode* node)
{
    if (end - at < 6)
        return false;
    WORD length, valueLength, type;
    memcpy(&length, block + at, 2);
    memcpy(&valueLength, block + at + 2, 2);
    memcpy(&type, block + at + 4, 2);
    if (length < 6 || length > end - at)
        return false;
    size_t nodeEnd = at + length;
    size_t p = at + 6;
    for (WORD c; p + 2 <= nodeEnd && (memcpy(&c, block + p, 2), c); p += 2)
        node->key.push_back(static_cast<char>(c));
    p = alignFour(p + 2);
    size_t valueBytes = type == 1 ? valueLength * 2u : valueLength;  // text values count characters
    if (p > nodeEnd || valueBytes > nodeEnd - p)
        return false;
    if (type == 1) {
        for (size_t i = 0; i + 2 <= valueBytes; i += 2) {
            WORD c;
            memcpy(&c, block + p + i, 2);
            if (c)
                node->text.push_back(static_cast<char>(c));
        }
    } else {
        node->binary.assign(block + p, block + p + valueBytes);
    }
    for (p = alignFour(p + valueBytes); p < nodeEnd; p = alignFour(p)) {
        VersionNode child;
        if (!parseVersionNode(block, p, nodeEnd, &child))
            return false;
        WORD childLength;
        memcpy(&childLength, block + p, 2);
        p += childLength;
        node->children.push_back(child);
    }
    return true;
}

std::string versionQuery(const std::vector<unsigned char>& block, const std::string& path)
{
    void* value = 0;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), path.c_str(), &value, &length) || !value)
        return "(absent)";
    return std::string(static_cast<const char*>(value), length ? length - 1 : 0);
}

}  // namespace

TEST(ShippedImage, ManifestAsTheSystemReadsIt)
{
    Manifest manifest;
    ASSERT_TRUE(readManifest(uninstallerImage(), &manifest));
    EXPECT_EQ(ACTCTX_RUN_LEVEL_REQUIRE_ADMIN, manifest.runLevel)
        << "the products it removes live in Program Files and HKLM";
    expectUnchangedSettings(manifest);
}

TEST(ShippedImage, VersionResourceHoldsOnlyItsStrings)
{
    const std::string image = uninstallerImage();
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(wide(image).c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<unsigned char> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(wide(image).c_str(), 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = 0;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_EQ(sizeof *fixed, length);
    EXPECT_EQ(0xFEEF04BDu, fixed->dwSignature);
    const DWORD high = UNINST_VERSION_MAJOR << 16 | UNINST_VERSION_MINOR, low = UNINST_VERSION_PATCH << 16;
    EXPECT_EQ(high, fixed->dwFileVersionMS);
    EXPECT_EQ(low, fixed->dwFileVersionLS);
    EXPECT_EQ(high, fixed->dwProductVersionMS);
    EXPECT_EQ(low, fixed->dwProductVersionLS);
    EXPECT_EQ(static_cast<DWORD>(VFT_APP), fixed->dwFileType);
    EXPECT_EQ(static_cast<DWORD>(VOS_NT_WINDOWS32), fixed->dwFileOS);

    // The strings as Windows looks them up: through the language and code page of Translation.
    WORD* translation = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length));
    ASSERT_EQ(4u, length);
    EXPECT_EQ(0x0409, translation[0]) << "U.S. English";
    EXPECT_EQ(1200, translation[1]) << "Unicode";
    char table[64];
    wsprintfA(table, "\\StringFileInfo\\%04x%04x\\", translation[0], translation[1]);
    const char* const expected[][2] = {{"FileDescription", "Uninstaller"},
                                       {"FileVersion", UNINST_VERSION_TEXT},
                                       {"OriginalFilename", "uninst.exe"},
                                       {"ProductName", "uninst"}};
    for (const auto& string : expected)
        EXPECT_EQ(string[1], versionQuery(block, table + std::string(string[0]))) << string[0];

    // The raw resource: those strings and the translation, nothing else.
    HMODULE module = LoadLibraryExW(wide(image).c_str(), 0, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_TRUE(module);
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16) /* RT_VERSION */);
    ASSERT_TRUE(resource);
    const unsigned char* raw = static_cast<const unsigned char*>(LockResource(LoadResource(module, resource)));
    VersionNode root;
    ASSERT_TRUE(parseVersionNode(raw, 0, SizeofResource(module, resource), &root));
    FreeLibrary(module);
    EXPECT_EQ("VS_VERSION_INFO", root.key);
    std::vector<std::string> layout;
    for (const VersionNode& block : root.children) {
        for (const VersionNode& table : block.children) {
            for (const VersionNode& entry : table.children)
                layout.push_back(block.key + "\\" + table.key + "\\" + entry.key + "=" + entry.text);
            if (table.children.empty())
                layout.push_back(block.key + "\\" + table.key + " (" + std::to_string(table.binary.size()) + " bytes)");
        }
    }
    std::vector<std::string> expectedLayout = {
        "StringFileInfo\\040904B0\\FileDescription=Uninstaller",
        "StringFileInfo\\040904B0\\FileVersion=" UNINST_VERSION_TEXT,
        "StringFileInfo\\040904B0\\OriginalFilename=uninst.exe",
        "StringFileInfo\\040904B0\\ProductName=uninst",
        "VarFileInfo\\Translation (4 bytes)",
    };
    EXPECT_EQ(expectedLayout, layout);
}

// Runs the Windows build of the stamp tool; its exit code.
static long long stampImage(const std::string& image, const std::string& arguments)
{
    Process tool = start("\"" + buildDir() + "\\uninst-stamp.exe\" \"" + image + "\" " + arguments, buildDir(),
                         "C:\\windows\\temp");
    return waitExit(tool, 15000);
}

// Each level in turn on one copy, shorter ones after longer ones and back, so that each value
// is written over what an earlier one left.
TEST(ShippedImage, StampToolSetsEachLevel)
{
    const std::string folder = "C:\\e2e\\ShippedImage.StampToolSetsEachLevel";
    removeTree(folder);
    ASSERT_TRUE(makeFolders(folder));
    const std::string copy = folder + "\\uninst.exe";
    ASSERT_TRUE(copyFile(uninstallerImage(), copy));
    std::string before;
    ASSERT_TRUE(readFile(copy, &before));
    const struct {
        const char* option;
        int runLevel;
    } steps[] = {
        {"user", ACTCTX_RUN_LEVEL_AS_INVOKER},
        {"highest", ACTCTX_RUN_LEVEL_HIGHEST_AVAILABLE},
        {"admin", ACTCTX_RUN_LEVEL_REQUIRE_ADMIN},
        {"highest", ACTCTX_RUN_LEVEL_HIGHEST_AVAILABLE},
        {"user", ACTCTX_RUN_LEVEL_AS_INVOKER},
        {"admin", ACTCTX_RUN_LEVEL_REQUIRE_ADMIN},
    };
    for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
        SCOPED_TRACE(std::string("step ") + std::to_string(i) + ": --level " + steps[i].option);
        ASSERT_EQ(0, stampImage(copy, std::string("--level ") + steps[i].option));
        std::string after;
        ASSERT_TRUE(readFile(copy, &after));
        EXPECT_EQ(before.size(), after.size()) << "the level is rewritten in place";
        Manifest manifest;
        ASSERT_TRUE(readManifest(copy, &manifest));
        EXPECT_EQ(steps[i].runLevel, manifest.runLevel);
        expectUnchangedSettings(manifest);
    }
    std::string after;
    ASSERT_TRUE(readFile(copy, &after));
    EXPECT_TRUE(before == after) << "back at admin, the image is as built";
    EXPECT_EQ(1, stampImage(copy, "--level root")) << "an unknown level is refused";
    removeTree(folder);
}

// The dialog of a real run: its process has loaded the common controls of version 6 from the
// side-by-side store (without the manifest the buttons and lists come from user32 alone).
TEST_F(ProductTest, DialogUsesCommonControlsSix)
{
    writeLog(standardStrings());
    startUninstaller("\"" + product + "\\uninstal.ini\"");
    Process secondStage;
    HWND dialog = waitForFinishedDialog(&secondStage);
    ASSERT_TRUE(dialog);
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, secondStage.id);
    ASSERT_NE(INVALID_HANDLE_VALUE, snapshot);
    std::vector<std::string> controls;
    MODULEENTRY32W module = {};
    module.dwSize = sizeof module;
    for (BOOL more = Module32FirstW(snapshot, &module); more; more = Module32NextW(snapshot, &module)) {
        if (lstrcmpiW(module.szModule, L"comctl32.dll") == 0)
            controls.push_back(upper(utf8(module.szExePath)));
    }
    CloseHandle(snapshot);
    ASSERT_EQ(1u, controls.size());
    // Wine's store names the folder as Windows does: x86_microsoft.windows.common-controls_<token>_6.0...
    EXPECT_NE(std::string::npos, controls[0].find("\\WINSXS\\X86_MICROSOFT.WINDOWS.COMMON-CONTROLS_6595B64144CCF1DF_6."))
        << controls[0];
    closeAndCheckCleanup(dialog, IDC_DONE, secondStage);
}
