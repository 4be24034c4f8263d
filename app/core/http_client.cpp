#include "http_client.h"

#include "network_guard.h"
#include "next_signal.h"
#include "transport_error_text.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>

namespace orv {

namespace {
int liveExchanges = 0;
}

// Time-outs of one exchange and what ended it. The context object owns every connection, so
// nothing reaches a destroyed exchange.
class HttpClient::Exchange {
public:
    Exchange(Clock& clock, QNetworkReply* reply, std::optional<Duration> connect,
             std::optional<Duration> send, std::optional<Duration> receive,
             std::optional<Duration> inactivity, std::optional<Duration> total = std::nullopt,
             std::optional<qint64> maxBody = std::nullopt)
        : reply_(reply), send_(send), receive_(inactivity ? inactivity : receive),
          connectTimer_(clock.createTimer()), sendTimer_(clock.createTimer()),
          receiveTimer_(clock.createTimer()), totalTimer_(clock.createTimer()) {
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
            timedOut_ = !connected_ ? HttpErrorKind::connectTimeout
                        : !sent_    ? HttpErrorKind::sendTimeout
                                    : HttpErrorKind::receiveTimeout;
            stopAll();
            if (reply_ && reply_->isRunning())
                reply_->abort();
        });
        if (total)
            totalTimer_->start(*total);
        if (maxBody)
            QObject::connect(reply, &QNetworkReply::readyRead, &context_, [this, max = *maxBody] {
                if (reply_ && reply_->bytesAvailable() > max && !tooLarge_) {
                    tooLarge_ = true;
                    stopAll();
                    reply_->abort();
                }
            });

        QObject::connect(reply, &QNetworkReply::uploadProgress, &context_,
                         [this](qint64 sent, qint64) {
                             if (sent > 0)
                                 connected();
                         });
        QObject::connect(reply, &QNetworkReply::requestSent, &context_, [this] {
            connected();
            sendTimer_->stop();
            sent_ = true;
            restartReceive();
        });
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &context_, [this] { answered(); });
        QObject::connect(reply, &QNetworkReply::readyRead, &context_, [this] { answered(); });
        QObject::connect(reply, &QNetworkReply::finished, &context_, [this] { stopAll(); });
    }

    ~Exchange() { --liveExchanges; }

    std::optional<HttpErrorKind> timedOut() const { return timedOut_; }
    bool cancelled() const { return cancelled_; }
    bool tooLarge() const { return tooLarge_; }

    void cancel() {
        cancelled_ = true;
        stopAll();
        if (reply_ && reply_->isRunning())
            reply_->abort();
    }

private:
    void arm(ClockTimer& timer, HttpErrorKind kind) {
        QObject::connect(&timer, &ClockTimer::timeout, &context_, [this, kind] {
            timedOut_ = kind;
            stopAll();
            // abort() resumes the awaiting coroutine at once; the kind is recorded first.
            if (reply_ && reply_->isRunning())
                reply_->abort();
        });
    }

    void connected() {
        if (connected_)
            return;
        connected_ = true;
        connectTimer_->stop();
        if (!sent_ && send_)
            sendTimer_->start(*send_);
    }

    void answered() {
        connected();
        sendTimer_->stop();
        sent_ = true;
        restartReceive();
    }

    void restartReceive() {
        if (receive_)
            receiveTimer_->start(*receive_);
    }

    void stopAll() {
        connectTimer_->stop();
        sendTimer_->stop();
        receiveTimer_->stop();
        totalTimer_->stop();
    }

    QPointer<QNetworkReply> reply_;
    std::optional<Duration> send_;
    std::optional<Duration> receive_;
    std::unique_ptr<ClockTimer> connectTimer_;
    std::unique_ptr<ClockTimer> sendTimer_;
    std::unique_ptr<ClockTimer> receiveTimer_;
    std::unique_ptr<ClockTimer> totalTimer_;
    QObject context_;
    std::optional<HttpErrorKind> timedOut_;
    bool cancelled_ = false;
    bool tooLarge_ = false;
    bool connected_ = false;
    bool sent_ = false;
};

