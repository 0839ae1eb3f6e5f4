#include "driver.h"

#include <tlhelp32.h>

#include <algorithm>

namespace driver {

std::wstring wide(const std::string& text)
{
    if (text.empty())
        return std::wstring();
    int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), 0, 0);
    std::wstring out(static_cast<size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], length);
    return out;
}

std::string utf8(const wchar_t* text, size_t length)
{
    if (!length)
        return std::string();
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), 0, 0, 0, 0);
    std::string out(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), &out[0], bytes, 0, 0);
    return out;
}

std::string utf8(const std::wstring& text)
{
    return utf8(text.data(), text.size());
}

std::wstring systemPath(const std::string& path)
{
    std::wstring result = wide(path);
    if (result.size() < MAX_PATH - 12)
        return result;
    if (result.size() >= 3 && result[1] == L':' && result[2] == L'\\')
        return L"\\\\?\\" + result;
    if (result.size() >= 3 && result[0] == L'\\' && result[1] == L'\\' && result[2] != L'?' && result[2] != L'.')
        return L"\\\\?\\UNC" + result.substr(1);
    return result;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string upper(std::string text)
{
    std::wstring characters = wide(text);
    if (!characters.empty())
        CharUpperBuffW(&characters[0], static_cast<DWORD>(characters.size()));
    return utf8(characters);
}

std::string buildDir()
{
    const char* unixPath = getenv("UNINST_BUILD_DIR");
    std::string path = "Z:";
    path += unixPath ? unixPath : "/nonexistent";
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::string uninstallerImage()
{
    return buildDir() + "\\uninst.exe";
}

bool writeFile(const std::string& path, const std::string& bytes)
{
    HANDLE file = CreateFileW(systemPath(path).c_str(), GENERIC_WRITE, 0, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, 0);
    CloseHandle(file);
    return ok && written == bytes.size();
}

std::vector<std::string> readLines(const std::string& path)
{
    std::string text;
    std::vector<std::string> lines;
    if (!readFile(path, &text))
        return lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool readFile(const std::string& path, std::string* bytes)
{
    HANDLE file = CreateFileW(systemPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD size = GetFileSize(file, 0);
    bytes->assign(size, '\0');
    DWORD got = 0;
    BOOL ok = size == 0 || ReadFile(file, &(*bytes)[0], size, &got, 0);
    CloseHandle(file);
    return ok && got == size;
}

bool copyFile(const std::string& from, const std::string& to)
{
    return CopyFileW(systemPath(from).c_str(), systemPath(to).c_str(), FALSE) != 0;
}

bool exists(const std::string& path)
{
    return GetFileAttributesW(systemPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool makeFolders(const std::string& path)
{
    if (exists(path))
        return true;
    size_t cut = path.find_last_of('\\');
    if (cut != std::string::npos && cut > 2)
        makeFolders(path.substr(0, cut));
    return CreateDirectoryW(systemPath(path).c_str(), 0) || GetLastError() == ERROR_ALREADY_EXISTS;
}

void removeTree(const std::string& path)
{
    if (path.empty())
        return;  // «\*» would be the current drive's root
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(systemPath(path + "\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..")
                continue;
            std::string full = path + "\\" + utf8(name);
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                removeTree(full);
            } else {
                SetFileAttributesW(systemPath(full).c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(systemPath(full).c_str());
            }
        } while (FindNextFileW(search, &entry));
        FindClose(search);
    }
    RemoveDirectoryW(systemPath(path).c_str());
}

static void collect(const std::string& root, const std::string& relative, std::vector<std::string>* out,
                    bool deep = true)
{
    WIN32_FIND_DATAW entry;
    std::string folder = relative.empty() ? root : root + "\\" + relative;
    HANDLE search = FindFirstFileW(systemPath(folder + "\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..")
            continue;
        std::string path = relative.empty() ? utf8(name) : relative + "\\" + utf8(name);
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            out->push_back(path + "\\");
            if (deep)
                collect(root, path, out);
        } else {
            out->push_back(path);
        }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
}

std::vector<std::string> listTree(const std::string& root)
{
    std::vector<std::string> out;
    if (root.empty())
        return out;  // «\*» would be the current drive's root
    collect(root, "", &out);
    std::sort(out.begin(), out.end());
    return out;
}

Process start(const std::string& commandLine, const std::string& directory, const std::string& tempDir)
{
    std::wstring wideTemp = wide(tempDir);
    SetEnvironmentVariableW(L"TMP", wideTemp.c_str());
    SetEnvironmentVariableW(L"TEMP", wideTemp.c_str());
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    std::wstring line = wide(commandLine);  // CreateProcessW may write into its command line
    Process process;
    if (CreateProcessW(0, &line[0], 0, 0, FALSE, 0, 0, wide(directory).c_str(), &startup, &info)) {
        CloseHandle(info.hThread);
        process.handle = info.hProcess;
        process.id = info.dwProcessId;
    }
    return process;
}

long long waitExit(Process& process, DWORD milliseconds)
{
    if (!process.handle)
        return -1;
    long long result = -1;
    if (WaitForSingleObject(process.handle, milliseconds) == WAIT_OBJECT_0) {
        DWORD code = 0;
        if (GetExitCodeProcess(process.handle, &code))
            result = code;
    } else {
        TerminateProcess(process.handle, 0xDEAD);
    }
    CloseHandle(process.handle);
    process.handle = 0;
    return result;
}

// The image of a process, or an empty text.
static std::wstring processImage(HANDLE process)
{
    std::vector<wchar_t> image(32768);
    DWORD size = static_cast<DWORD>(image.size());
    if (!process || !QueryFullProcessImageNameW(process, 0, image.data(), &size))
        return std::wstring();
    return std::wstring(image.data(), size);
}

std::string imagePath(const Process& process)
{
    return utf8(processImage(process.handle));
}

Process findProcess(const std::string& imagePath)
{
    std::wstring wanted = wide(imagePath);
    return findProcess([&](const std::string& image) { return lstrcmpiW(wide(image).c_str(), wanted.c_str()) == 0; });
}

Process findProcess(const std::function<bool(const std::string&)>& matches)
{
    Process found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return found;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !found.handle;
         more = Process32NextW(snapshot, &entry)) {
        HANDLE handle = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        if (!handle)
            continue;
        std::wstring image = processImage(handle);
        if (!image.empty() && matches(utf8(image))) {
            found.handle = handle;
            found.id = entry.th32ProcessID;
        } else {
            CloseHandle(handle);
        }
    }
    CloseHandle(snapshot);
    return found;
}

struct DialogSearch {
    const std::string* title;
    int childId;
    DWORD processId;
    HWND found;
};

static BOOL CALLBACK matchDialog(HWND window, LPARAM context)
{
    DialogSearch* search = reinterpret_cast<DialogSearch*>(context);
    wchar_t className[16];
    if (!GetClassNameW(window, className, 16) || lstrcmpW(className, L"#32770") != 0)
        return TRUE;
    if (windowText(window) != *search->title)
        return TRUE;
    if (search->childId && !GetDlgItem(window, search->childId))
        return TRUE;
    // A message box exists, with its controls, before it gets its texts: it is looked at only
    // once it shows, which comes after its initialisation has set them.
    if (search->childId == 0xFFFF && !IsWindowVisible(window))
        return TRUE;
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (search->processId && owner != search->processId)
        return TRUE;
    search->found = window;
    return FALSE;
}

HWND waitForDialog(const std::string& title, int childId, DWORD milliseconds, DWORD processId)
{
    DWORD startTime = GetTickCount();
    for (;;) {
        DialogSearch search = {&title, childId, processId, 0};
        EnumWindows(matchDialog, reinterpret_cast<LPARAM>(&search));
        if (search.found)
            return search.found;
        if (GetTickCount() - startTime > milliseconds)
            return 0;
        Sleep(20);
    }
}

std::string windowText(HWND window)
{
    // Room for any text the program shows (its messages hold at most 511 characters).
    wchar_t text[4096];
    int length = GetWindowTextW(window, text, 4096);
    return utf8(text, length > 0 ? static_cast<size_t>(length) : 0);
}

std::string messageBoxText(HWND box)
{
    return windowText(GetDlgItem(box, 0xFFFF));
}

void press(HWND dialog, int id)
{
    HWND button = GetDlgItem(dialog, id);
    if (button)
        SendMessageW(button, BM_CLICK, 0, 0);
    else
        PostMessageW(dialog, WM_COMMAND, static_cast<WPARAM>(id), 0);
}

bool waitGone(HWND window, DWORD milliseconds)
{
    DWORD startTime = GetTickCount();
    while (IsWindow(window)) {
        if (GetTickCount() - startTime > milliseconds)
            return false;
        Sleep(20);
    }
    return true;
}

bool waitFilesGone(const std::vector<std::string>& paths, DWORD milliseconds)
{
    DWORD startTime = GetTickCount();
    for (;;) {
        bool any = false;
        for (const std::string& path : paths)
            any = any || exists(path);
        if (!any)
            return true;
        if (GetTickCount() - startTime > milliseconds)
            return false;
        Sleep(50);
    }
}

bool waitForTree(const std::string& root, const std::vector<std::string>& expected, DWORD milliseconds)
{
    // Meanwhile only the top level is looked at: a listing holds each folder it lists open, and
    // under Wine a folder another process holds cannot be removed (error 32), not even by the
    // batch job that is about to remove it.
    std::vector<std::string> expectedTop;
    for (const std::string& entry : expected) {
        size_t separator = entry.find('\\');
        if (separator == std::string::npos || separator + 1 == entry.size())
            expectedTop.push_back(entry);
    }
    DWORD startTime = GetTickCount();
    for (;;) {
        std::vector<std::string> top;
        if (!root.empty())
            collect(root, "", &top, false);
        std::sort(top.begin(), top.end());
        if (top == expectedTop && listTree(root) == expected)
            break;
        if (GetTickCount() - startTime > milliseconds)
            return false;
        Sleep(50);
    }
    return true;
}

std::vector<std::string> listEntries(HWND list)
{
    std::vector<std::string> entries;
    LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        LRESULT length = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
        std::vector<wchar_t> text(static_cast<size_t>(length > 0 ? length : 0) + 1);
        LRESULT got = SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
        entries.push_back(got > 0 ? utf8(text.data(), static_cast<size_t>(got)) : std::string());
    }
    return entries;
}

int listSelection(HWND list)
{
    return static_cast<int>(SendMessageW(list, LB_GETCURSEL, 0, 0));
}

ControlState control(HWND dialog, int id)
{
    HWND item = GetDlgItem(dialog, id);
    ControlState state = {item && IsWindowVisible(item) != FALSE, item && IsWindowEnabled(item) != FALSE,
                          item ? windowText(item) : std::string()};
    return state;
}

bool setValue(const std::string& key, const std::string& name, const std::string& data)
{
    HKEY handle;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, wide(key).c_str(), 0, 0, 0, KEY_ALL_ACCESS, 0, &handle, 0) != ERROR_SUCCESS)
        return false;
    std::wstring wideData = wide(data);
    LONG result = RegSetValueExW(handle, wide(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(wideData.c_str()),
                                 static_cast<DWORD>((wideData.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
    return result == ERROR_SUCCESS;
}

bool getValue(const std::string& key, const std::string& name, std::string* data)
{
    std::wstring wideKey = wide(key), wideName = wide(name);
    DWORD size = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, wideKey.c_str(), wideName.c_str(), RRF_RT_REG_SZ, 0, 0, &size) != ERROR_SUCCESS)
        return false;
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1);
    size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    if (RegGetValueW(HKEY_CURRENT_USER, wideKey.c_str(), wideName.c_str(), RRF_RT_REG_SZ, 0, buffer.data(), &size) !=
        ERROR_SUCCESS)
        return false;
    *data = utf8(buffer.data(), lstrlenW(buffer.data()));
    return true;
}

void deleteKey(const std::string& key)
{
    if (key.empty())
        return;  // the whole of HKEY_CURRENT_USER
    std::wstring wideKey = wide(key);
    RegDeleteTreeW(HKEY_CURRENT_USER, wideKey.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, wideKey.c_str());
}

}  // namespace driver
