#include "driver.h"

#include <tlhelp32.h>

#include <algorithm>

namespace driver {

std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string upper(std::string text)
{
    if (!text.empty())
        CharUpperBuffA(&text[0], static_cast<DWORD>(text.size()));
    return text;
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
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, 0);
    CloseHandle(file);
    return ok && written == bytes.size();
}

bool readFile(const std::string& path, std::string* bytes)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0,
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

bool exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool makeFolders(const std::string& path)
{
    if (exists(path))
        return true;
    size_t cut = path.find_last_of('\\');
    if (cut != std::string::npos && cut > 2)
        makeFolders(path.substr(0, cut));
    return CreateDirectoryA(path.c_str(), 0) || GetLastError() == ERROR_ALREADY_EXISTS;
}

void removeTree(const std::string& path)
{
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((path + "\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::string name = entry.cFileName;
            if (name == "." || name == "..")
                continue;
            std::string full = path + "\\" + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                removeTree(full);
            } else {
                SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(full.c_str());
            }
        } while (FindNextFileA(search, &entry));
        FindClose(search);
    }
    RemoveDirectoryA(path.c_str());
}

static void collect(const std::string& root, const std::string& relative, std::vector<std::string>* out)
{
    WIN32_FIND_DATAA entry;
    std::string folder = relative.empty() ? root : root + "\\" + relative;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        std::string name = entry.cFileName;
        if (name == "." || name == "..")
            continue;
        std::string path = relative.empty() ? name : relative + "\\" + name;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            out->push_back(path + "\\");
            collect(root, path, out);
        } else {
            out->push_back(path);
        }
    } while (FindNextFileA(search, &entry));
    FindClose(search);
}

std::vector<std::string> listTree(const std::string& root)
{
    std::vector<std::string> out;
    collect(root, "", &out);
    std::sort(out.begin(), out.end());
    return out;
}

Process start(const std::string& commandLine, const std::string& directory, const std::string& tempDir)
{
    SetEnvironmentVariableA("TMP", tempDir.c_str());
    SetEnvironmentVariableA("TEMP", tempDir.c_str());
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back(0);
    Process process;
    if (CreateProcessA(0, line.data(), 0, 0, FALSE, 0, 0, directory.c_str(), &startup, &info)) {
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

std::string imagePath(const Process& process)
{
    char image[MAX_PATH];
    DWORD size = sizeof image;
    if (!process.handle || !QueryFullProcessImageNameA(process.handle, 0, image, &size))
        return std::string();
    return std::string(image, size);
}

Process findProcess(const std::string& imagePath)
{
    Process found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return found;
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more && !found.handle;
         more = Process32Next(snapshot, &entry)) {
        HANDLE handle = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        if (!handle)
            continue;
        char image[MAX_PATH];
        DWORD size = sizeof image;
        if (QueryFullProcessImageNameA(handle, 0, image, &size) && lstrcmpiA(image, imagePath.c_str()) == 0) {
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
    char className[16];
    if (!GetClassNameA(window, className, sizeof className) || lstrcmpA(className, "#32770") != 0)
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
    char text[1024];
    int length = GetWindowTextA(window, text, sizeof text);
    return std::string(text, length > 0 ? static_cast<size_t>(length) : 0);
}

std::string messageBoxText(HWND box)
{
    return windowText(GetDlgItem(box, 0xFFFF));
}

void press(HWND dialog, int id)
{
    HWND button = GetDlgItem(dialog, id);
    if (button)
        SendMessageA(button, BM_CLICK, 0, 0);
    else
        PostMessageA(dialog, WM_COMMAND, static_cast<WPARAM>(id), 0);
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

std::vector<std::string> listEntries(HWND list)
{
    std::vector<std::string> entries;
    LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        LRESULT length = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
        std::vector<wchar_t> wide(static_cast<size_t>(length > 0 ? length : 0) + 1);
        SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(wide.data()));
        char text[2048];
        int bytes = WideCharToMultiByte(CP_ACP, 0, wide.data(), -1, text, sizeof text, 0, 0);
        entries.push_back(bytes > 0 ? std::string(text) : std::string());
    }
    return entries;
}

int listSelection(HWND list)
{
    return static_cast<int>(SendMessageA(list, LB_GETCURSEL, 0, 0));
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
    if (RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, 0, 0, KEY_ALL_ACCESS, 0, &handle, 0) != ERROR_SUCCESS)
        return false;
    LONG result = RegSetValueExA(handle, name.c_str(), 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(data.c_str()), static_cast<DWORD>(data.size() + 1));
    RegCloseKey(handle);
    return result == ERROR_SUCCESS;
}

bool getValue(const std::string& key, const std::string& name, std::string* data)
{
    char buffer[1024];
    DWORD size = sizeof buffer;
    if (RegGetValueA(HKEY_CURRENT_USER, key.c_str(), name.c_str(), RRF_RT_REG_SZ, 0, buffer, &size) != ERROR_SUCCESS)
        return false;
    *data = buffer;
    return true;
}

void deleteKey(const std::string& key)
{
    RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());
    RegDeleteKeyA(HKEY_CURRENT_USER, key.c_str());
}

}  // namespace driver