namespace {

bool sameName(const QByteArray& a, const QByteArray& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Errors that QNetworkReply raises for an answer that did arrive with a status (a 400 comes as
// ProtocolInvalidOperationError); transport failures (below 100) and proxy errors are not.
bool isStatusError(QNetworkReply::NetworkError error) {
    return error == QNetworkReply::NoError || error >= QNetworkReply::ContentAccessDenied;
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
    : QObject(parent), clock_(clock), manager_(new QNetworkAccessManager(this)),
      acceptStatus_([](int status) { return status >= 200 && status <= 299; }) {
    manager_->setProxy(QNetworkProxy::NoProxy);
    manager_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

HttpClient::~HttpClient() {
    // A reply destroyed with its manager never emits finished() and would strand its awaiter.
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
    const auto replies = inFlight_;
    inFlight_.clear();
    for (const QPointer<QNetworkReply>& reply : replies)
        if (reply && reply->isRunning()) {
            reply->setProperty("orvCancelled", true);
            reply->abort();
        }
}

QNetworkReply* HttpClient::start(const HttpRequest& request) {
    if (!request.url.isValid() || request.url.host().isEmpty())
        throw HttpError(HttpErrorKind::unknown, QStringLiteral("invalid request address"));
    if (!netguard::isAllowedHost(request.url.host()))
        throw HttpError(HttpErrorKind::connectionError, netguard::refusalMessage());

    QNetworkRequest out(request.url);
    out.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     QNetworkRequest::ManualRedirectPolicy);
    out.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    out.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    if (!persistent_)
        out.setRawHeader("Connection", "close");
    for (const auto& [name, value] : defaultHeaders_)
        out.setRawHeader(name, value);
    for (const auto& [name, value] : request.headers)
        out.setRawHeader(name, value);

    QNetworkReply* reply = request.body.isEmpty() && request.method != "POST"
                               ? manager_->sendCustomRequest(out, request.method)
                               : manager_->sendCustomRequest(out, request.method, request.body);
    inFlight_.removeIf([](const QPointer<QNetworkReply>& r) { return r.isNull(); });
    inFlight_.append(reply);
    return reply;
}

std::unique_ptr<HttpClient::Exchange> HttpClient::watch(QNetworkReply* reply,
                                                        const HttpRequest& request,
                                                        std::optional<Duration> inactivity) {
    const auto send = request.sendTimeout ? request.sendTimeout : sendTimeout_;
    const auto receive = request.receiveTimeout ? request.receiveTimeout : receiveTimeout_;
    const auto connect = request.connectTimeout ? request.connectTimeout : connectTimeout_;
    return std::make_unique<Exchange>(clock_, reply, connect, send, receive, inactivity,
                                      request.totalTimeout, request.maxBodyBytes);
}

HttpResponse HttpClient::headersOf(QNetworkReply* reply) const {
    HttpResponse response;
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    for (const auto& pair : reply->rawHeaderPairs())
        response.headers.append(std::make_pair(pair.first, pair.second));
    return response;
}

HttpError HttpClient::failure(const Exchange& exchange, QNetworkReply* reply) const {
    if (exchange.timedOut())
        return HttpError(*exchange.timedOut(), timeoutMessage(*exchange.timedOut()));
    if (exchange.tooLarge())
        return HttpError(HttpErrorKind::badResponse, QStringLiteral("answer too large"));
    if (exchange.cancelled() || reply->property("orvCancelled").toBool())
        return HttpError(HttpErrorKind::cancel, QStringLiteral("request cancelled"));
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const auto error = reply->error();
    if (status > 0 && isStatusError(error))
        return HttpError(HttpErrorKind::badResponse, QStringLiteral("HTTP %1").arg(status), status);
    if (error == QNetworkReply::OperationCanceledError)
        return HttpError(HttpErrorKind::cancel, QStringLiteral("request cancelled"));
    if (error >= QNetworkReply::ProtocolUnknownError && error <= QNetworkReply::ProtocolFailure)
        return HttpError(HttpErrorKind::badResponse, QStringLiteral("malformed answer"), 0);
    if (error < QNetworkReply::ContentAccessDenied)
        return HttpError(HttpErrorKind::connectionError, transportErrorText(error));
    return HttpError(HttpErrorKind::unknown, QStringLiteral("request failed"));
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request) {
    QPointer<QNetworkReply> reply = start(request);
    const auto exchange = watch(reply, request);
    if (!reply->isFinished())
        co_await nextSignal(reply.data(), &QNetworkReply::finished);
    if (!reply)
        throw HttpError(HttpErrorKind::cancel, QStringLiteral("request cancelled"));
    reply->deleteLater();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool answered = !exchange->timedOut() && !exchange->cancelled() &&
                          !exchange->tooLarge() && status > 0 && isStatusError(reply->error());
    if (!answered || !acceptStatus_(status))
        throw failure(*exchange, reply);
    HttpResponse response = headersOf(reply);
    response.body = reply->readAll();
    co_return response;
}

QCoro::Task<std::unique_ptr<HttpStream>>
HttpClient::openStream(HttpRequest request, std::optional<Duration> inactivity) {
    QNetworkReply* reply = start(request);
    std::unique_ptr<HttpStream> stream(
        new HttpStream(reply, watch(reply, request, inactivity), this, HttpResponse{}));
    QPointer<HttpStream> guard = stream.get();
    while (!stream->finished_ &&
           reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 0)
        co_await nextSignal(stream.get(), &HttpStream::activity);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool failed = stream->exchange_->timedOut() || stream->exchange_->cancelled() ||
                        !isStatusError(reply->error()) || status == 0;
    if (failed || !acceptStatus_(status))
        throw failure(*stream->exchange_, reply);
    stream->response_ = headersOf(reply);
    co_return stream;
}

QCoro::Task<> HttpClient::download(HttpRequest request, QString path,
                                   std::function<void(qint64, qint64)> progress) {
    auto stream = co_await openStream(request, request.receiveTimeout ? request.receiveTimeout
                                                                      : receiveTimeout_);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("cannot write %1").arg(path));
    bool ok = false;
    const qint64 total = stream->response().header("Content-Length").toLongLong(&ok);
    qint64 received = 0;
    while (auto chunk = co_await stream->read()) {
        if (file.write(*chunk) != chunk->size())
            throw Error(QStringLiteral("cannot write %1").arg(path));
        received += chunk->size();
        if (progress)
            progress(received, ok ? total : -1);
    }
    if (!file.commit())
        throw Error(QStringLiteral("cannot write %1").arg(path));
}

HttpStream::HttpStream(QNetworkReply* reply, std::unique_ptr<HttpClient::Exchange> exchange,
                       HttpClient* client, HttpResponse response)
    : reply_(reply), exchange_(std::move(exchange)), client_(client),
      response_(std::move(response)) {
    connect(reply, &QNetworkReply::metaDataChanged, this, &HttpStream::activity);
    connect(reply, &QNetworkReply::readyRead, this, &HttpStream::activity);
    connect(reply, &QNetworkReply::finished, this, [this] {
        finished_ = true;
        emit activity();
    });
}

HttpStream::~HttpStream() {
    close();
}

void HttpStream::close() {
    if (!reply_)
        return;
    QNetworkReply* reply = reply_;
    reply_ = nullptr;
    finished_ = true;
    disconnect(reply, nullptr, this, nullptr);
    exchange_->cancel();
    reply->deleteLater();
    // A read waiting for data wakes up and ends with a cancel instead of waiting for ever.
    emit activity();
}

QCoro::Task<std::optional<QByteArray>> HttpStream::read() {
    QPointer<HttpStream> self(this);
    while (true) {
        if (!self || !reply_)
            throw HttpError(HttpErrorKind::cancel, QStringLiteral("stream closed"));
        if (reply_->bytesAvailable() > 0)
            co_return reply_->readAll();
        if (finished_) {
            const bool clean = !exchange_->timedOut() && !exchange_->cancelled() &&
                               reply_->error() == QNetworkReply::NoError;
            if (!clean)
                throw client_ ? client_->failure(*exchange_, reply_)
                              : HttpError(HttpErrorKind::cancel, QStringLiteral("stream closed"));
            co_return std::nullopt;
        }
        co_await nextSignal(this, &HttpStream::activity);
    }
}

} // namespace orv
