#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <functional>
#include <utility>

class QTcpSocket;

namespace orv::sim {

using SimHeaders = QList<std::pair<QByteArray, QByteArray>>;

struct SimRequest {
    QByteArray method;
    QByteArray target; // path and query as sent
    QByteArray path;
    QByteArray query;
    SimHeaders headers;
    QByteArray body;
    QByteArray raw; // the request as it came, head and body

    QByteArray header(const QByteArray& name) const;
};

// One connection's answer, written at once or as a stream.
class SimResponder : public QObject {
    Q_OBJECT
public:
    explicit SimResponder(QTcpSocket* socket);

    void send(int status, const QByteArray& contentType, const QByteArray& body,
              const SimHeaders& extra = {});
    // Head of an answer whose body follows through write(); the connection closes at finish().
    void sendHead(int status, const SimHeaders& headers);
    void write(const QByteArray& bytes);
    void finish();
    // Drops the connection without (more of) an answer.
    void closeNow();
    bool isOpen() const;
    qint64 pendingBytes() const;

signals:
    void closed();

private:
    QPointer<QTcpSocket> socket_;
};

// A small HTTP/1.1 server: one request per connection, strict size caps, nothing but what the
// simulator needs.
class SimHttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const SimRequest&, SimResponder*)>;

    explicit SimHttpServer(QObject* parent = nullptr);

    bool listen(const QHostAddress& address, quint16 port);
    void close();
    // Drops every open connection, as a camera that goes down does.
    void dropConnections();
    quint16 port() const { return server_.serverPort(); }
    QHostAddress address() const { return server_.serverAddress(); }
    void setHandler(Handler handler) { handler_ = std::move(handler); }

private:
    void accept();

    QTcpServer server_;
    Handler handler_;
};

} // namespace orv::sim
