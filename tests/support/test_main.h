#pragma once

#include "core/network_guard.h"
#include "fake_clock.h"

#include <QTest>
#include <exception>
#include <optional>
#include <qcoro/qcorotask.h>
#include <type_traits>

namespace orv::test {

// Every test executable refuses destinations outside loopback, so a forgotten seam fails loudly
// instead of reaching a real network.
inline void prepare() {
    netguard::setLoopbackOnly(true);
}

namespace detail {
template <typename T> struct Outcome {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
    bool done = false;
};

// A free coroutine (not a lambda) so that nothing it refers to dies with a temporary.
template <typename T> QCoro::Task<> collect(QCoro::Task<T>* task, Outcome<T>* out) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await *task;
            out->value = true;
        } else {
            out->value = co_await *task;
        }
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}
} // namespace detail

// Drives a started task to its end on real events and fake time, then returns its result (or
// rethrows its failure). Aborts the test when the task cannot finish.
template <typename T>
T run(FakeClock& clock, QCoro::Task<T>& task, Duration maxFake = std::chrono::hours(1)) {
    detail::Outcome<T> outcome;
    auto collector = detail::collect(&task, &outcome);
    if (!driveUntil(
            clock, [&] { return outcome.done; }, maxFake))
        qFatal("task did not finish");
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome.value);
}

template <typename T>
T run(FakeClock& clock, QCoro::Task<T>&& task, Duration maxFake = std::chrono::hours(1)) {
    return run(clock, task, maxFake);
}

} // namespace orv::test

#define ORV_TEST_MAIN(TestObject)                                                                  \
    QTEST_MAIN_WRAPPER(TestObject, orv::test::prepare(); QTEST_MAIN_SETUP())
