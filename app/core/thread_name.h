#pragma once

namespace orv {

// Names the calling thread for debuggers, profilers and crash reports ("orv-writer"). Linux keeps
// 15 characters of it.
void nameThisThread(const char* name);

} // namespace orv
