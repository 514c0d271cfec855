// The Windows side of setting up the command line: Ctrl-C and Ctrl-Break
// remove the temporary files, and standard output takes the report's bytes
// as they are, with no CR put before each line feed.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

// The one run of the command line, for the handler to find.
RunState* interrupted_run = nullptr;

// Runs on a thread of its own while the run goes on. The temporary files
// are open, shared for deleting: deleting one marks it, and the system
// removes it when the process ends and closes it.
BOOL WINAPI remove_temp_files(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    for (const OutputFile* file : {&interrupted_run->control_output, &interrupted_run->output}) {
        wchar_t wide[4096];
        if (file->temp_path[0] != '\0' &&
            MultiByteToWideChar(CP_UTF8, 0, file->temp_path, -1, wide, 4096) > 0)
            DeleteFileW(wide);
    }
    return FALSE;  // the process then ends as it would have
}

}  // namespace

void set_up_command_line(RunState& run, int& argc, char**& argv) {
    interrupted_run = &run;
    // main's arguments are in the ANSI code page, which cannot hold every
    // name; the wide command line can, and goes on as UTF-8. An argument
    // that is not valid UTF-16 (a surrogate without its pair) has no UTF-8
    // form; mapped to U+FFFD it would name another file, so it becomes the
    // empty name, which names no file and is refused as such.
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide != nullptr) {
        static std::vector<std::string> texts;
        static std::vector<char*> pointers;
        for (int i = 0; i < count; ++i) {
            int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide[i], -1, nullptr, 0,
                                           nullptr, nullptr);
            std::string text(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
            if (size > 0)
                WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide[i], -1, &text[0], size,
                                    nullptr, nullptr);
            texts.push_back(text);
        }
        for (std::string& text : texts)
            pointers.push_back(&text[0]);
        pointers.push_back(nullptr);
        argc = count;
        argv = pointers.data();
        LocalFree(wide);
    }
    SetConsoleCtrlHandler(remove_temp_files, TRUE);
    _setmode(_fileno(stdout), _O_BINARY);
}
