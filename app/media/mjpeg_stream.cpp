#include "mjpeg_stream.h"

#include "mjpeg_parser.h"

namespace orv {

namespace {

QString describe(const HttpError& error, Duration inactivity) {
    if (error.kind() == HttpErrorKind::receiveTimeout)
        return QStringLiteral("no data for %1 s").arg(inactivity.count() / 1000.0);
    return error.message();
}

} // namespace

// The client's own rule judges the status: a refusal fails with it ("HTTP 503") as soon as its
// head is in, whatever its body does after.
MjpegStream::MjpegStream(Clock& clock, QObject* parent) : QObject(parent), http_(clock) {}

MjpegStream::~MjpegStream() {
    end();
}

void MjpegStream::open(const QUrl& url, Duration inactivity, const HttpHeaders& headers) {
    close();
    const auto session = std::make_shared<Session>();
    session_ = session;
    HttpRequest request = HttpRequest::get(url);
    request.headers = headers;
    read(session, std::move(request), inactivity);
    session->opening = false;
}

void MjpegStream::close() {
    ++generation_;
    end();
}

void MjpegStream::end() {
    const auto session = std::exchange(session_, nullptr);
    if (!session)
        return;
    session->current = false;
    // Wakes the reading step inside this call; it sees its session ended and stops.
    http_.close();
}

void MjpegStream::fail(const std::shared_ptr<Session>& session, const QString& error) {
    if (!session->current)
        return;
    const bool opening = session->opening;
    end();
    if (!opening) {
        if (onError_)
            onError_(error);
        return;
    }
    // Failed within open() (an address the exchange refuses): told after the current step,
    // unless the stream was closed or opened again meanwhile.
    QMetaObject::invokeMethod(
        this,
        [this, generation = generation_, error] {
            if (generation == generation_ && onError_)
                onError_(error);
        },
        Qt::QueuedConnection);
}

QCoro::Task<> MjpegStream::read(std::shared_ptr<Session> session, HttpRequest request,
                                Duration inactivity) {
    // After every wait, `session->current` says whether we are still here: a close (ours
    // dropped too) wakes this step and ends it.
    std::unique_ptr<HttpStream> body;
    QString failure;
    try {
        auto opening = http_.openStream(std::move(request), inactivity);
        body = co_await opening;
    } catch (const HttpError& error) {
        failure = describe(error, inactivity);
    }
    if (!session->current)
        co_return;
    if (!body) {
        fail(session, failure);
        co_return;
    }
    const HttpResponse& head = body->response();
    const auto boundary = MjpegParser::boundaryOf(head.header("Content-Type"));
    if (!boundary) {
        fail(session, QStringLiteral("not a multipart stream"));
        co_return;
    }
    // The frame handler may close or reopen this stream, or drop it.
    MjpegParser parser(*boundary, [this, session](QByteArray frame) {
        if (session->current && onFrame_)
            onFrame_(std::move(frame));
    });
    while (true) {
        std::optional<QByteArray> chunk;
        try {
            auto reading = body->read();
            chunk = co_await reading;
        } catch (const HttpError& error) {
            failure = describe(error, inactivity);
        }
        if (!session->current)
            co_return;
        if (!chunk) {
            fail(session, failure.isEmpty() ? QStringLiteral("the stream ended") : failure);
            co_return;
        }
        const bool ok = parser.feed(*chunk);
        if (!session->current)
            co_return;
        if (!ok) {
            fail(session, QStringLiteral("bad stream: %1").arg(parser.error()));
            co_return;
        }
    }
}

} // namespace orv
