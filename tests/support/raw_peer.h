#pragma once

#include "fake_clock.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>

namespace orv::test {

// A peer on a loopback address that speaks just enough HTTP to misbehave the way a test needs.
// It reads each request in full before it acts.
class RawPeer : public QObject {
    Q_OBJECT
public:
    enum class Mode {
        // Answers 200 with a head that promises no length, then sends what the test pushes.
        talk,
        // Sends the bytes given by setAnswer, then closes the connection or keeps it open.
        answer,
        // Reads the request and closes the connection without a word (FIN).
        closeAfterRequest,
        // The same, resetting the connection (RST).
        resetAfterRequest,
    };

    explicit RawPeer(Mode mode, QObject* parent = nullptr);
    ~RawPeer() override;

    bool listen(const QHostAddress& address, quint16 port);
    // On the camera port of a fresh loopback address.
    bool listenAsCamera();
    QString host() const { return server_.serverAddress().toString(); }
    quint16 port() const { return server_.serverPort(); }

    // Request lines ("POST /config/reboot") in the order they were read.
    QStringList requests() const { return requests_; }
    void setAnswer(const QByteArray& raw, bool thenClose) {
        answer_ = raw;
        closeAfterAnswer_ = thenClose;
    }
    // Sends the bytes on every open connection that was answered: in talk mode after its head,
    // in answer mode after an answer left open.
    void push(const QByteArray& bytes);
    qint64 pushed() const { return pushed_; }
    int openConnections() const;

private:
    struct Connection {
        QPointer<QTcpSocket> socket;
        QByteArray in;
        bool answered = false;
    };

    void onConnection();
    void onData(Connection* connection);

    Mode mode_;
    QTcpServer server_;
    QList<Connection*> connections_;
    QStringList requests_;
    QByteArray answer_;
    bool closeAfterAnswer_ = true;
    qint64 pushed_ = 0;
};

// Runs real events and fake time until `done` holds while the peer talks: at every step the
// peer sends `chunk` and fake time moves on by `step`. False when `limit` of fake time passed.
bool talkUntil(FakeClock& clock, RawPeer& peer, const QByteArray& chunk, Duration step,
               const std::function<bool()>& done, Duration limit);

} // namespace orv::test
