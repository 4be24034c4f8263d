# What every test runs with: leaks fail a test of the sanitizer build, but for what the
# libraries below us keep until the process ends (tests/lsan.supp).
set(ORV_SANITIZER_ENVIRONMENT
    "ASAN_OPTIONS=detect_leaks=1"
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1")

# orv_add_test(<name> SOURCES <files...> LIBS <targets...> [UNCHECKED_LEAKS])
# One QtTest executable per unit, run offscreen and with the loopback guard on. UNCHECKED_LEAKS:
# the test ends with coroutines still waiting (on fake time that no longer moves, or on a fake
# that hangs on purpose), whose frames nothing frees; its leaks are not checked until it lets
# them finish.
function(orv_add_test name)
    cmake_parse_arguments(ARG "UNCHECKED_LEAKS" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE orv_testsupport ${ARG_LIBS})
    add_test(NAME ${name} COMMAND ${name})
    set(environment "QT_QPA_PLATFORM=offscreen;${ORV_SANITIZER_ENVIRONMENT}")
    if(ARG_UNCHECKED_LEAKS)
        list(TRANSFORM environment REPLACE "^ASAN_OPTIONS=detect_leaks=1$" "ASAN_OPTIONS=detect_leaks=0")
    endif()
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}" TIMEOUT 300)
endfunction()
