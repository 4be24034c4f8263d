#pragma once

#include "sim_answer.h"
#include "sim_http_server.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <deque>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

namespace orv::sim {

class SimFetch;

// The camera's update service on port 8081: status, a pairing window, bearer-token checks, and an
// update that really fetches the manifest and the images from the URL it is given (loopback
// only, from the camera's own address), checks their sizes and SHA-256, stages them and
// "reboots" into the new version.
class OtaSim : public QObject {
    Q_OBJECT
public:
    enum State { idle, negotiate, downloading, verifying, staged, commit, rollbacked, failed };
    // The camera's error numbers in the progress answer.
    enum ErrorCode {
        noError = 0,
        fetchFailed = 1,
        badManifest = 2,
        sizeMismatch = 3,
        hashMismatch = 4
    };

    explicit OtaSim(QObject* parent = nullptr);
    ~OtaSim() override;

    bool start(const QHostAddress& address, quint16 port = 8081);
    void stop();
    QString host() const { return address_.toString(); }
    quint16 port() const { return port_; }

    QString fwVersion = QStringLiteral("1.4.2");
    QString deviceId = QStringLiteral("ORVQX-0001");
    bool pairingWindowOpen = true;
    // The camera's clock for the token check, Unix seconds; the real time unless a test sets it.
    std::function<qint64()> unixNow;
    qint64 tokenSkewSeconds = 300;
    // Milliseconds the camera stays staged, and is away while it reboots.
    int stagedMs = 50;
    int rebootMs = 100;
    // Runs a step after a delay: real time by default; tests that drive a fake clock put the
    // camera's pauses on it.
    std::function<void(int ms, std::function<void()> step)> after;
    // Flips one received byte of each image, so that the camera's own check fails.
    bool corruptDownloads = false;

    State state() const { return state_; }
    const QByteArray& sharedKey() const { return key_; }
    int reboots() const { return reboots_; }

    void script(const QByteArray& path, QList<SimAnswer> answers);
    const QList<SimRequest>& requests() const { return requests_; }
    QList<SimRequest> requestsTo(const QByteArray& path) const;

    // The key derivation and token check the camera firmware does, written apart from the
    // program's so that a slip on either side shows.
    static QByteArray deriveKey(const QByteArray& clientNonce, const QByteArray& deviceNonce);
    bool tokenValid(const QByteArray& authorization) const;

signals:
    void requestReceived(const QByteArray& path);
    void rebooted();

private:
    struct Image {
        QString file;
        QString version;
        qint64 size = 0;
        QString sha256;
    };

    void handle(const SimRequest& request, SimResponder* responder);
    void answer(const SimRequest& request, SimResponder* responder);
    void beginUpdate(const QUrl& manifestUrl);
    void onManifest(bool ok);
    void fetchNextImage();
    void onImageData();
    void onImageDone(bool ok);
    void fail(ErrorCode code);
    void abortTransfer();
    void reboot();

    SimHttpServer http_;
    QHostAddress address_;
    quint16 port_ = 0;
    QByteArray key_;
    int reboots_ = 0;
    State state_ = idle;
    int error_ = noError;
    qint64 written_ = 0;
    qint64 total_ = 0;
    QString stagedVersion_;
    QUrl manifestUrl_;
    QList<Image> images_;
    int imageIndex_ = 0;
    qint64 imageBytes_ = 0;
    std::unique_ptr<QCryptographicHash> hash_;
    QPointer<SimFetch> fetch_;
    quint64 generation_ = 0;
    QHash<QByteArray, std::deque<SimAnswer>> scripts_;
    QList<SimRequest> requests_;
};

} // namespace orv::sim
