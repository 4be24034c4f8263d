#pragma once

#include "core/clock.h"
#include "core/http_client.h"

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace orv {

class MjpegParser;

// One streamed GET of a multipart JPEG stream, driven by the reply's signals rather than a
// coroutine per chunk, so that closing it is immediate and leaves nothing suspended. Its
// inactivity limit runs on the Clock from the request on. Every failure is reported once, then
// the connection is closed; a close of our own reports nothing.
class MjpegStream : public QObject {
    Q_OBJECT
public:
    using FrameHandler = std::function<void(QByteArray)>;
    using ErrorHandler = std::function<void(const QString&)>;

    explicit MjpegStream(Clock& clock, QObject* parent = nullptr);
    ~MjpegStream() override;

    void setFrameHandler(FrameHandler handler) { onFrame_ = std::move(handler); }
    void setErrorHandler(ErrorHandler handler) { onError_ = std::move(handler); }

    // Opens the stream (closing an open one first). A refused or invalid address is reported
    // through the error handler after the current step, never from inside open().
    void open(const QUrl& url, Duration inactivity, const HttpHeaders& headers = {});
    void close();
    bool isOpen() const { return reply_ != nullptr; }

private:
    void onHead();
    void onData();
    void onFinished();
    void fail(const QString& error);
    void teardown();

    QNetworkAccessManager* manager_ = nullptr;
    QPointer<QNetworkReply> reply_;
    std::unique_ptr<ClockTimer> watchdog_;
    std::shared_ptr<MjpegParser> parser_;
    Duration inactivity_{0};
    bool headChecked_ = false;
    QString refusal_;
    quint64 generation_ = 0;
    FrameHandler onFrame_;
    ErrorHandler onError_;
};

} // namespace orv
