#pragma once

#include "log.h"

#include <QObject>
#include <QString>
#include <exception>
#include <qcoro/qcorotask.h>
#include <type_traits>
#include <utility>

namespace orv {

// Qt lets no exception leave a slot, an event handler, a timer or a queued call: one that does
// ends the program. A task that nobody awaits keeps its failure to itself, unseen. Work that
// the event loop starts, and work started without waiting, therefore goes through the helpers
// below: a failure there has no caller to go to, so it becomes one debug line, `what` + " failed: "
// + the error (`what` starts with the writer's tag: "[PreviewPanel] stream view"), and the
// program goes on.

void logFailure(const QLoggingCategory& category, const QString& what,
                std::exception_ptr failure) noexcept;

namespace detail {
template <typename T> struct IsTask : std::false_type {};
template <typename T> struct IsTask<QCoro::Task<T>> : std::true_type {};

template <typename T>
QCoro::Task<> awaitLogged(QCoro::Task<T> task, const QLoggingCategory* category, QString what) {
    try {
        co_await task;
    } catch (...) {
        logFailure(*category, what, std::current_exception());
    }
}
} // namespace detail

// Lets a started task run on without waiting for it; its failure is logged when it ends.
template <typename T>
void detached(const QLoggingCategory& category, QString what, QCoro::Task<T>&& task) {
    static_cast<void>(detail::awaitLogged(std::move(task), &category, std::move(what)));
}

// Runs `work` now; a failure is logged, never passed on. When `work` starts a task, the task
// runs on detached and its failure is logged as well.
template <typename Work>
void guarded(const QLoggingCategory& category, const QString& what, Work&& work) noexcept {
    try {
        using Result = std::invoke_result_t<Work>;
        if constexpr (detail::IsTask<Result>::value)
            detached(category, what, std::forward<Work>(work)());
        else
            std::forward<Work>(work)();
    } catch (...) {
        logFailure(category, what, std::current_exception());
    }
}

// Runs `work` as guarded() does, once the current step has finished, unless `context` is gone
// by then.
template <typename Work>
void postGuarded(QObject* context, const QLoggingCategory& category, QString what, Work work) {
    QMetaObject::invokeMethod(
        context,
        [&category, what = std::move(what), work = std::move(work)]() mutable {
            guarded(category, what, work);
        },
        Qt::QueuedConnection);
}

} // namespace orv
