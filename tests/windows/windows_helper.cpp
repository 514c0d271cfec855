// A small Windows program that does for the tests under Wine what a Linux
// program cannot: read and set a file's attributes, pass flipset.exe a
// command line that is not valid UTF-16, send it a console control event.
//
//   windows_helper acp                      prints the ANSI code page
//   windows_helper attributes PATH          prints the attributes, or "missing"
//   windows_helper set-attributes PATH HEX  sets them
//   windows_helper run PROGRAM ARG...       runs PROGRAM; "\uXXXX" in an ARG is
//                                           that UTF-16 unit; exits with its status
//   windows_helper interrupt c|break PROGRAM ARG...
//       runs PROGRAM in a process group of its own, waits (up to a minute)
//       until a temporary file of flipset's is in the current folder, sends
//       it Ctrl-C or Ctrl-Break and prints "sent" and then "exited N"
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

// "\uD800" in an argument becomes that one unit, paired or not.
std::wstring unescape(const wchar_t* text) {
    std::wstring result;
    for (const wchar_t* at = text; *at != L'\0'; ++at) {
        if (at[0] == L'\\' && at[1] == L'u' && std::wcslen(at) >= 6) {
            wchar_t hex[5] = {at[2], at[3], at[4], at[5], L'\0'};
            result += static_cast<wchar_t>(std::wcstoul(hex, nullptr, 16));
            at += 5;
        } else {
            result += *at;
        }
    }
    return result;
}

// Quoted as CommandLineToArgvW reads it back (no argument here ends in a
// backslash or holds a quote).
std::wstring command_line(int first, int argc, wchar_t** argv) {
    std::wstring line;
    for (int i = first; i < argc; ++i) {
        if (!line.empty())
            line += L' ';
        line += L'"' + unescape(argv[i]) + L'"';
    }
    return line;
}

bool start(int first, int argc, wchar_t** argv, DWORD flags, PROCESS_INFORMATION& process) {
    std::wstring line = command_line(first, argc, argv);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    // The standard handles this program was given, whatever console it has.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    return CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                          &startup, &process) != 0;
}

bool temp_file_present() {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(L".*.flipset-*", &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    FindClose(search);
    return true;
}

int interrupt(const wchar_t* which, int first, int argc, wchar_t** argv) {
    bool is_break = std::wcscmp(which, L"break") == 0;
    // Control events go to the processes of a console; started from Linux
    // with pipes, there is none yet. The standard handles stay the pipes.
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (GetConsoleWindow() == nullptr)
        AllocConsole();
    SetStdHandle(STD_OUTPUT_HANDLE, out);
    SetStdHandle(STD_INPUT_HANDLE, in);
    SetStdHandle(STD_ERROR_HANDLE, err);
    PROCESS_INFORMATION process;
    if (!start(first, argc, argv, is_break ? CREATE_NEW_PROCESS_GROUP : 0, process)) {
        std::printf("cannot start\n");
        return 3;
    }
    for (int wait = 0; wait < 6000 && !temp_file_present(); ++wait)
        Sleep(10);
    // Ctrl-C goes to every process of the console, this one too, which
    // ignores it from here on.
    if (!is_break)
        SetConsoleCtrlHandler(nullptr, TRUE);
    bool sent = GenerateConsoleCtrlEvent(is_break ? CTRL_BREAK_EVENT : CTRL_C_EVENT,
                                         is_break ? process.dwProcessId : 0) != 0;
    std::printf(sent ? "sent\n" : "not sent\n");
    std::fflush(stdout);
    if (WaitForSingleObject(process.hProcess, 20000) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 9);
        std::printf("still running\n");
        return 4;
    }
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    std::printf("exited %lu\n", static_cast<unsigned long>(status));
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 2 && std::wcscmp(argv[1], L"acp") == 0) {
        std::printf("%u\n", GetACP());
        return 0;
    }
    if (argc == 3 && std::wcscmp(argv[1], L"attributes") == 0) {
        DWORD attributes = GetFileAttributesW(argv[2]);
        if (attributes == INVALID_FILE_ATTRIBUTES)
            std::printf("missing\n");
        else
            std::printf("%lx\n", static_cast<unsigned long>(attributes));
        return 0;
    }
    if (argc == 4 && std::wcscmp(argv[1], L"set-attributes") == 0)
        return SetFileAttributesW(argv[2], std::wcstoul(argv[3], nullptr, 16)) ? 0 : 1;
    if (argc >= 3 && std::wcscmp(argv[1], L"run") == 0) {
        PROCESS_INFORMATION process;
        if (!start(2, argc, argv, 0, process))
            return 3;
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD status = 0;
        GetExitCodeProcess(process.hProcess, &status);
        return static_cast<int>(status);
    }
    if (argc >= 4 && std::wcscmp(argv[1], L"interrupt") == 0)
        return interrupt(argv[2], 3, argc, argv);
    std::fprintf(stderr, "usage: see the top of windows_helper.cpp\n");
    return 2;
}
