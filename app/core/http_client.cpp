#include "http_client.h"

#include "chunk_worker.h"
#include "json.h"
#include "network_guard.h"
#include "next_signal.h"

#include <QTemporaryFile>
#include <algorithm>
#include <filesystem>
#include <system_error>

namespace orv {

namespace {
int liveExchanges = 0;
}

// Time-outs of one exchange and what ended it. The context object owns every connection, so
// nothing reaches a destroyed exchange.
class HttpClient::Exchange {
public:
    Exchange(Clock& clock, HttpWire* wire, std::optional<Duration> connect,
             std::optional<Duration> send, std::optional<Duration> receive,
             std::optional<Duration> inactivity, std::optional<Duration> total = std::nullopt)
        : wire_(wire), send_(send), receive_(inactivity ? inactivity : receive),
          restartOnData_(inactivity.has_value()), connectTimer_(clock.createTimer()),
          sendTimer_(clock.createTimer()), receiveTimer_(clock.createTimer()),
          totalTimer_(clock.createTimer()) {
        ++liveExchanges;
        arm(*connectTimer_, HttpErrorKind::connectTimeout);
        arm(*sendTimer_, HttpErrorKind::sendTimeout);
        arm(*receiveTimer_, HttpErrorKind::receiveTimeout);
        if (connect)
            connectTimer_->start(*connect);
        // A stream's limit holds from the request on: a peer that accepts and never answers
        // must not hold us for ever.
        if (inactivity)
            receiveTimer_->start(*inactivity);
        // The whole exchange: named after the phase it was in when the limit passed.
        QObject::connect(totalTimer_.get(), &ClockTimer::timeout, &context_, [this] {
            expire(!connected_ ? HttpErrorKind::connectTimeout
                   : !sent_    ? HttpErrorKind::sendTimeout
                               : HttpErrorKind::receiveTimeout);
        });
        if (total)
            totalTimer_->start(*total);

        QObject::connect(wire, &HttpWire::connected, &context_, [this] { connected(); });
        QObject::connect(wire, &HttpWire::requestSent, &context_, [this] { requestSent(); });
        QObject::connect(wire, &HttpWire::headReceived, &context_, [this] { answered(); });
        QObject::connect(wire, &HttpWire::bodyReceived, &context_, [this] { answered(); });
        QObject::connect(wire, &HttpWire::finished, &context_, [this] { stopAll(); });
    }

    ~Exchange() { --liveExchanges; }

    std::optional<HttpErrorKind> timedOut() const { return timedOut_; }
    bool cancelled() const { return cancelled_; }

    void cancel() {
        cancelled_ = true;
        stopAll();
        if (wire_)
            wire_->abort();
    }

private:
    void arm(ClockTimer& timer, HttpErrorKind kind) {
        QObject::connect(&timer, &ClockTimer::timeout, &context_, [this, kind] { expire(kind); });
    }

    void expire(HttpErrorKind kind) {
        timedOut_ = kind;
        stopAll();
        // abort() resumes the awaiting coroutine at once; the kind is recorded first.
        if (wire_)
            wire_->abort();
    }

    void connected() {
        if (connected_)
            return;
        connected_ = true;
        connectTimer_->stop();
        if (!sent_ && send_)
            sendTimer_->start(*send_);
    }

    void requestSent() {
        connected();
        if (sent_)
            return;
        sendTimer_->stop();
        sent_ = true;
        // The answer as a whole gets the receive limit, however slowly it trickles in; only a
        // stream's limit starts again with every chunk.
        if (receive_ && !restartOnData_)
            receiveTimer_->start(*receive_);
    }

    void answered() {
        requestSent();
        if (receive_ && restartOnData_)
            receiveTimer_->start(*receive_);
    }

    void stopAll() {
        connectTimer_->stop();
        sendTimer_->stop();
        receiveTimer_->stop();
        totalTimer_->stop();
    }

