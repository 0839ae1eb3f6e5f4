// A stand-in for the programs of an installed product, for the end-to-end tests. The first
// argument picks what it does:
//   tool [run] [sleep=MS] [exit=CODE] [words...]
//       waits MS milliseconds, appends its own command line as one line to the file that
//       UNINST_TEST_TRACE names, and ends with CODE (0 when not given; -1 and 65535 allowed).
//       Without any argument it does the same.
//   tool hold PATH SIGNAL     keeps PATH open for reading (others may read and write it, but
//                             nobody may have it to themselves)
//   tool mutex NAME SIGNAL    owns the mutex NAME
//   tool window TITLE SIGNAL  shows a top-level window titled TITLE
//       Each of these three writes the file SIGNAL.ready once it holds, lets go when the file
//       SIGNAL.release appears (or after two minutes), and ends with 0.
//   tool regtlb PATH          registers the type library PATH, as its installer would; ends with
//                             0, or with the failure's code
//   tool write PATH TEXT      replaces the file PATH with TEXT (no program any more, should it
//                             have been one); ends with 0, or 2 when it cannot
//   tool write-each FOLDER NAME TEXT
//                             the same for the file NAME in each folder right below FOLDER;
//                             ends with 0 when there was one, else 2
#include <windows.h>
#include <oleauto.h>

#include <cstdlib>
#include <string>

#include "trace.h"

static const DWORD HOLD_LIMIT_MS = 120000;

static bool present(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

static void touch(const std::string& path)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
}


static int run(int count, char** arguments)
{
    long long code = 0;
    for (int i = 0; i < count; ++i) {
        std::string argument = arguments[i];
        if (argument.compare(0, 6, "sleep=") == 0)
            Sleep(static_cast<DWORD>(std::atol(argument.c_str() + 6)));
        else if (argument.compare(0, 5, "exit=") == 0)
            code = std::atoll(argument.c_str() + 5);
    }
    appendToTrace(std::string(GetCommandLineA()) + "\n");
    return static_cast<int>(code);
}

// Waits for SIGNAL.release, or the time-out.
static void waitForRelease(const std::string& signal)
{
    DWORD startTime = GetTickCount();
    while (!present(signal + ".release") && GetTickCount() - startTime < HOLD_LIMIT_MS)
        Sleep(20);
}

static int holdFile(const std::string& path, const std::string& signal)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, 0);
    if (file == INVALID_HANDLE_VALUE)
        return 2;
    touch(signal + ".ready");
    waitForRelease(signal);
    CloseHandle(file);
    return 0;
}

static int holdMutex(const std::string& name, const std::string& signal)
{
    HANDLE mutex = CreateMutexA(0, TRUE, name.c_str());
    if (!mutex)
        return 2;
    touch(signal + ".ready");
    waitForRelease(signal);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    return 0;
}

static int writeText(const std::string& path, const std::string& text)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
    if (file == INVALID_HANDLE_VALUE)
        return 2;
    DWORD written = 0;
    BOOL complete = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, 0) && written == text.size();
    CloseHandle(file);
    return complete ? 0 : 2;
}

static int writeEach(const std::string& folder, const std::string& name, const std::string& text)
{
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return 2;
    int result = 2;
    do {
        std::string sub = entry.cFileName;
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && sub != "." && sub != ".." &&
            present(folder + "\\" + sub + "\\" + name) && writeText(folder + "\\" + sub + "\\" + name, text) == 0)
            result = 0;
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    return result;
}

static std::string releaseFile;
static DWORD windowStart;

static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_TIMER && (present(releaseFile) || GetTickCount() - windowStart > HOLD_LIMIT_MS))
        DestroyWindow(window);
    if (message == WM_DESTROY)
        PostQuitMessage(0);
    return DefWindowProcA(window, message, wParam, lParam);
}

static int showWindow(const std::string& title, const std::string& signal)
{
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = GetModuleHandleA(0);
    windowClass.lpszClassName = "UninstTestProductWindow";
    RegisterClassA(&windowClass);
    HWND window = CreateWindowA(windowClass.lpszClassName, title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20,
                                240, 120, 0, 0, windowClass.hInstance, 0);
    if (!window)
        return 2;
    releaseFile = signal + ".release";
    windowStart = GetTickCount();
    SetTimer(window, 1, 20, 0);
    touch(signal + ".ready");
    MSG message;
    while (GetMessageA(&message, 0, 0, 0) > 0)
        DispatchMessageA(&message);
    return 0;
}

static int registerTypeLibrary(const std::string& path)
{
    WCHAR widePath[MAX_PATH];
    if (!MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, widePath, MAX_PATH))
        return 2;
    ITypeLib* library = 0;
    HRESULT result = LoadTypeLibEx(widePath, REGKIND_REGISTER, &library);
    if (FAILED(result))
        return static_cast<int>(result);
    library->Release();
    return 0;
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    int count = __argc - 1;
    char** arguments = __argv + 1;
    std::string verb = count > 0 ? arguments[0] : "";
    if (count == 3 && verb == "hold")
        return holdFile(arguments[1], arguments[2]);
    if (count == 3 && verb == "mutex")
        return holdMutex(arguments[1], arguments[2]);
    if (count == 3 && verb == "window")
        return showWindow(arguments[1], arguments[2]);
    if (count == 3 && verb == "write")
        return writeText(arguments[1], arguments[2]);
    if (count == 4 && verb == "write-each")
        return writeEach(arguments[1], arguments[2], arguments[3]);
    if (count == 2 && verb == "regtlb")
        return registerTypeLibrary(arguments[1]);
    return run(count, arguments);
}
