// The program under registry settings of the user: the monitor's DPI and the apps theme. Each
// test puts the user's values back as they were.

#include "host_process.h"
#include "test_log.h"

#include <gtest/gtest.h>
#include <optional>

namespace orv::test {
namespace {

// The test below writes its DPI setting to LogPixels under this key.
constexpr const wchar_t kDesktopKey[] = L"Control Panel\\Desktop";
// The theme tests set AppsUseLightTheme under this key.
constexpr const wchar_t kThemeKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr const wchar_t kThemeValue[] = L"AppsUseLightTheme";

// One value of the current user's registry, put back as it was when the object ends.
class UserRegistryValue {
public:
    // The first read passes a null buffer only to learn the size; the second fills a buffer of
    // that size. An absent value leaves saved_ empty, and type_ keeps the original type so the
    // value is restored unchanged.
    UserRegistryValue(const wchar_t* key, const wchar_t* name) : key_(key), name_(name) {
        DWORD size = 0;
        if (::RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_ANY, &type_, nullptr, &size) ==
            ERROR_SUCCESS) {
            // Builds a vector of size zero bytes for the second read to fill.
            saved_.emplace(size, 0);
            ::RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_ANY, &type_, saved_->data(), &size);
        }
    }
    // The saved bytes go back with their own type. When nothing was saved, the value is deleted,
    // so the registry ends as it began.
    ~UserRegistryValue() {
        if (saved_) {
            ::RegSetKeyValueW(HKEY_CURRENT_USER, key_, name_, type_, saved_->data(),
                              static_cast<DWORD>(saved_->size()));
        } else {
            Delete();
        }
    }

    // A failed ASSERT here only returns from this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop the test.
    void SetDword(DWORD value) {
        ASSERT_EQ(
            ::RegSetKeyValueW(HKEY_CURRENT_USER, key_, name_, REG_DWORD, &value, sizeof(value)),
            ERROR_SUCCESS);
    }
    void SetString(const std::wstring& value) {
        // The byte count includes the terminating null: "0" takes (1 + 1) * 2 = 4 bytes.
        ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, key_, name_, REG_SZ, value.c_str(),
                                    static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    // The result is ignored, so deleting an absent value does nothing.
    void Delete() { ::RegDeleteKeyValueW(HKEY_CURRENT_USER, key_, name_); }

private:
    const wchar_t* key_;
    const wchar_t* name_;
    DWORD type_ = REG_NONE;
    std::optional<std::vector<BYTE>> saved_;
};

struct DpiCase {
    DWORD dpi;
    RECT window;
};

class HostDpi : public testing::TestWithParam<DpiCase> {};

TEST_P(HostDpi, WindowIsPlacedAndSizedForTheMonitor) {
    // The object is built before the program starts and outlives it. The program therefore reads
    // the changed DPI, and the user's value returns at the end of the test.
    UserRegistryValue log_pixels(kDesktopKey, L"LogPixels");
    log_pixels.SetDword(GetParam().dpi);

    HostProcess host({});
    HWND window = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartAndWaitForWindow(host, window));
    const RECT expected = GetParam().window;

    RECT actual{};
    ::GetWindowRect(window, &actual);
    EXPECT_EQ(actual.left, expected.left);
    EXPECT_EQ(actual.top, expected.top);
    // right and bottom of the expected rectangle hold width and height, so they are compared with
    // differences.
    EXPECT_EQ(actual.right - actual.left, expected.right);
    EXPECT_EQ(actual.bottom - actual.top, expected.bottom);

    // As the program itself saw it once shown.
    const std::vector<std::string> log = host.Log();
    // The program must report its monitor's DPI exactly once.
    EXPECT_EQ(LinesWith(log, "monitor-dpi"),
              std::vector<std::string>{"monitor-dpi " + std::to_string(GetParam().dpi)});
    // The window rectangle is logged on the line of the frame that showed the window, as
    // "left,top,widthxheight"; at 120 DPI this is "12,12,1600x900".
    const int shown = FindLine(log, "next-frame-callback-done");
    EXPECT_EQ(Field(log[shown], "window-rect"),
              std::to_string(expected.left) + "," + std::to_string(expected.top) + "," +
                  std::to_string(expected.right) + "x" + std::to_string(expected.bottom));
    CloseAndExpectZero(host, window);
}

