#include "app_start.h"

#include "core/log.h"

#include <QLibrary>
#include <QPointer>
#include <exception>
#include <memory>
#include <qcoro/qcorosignal.h>

namespace orv {

namespace {

// Opens once the cloud initialisation ended or its bound ran out, whichever comes first.
class Latch : public QObject {
    Q_OBJECT
signals:
    void opened();
};

struct CloudOutcome {
    bool done = false;
    QString error;
};

QCoro::Task<> initializeCloud(CloudInitializer* cloud, std::shared_ptr<CloudOutcome> outcome,
                              QPointer<Latch> latch) {
    try {
        co_await cloud->initializeDefault();
    } catch (const std::exception& error) {
        outcome->error = QString::fromUtf8(error.what());
    }
    outcome->done = true;
    if (latch)
        emit latch->opened();
}

} // namespace

void initializeMediaLibrary() {
    static bool tried = false;
    if (tried)
        return;
    tried = true;
    static QLibrary mpv(QStringLiteral("mpv"), 2);
    if (!mpv.load())
        debugLog(lcUi(), QStringLiteral("[MediaLibrary] libmpv not loaded, going on without it: ") +
                             mpv.errorString());
}

QCoro::Task<> startApp(AppStart start) {
    start.initializeMedia();

    auto latch = std::make_unique<Latch>();
    auto outcome = std::make_shared<CloudOutcome>();
    std::unique_ptr<ClockTimer> bound = start.clock->createTimer(latch.get());
    QObject::connect(bound.get(), &ClockTimer::timeout, latch.get(), &Latch::opened);
    bound->start(AppStart::cloudBound);
    QPointer<Latch> guard(latch.get());
    initializeCloud(start.cloud, outcome, guard);
    if (!outcome->done) {
        Latch* waitOn = latch.get();
        co_await qCoro(waitOn, &Latch::opened);
    }
    bound->stop();
    if (!outcome->done)
        debugLog(lcUi(), QStringLiteral("Firebase initialization failed or timed out: ") +
                             QStringLiteral("TimeoutException: the cloud app did not initialise "
                                            "within 5 s"));
    else if (!outcome->error.isEmpty())
        debugLog(lcUi(),
                 QStringLiteral("Firebase initialization failed or timed out: ") + outcome->error);

    start.startRoot();
}

} // namespace orv

#include "app_start.moc"
