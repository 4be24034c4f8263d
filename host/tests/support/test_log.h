#pragma once

#include <cstdint>
#include <string>

namespace orv::test {

// The environment variables through which the host's tests steer the test engine.
inline constexpr const wchar_t kLogVariable[] = L"ORV_TEST_ENGINE_LOG";
// "engine" or "view": the view controller cannot be made; "window": the main window cannot.
inline constexpr const wchar_t kFailVariable[] = L"ORV_TEST_ENGINE_FAIL";
// "before": the first frame is drawn while the view controller is made, before anyone could arm
// the next-frame callback; otherwise it is drawn from the message loop.
inline constexpr const wchar_t kFirstFrameVariable[] = L"ORV_TEST_ENGINE_FIRST_FRAME";
// "1": the engine sends the main window a font change while the view controller is made and
// while it is destroyed, when the host must not reach it.
inline constexpr const wchar_t kFontProbeVariable[] = L"ORV_TEST_ENGINE_FONT_PROBE";

// A private message that the test view handles when it is offered, with this result.
inline constexpr unsigned int kProbeMessage = 0x8000 + 0x42;
inline constexpr std::intptr_t kProbeResult = 0x5EED;

// The value of an environment variable, read through the system so that changes made by the
// process itself are seen; empty when it is not set.
std::string ReadSwitch(const wchar_t* name);

// Appends one line to the log file the tests named; nothing when they named none. Every writer
// in the process opens, appends and closes, so lines of the engine, the module and the system
// stand-ins interleave in the order they happened.
void AppendLogLine(const std::string& line);

std::string Hex(std::uintptr_t value);

} // namespace orv::test
