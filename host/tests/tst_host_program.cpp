// The real program under the test engine: started, looked at through its window and the engine's
// log, ended, and its exit code read.

#include "host_process.h"
#include "test_log.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace orv::test {
namespace {

constexpr const char* kPluginOrder[] = {
    "dns_sd",          "cloud_database", "cloud_auth", "cloud_core",   "secure_storage",
    "media_libraries", "video_output",   "share",      "url_launcher", "volume_control",
};

std::string HandleText(HWND window) {
    return Hex(reinterpret_cast<std::uintptr_t>(window));
}

RECT ClientScreenRect(HWND window) {
    RECT rect{};
    ::GetClientRect(window, &rect);
    ::MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(HostProgram, ClosingTheWindowEndsWithZeroAndTheClassGoesLast) {
    HostProcess host({});
    HWND window = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartAndWaitForWindow(host, window));
    EXPECT_TRUE(::IsWindowVisible(window));

    CloseAndExpectZero(host, window);
    const std::vector<std::string> log = host.Log();
    // The destroy message releases the engine while the window object, and so the class, is
    // still there; the class is gone by the end of the process.
    const int destroyed = FindLine(log, "view-controller-destroy");
    ASSERT_GE(destroyed, 0);
    EXPECT_EQ(Field(log[destroyed], "class-registered"), "1");
    const int shutdown = FindLine(log, "engine-shutdown");
    EXPECT_GT(shutdown, destroyed);
    const int unloaded = FindLine(log, "engine-unload");
    ASSERT_GT(unloaded, shutdown);
    EXPECT_EQ(Field(log[unloaded], "class-registered"), "0");
    EXPECT_EQ(host.StandardError(), "");
    // Started from the desktop without a debugger: no console of its own.
    EXPECT_EQ(FindLine(log, "resync-output-streams"), -1);
}

TEST(HostProgram, DescribesTheProjectInTheDataFolder) {
    HostProcess host({});
    HWND window = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartAndWaitForWindow(host, window));
    const std::vector<std::string> log = host.Log();
    const int created = FindLine(log, "view-controller-create");
    ASSERT_GE(created, 0);
    EXPECT_EQ(Field(log[created], "assets"), "data\\assets");
    EXPECT_EQ(Field(log[created], "icu"), "data\\icudtl.dat");
    EXPECT_EQ(Field(log[created], "module"), "data\\app.so");
    EXPECT_EQ(Field(log[created], "entrypoint"), "[]");
    EXPECT_EQ(Field(log[created], "options"), "0,0,0");

    // The view controller is made for the client area.
    RECT client{};
    ::GetClientRect(window, &client);
    EXPECT_EQ(Field(log[created], "width"), std::to_string(client.right));
    EXPECT_EQ(Field(log[created], "height"), std::to_string(client.bottom));
    CloseAndExpectZero(host, window);
}

struct CommandLineCase {
    const char* name;
    std::wstring arguments;
    std::vector<std::string> expected;
};

class HostCommandLine : public testing::TestWithParam<CommandLineCase> {};

TEST_P(HostCommandLine, ArgumentsAfterTheProgramNameReachTheModule) {
    HostProcess host({GetParam().arguments, {}, {}});
    HWND window = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartAndWaitForWindow(host, window));
    const std::vector<std::string> log = host.Log();
    const int entry = FindLine(log, "module-entry");
    ASSERT_GE(entry, 0);
    EXPECT_EQ(Field(log[entry], "argc"), std::to_string(GetParam().expected.size()));
    std::vector<std::string> received;
    for (const std::string& line : LinesWith(log, "module-arg [")) {
        received.push_back(line.substr(12, line.size() - 13));
    }
    EXPECT_EQ(received, GetParam().expected);
    CloseAndExpectZero(host, window);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, HostCommandLine,
    testing::Values(CommandLineCase{"None", L"", {}},
                    CommandLineCase{"TwoInOrder", L"a b", {"a", "b"}},
                    CommandLineCase{"EmptyQuotes", L"\"\"", {""}},
                    CommandLineCase{"QuotedWithSpace", L"\"x y\" z", {"x y", "z"}},
                    CommandLineCase{"NonAscii", L"caf\u00e9", {"caf\xc3\xa9"}},
                    CommandLineCase{"UnpairedSurrogate",
                                    std::wstring(L"a ") + wchar_t(0xD800) + L" b",
                                    {"a", "", "b"}}),
    [](const testing::TestParamInfo<CommandLineCase>& info) {
        return std::string(info.param.name);
    });

class HostFirstFrame : public testing::TestWithParam<const wchar_t*> {};

