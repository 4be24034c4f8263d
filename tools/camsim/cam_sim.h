#pragma once

#include "sim_answer.h"
#include "sim_http_server.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <deque>
#include <functional>
#include <nlohmann/json.hpp>

namespace orv::sim {

using SimJson = nlohmann::ordered_json;

// A simulated camera: the port-80 API with a state that the posts change, scripted faults per
// path, and a log of every request. Tests run it in-process; the camsim program wraps it.
class CamSim : public QObject {
    Q_OBJECT
public:
    using Route = std::function<void(const SimRequest&, SimResponder*)>;

    explicit CamSim(QObject* parent = nullptr);

    // Port 80 is the camera's; tests give each simulated camera its own 127.x.y.z.
    bool start(const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 80);
    void stop();
    QString host() const { return address_.toString(); }
    quint16 port() const { return port_; }

    // Goes away as a rebooting camera does: the port refuses and open connections drop.
    void goAway();
    // Listens again on the same address and port with uptime 0 and, when given, a new firmware
    // version (the one an update installed). Keeps every other state.
    bool comeBack(const QByteArray& fwVersion = {});
    // From now on a reboot post goes away once it is answered and comes back after `downMs`
    // real milliseconds, with `fwVersionAfter` when given.
    void setRebootDowntime(int downMs, QByteArray fwVersionAfter = {});
    // Comes back at another loopback address (same port), as a camera that got a new address
    // from the network; the status reports the new address. Keeps every other state.
    bool comeBackAt(const QHostAddress& address);
    // Goes away now and comes back after `awayMs` real milliseconds, at `address` when it is
    // not null and reporting `mac` when it is not empty (e.g. the same MAC in lower case).
    void awayFor(int awayMs, const QHostAddress& address = {}, const QString& mac = {});
    bool isAway() const { return away_; }
    // The MAC the status reports, exactly as given (case and blanks kept).
    void setMac(const QString& mac);
    // The identity the status reports, as given: any text, markup included, as a hostile host
    // on the network may send it.
    void setDeviceId(const QString& deviceId);
    void setFwVersion(const QString& fwVersion);
    // The network the camera is on, in the status and in the configuration's network section.
    void setSsid(const QString& ssid);
    // The sleep period as the status reports it.
    void setSleeping(bool sleeping);

    SimJson& status() { return status_; }
    const SimJson& status() const { return status_; }
    SimJson& config() { return config_; }
    void setSnapshot(QByteArray jpeg) { snapshot_ = std::move(jpeg); }
    const QByteArray& snapshot() const { return snapshot_; }

    // The next answers for `path`, used one per request.
    void script(const QByteArray& path, QList<SimAnswer> answers);
    // Every request for `path` gets `answer` until the fault is cleared; the scripts above still
    // come first.
    void failAlways(const QByteArray& path, SimAnswer answer) { faults_.insert(path, answer); }
    void clearFault(const QByteArray& path) { faults_.remove(path); }
    // The live stream and the event stream fail while everything else answers, as a camera does
    // whose stream service is down (404) or that still serves an old client (502, or a close).
    // `how` is a status code or "close"; false for anything else.
    bool failStreams(const QByteArray& how);
    void streamsAnswer();
    // The next `times` reads of "/config" fail with `status`.
    void failConfig(int times, int status = 500);
    // GET "/config" leaves these sections out and lists them under "_partial_failures", as a
    // camera does when it could not read them; an empty list ends it.
    void setConfigPartialFailures(QStringList sections) { partialFailures_ = std::move(sections); }
    // Further paths (event stream, live stream, ...) plug in here.
    void addRoute(const QByteArray& path, Route route);

    const QList<SimRequest>& requests() const { return requests_; }
    QList<SimRequest> requestsTo(const QByteArray& path) const;
    QStringList requestLines() const; // "GET /status", in order
    void clearRequests() { requests_.clear(); }

    int reboots() const { return reboots_; }

signals:
    void requestReceived(const QByteArray& path);
    void rebooted();
    void wentAway();
    void cameBack();

private:
    void handle(const SimRequest& request, SimResponder* responder);
    void answerAsCamera(const SimRequest& request, SimResponder* responder, bool asText);
    void apply(const QByteArray& path, const SimJson& body);
    void control(const QByteArray& query, SimResponder* responder);
    SimJson configAnswer() const;

    SimHttpServer http_;
    QHostAddress address_;
    quint16 port_ = 0;
    int rebootDownMs_ = 0;
    QByteArray fwAfterReboot_;
    SimJson status_;
    SimJson config_;
    QStringList partialFailures_;
    QByteArray snapshot_;
    QHash<QByteArray, std::deque<SimAnswer>> scripts_;
    QHash<QByteArray, SimAnswer> faults_;
    QHash<QByteArray, Route> routes_;
    QList<SimRequest> requests_;
    int reboots_ = 0;
    bool away_ = false;
};

} // namespace orv::sim
