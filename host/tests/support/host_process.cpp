/*
 * Runs the program under test as a separate, console-less process whose standard streams go to
 * files in a fresh temporary folder, with switches passed through the environment. Tests then poll
 * the engine's log, find the main window by title, close it and read the exit code. The destructor
 * ends a run that is still going and joins the optional debugger thread.
 */
#include "host_process.h"

#include "test_log.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace orv::test {

namespace {

// The handles are inheritable so the child gets them through STARTUPINFO, and shared so the test
// can read the files while the child writes them.
HANDLE OpenInheritable(const std::wstring& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), nullptr, TRUE};
    return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes,
                         disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

struct FindWindowState {
    DWORD process_id;
    HWND found;
};

BOOL CALLBACK MatchMainWindow(HWND window, LPARAM parameter) {
    auto* state = reinterpret_cast<FindWindowState*>(parameter);
    DWORD process_id = 0;
    ::GetWindowThreadProcessId(window, &process_id);
    wchar_t title[64] = {};
    ::GetWindowTextW(window, title, 64);
    if (process_id == state->process_id && std::wstring(title) == L"orv_cam_qx_live") {
        state->found = window;
        return FALSE;
    }
    return TRUE;
}

// Follows the debugged process until it ends: lets every event pass as a debugger that only
// watches does, closing the file handles the events hand over.
void RunDebugger() {
    for (;;) {
        DEBUG_EVENT event{};
        if (!::WaitForDebugEvent(&event, INFINITE)) {
            return;
        }
        DWORD status = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
        // A debugger must close these file handles itself; left open, they would keep the image
        // and DLL files locked.
        case CREATE_PROCESS_DEBUG_EVENT:
            if (event.u.CreateProcessInfo.hFile != nullptr) {
                ::CloseHandle(event.u.CreateProcessInfo.hFile);
            }
            break;
        case LOAD_DLL_DEBUG_EVENT:
            if (event.u.LoadDll.hFile != nullptr) {
                ::CloseHandle(event.u.LoadDll.hFile);
            }
            break;
        case EXCEPTION_DEBUG_EVENT:
            // Breakpoints, such as the loader's initial one, are continued as handled; other
            // exceptions go back to the process unhandled, as they would without a debugger.
            if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT) {
                status = DBG_EXCEPTION_NOT_HANDLED;
            }
            break;
        }
        ::ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
        if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) {
            return;
        }
    }
}

} // namespace

