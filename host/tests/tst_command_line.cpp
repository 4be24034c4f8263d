/*
 * Checks WideToUtf8 against fixed pairs of UTF-16 input and expected UTF-8 bytes, and against a
 * null pointer. Each pair runs as its own parameterised test. Both unpaired-surrogate cases expect
 * the entire result to be empty, not a replacement character, even when valid text surrounds the
 * surrogate.
 */
#include "command_line.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

struct Utf8Case {
    const char* name;
    std::wstring utf16;
    std::string utf8;
};

class WideToUtf8Test : public testing::TestWithParam<Utf8Case> {};

TEST_P(WideToUtf8Test, Converts) {
    EXPECT_EQ(WideToUtf8(GetParam().utf16.c_str()), GetParam().utf8);
}

// The naming lambda turns each case's name into the test name, so names must be unique and usable
// as identifiers.
INSTANTIATE_TEST_SUITE_P(
    Texts, WideToUtf8Test,
    testing::Values(Utf8Case{"Ascii", L"a", "a"}, Utf8Case{"Empty", L"", ""},
                    Utf8Case{"TwoBytes", L"caf\u00e9", "caf\xc3\xa9"},
                    Utf8Case{"Japanese", L"\u63a5\u7d9a", "\xe6\x8e\xa5\xe7\xb6\x9a"},
                    Utf8Case{"SurrogatePair", L"\U0001F4F7", "\xf0\x9f\x93\xb7"},
                    Utf8Case{"UnpairedHighSurrogate", std::wstring(L"a") + wchar_t(0xD800) + L"b",
                             ""},
                    Utf8Case{"UnpairedLowSurrogate", std::wstring(1, wchar_t(0xDC00)), ""},
                    Utf8Case{"Spaces", L"two words", "two words"}),
    [](const testing::TestParamInfo<Utf8Case>& info) { return std::string(info.param.name); });

TEST(WideToUtf8, NothingGivesTheEmptyText) {
    EXPECT_EQ(WideToUtf8(nullptr), "");
}

} // namespace
} // namespace orv