    QPointer<HttpWire> wire_;
    std::optional<Duration> send_;
    std::optional<Duration> receive_;
    bool restartOnData_;
    std::unique_ptr<ClockTimer> connectTimer_;
    std::unique_ptr<ClockTimer> sendTimer_;
    std::unique_ptr<ClockTimer> receiveTimer_;
    std::unique_ptr<ClockTimer> totalTimer_;
    QObject context_;
    std::optional<HttpErrorKind> timedOut_;
    bool cancelled_ = false;
    bool connected_ = false;
    bool sent_ = false;
};

namespace {

bool sameName(const QByteArray& a, const QByteArray& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A token of HTTP: the form of a method and of a header's name.
bool isToken(const QByteArray& text) {
    static const QByteArray marks = "!#$%&'*+-.^_`|~";
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               marks.contains(c);
    });
}

// A value with a line break would end the header early and let the rest pass as more of the
// request; a NUL is cut off by some peers.
bool isFieldValue(const QByteArray& value) {
    return !value.contains('\r') && !value.contains('\n') && !value.contains('\0');
}

QString timeoutMessage(HttpErrorKind kind) {
    switch (kind) {
    case HttpErrorKind::connectTimeout:
        return QStringLiteral("connection timed out");
    case HttpErrorKind::sendTimeout:
        return QStringLiteral("sending the request timed out");
    default:
        return QStringLiteral("no answer in time");
    }
}

} // namespace

HttpRequest HttpRequest::get(const QUrl& url) {
    HttpRequest request;
    request.url = url;
    return request;
}

HttpRequest HttpRequest::postJson(const QUrl& url, const Json& body) {
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers.append(
        std::make_pair(QByteArray("Content-Type"), QByteArray("application/json")));
    request.body = json::dump(body);
    return request;
}

QByteArray HttpResponse::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (sameName(key, name))
            return value;
    return {};
}

bool HttpResponse::isJson() const {
    const QByteArray type = header("Content-Type").split(';').first().trimmed().toLower();
    return type == "application/json" || type.endsWith("+json") || type == "text/json";
}

std::variant<Json, QString> HttpResponse::decoded() const {
    if (isJson())
        return json::parse(body);
    return QString::fromUtf8(body);
}

Json HttpResponse::jsonObject() const {
    if (!isJson())
        throw FormatError(QStringLiteral("the answer is not JSON"));
    Json value = json::parse(body);
    if (!value.is_object())
        throw FormatError(QStringLiteral("the answer is not a JSON object"));
    return value;
}

HttpClient::HttpClient(Clock& clock, QObject* parent)
    : QObject(parent), clock_(clock),
      acceptStatus_([](int status) { return status >= 200 && status <= 299; }) {}

HttpClient::~HttpClient() {
    // Every awaiter learns that its request ended before the exchanges go with us.
    close();
}

int HttpClient::exchangesInFlight() {
    return liveExchanges;
}

void HttpClient::setTimeouts(Duration all) {
    connectTimeout_ = sendTimeout_ = receiveTimeout_ = all;
}

void HttpClient::setDefaultHeader(const QByteArray& name, const QByteArray& value) {
    for (auto& header : defaultHeaders_)
        if (sameName(header.first, name)) {
            header.second = value;
            return;
        }
    defaultHeaders_.append(std::make_pair(name, value));
}

void HttpClient::close() {
    const auto wires = inFlight_;
    inFlight_.clear();
    for (const QPointer<HttpWire>& wire : wires)
        if (wire)
            wire->abort();
}

HttpWire* HttpClient::start(const HttpRequest& request, std::optional<qint64> maxBody) {
    if (!request.url.isValid() || request.url.host().isEmpty() ||
        (request.url.scheme() != QLatin1String("http") &&
         request.url.scheme() != QLatin1String("https")))
        throw HttpError(HttpErrorKind::unknown, QStringLiteral("invalid request address"));
    if (!netguard::isAllowedHost(request.url.host()))
        throw HttpError(HttpErrorKind::connectionError, netguard::refusalMessage());

    // A request's own header replaces a default of the same name.
    HttpHeaders headers;
    for (const auto& header : defaultHeaders_) {
        const bool replaced =
            std::any_of(request.headers.begin(), request.headers.end(),
                        [&](const auto& own) { return sameName(own.first, header.first); });
        if (!replaced)
            headers.append(header);
    }
    headers.append(request.headers);
    // Refused whole, before any connection: a request sent without a header it was given could
    // act otherwise than its caller meant.
    if (!isToken(request.method))
        throw HttpError(HttpErrorKind::unknown,
                        QStringLiteral("request refused: the method is not an HTTP token"));
    for (const auto& [name, value] : headers) {
        if (!isToken(name))
            throw HttpError(HttpErrorKind::unknown,
                            QStringLiteral("request refused: a header name is not an HTTP token"));
        // The name is a token, fit to show; the value may be a credential and is not shown.
        if (!isFieldValue(value))
            throw HttpError(HttpErrorKind::unknown,
                            QStringLiteral("request refused: the value of header %1 holds a line "
                                           "break or NUL")
                                .arg(QString::fromLatin1(name)));
    }

    // Owned by us, so that none outlives the client; each is let go once its exchange ended.
    auto* wire = new HttpWire(this);
    wire->setMaxBody(maxBody);
    wire->start(request.method, request.url, headers, request.body);
    inFlight_.removeIf([](const QPointer<HttpWire>& w) { return w.isNull() || w->isFinished(); });
    inFlight_.append(wire);
    return wire;
}

