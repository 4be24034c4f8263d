#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslError>
#include <QString>
#include <QUrl>
#include <optional>
#include <utility>

namespace orv {

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

// One HTTP/1.1 exchange on a connection of its own. The request goes out once, asking the peer
// to close the connection after the answer; when the connection is lost, the exchange ends with
// it and nothing is sent again, so a post the camera may have applied, or a reboot, never
// reaches it twice.
//
// The socket's signals are only recorded; what the owner sees is emitted from the event loop,
// so an owner may drop the exchange, or its whole client, in any handler.
class HttpWire : public QObject {
    Q_OBJECT
public:
    enum class End {
        running,
        done,
        // No connection was made, or it failed before any of the request went out.
        connectFailed,
        // The secure handshake refused the peer's certificate; nothing of the request went out.
        badCertificate,
        // The connection was lost after the request had started to go out.
        closed,
        malformed,
        tooLarge,
        aborted,
    };

    static constexpr qint64 maxHeadBytes = 64 * 1024;

    explicit HttpWire(QObject* parent = nullptr);
    ~HttpWire() override;

    // An answer body larger than this ends the exchange as tooLarge, and nothing of it is kept.
    void setMaxBody(std::optional<qint64> bytes) { maxBody_ = bytes; }

    void start(const QByteArray& method, const QUrl& url, const HttpHeaders& headers,
               const QByteArray& body);
    // Ends at once with End::aborted; finished() is emitted before this returns.
    void abort();

    End end() const { return end_; }
    bool isFinished() const { return finishedEmitted_; }
    // Words for people on how it ended; never anything the peer sent.
    QString errorText() const { return errorText_; }

    bool hasHead() const { return headEmitted_; }
    int status() const { return status_; }
    const HttpHeaders& headers() const { return headers_; }
    qint64 bodyAvailable() const { return body_.size(); }
    QByteArray takeBody() { return std::exchange(body_, {}); }

signals:
    void connected();
    void requestSent();
    void headReceived();
    void bodyReceived();
    void finished();

private:
    enum class Framing { none, length, chunked, untilClose };
    enum class ChunkStep { size, data, dataEnd, trailer };

    void connectSignals();
    void onConnected();
    void onSslErrors(const QList<QSslError>& errors);
    void onBytesWritten();
    void onReadyRead();
    void onDisconnected();
    void onError(QAbstractSocket::SocketError error);
    void fail(QAbstractSocket::SocketError error);

    // Each returns false when it needs more bytes or the exchange ended.
    bool parseHead();
    bool parseBody();
    bool takeLine(QByteArray& line);
    void addBody(QByteArray bytes);

    void finish(End end, const QString& text);
    void postNotify();
    void notify();

    QAbstractSocket* socket_ = nullptr;
    QByteArray request_;
    QByteArray method_;
    std::optional<qint64> maxBody_;

    bool isConnected_ = false;
    // Why the peer's certificate was refused, in our words; empty while none was.
    QString certificateRefusal_;
    bool writing_ = false;
    bool isSent_ = false;
    bool gotAnyByte_ = false;
    bool headDone_ = false;
    QByteArray in_;
    int status_ = 0;
    HttpHeaders headers_;
    Framing framing_ = Framing::none;
    ChunkStep chunkStep_ = ChunkStep::size;
    qint64 remaining_ = 0;
    qint64 bodyTotal_ = 0;
    QByteArray body_;

    End end_ = End::running;
    QString errorText_;

    bool notifyPosted_ = false;
    bool connectedEmitted_ = false;
    bool sentEmitted_ = false;
    bool headEmitted_ = false;
    qint64 bodyEmittedAt_ = 0;
    bool finishedEmitted_ = false;
};

} // namespace orv
