// The main of the host's test programs. They look at the program's windows in physical pixels,
// whatever the DPI, as the program itself (aware of each monitor's DPI) places them.

#include <gtest/gtest.h>
#include <windows.h>

int main(int argc, char** argv) {
    ::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