// Whenever the engine draws its first frame, the plug-ins are in before the view is placed, the
// callback is armed after both, and the window shows only from the frame after that.
TEST_P(HostFirstFrame, PluginsFirstThenViewThenCallbackAndTheWindowWaitsForAFrame) {
    HostProcess host({L"", {{kFirstFrameVariable, GetParam()}}, {}});
    HWND window = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartAndWaitForWindow(host, window));
    const std::vector<std::string> log = host.Log();
    const std::string host_window = HandleText(window);

    std::vector<std::string> order;
    int last_plugin = -1;
    for (int i = FindLine(log, "registrar "); i >= 0; i = FindLine(log, "registrar ", i + 1)) {
        const std::string name = log[i].substr(10, log[i].find(' ', 10) - 10);
        order.push_back(name);
        EXPECT_NE(Field(log[i], "view-parent"), host_window) << name;
        EXPECT_EQ(Field(log[i], "armed"), "0") << name;
        // The plug-in registered is the one whose registrar was asked for.
        ASSERT_LT(i + 1, static_cast<int>(log.size()));
        EXPECT_EQ(log[i + 1], "plugin " + name + " registrar=" + name);
        last_plugin = i + 1;
    }
    EXPECT_EQ(order, std::vector<std::string>(std::begin(kPluginOrder), std::end(kPluginOrder)));

    // Placing the view gives it the keyboard focus.
    const int focused = FindLine(log, "view-focus", last_plugin);
    ASSERT_GT(focused, last_plugin);
    const int armed = FindLine(log, "arm-next-frame");
    ASSERT_GT(armed, focused);
    EXPECT_EQ(Field(log[armed], "root-visible"), "0");
    EXPECT_GT(FindLine(log, "force-redraw"), armed);
    if (std::wstring(GetParam()) == L"before") {
        const int early = FindLine(log, "frame 1");
        ASSERT_GE(early, 0);
        EXPECT_LT(early, armed);
        EXPECT_EQ(Field(log[armed], "frames"), "1");
    }

    // Every frame up to the one that ran the callback saw the window hidden, inside which the view
    // already was once the callback was armed.
    const int shown = FindLine(log, "next-frame-callback-done");
    for (const std::string& frame : LinesWith(log, "frame ")) {
        if (FindLine(log, frame) < shown) {
            EXPECT_EQ(Field(frame, "root-visible"), "0") << frame;
        }
    }
    const std::string showing_frame = log[shown - 1];
    EXPECT_EQ(Field(showing_frame, "armed"), "1");
    EXPECT_EQ(Field(showing_frame, "view-parent"), host_window);
    EXPECT_EQ(Field(log[shown], "root-visible"), "1");
    EXPECT_TRUE(::IsWindowVisible(window));
    CloseAndExpectZero(host, window);
}

INSTANTIATE_TEST_SUITE_P(Timing, HostFirstFrame, testing::Values(L"after", L"before"),
                         [](const testing::TestParamInfo<const wchar_t*>& info) {
                             const std::wstring timing = info.param;
                             return "FrameDrawn" + std::string(timing.begin(), timing.end()) +
                                    "Arming";
                         });

TEST(HostProgram, ResizingKeepsTheViewOnTheClientArea) {
    HostProcess host({});
    HWND window = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartAndWaitForWindow(host, window));
    HWND view = ::FindWindowExW(window, nullptr, L"OrvTestView", nullptr);
    ASSERT_NE(view, nullptr);

    for (const SIZE size : {SIZE{903, 511}, SIZE{1401, 777}, SIZE{320, 240}}) {
        ::SetWindowPos(window, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
        RECT view_rect{};
        ::GetWindowRect(view, &view_rect);
        EXPECT_TRUE(SameRect(view_rect, ClientScreenRect(window))) << size.cx << "x" << size.cy;
    }
    CloseAndExpectZero(host, window);
}

TEST(HostProgram, TheViewSeesMessagesFirstAndFontChangesReloadFonts) {
    HostProcess host({});
    HWND window = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartAndWaitForWindow(host, window));

    EXPECT_EQ(::SendMessageW(window, kProbeMessage, 0, 0), kProbeResult);
    ::SendMessageW(window, WM_FONTCHANGE, 0, 0);
    const std::vector<std::string> log = host.Log();
    const int offered = FindLine(log, "offered font-change");
    ASSERT_GE(offered, 0);
    EXPECT_EQ(FindLine(log, "reload-fonts"), offered + 1);
    EXPECT_GE(FindLine(log, "offered probe"), 0);
    CloseAndExpectZero(host, window);
}

// Font changes that arrive while the view controller is being made, and while it is being
// destroyed, find no view controller: they reach only the window's own handling.
TEST(HostProgram, FontChangeWithoutAViewControllerDoesNotReachTheEngine) {
    HostProcess host({L"", {{kFontProbeVariable, L"1"}}, {}});
    HWND window = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartAndWaitForWindow(host, window));
    CloseAndExpectZero(host, window);
    const std::vector<std::string> log = host.Log();
    EXPECT_GE(FindLine(log, "font-probe create"), 0);
    EXPECT_GE(FindLine(log, "font-probe destroy"), 0);
    EXPECT_EQ(FindLine(log, "offered font-change"), -1);
    EXPECT_EQ(FindLine(log, "reload-fonts"), -1);
}