std::unique_ptr<HttpClient::Exchange> HttpClient::watch(HttpWire* wire, const HttpRequest& request,
                                                        std::optional<Duration> inactivity) {
    const auto send = request.sendTimeout ? request.sendTimeout : sendTimeout_;
    const auto receive = request.receiveTimeout ? request.receiveTimeout : receiveTimeout_;
    const auto connect = request.connectTimeout ? request.connectTimeout : connectTimeout_;
    return std::make_unique<Exchange>(clock_, wire, connect, send, receive, inactivity,
                                      request.totalTimeout);
}

HttpResponse HttpClient::headersOf(const HttpWire& wire) const {
    HttpResponse response;
    response.status = wire.status();
    response.headers = wire.headers();
    return response;
}

bool HttpClient::refused(const HttpWire& wire) const {
    // The status is known once the whole head was read, also when what followed it failed.
    return wire.status() > 0 && !acceptStatus_(wire.status());
}

HttpError HttpClient::failure(const Exchange& exchange, const HttpWire& wire) const {
    // A refusal is one from its head on: a body that breaks off, stalls or is cut by us after it
    // does not make the peer any less there.
    if (refused(wire))
        return HttpError(HttpErrorKind::badResponse, QStringLiteral("HTTP %1").arg(wire.status()),
                         wire.status());
    if (exchange.timedOut())
        return HttpError(*exchange.timedOut(), timeoutMessage(*exchange.timedOut()));
    switch (wire.end()) {
    case HttpWire::End::aborted:
        return HttpError(HttpErrorKind::cancel, QStringLiteral("request cancelled"));
    case HttpWire::End::tooLarge:
        return HttpError(HttpErrorKind::answerTooLarge, wire.errorText());
    case HttpWire::End::connectFailed:
        return HttpError(HttpErrorKind::connectionError, wire.errorText());
    case HttpWire::End::badCertificate:
        return HttpError(HttpErrorKind::badCertificate, wire.errorText());
    case HttpWire::End::closed:
        return HttpError(HttpErrorKind::connectionClosed, wire.errorText());
    case HttpWire::End::malformed:
        return HttpError(HttpErrorKind::badResponse, wire.errorText(), 0);
    case HttpWire::End::done:
    case HttpWire::End::running:
        break;
    }
    if (exchange.cancelled())
        return HttpError(HttpErrorKind::cancel, QStringLiteral("request cancelled"));
    return HttpError(HttpErrorKind::unknown, QStringLiteral("request failed"));
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request) {
    QPointer<HttpWire> wire =
        start(request, request.maxBodyBytes ? request.maxBodyBytes : defaultMaxBodyBytes);
    const auto exchange = watch(wire, request);
    // Nobody reads the body of a refusal: the exchange ends with its head.
    connect(wire, &HttpWire::headReceived, wire, [this, wire = wire.data()] {
        if (refused(*wire))
            wire->abort();
    });
    if (!wire->isFinished())
        co_await nextSignal(wire.data(), &HttpWire::finished);
    if (!wire)
        throw HttpError(HttpErrorKind::cancel, QStringLiteral("request cancelled"));
    wire->deleteLater();
    if (refused(*wire) || exchange->timedOut() || wire->end() != HttpWire::End::done)
        throw failure(*exchange, *wire);
    HttpResponse response = headersOf(*wire);
    response.body = wire->takeBody();
    co_return response;
}

