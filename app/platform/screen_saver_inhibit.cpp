/*
 * Counts holders and brings the desktop's screen-saver inhibit in line with that count, one D-Bus
 * call at a time. setEnabled adjusts the count, and reconcile sends Inhibit or UnInhibit when the
 * count and the cookie disagree. answered records the outcome and then reconciles again.
 */
#include "screen_saver_inhibit.h"

#include "core/log.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>

namespace orv {

namespace {

const QString service = QStringLiteral("org.freedesktop.ScreenSaver");
const QString path = QStringLiteral("/org/freedesktop/ScreenSaver");
// A desktop that does not answer within this does not hold the caller's lock either.
constexpr int answerTimeoutMs = 5000;

// These error names mean the service or the bus is absent; they are logged as a missing service
// rather than as a failure.
bool noService(const QDBusMessage& reply) {
    const QString name = reply.errorName();
    return name == QDBusError::errorString(QDBusError::ServiceUnknown) ||
           name == QDBusError::errorString(QDBusError::UnknownObject) ||
           name == QDBusError::errorString(QDBusError::Disconnected);
}

void logNoService() {
    debugLog(lcCore(), QStringLiteral("[WakeLock] no screen-saver service; the display follows "
                                      "the desktop's settings"));
}

} // namespace

ScreenSaverInhibit::ScreenSaverInhibit(QDBusConnection bus) : bus_(std::move(bus)) {}

QCoro::Task<> ScreenSaverInhibit::setEnabled(bool on) {
    // A release with no holders is ignored, so the count never goes below zero.
    if (!on && holders_ == 0)
        co_return;
    holders_ += on ? 1 : -1;
    // Clearing tried_ lets the next taker try again after a refused inhibit.
    if (holders_ == 0)
        tried_ = false;
    reconcile();
}

void ScreenSaverInhibit::reconcile() {
    if (waiting_)
        return;
    if (holders_ > 0 && !cookie_ && !tried_) {
        tried_ = true;
        send(true);
    } else if (holders_ == 0 && cookie_) {
        send(false);
    }
}

void ScreenSaverInhibit::send(bool inhibit) {
    // Without a bus nothing is sent and waiting_ stays false. Because tried_ is already set, no
    // retry comes until the holders drop to none.
    if (!bus_.isConnected()) {
        logNoService();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, path, service, inhibit ? QStringLiteral("Inhibit") : QStringLiteral("UnInhibit"));
    if (inhibit)
        call << QStringLiteral("ORV-Cam-QX Live") << QStringLiteral("Live view");
    else
        call << *cookie_;
    waiting_ = true;
    // As a child of context_, the watcher and its connection are destroyed together with this
    // object.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, answerTimeoutMs), &context_);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &context_,
                     [this, watcher, inhibit] {
                         watcher->deleteLater();
                         answered(inhibit, watcher->reply());
                     });
}

void ScreenSaverInhibit::answered(bool inhibit, const QDBusMessage& reply) {
    waiting_ = false;
    if (reply.type() == QDBusMessage::ErrorMessage) {
        if (noService(reply))
            logNoService();
        else
            debugLog(lcCore(),
                     QStringLiteral("[WakeLock] %1 failed: %2")
                         .arg(inhibit ? QStringLiteral("inhibit") : QStringLiteral("release"),
                              reply.errorName()));
        // A release the desktop refused leaves nothing this program could still let go.
        if (!inhibit)
            cookie_.reset();
    } else if (inhibit) {
        const QVariant cookie = reply.arguments().value(0);
        // Any other type leaves cookie_ empty, and with tried_ set, reconcile does not ask again.
        if (cookie.metaType() == QMetaType::fromType<uint>())
            cookie_ = cookie.toUInt();
        else
            debugLog(lcCore(), QStringLiteral("[WakeLock] the inhibit's answer holds no cookie"));
    } else {
        cookie_.reset();
    }
    // Example: the lock is taken, then let go before the answer. The count is 0 when cookie 7
    // arrives, so this call sends UnInhibit with 7.
    reconcile();
}

} // namespace orv