// Origin and size scaled by DPI / 96 and cut towards zero (17.5 becomes 17). The rectangles hold
// left, top, width and height.
INSTANTIATE_TEST_SUITE_P(Monitors, HostDpi,
                         testing::Values(DpiCase{96, {10, 10, 1280, 720}},
                                         DpiCase{120, {12, 12, 1600, 900}},
                                         DpiCase{144, {15, 15, 1920, 1080}},
                                         DpiCase{168, {17, 17, 2240, 1260}}),
                         [](const testing::TestParamInfo<DpiCase>& info) {
                             // Gives names such as "Dpi120".
                             return "Dpi" + std::to_string(info.param.dpi);
                         });

// Dword stores the number, String stores the same number as REG_SZ text, and Missing removes the
// value.
enum class ThemeSetting { Dword, String, Missing };

struct ThemeCase {
    const char* name;
    ThemeSetting setting;
    DWORD dword;
    // The value given to the dark-title-bar attribute, or none when it must not be set.
    std::optional<int> dark;
};

// The String case writes the right number with the wrong type, which the program must treat like a
// missing value.
void ApplyThemeSetting(UserRegistryValue& value, const ThemeCase& theme) {
    switch (theme.setting) {
    case ThemeSetting::Dword:
        value.SetDword(theme.dword);
        break;
    case ThemeSetting::String:
        value.SetString(std::to_wstring(theme.dword));
        break;
    case ThemeSetting::Missing:
        value.Delete();
        break;
    }
}

class HostTheme : public testing::TestWithParam<ThemeCase> {};

// The cases expect 1 when the value is 0, 0 for any other DWORD (1 and 2 both give 0), and no call
// at all for text or a missing value.
TEST_P(HostTheme, TitleBarFollowsTheAppsTheme) {
    UserRegistryValue theme(kThemeKey, kThemeValue);
    ASSERT_NO_FATAL_FAILURE(ApplyThemeSetting(theme, GetParam()));

    HostProcess host({});
    HWND window = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartAndWaitForWindow(host, window));
    const std::vector<std::string> log = host.Log();
    const std::vector<std::string> calls = LinesWith(log, "dwm-set-attribute");
    if (!GetParam().dark) {
        EXPECT_TRUE(calls.empty()) << testing::PrintToString(calls);
    } else {
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(Field(calls[0], "window"), Hex(reinterpret_cast<std::uintptr_t>(window)));
        // Attribute, size and value are checked exactly as the program logged them for its single
        // call.
        EXPECT_EQ(Field(calls[0], "attribute"), "20");
        EXPECT_EQ(Field(calls[0], "size"), "4");
        EXPECT_EQ(Field(calls[0], "value"), std::to_string(*GetParam().dark));
        // The title bar is settled before the engine starts.
        EXPECT_LT(FindLine(log, "dwm-set-attribute"), FindLine(log, "view-controller-create"));
    }
    CloseAndExpectZero(host, window);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, HostTheme,
    testing::Values(ThemeCase{"DarkApps", ThemeSetting::Dword, 0, 1},
                    ThemeCase{"LightApps", ThemeSetting::Dword, 1, 0},
                    ThemeCase{"OtherValue", ThemeSetting::Dword, 2, 0},
                    ThemeCase{"TextValue", ThemeSetting::String, 0, std::nullopt},
                    ThemeCase{"NoValue", ThemeSetting::Missing, 0, std::nullopt}),
    [](const testing::TestParamInfo<ThemeCase>& info) { return std::string(info.param.name); });

// Each WM_DWMCOLORIZATIONCOLORCHANGED makes the program read the value again and set the attribute
// once more: a value of 1 gives 0, and a value of 0 gives 1.
TEST(HostTheme, ColourisationChangeReadsTheThemeAgain) {
    UserRegistryValue theme(kThemeKey, kThemeValue);
    theme.SetDword(0);

    HostProcess host({});
    HWND window = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartAndWaitForWindow(host, window));
    // The call made at start-up is the first of the three counted below.
    ASSERT_EQ(LinesWith(host.Log(), "dwm-set-attribute").size(), 1u);

    theme.SetDword(1);
    ::SendMessageW(window, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
    std::vector<std::string> calls = LinesWith(host.Log(), "dwm-set-attribute");
    ASSERT_EQ(calls.size(), 2u);
    // The second call follows the change to 1, so the dark value written is 0.
    EXPECT_EQ(Field(calls[1], "value"), "0");

    theme.SetDword(0);
    ::SendMessageW(window, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
    calls = LinesWith(host.Log(), "dwm-set-attribute");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(Field(calls[2], "value"), "1");

    // A value that cannot be read leaves the title bar as it is.
    theme.Delete();
    ::SendMessageW(window, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
    // With the value deleted, no call is made and the count stays at three.
    EXPECT_EQ(LinesWith(host.Log(), "dwm-set-attribute").size(), 3u);
    CloseAndExpectZero(host, window);
}

} // namespace
} // namespace orv::test