QCoro::Task<std::unique_ptr<HttpStream>>
HttpClient::openStream(HttpRequest request, std::optional<Duration> inactivity) {
    HttpWire* wire = start(request, request.maxBodyBytes);
    wire->setMaxUnread(maxUnreadStreamBytes);
    std::unique_ptr<HttpStream> stream(
        new HttpStream(wire, watch(wire, request, inactivity), this, HttpResponse{}));
    while (!stream->finished_ && !wire->hasHead())
        co_await nextSignal(stream.get(), &HttpStream::activity);
    const bool failed = refused(*wire) || stream->exchange_->timedOut() || !wire->hasHead() ||
                        (wire->isFinished() && wire->end() != HttpWire::End::done);
    if (failed)
        throw failure(*stream->exchange_, *wire);
    stream->response_ = headersOf(*wire);
    co_return stream;
}

QCoro::Task<> HttpClient::download(HttpRequest request, QString path,
                                   std::function<void(qint64, qint64)> progress,
                                   std::function<QCoro::Task<>(QByteArray)> written) {
    auto stream = co_await openStream(request, request.receiveTimeout ? request.receiveTimeout
                                                                      : receiveTimeout_);
    // Written beside the target and moved over it at the end, so that a download cut short
    // leaves the old file as it was. Not forced to the disk first: that would cost more than the
    // whole transfer, and what is downloaded is checked before it is used.
    const auto cannotWrite = [&path] { return Error(QStringLiteral("cannot write %1").arg(path)); };
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    if (!file.open())
        throw cannotWrite();
    bool ok = false;
    const qint64 total = stream->response().header("Content-Length").toLongLong(&ok);
    qint64 received = 0;
    {
        // The file is written on a thread of its own: on a fast link, writing each read in turn
        // with the reading made this thread, not the link, set the download's pace. Only that
        // thread touches the file until the writer has finished. A slow disk holds the reading
        // back by suspending this task, never by blocking its thread.
        ChunkWorker writer("orv-writer", [&file, &cannotWrite](const QByteArray& chunk) {
            if (file.write(chunk) != chunk.size())
                throw cannotWrite();
        });
        while (auto chunk = co_await stream->read()) {
            if (!co_await writer.add(*chunk))
                throw cannotWrite();
            if (written)
                co_await written(*chunk);
            received += chunk->size();
            if (progress)
                progress(received, ok ? total : -1);
        }
        co_await writer.finish();
    }
    file.close();
    std::error_code moved;
    std::filesystem::rename(file.fileName().toStdU16String(), path.toStdU16String(), moved);
    if (file.error() != QFileDevice::NoError || moved)
        throw cannotWrite();
    file.setAutoRemove(false);
}

HttpStream::HttpStream(HttpWire* wire, std::unique_ptr<HttpClient::Exchange> exchange,
                       HttpClient* client, HttpResponse response)
    : wire_(wire), exchange_(std::move(exchange)), client_(client), response_(std::move(response)) {
    connect(wire, &HttpWire::headReceived, this, &HttpStream::activity);
    connect(wire, &HttpWire::bodyReceived, this, &HttpStream::activity);
    connect(wire, &HttpWire::finished, this, [this] {
        finished_ = true;
        emit activity();
    });
}

HttpStream::~HttpStream() {
    close();
}

void HttpStream::close() {
    if (!wire_)
        return;
    HttpWire* wire = wire_;
    wire_ = nullptr;
    finished_ = true;
    disconnect(wire, nullptr, this, nullptr);
    exchange_->cancel();
    wire->deleteLater();
    // A read waiting for data wakes up and ends with a cancel instead of waiting for ever.
    emit activity();
}

QCoro::Task<std::optional<QByteArray>> HttpStream::read() {
    QPointer<HttpStream> self(this);
    while (true) {
        if (!self || !wire_)
            throw HttpError(HttpErrorKind::cancel, QStringLiteral("stream closed"));
        if (wire_->bodyAvailable() > 0)
            co_return wire_->takeBody();
        if (finished_) {
            const bool clean = !exchange_->timedOut() && wire_->end() == HttpWire::End::done;
            if (!clean)
                throw client_ ? client_->failure(*exchange_, *wire_)
                              : HttpError(HttpErrorKind::cancel, QStringLiteral("stream closed"));
            co_return std::nullopt;
        }
        co_await nextSignal(this, &HttpStream::activity);
    }
}

} // namespace orv
