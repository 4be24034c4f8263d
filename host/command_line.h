#pragma once

#include <string>
#include <vector>

namespace orv {

// The process's command-line arguments after the program's own name, as UTF-8 texts in order; an
// argument that cannot be converted is an empty text in its place.
std::vector<std::string> ReadCommandLineArguments();

// The UTF-8 form of a UTF-16 text; empty for nothing and for a text that is not valid UTF-16.
std::string WideToUtf8(const wchar_t* utf16_string);

} // namespace orv
