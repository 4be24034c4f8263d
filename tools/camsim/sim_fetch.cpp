/*
 * Performs one HTTP GET from a chosen local address. connectFrom() gives a descriptor whose
 * connection a QSocketNotifier watches for writability; onConnectDone() then hands it to socket_,
 * and onConnected() writes the request. onReadyRead() gathers the head through takeHead(), then
 * appends body bytes to body_ up to Content-Length, and onDisconnected() settles an answer that
 * states no length. The stall timer restarts on each read. A stall, like every other failure,
 * leads to end(), which runs once and emits finished().
 */
#include "sim_fetch.h"

#include "connect_from.h"

#include <QList>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace orv::sim {

namespace {

constexpr qsizetype maxHead = 16 * 1024;

} // namespace

SimFetch::SimFetch(const QHostAddress& from, const QUrl& url, QObject* parent)
    : QObject(parent), url_(url) {
    // The timer is single-shot and restarted by each read, so it fires only after 10 s without any
    // data.
    stall_.setSingleShot(true);
    stall_.setInterval(stallMs);
    connect(&stall_, &QTimer::timeout, this, [this] { end(false); });
    connect(&socket_, &QTcpSocket::readyRead, this, &SimFetch::onReadyRead);
    connect(&socket_, &QTcpSocket::disconnected, this, &SimFetch::onDisconnected);
    // A close by the server is excluded here because onDisconnected() judges whether the body was
    // complete.
    connect(&socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        // A close by the server is judged when the socket reports it disconnected.
        if (e != QAbstractSocket::RemoteHostClosedError)
            end(false);
    });
    // Started before connecting, so a connection that never completes also ends after 10 s.
    stall_.start();
    connecting_ = connectFrom(from, QHostAddress(url.host()), quint16(url.port(80)));
    if (connecting_ < 0) {
        // end() is deferred to the event loop, so finished() comes after the constructor returns
        // and the caller has had a chance to connect to it.
        QTimer::singleShot(0, this, [this] { end(false); });
        return;
    }
    connectWatch_ = new QSocketNotifier(connecting_, QSocketNotifier::Write, this);
    connect(connectWatch_, &QSocketNotifier::activated, this, &SimFetch::onConnectDone);
}

SimFetch::~SimFetch() {
    delete connectWatch_;
    // Closes the descriptor only if it was never handed to socket_; after the handover connecting_
    // is -1.
    if (connecting_ >= 0)
        ::close(connecting_);
}

void SimFetch::onConnectDone() {
    // Its own signal is being delivered: it goes afterwards, and watches nothing meanwhile.
    connectWatch_->setEnabled(false);
    connectWatch_->deleteLater();
    connectWatch_ = nullptr;
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(connecting_, SOL_SOCKET, SO_ERROR, &error, &length);
    // Clearing connecting_ here keeps the destructor from closing the same descriptor again.
    const int fd = std::exchange(connecting_, -1);
    if (error != 0 || !socket_.setSocketDescriptor(fd)) {
        ::close(fd);
        end(false);
        return;
    }
    onConnected();
}

QByteArray SimFetch::takeBody() {
    // Leaves body_ empty, so each call returns only the bytes that arrived since the previous
    // call.
    return std::exchange(body_, QByteArray());
}

void SimFetch::onConnected() {
    QByteArray target = url_.path(QUrl::FullyEncoded).toLatin1();
    if (url_.hasQuery())
        target += '?' + url_.query(QUrl::FullyEncoded).toLatin1();
    socket_.write("GET " + target + " HTTP/1.1\r\nHost: " + url_.authority().toLatin1() +
                  "\r\nConnection: close\r\n\r\n");
}

void SimFetch::onReadyRead() {
    if (ended_)
        return;
    stall_.start();
    // Until the head is complete, bytes accumulate in head_. After takeHead() succeeds, what is
    // left in head_ becomes the first body bytes.
    QByteArray bytes = socket_.readAll();
    if (!inBody_) {
        head_ += bytes;
        if (!takeHead())
            return;
        bytes = std::exchange(head_, QByteArray());
    }
    if (length_ >= 0)
        bytes.truncate(qMin<qint64>(bytes.size(), length_ - received_));
    received_ += bytes.size();
    body_ += bytes;
    if (!bytes.isEmpty())
        emit bodyData();
    // A complete body ends the fetch successfully without waiting for the server to close.
    if (length_ >= 0 && received_ == length_) {
        socket_.disconnectFromHost();
        end(true);
    }
}

// True once the head is read; head_ then holds the first body bytes.
bool SimFetch::takeHead() {
    const qsizetype end = head_.indexOf("\r\n\r\n");
    if (end < 0) {
        // A head larger than 16 KiB without its blank line fails the fetch.
        if (head_.size() > maxHead)
            this->end(false);
        return false;
    }
    const QList<QByteArray> lines = head_.left(end).split('\n');
    const QList<QByteArray> statusLine = lines.first().trimmed().split(' ');
    bool numeric = false;
    // Takes the second token of the status line, so "HTTP/1.1 200 OK" gives 200.
    status_ = statusLine.value(1).toInt(&numeric);
    if (!statusLine.first().startsWith("HTTP/1.") || !numeric) {
        this->end(false);
        return false;
    }
    for (const QByteArray& line : lines.mid(1)) {
        const qsizetype colon = line.indexOf(':');
        // The last Content-Length wins. A value that does not parse gives 0, so the answer ends at
        // once with an empty body.
        if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
            length_ = line.mid(colon + 1).trimmed().toLongLong();
    }
    head_.remove(0, end + 4);
    inBody_ = true;
    return true;
}

void SimFetch::onDisconnected() {
    if (ended_)
        return;
    // Reads any final bytes first, since they may complete the head or the stated length.
    onReadyRead();
    if (!ended_)
        end(inBody_ && length_ < 0);
}

void SimFetch::end(bool ok) {
    if (ended_)
        return;
    ended_ = true;
    stall_.stop();
    // Only a failure aborts the socket; a success leaves it to close normally.
    if (!ok)
        socket_.abort();
    emit finished(ok);
}

} // namespace orv::sim
