#pragma once

#include <map>
#include <string>
#include <thread>
#include <vector>
#include <windows.h>

namespace orv::test {

// Where the program under test and everything beside it was built: the folder of the running
// test program.
std::wstring ProgramFolder();

// A fresh, empty folder under the temporary directory.
std::wstring MakeTemporaryFolder();

std::vector<std::string> ReadLines(const std::wstring& path);
std::string ReadText(const std::wstring& path);

// One run of orv_cam_qx_live.exe as a person would start it, with its standard output and error
// going to files, the test engine steered by the given switches and writing its log to a file.
class HostProcess {
public:
    struct Options {
        // The command line after the program's name, as the system passes it on.
        std::wstring arguments;
        // Environment variables of the run, set on top of the tests' own.
        std::map<std::wstring, std::wstring> environment;
        // The folder the program is started from; the build folder when empty.
        std::wstring program_folder;
        // Started by a debugger, which follows it until it ends.
        bool under_debugger = false;
    };

    explicit HostProcess(Options options);
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    bool started() const { return process_ != nullptr; }

    // Waits until a log line starts with the prefix; false after the time-out.
    bool WaitForLogLine(const std::string& prefix, DWORD timeout_ms = 20000);

    // Waits for the process to end and gives its exit code; STILL_ACTIVE after the time-out.
    DWORD WaitForExit(DWORD timeout_ms = 20000);

    // The process's top-level window with the program's title, or none.
    HWND MainWindow() const;

    std::vector<std::string> Log() const { return ReadLines(log_path_); }
    std::string StandardError() const { return ReadText(stderr_path_); }

private:
    std::wstring folder_;
    std::wstring log_path_;
    std::wstring stdout_path_;
    std::wstring stderr_path_;
    HANDLE process_ = nullptr;
    DWORD process_id_ = 0;
    std::thread debugger_;
};

// Starts the run's program and waits until its window was shown by the first frame; a fatal
// failure of the test when it was not.
void StartAndWaitForWindow(HostProcess& host, HWND& window);

// Closes the window as a person would and expects the program to end with 0.
void CloseAndExpectZero(HostProcess& host, HWND window);

// Index of the first line at or after `from` that starts with the prefix; -1 when none does.
int FindLine(const std::vector<std::string>& lines, const std::string& prefix, int from = 0);

// All lines that start with the prefix, in order.
std::vector<std::string> LinesWith(const std::vector<std::string>& lines,
                                   const std::string& prefix);

// The value of "key=value" within a log line; empty when it has none.
std::string Field(const std::string& line, const std::string& key);

} // namespace orv::test