struct FailureCase {
    const char* name;
    const wchar_t* fail;
    bool module_started;
};

class HostViewControllerFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(HostViewControllerFailure, EndsWithOneAndOneLineAndNoPlugins) {
    HostProcess host({L"", {{kFailVariable, GetParam().fail}}, {}});
    ASSERT_TRUE(host.started());
    EXPECT_EQ(host.WaitForExit(), 1u);
    EXPECT_EQ(host.StandardError(), "Failed to create view controller.\r\n");
    const std::vector<std::string> log = host.Log();
    EXPECT_EQ(FindLine(log, "module-entry") >= 0, GetParam().module_started);
    EXPECT_EQ(FindLine(log, "registrar"), -1);
    EXPECT_EQ(FindLine(log, "plugin"), -1);
    EXPECT_EQ(FindLine(log, "arm-next-frame"), -1);
    EXPECT_EQ(FindLine(log, "frame"), -1);
}

INSTANTIATE_TEST_SUITE_P(Failures, HostViewControllerFailure,
                         testing::Values(FailureCase{"Engine", L"engine", false},
                                         FailureCase{"View", L"view", true}),
                         [](const testing::TestParamInfo<FailureCase>& info) {
                             return std::string(info.param.name);
                         });

// Started from the desktop under a debugger, the program opens a console of its own and its
// standard streams and the engine's output follow it there.
TEST(HostProgram, UnderADebuggerOutputGoesToAConsoleOfItsOwn) {
    HostProcess::Options options;
    options.environment = {{kFailVariable, L"view"}};
    options.under_debugger = true;
    HostProcess host(options);
    ASSERT_TRUE(host.started());
    EXPECT_EQ(host.WaitForExit(), 1u);
    const std::vector<std::string> log = host.Log();
    const int resynced = FindLine(log, "resync-output-streams");
    ASSERT_GE(resynced, 0) << testing::PrintToString(log);
    EXPECT_LT(resynced, FindLine(log, "view-controller-create"));
    // The failure line went to the new console, not to the standard error the program was given.
    EXPECT_EQ(host.StandardError(), "");
}

TEST(HostProgram, AFailedWindowEndsWithOneAndWritesNothing) {
    HostProcess host({L"", {{kFailVariable, L"window"}}, {}});
    ASSERT_TRUE(host.started());
    EXPECT_EQ(host.WaitForExit(), 1u);
    EXPECT_EQ(host.StandardError(), "");
    const std::vector<std::string> log = host.Log();
    EXPECT_GE(FindLine(log, "window-creation-blocked"), 0);
    // Neither the theme nor the contents were looked at.
    EXPECT_EQ(FindLine(log, "dwm-set-attribute"), -1);
    EXPECT_EQ(FindLine(log, "view-controller-create"), -1);
}

// Copies the program with everything beside it into a folder of its own, leaving one file out.
std::wstring CopyProgramWithout(const std::wstring& left_out) {
    const std::wstring source = ProgramFolder();
    const std::wstring target = MakeTemporaryFolder();
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW((source + L"\\*.*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            const bool wanted =
                name.size() > 4 && (name.ends_with(L".dll") || name.ends_with(L".exe"));
            if (wanted && name != left_out && name.rfind(L"host_", 0) != 0) {
                ::CopyFileW((source + L"\\" + name).c_str(), (target + L"\\" + name).c_str(),
                            FALSE);
            }
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
    }
    ::CreateDirectoryW((target + L"\\data").c_str(), nullptr);
    ::CopyFileW((source + L"\\data\\app.so").c_str(), (target + L"\\data\\app.so").c_str(), FALSE);
    return target;
}

TEST(HostProgram, StartsFromACopyWithEverythingBesideIt) {
    HostProcess host({L"", {}, CopyProgramWithout(L"")});
    HWND window = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartAndWaitForWindow(host, window));
    CloseAndExpectZero(host, window);
}

class HostMissingLibrary : public testing::TestWithParam<const wchar_t*> {};

TEST_P(HostMissingLibrary, TheProgramDoesNotStart) {
    HostProcess host({L"", {}, CopyProgramWithout(GetParam())});
    if (host.started()) {
        EXPECT_EQ(host.WaitForExit(), static_cast<DWORD>(0xC0000135)); // STATUS_DLL_NOT_FOUND
    }
    // None of the program's own code ran.
    EXPECT_TRUE(host.Log().empty()) << testing::PrintToString(host.Log());
}

INSTANTIATE_TEST_SUITE_P(Libraries, HostMissingLibrary,
                         testing::Values(L"dns_sd_plugin.dll", L"share_plugin.dll",
                                         L"volume_control_plugin.dll", L"orv_engine.dll"),
                         [](const testing::TestParamInfo<const wchar_t*>& info) {
                             std::wstring name = info.param;
                             name.resize(name.size() - 4);
                             return std::string(name.begin(), name.end());
                         });

} // namespace
} // namespace orv::test