std::wstring ProgramFolder() {
    wchar_t program[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring folder(program, length);
    folder.resize(folder.find_last_of(L'\\'));
    return folder;
}

std::wstring MakeTemporaryFolder() {
    static int counter = 0;
    wchar_t base[MAX_PATH];
    ::GetTempPathW(MAX_PATH, base);
    // Each name combines the process id and a counter; a name whose folder cannot be created, such
    // as one already taken, is skipped for the next number.
    for (;;) {
        std::wstring folder = std::wstring(base) + L"orv_host_test_" +
                              std::to_wstring(::GetCurrentProcessId()) + L"_" +
                              std::to_wstring(++counter);
        if (::CreateDirectoryW(folder.c_str(), nullptr)) {
            return folder;
        }
    }
}

std::vector<std::string> ReadLines(const std::wstring& path) {
    std::vector<std::string> lines;
    std::istringstream text(ReadText(path));
    std::string line;
    while (std::getline(text, line)) {
        // Lines written with CRLF lose the carriage return; a missing file gives no lines.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

std::string ReadText(const std::wstring& path) {
    std::ifstream file(path.c_str(), std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

HostProcess::HostProcess(Options options) : folder_(MakeTemporaryFolder()) {
    log_path_ = folder_ + L"\\engine.log";
    stdout_path_ = folder_ + L"\\stdout.txt";
    stderr_path_ = folder_ + L"\\stderr.txt";

    const std::wstring program_folder =
        options.program_folder.empty() ? ProgramFolder() : options.program_folder;
    const std::wstring program = program_folder + L"\\orv_cam_qx_live.exe";
    std::wstring command_line = L"\"" + program + L"\"";
    if (!options.arguments.empty()) {
        command_line += L" " + options.arguments;
    }

    // The run's environment: the tests' own, the log, the stand-in for the window manager's
    // library in place of the system's, and the switches of this run.
    std::map<std::wstring, std::wstring> environment = options.environment;
    environment[kLogVariable] = log_path_;
    // The DLL override loads the native dwmapi before the built-in one.
    environment[L"WINEDLLOVERRIDES"] = L"dwmapi=n,b";
    // Holds the previous values so they can be put back once the child exists. A variable that was
    // unset, or set to an empty value, is stored as empty and removed on restore.
    std::map<std::wstring, std::wstring> saved;
    for (const auto& [name, value] : environment) {
        wchar_t buffer[32768];
        const DWORD length = ::GetEnvironmentVariableW(name.c_str(), buffer, 32768);
        saved[name] = length > 0 ? std::wstring(buffer, length) : std::wstring();
        ::SetEnvironmentVariableW(name.c_str(), value.c_str());
    }

    HANDLE input = OpenInheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE output = OpenInheritable(stdout_path_, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE error = OpenInheritable(stderr_path_, GENERIC_WRITE, CREATE_ALWAYS);

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = error;
    // Without a console of its own and none to attach to, like a program started from the
    // desktop.
    auto create = [&](DWORD flags, PROCESS_INFORMATION& process) {
        // Handles are inherited, and the program starts in its own folder, so relative paths
        // resolve as they would when started from there.
        return ::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                DETACHED_PROCESS | flags, nullptr, program_folder.c_str(), &startup,
                                &process);
    };
    PROCESS_INFORMATION process{};
    if (!options.under_debugger) {
        if (create(0, process)) {
            ::CloseHandle(process.hThread);
        }
    } else {
        // The thread that starts a process under debugging is the one that receives its debug
        // events, so the debugger is a thread of its own that lives as long as the process.
        HANDLE created = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        // The lambda refers to locals of this constructor. The constructor therefore waits for the
        // event before reading process or leaving scope, and the thread touches neither after
        // setting the event.
        debugger_ = std::thread([&create, &process, created] {
            const bool started = create(DEBUG_ONLY_THIS_PROCESS, process);
            ::SetEvent(created);
            if (started) {
                RunDebugger();
            }
        });
        ::WaitForSingleObject(created, INFINITE);
        ::CloseHandle(created);
        // If creation failed, process stays zeroed and the thread returns at once.
        if (process.hProcess != nullptr) {
            ::CloseHandle(process.hThread);
        }
    }
    process_ = process.hProcess;
    process_id_ = process.dwProcessId;
    ::CloseHandle(input);
    ::CloseHandle(output);
    ::CloseHandle(error);

    for (const auto& [name, value] : saved) {
        ::SetEnvironmentVariableW(name.c_str(), value.empty() ? nullptr : value.c_str());
    }
}

// A run that is still going is killed with exit code 255 and given up to five seconds to end. The
// debugger thread is joined only after that, because RunDebugger returns on the exit event.
HostProcess::~HostProcess() {
    if (process_ != nullptr) {
        if (::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
            ::TerminateProcess(process_, 255);
            ::WaitForSingleObject(process_, 5000);
        }
        ::CloseHandle(process_);
    }
    if (debugger_.joinable()) {
        debugger_.join();
    }
}

bool HostProcess::WaitForLogLine(const std::string& prefix, DWORD timeout_ms) {
    // Rereads the whole log every 10 ms. The log is checked before the deadline, so a line written
    // just before time runs out still counts.
    const ULONGLONG deadline = ::GetTickCount64() + timeout_ms;
    for (;;) {
        if (FindLine(Log(), prefix) >= 0) {
            return true;
        }
        if (::GetTickCount64() >= deadline) {
            return false;
        }
        ::Sleep(10);
    }
}

DWORD HostProcess::WaitForExit(DWORD timeout_ms) {
    // With no process, or one that has not ended in time, the answer is STILL_ACTIVE, the same
    // code GetExitCodeProcess gives for a running process.
    if (process_ == nullptr || ::WaitForSingleObject(process_, timeout_ms) != WAIT_OBJECT_0) {
        return STILL_ACTIVE;
    }
    DWORD exit_code = STILL_ACTIVE;
    ::GetExitCodeProcess(process_, &exit_code);
    return exit_code;
}

HWND HostProcess::MainWindow() const {
    FindWindowState state{process_id_, nullptr};
    ::EnumWindows(MatchMainWindow, reinterpret_cast<LPARAM>(&state));
    return state.found;
}

int FindLine(const std::vector<std::string>& lines, const std::string& prefix, int from) {
    for (int i = from; i < static_cast<int>(lines.size()); ++i) {
        // rfind from position 0 matches only at the start, so this is a starts-with test; an empty
        // prefix matches the first line at or after from.
        if (lines[i].rfind(prefix, 0) == 0) {
            return i;
        }
    }
    return -1;
}

std::vector<std::string> LinesWith(const std::vector<std::string>& lines,
                                   const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : lines) {
        if (line.rfind(prefix, 0) == 0) {
            found.push_back(line);
        }
    }
    return found;
}

std::string Field(const std::string& line, const std::string& key) {
    const std::string marker = key + "=";
    // The key must follow a space, so the line's first word never matches and "xkey=" is not taken
    // for "key=". For "frame 1 armed=0 view-parent=…" with key armed, the value runs to the next
    // space and gives "0".
    std::size_t start = line.find(" " + marker);
    if (start == std::string::npos) {
        return std::string();
    }
    start += marker.size() + 1;
    const std::size_t end = line.find(' ', start);
    return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

void StartAndWaitForWindow(HostProcess& host, HWND& window) {
    // ASSERT_* leaves only this helper, so callers have to check for a fatal failure before using
    // the window.
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(host.WaitForLogLine("next-frame-callback-done"))
        << testing::PrintToString(host.Log());
    window = host.MainWindow();
    ASSERT_NE(window, nullptr);
}

// WM_CLOSE is posted, not sent, so the test does not block on the program's window procedure;
// STILL_ACTIVE results if the program does not end within the default wait.
void CloseAndExpectZero(HostProcess& host, HWND window) {
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(host.WaitForExit(), 0u);
}

} // namespace orv::test
