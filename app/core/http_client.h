#pragma once

#include "clock.h"
#include "errors.h"
#include "http_wire.h"
#include "json_fwd.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>
#include <variant>

namespace orv {

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
    // Per-request time-outs take precedence over the client's.
    std::optional<Duration> connectTimeout;
    std::optional<Duration> sendTimeout;
    std::optional<Duration> receiveTimeout;
    // Bounds the whole exchange, however slowly the peer hands out its bytes.
    std::optional<Duration> totalTimeout;
    // An answer of send() with a larger body fails as answerTooLarge (default:
    // defaultMaxBodyBytes).
    std::optional<qint64> maxBodyBytes;

    static HttpRequest get(const QUrl& url);
    // The body as compact JSON text with the JSON content type.
    static HttpRequest postJson(const QUrl& url, const Json& body);
};

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    QByteArray body;

    // The header's value (names compared without regard to case), empty when absent.
    QByteArray header(const QByteArray& name) const;
    bool isJson() const;
    // JSON when the content type says JSON, else the body as text.
    std::variant<Json, QString> decoded() const;
    // The decoded body when it is a JSON object; a FormatError otherwise (also for JSON text that
    // came without a JSON content type).
    Json jsonObject() const;
};

class HttpStream;

// Our HTTP client: time-outs on the Clock (connect = until the connection is made, send = until
// the request is written, receive = waiting for and reading the whole answer of send(), and every
// wait for more of a stream), a per-client rule for which statuses count as an answer, no
// redirects, no proxy. Each request goes out once, on a connection of its own that is closed
// after the answer. Failures are HttpError; an answer whose status the rule refuses fails as
// badResponse with that status as soon as its head is in, whatever its body does after.
class HttpClient : public QObject {
    Q_OBJECT
public:
    // Status and configuration answers are a few KiB.
    static constexpr qint64 defaultMaxBodyBytes = 256 * 1024;
    // What a stream or a download keeps for a slow reader before it stops reading from the
    // connection.
    static constexpr qint64 maxUnreadStreamBytes = 4 * 1024 * 1024;

    explicit HttpClient(Clock& clock, QObject* parent = nullptr);
    ~HttpClient() override;

    void setConnectTimeout(std::optional<Duration> timeout) { connectTimeout_ = timeout; }
    void setSendTimeout(std::optional<Duration> timeout) { sendTimeout_ = timeout; }
    void setReceiveTimeout(std::optional<Duration> timeout) { receiveTimeout_ = timeout; }
    void setTimeouts(Duration all);
    // Default: 200 to 299 count as an answer; any other status is a badResponse failure.
    void setAcceptStatus(std::function<bool(int)> accept) { acceptStatus_ = std::move(accept); }
    void setDefaultHeader(const QByteArray& name, const QByteArray& value);

    Clock& clock() const { return clock_; }

    QCoro::Task<HttpResponse> send(HttpRequest request);
    // Resolves once the answer's status and headers are in; the body is read from the stream.
    // `inactivity` bounds every wait for more data, the first included.
    QCoro::Task<std::unique_ptr<HttpStream>> openStream(HttpRequest request,
                                                        std::optional<Duration> inactivity);
    // Writes the body to `path` (replaced only when the whole body arrived), reporting bytes
    // received and the total (-1 when unknown), and handing each chunk as it goes to the file to
    // `written` (for a hash taken on the way), whose task is awaited before the next read.
    QCoro::Task<> download(HttpRequest request, QString path,
                           std::function<void(qint64, qint64)> progress = {},
                           std::function<QCoro::Task<>(QByteArray)> written = {});

    // Ends every request in flight with a cancel failure.
    void close();

    // Exchanges of every client that have not ended yet.
    static int exchangesInFlight();

private:
    friend class HttpStream;
    class Exchange;

    HttpWire* start(const HttpRequest& request, std::optional<qint64> maxBody);
    std::unique_ptr<Exchange> watch(HttpWire* wire, const HttpRequest& request,
                                    std::optional<Duration> inactivity = std::nullopt);
    // The head is in and its status is not one this client takes as an answer.
    bool refused(const HttpWire& wire) const;
    HttpError failure(const Exchange& exchange, const HttpWire& wire) const;
    HttpResponse headersOf(const HttpWire& wire) const;

    Clock& clock_;
    std::optional<Duration> connectTimeout_;
    std::optional<Duration> sendTimeout_;
    std::optional<Duration> receiveTimeout_;
    std::function<bool(int)> acceptStatus_;
    HttpHeaders defaultHeaders_;
    QList<QPointer<HttpWire>> inFlight_;
};

// The body of a streamed answer, read chunk by chunk.
class HttpStream : public QObject {
    Q_OBJECT
public:
    ~HttpStream() override;

    const HttpResponse& response() const { return response_; }
    // Everything of the body that came since the last read, or nullopt at the end of the body.
    // Fails with receiveTimeout after the inactivity limit and with the transfer's error. While
    // maxUnreadStreamBytes wait unread, nothing more is taken from the connection.
    QCoro::Task<std::optional<QByteArray>> read();
    void close();

signals:
    void activity();

private:
    friend class HttpClient;
    HttpStream(HttpWire* wire, std::unique_ptr<HttpClient::Exchange> exchange, HttpClient* client,
               HttpResponse response);

    QPointer<HttpWire> wire_;
    std::unique_ptr<HttpClient::Exchange> exchange_;
    QPointer<HttpClient> client_;
    HttpResponse response_;
    bool finished_ = false;
};

} // namespace orv
