#include "command_line.h"

#include <cwchar>
#include <windows.h>
// Builds on the definitions of windows.h.
#include <shellapi.h>

namespace orv {

std::vector<std::string> ReadCommandLineArguments() {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (argv == nullptr) {
        return {};
    }

    std::vector<std::string> command_line_arguments;
    // The first one is the program's own name, which the application is not given.
    for (int i = 1; i < argc; ++i) {
        command_line_arguments.push_back(WideToUtf8(argv[i]));
    }
    ::LocalFree(argv);
    return command_line_arguments;
}

std::string WideToUtf8(const wchar_t* utf16_string) {
    if (utf16_string == nullptr) {
        return std::string();
    }
    // The size query counts the terminating zero; an unpaired surrogate makes it fail.
    const int target_length = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16_string, -1,
                                                    nullptr, 0, nullptr, nullptr) -
                              1;
    if (target_length <= 0) {
        return std::string();
    }
    const int input_length = static_cast<int>(std::wcslen(utf16_string));
    std::string utf8_string(static_cast<std::size_t>(target_length), '\0');
    const int converted_length =
        ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16_string, input_length,
                              utf8_string.data(), target_length, nullptr, nullptr);
    if (converted_length == 0) {
        return std::string();
    }
    return utf8_string;
}

} // namespace orv
