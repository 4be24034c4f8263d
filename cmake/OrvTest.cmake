# What every test runs with: leaks fail a test of the sanitizer build, but for what the
# libraries below us keep until the process ends (tests/lsan.supp). No test reaches the session
# bus of the machine it runs on; the one that needs a bus starts its own.
# The leak checker of this compiler guesses the bounds of a thread-local block that a loaded
# plug-in got from the heap by reading the bytes before it, whenever the block starts 16 bytes
# into a page; about once in a few hundred blocks the guess is a range that is not mapped, and
# the check at the process's end crashes ("Tracer caught signal 11") instead of reporting. The
# blocks are heap memory that the thread's own thread-local table points to, so they are found
# without that guess.
set(ORV_SANITIZER_ENVIRONMENT
    "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/orv-test-bus"
    "ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0"
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1")

# orv_add_test(<name> SOURCES <files...> LIBS <targets...>)
# One QtTest executable per unit, run offscreen and with the loopback guard on.
function(orv_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE orv_testsupport ${ARG_LIBS})
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${ORV_SANITIZER_ENVIRONMENT}"
        TIMEOUT 300)
endfunction()
