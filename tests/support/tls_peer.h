#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTcpServer>

class QSslSocket;

namespace orv::test {

// The certificates of tests/support/tls, made once with openssl and kept for a hundred years:
// a test authority, leaves it signed for 127.0.0.1 and for another host, and a self-signed one,
// all on one key.
QSslCertificate testAuthority();
QSslCertificate testCertificate(const QString& name);
QSslKey testKey();
// Adds the test authority to the trust of every secure socket made from now on.
void trustTestAuthority();

// A secure HTTP peer on 127.0.0.1: shows `certificate`, reads each request head and answers 200
// with `body`, then closes. Stalling, it accepts the connection and never begins the handshake.
class TlsPeer : public QTcpServer {
    Q_OBJECT
public:
    explicit TlsPeer(const QString& certificate, QObject* parent = nullptr);
    ~TlsPeer() override;

    bool listenOnLoopback();
    void setStalling(bool stalling) { stalling_ = stalling; }
    void setBody(const QByteArray& body) { body_ = body; }
    QString url(const QString& path) const;

    int connections() const { return connections_; }
    int requests() const { return requests_; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    QSslCertificate certificate_;
    bool stalling_ = false;
    QByteArray body_ = "ok";
    QList<QPointer<QSslSocket>> sockets_;
    int connections_ = 0;
    int requests_ = 0;
};

} // namespace orv::test
