#pragma once

#include "core/clock.h"
#include "core/http_client.h"

#include <QObject>
#include <QUrl>
#include <functional>
#include <memory>

namespace orv {

// One streamed GET of a multipart JPEG stream over the program's HTTP exchange. Its inactivity
// limit runs on the Clock from the request on and starts again with every chunk. Every failure
// is reported once, then the connection is closed; a close of our own reports nothing, and
// whatever was under way for the stream ends within the close.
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
    bool isOpen() const { return session_ != nullptr; }

private:
    // One open stream; outlives us, so that a reading step resumed by our close knows to end.
    struct Session {
        bool current = true;
        bool opening = true;
    };

    QCoro::Task<> read(std::shared_ptr<Session> session, HttpRequest request, Duration inactivity);
    void fail(const std::shared_ptr<Session>& session, const QString& error);
    void end();

    HttpClient http_;
    std::shared_ptr<Session> session_;
    // Counts opens and closes, so that a failure told late is told only while nothing changed.
    quint64 generation_ = 0;
    FrameHandler onFrame_;
    ErrorHandler onError_;
};

} // namespace orv
