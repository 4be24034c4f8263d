#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace orv::sim {

// One GET as the camera's firmware makes it: one connection from the camera's own address (so the
// server sees the camera as its source, as on a real network), made once and never tried again
// when it is refused or reset, the request written as soon as it is up, then the answer's head
// and body as they arrive. A body ends at its stated length, or at the close when none is
// stated. Ends once, with finished().
class SimFetch : public QObject {
    Q_OBJECT
public:
    // The camera gives up on an answer that moves nothing for this long.
    static constexpr int stallMs = 10000;

    SimFetch(const QHostAddress& from, const QUrl& url, QObject* parent = nullptr);
    ~SimFetch() override;

    int status() const { return status_; }
    // The body bytes that came since the last call.
    QByteArray takeBody();

signals:
    // Body bytes are waiting in takeBody().
    void bodyData();
    // `ok`: a whole answer (any status) came; otherwise the connection failed or stalled.
    void finished(bool ok);

private:
    void onConnectDone();
    void onConnected();
    void onReadyRead();
    void onDisconnected();
    bool takeHead();
    void end(bool ok);

    // Our own until the connection is up: a socket of Qt's tries the address again after a reset.
    int connecting_ = -1;
    QSocketNotifier* connectWatch_ = nullptr;
    QTcpSocket socket_;
    QTimer stall_;
    QUrl url_;
    QByteArray head_;
    QByteArray body_;
    bool inBody_ = false;
    bool ended_ = false;
    int status_ = 0;
    // -1 while the answer states no length.
    qint64 length_ = -1;
    qint64 received_ = 0;
};

} // namespace orv::sim
