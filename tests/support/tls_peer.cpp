/*
 * Loads the test certificates and key from a directory fixed at build time, and runs a TLS HTTP
 * peer. Each accepted connection becomes a server-side secure socket that the peer keeps in a
 * list. Unless the peer is stalling, the socket gets the chosen certificate and the key and starts
 * encryption. It then buffers the request head until a blank line, answers 200 with the body and
 * disconnects.
 */
#include "tls_peer.h"

#include <QFile>
#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslSocket>

namespace orv::test {

namespace {

QByteArray testFile(const QString& name) {
    QFile file(QStringLiteral(ORV_TEST_TLS_DIR "/") + name);
    // A missing file aborts the whole test executable.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("test certificate %s missing", qPrintable(name));
    return file.readAll();
}

} // namespace

QSslCertificate testAuthority() {
    return testCertificate(QStringLiteral("ca"));
}

QSslCertificate testCertificate(const QString& name) {
    return QSslCertificate(testFile(name + QStringLiteral(".pem")));
}

QSslKey testKey() {
    return QSslKey(testFile(QStringLiteral("peer.key")), QSsl::Ec);
}

void trustTestAuthority() {
    // Only secure sockets whose configuration is taken from the default after this call trust the
    // authority.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificate(testAuthority());
    QSslConfiguration::setDefaultConfiguration(configuration);
}

TlsPeer::TlsPeer(const QString& certificate, QObject* parent)
    : QTcpServer(parent), certificate_(testCertificate(certificate)) {}

TlsPeer::~TlsPeer() {
    // A socket that is already gone leaves a null QPointer, and deleting null does nothing.
    for (const QPointer<QSslSocket>& socket : sockets_)
        delete socket.data();
}

bool TlsPeer::listenOnLoopback() {
    // Port 0 lets the system choose a port, which url then reads.
    return listen(QHostAddress::LocalHost, 0);
}

QString TlsPeer::url(const QString& path) const {
    return QStringLiteral("https://127.0.0.1:%1%2").arg(serverPort()).arg(path);
}

void TlsPeer::incomingConnection(qintptr descriptor) {
    // Counted before the stalling check, so stalled connections count too.
    ++connections_;
    auto* socket = new QSslSocket;
    sockets_.append(socket);
    socket->setSocketDescriptor(descriptor);
    if (stalling_)
        return;
    socket->setLocalCertificate(certificate_);
    socket->setPrivateKey(testKey());
    // Shared through a pointer so that every readyRead call appends to one buffer.
    auto head = std::make_shared<QByteArray>();
    connect(socket, &QSslSocket::readyRead, this, [this, socket, head] {
        *head += socket->readAll();
        if (!head->contains("\r\n\r\n"))
            return;
        head->clear();
        ++requests_;
        // Content-Length follows the body; the default "ok" gives 2.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                      QByteArray::number(body_.size()) + "\r\n\r\n" + body_);
        socket->disconnectFromHost();
    });
    socket->startServerEncryption();
}

} // namespace orv::test
