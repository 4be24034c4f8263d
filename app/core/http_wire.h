#pragma once

#include "http_response_parser.h"
#include "socket_end_witness.h"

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

// One HTTP/1.1 exchange on a connection of its own. The request goes out once, asking the peer
// to close the connection after the answer; when the connection is lost, the exchange ends with
// it and nothing is sent again, so a post the camera may have applied, or a reboot, never
// reaches it twice.
//
// The socket's signals are only recorded; what the owner sees is emitted from the event loop,
// so an owner may drop the exchange, or its whole client, in any handler. Nothing is emitted
// after finished().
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

    static constexpr qint64 maxHeadBytes = HttpResponseParser::maxHeadBytes;
    // What one read takes from the socket, and what the socket may hold for us at a time; the
    // rest waits in the system until we read.
    static constexpr qint64 readBytes = 64 * 1024;

    explicit HttpWire(QObject* parent = nullptr);
    ~HttpWire() override;

    // An answer body larger than this ends the exchange as tooLarge, and nothing of it is kept.
    // Set before start().
    void setMaxBody(std::optional<qint64> bytes) { maxBody_ = bytes; }
    // While this much of the body waits to be taken, nothing more is read from the connection,
    // so the peer is slowed down by TCP instead of filling our memory. Reading resumes once the
    // body is taken. Unset, the body cap alone bounds what is kept.
    void setMaxUnread(std::optional<qint64> bytes) { maxUnread_ = bytes; }

    void start(const QByteArray& method, const QUrl& url, const HttpHeaders& headers,
               const QByteArray& body);
    // Ends at once with End::aborted (unless it had ended already); finished() is emitted before
    // this returns, if it was not yet.
    void abort();

    End end() const { return end_; }
    bool isFinished() const { return finishedEmitted_; }
    // Words for people on how it ended; never anything the peer sent.
    QString errorText() const { return errorText_; }

    bool hasHead() const { return headEmitted_; }
    int status() const;
    const HttpHeaders& headers() const;
    qint64 bodyAvailable() const;
    QByteArray takeBody();
    // What the exchange keeps of the answer: the part of a line being read, the body not taken
    // yet, and what the socket holds for us.
    qint64 heldBytes() const;

signals:
    void connected();
    void requestSent();
    void headReceived();
    void bodyReceived();
    void finished();

private:
    void connectSignals();
    void onConnected();
    void onSslErrors(const QList<QSslError>& errors);
    void onBytesWritten();
    void onReadyRead();
    void readSocket();
    bool isReadPaused() const;
    void onDisconnected();
    void onError(QAbstractSocket::SocketError error);
    void fail(QAbstractSocket::SocketError error);

    void endWithParser();

    void finish(End end, const QString& text);
    void postNotify();
    void notify();

    QAbstractSocket* socket_ = nullptr;
    QByteArray request_;
    QByteArray method_;
    std::optional<qint64> maxBody_;
    std::optional<qint64> maxUnread_;
    bool secure_ = false;

    bool isConnected_ = false;
    // Why the peer's certificate was refused, in our words; empty while none was.
    QString certificateRefusal_;
    bool writing_ = false;
    bool isSent_ = false;
    std::optional<HttpResponseParser> parser_;
    QByteArray readBuffer_;
    std::optional<SocketEndWitness> endWitness_;
    bool peerEnded_ = false;
    bool peerReset_ = false;
    bool resumePosted_ = false;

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
