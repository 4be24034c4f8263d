/*
 * Reads environment variables through the system and appends lines to the log file that one of
 * them names. ReadWideVariable does the reading for both public functions: ReadSwitch narrows its
 * result, and AppendLogLine uses it to find the file. AppendLogLine opens the file again for each
 * line. Hex formats a pointer-sized value as lowercase hexadecimal text.
 */
#include "test_log.h"

#include <cstdio>
#include <vector>
#include <windows.h>

namespace orv::test {

namespace {

std::wstring ReadWideVariable(const wchar_t* name) {
    // Asking with a null buffer returns the size needed, terminating null included, or zero when
    // the variable is not set.
    const DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) {
        return std::wstring();
    }
    std::vector<wchar_t> buffer(size);
    const DWORD length = ::GetEnvironmentVariableW(name, buffer.data(), size);
    // The second call returns the length without the terminator, so the string holds only the
    // value's characters.
    return std::wstring(buffer.data(), length);
}

} // namespace

std::string ReadSwitch(const wchar_t* name) {
    const std::wstring value = ReadWideVariable(name);
    // Each UTF-16 unit is cast to char, so only ASCII values come through unchanged.
    return std::string(value.begin(), value.end());
}

void AppendLogLine(const std::string& line) {
    const std::wstring path = ReadWideVariable(kLogVariable);
    if (path.empty()) {
        return;
    }
    // Binary append mode keeps each line ending a single '\n', with no CRLF translation.
    FILE* file = _wfopen(path.c_str(), L"ab");
    if (file == nullptr) {
        return;
    }
    std::fputs(line.c_str(), file);
    std::fputc('\n', file);
    std::fclose(file);
}

std::string Hex(std::uintptr_t value) {
    char text[32];
    // For example, 6699 gives "0x1a2b"; the 32-byte buffer holds any 64-bit value.
    std::snprintf(text, sizeof(text), "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

} // namespace orv::test
