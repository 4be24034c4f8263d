#include "cam_sim.h"

#include "jpeg_encoder.h"

#include <QDateTime>
#include <QTimer>
#include <QUrlQuery>

namespace orv::sim {

namespace {

// Only cam_ip depends on input. start rebuilds the whole status from this, so status setters
// called before start are lost.
SimJson defaultStatus(const QString& ip) {
    return SimJson{
        {"device_id", "ORVQX-0001"},
        {"mac_address", "AA:BB:CC:00:00:01"},
        {"fw_version", "1.4.2"},
        {"cam_ip", ip.toStdString()},
        {"rtsp_port", 554},
        {"wifi_ssid", "halow-lab"},
        {"wifi_state", "connected"},
        {"solar_charging", true},
        {"solar_charging_state", "Charging"},
        {"night_mode", false},
        {"sleep_mode", false},
        {"uptime_sec", 3600},
        {"rtc_set", false},
        {"rtc_source", nullptr},
        {"rtc_last_sync_unix", nullptr},
        {"country_code", "JP"},
        {"app_type", 3},
    };
}

SimJson defaultConfig() {
    return SimJson{
        {"network",
         {{"wifi_ssid", "halow-lab"}, {"wifi_passphrase_set", true}, {"country_code", "JP"}}},
        {"image", {{"image_resolution", "FullHD"}, {"capture_interval", "1sec"}}},
        {"nightmode", {{"onoff", "Off"}, {"start", nullptr}, {"end", nullptr}}},
        {"sleeptime", {{"onoff", "Off"}, {"start", nullptr}, {"end", nullptr}}},
        {"clock_sync",
         {{"tz_offset_min", 540},
          {"rtc_set", false},
          {"rtc_source", nullptr},
          {"rtc_last_sync_unix", nullptr}}},
    };
}

QByteArray dump(const SimJson& value) {
    return QByteArray::fromStdString(value.dump());
}

} // namespace

// Every request goes through handle, so a script or fault on /sim/camera takes precedence over its
// control route.
CamSim::CamSim(QObject* parent)
    : QObject(parent), config_(defaultConfig()), snapshot_(encodeJpeg(testPicture(640, 360, 0))) {
    http_.setHandler([this](const SimRequest& r, SimResponder* w) { handle(r, w); });
    addRoute("/sim/camera", [this](const SimRequest& request, SimResponder* responder) {
        control(request.query, responder);
    });
}

bool CamSim::start(const QHostAddress& address, quint16 port) {
    address_ = address;
    status_ = defaultStatus(address.toString());
    if (!http_.listen(address, port))
        return false;
    // The port comes from the server after listening, not from the argument, and comeBack reopens
    // on this recorded port.
    port_ = http_.port();
    return true;
}

void CamSim::stop() {
    http_.close();
}

void CamSim::goAway() {
    // Closing first refuses new connections before the open ones drop; away_ is set before the
    // signal so handlers already see it.
    http_.close();
    http_.dropConnections();
    away_ = true;
    emit wentAway();
}

bool CamSim::comeBack(const QByteArray& fwVersion) {
    // Uptime is reset even if reopening fails. An empty fwVersion keeps the current version.
    status_["uptime_sec"] = 0;
    if (!fwVersion.isEmpty())
        status_["fw_version"] = fwVersion.toStdString();
    // On failure away_ stays true and no cameBack is emitted.
    if (!http_.listen(address_, port_))
        return false;
    away_ = false;
    emit cameBack();
    return true;
}

bool CamSim::comeBackAt(const QHostAddress& address) {
    // A non-loopback address returns false without touching the address, status or listener.
    if (!address.isLoopback())
        return false;
    address_ = address;
    status_["cam_ip"] = address.toString().toStdString();
    return comeBack();
}

void CamSim::awayFor(int awayMs, const QHostAddress& address, const QString& mac) {
    goAway();
    // The timer belongs to this, so destroying the sim cancels the return. The MAC is set before
    // reopening, so the first status after the return already shows it. A null address returns at
    // the old address.
    QTimer::singleShot(awayMs, this, [this, address, mac] {
        if (!mac.isEmpty())
            setMac(mac);
        if (address.isNull())
            comeBack();
        else
            comeBackAt(address);
    });
}

void CamSim::setMac(const QString& mac) {
    status_["mac_address"] = mac.toStdString();
}

void CamSim::setDeviceId(const QString& deviceId) {
    status_["device_id"] = deviceId.toStdString();
}

void CamSim::setFwVersion(const QString& fwVersion) {
    status_["fw_version"] = fwVersion.toStdString();
}

void CamSim::setSsid(const QString& ssid) {
    status_["wifi_ssid"] = ssid.toStdString();
    // The SSID lives in both documents, and /config/network updates both the same way.
    config_["network"]["wifi_ssid"] = ssid.toStdString();
}

void CamSim::setSleeping(bool sleeping) {
    status_["sleep_mode"] = sleeping;
}

// "/sim/camera?action=away&ms=N[&address=127.0.0.x][&mac=...]" and
// "/sim/camera?action=sleep&on=1|0", "/sim/camera?action=fail-streams&how=404|502|close" and
// "/sim/camera?action=streams-ok", for manual runs of the program.
void CamSim::control(const QByteArray& query, SimResponder* responder) {
    const QUrlQuery items(QString::fromLatin1(query));
    const QString action = items.queryItemValue(QStringLiteral("action"));
    if (action == QLatin1String("away")) {
        // A missing address parameter gives a null address, which passes this check and later
        // means coming back at the old address.
        const QHostAddress address(items.queryItemValue(QStringLiteral("address")));
        if (!address.isNull() && !address.isLoopback()) {
            responder->send(400, "text/plain", "loopback addresses only");
            return;
        }
        // A missing or non-numeric ms gives 0, so the return is queued for the next event-loop
        // pass after going away.
        const int ms = items.queryItemValue(QStringLiteral("ms")).toInt();
        const QString mac = items.queryItemValue(QStringLiteral("mac"), QUrl::FullyDecoded);
        responder->send(200, "text/plain", "ok");
        // After the answer has left: going away drops every connection.
        QTimer::singleShot(20, this, [this, ms, address, mac] { awayFor(ms, address, mac); });
        return;
    }
    if (action == QLatin1String("sleep")) {
        // Any value other than "1", including a missing one, turns sleep off.
        setSleeping(items.queryItemValue(QStringLiteral("on")) == QLatin1String("1"));
        responder->send(200, "text/plain", "ok");
        return;
    }
    if (action == QLatin1String("fail-streams")) {
        if (!failStreams(items.queryItemValue(QStringLiteral("how")).toLatin1())) {
            responder->send(400, "text/plain", "how: a 4xx or 5xx status, or close");
            return;
        }
        responder->send(200, "text/plain", "ok");
        return;
    }
    if (action == QLatin1String("streams-ok")) {
        streamsAnswer();
        responder->send(200, "text/plain", "ok");
        return;
    }
    responder->send(400, "text/plain", "unknown action");
}

// A downtime of 0 or less makes a reboot only count and reset uptime, without going offline.
void CamSim::setRebootDowntime(int downMs, QByteArray fwVersionAfter) {
    rebootDownMs_ = downMs;
    fwAfterReboot_ = std::move(fwVersionAfter);
}

void CamSim::script(const QByteArray& path, QList<SimAnswer> answers) {
    // Answers are appended after any still queued for the path, and handle consumes one per
    // request.
    auto& queue = scripts_[path];
    for (SimAnswer& answer : answers)
        queue.push_back(std::move(answer));
}

bool CamSim::failStreams(const QByteArray& how) {
    bool isCode = false;
    const int status = how.toInt(&isCode);
    // For example, "503" becomes a 503 answer, while "302" or "abc" return false and change
    // nothing.
    if (how != "close" && (!isCode || status < 400 || status > 599))
        return false;
    const SimAnswer answer =
        how == "close" ? SimAnswer::closing()
                       : SimAnswer::withStatus(status, R"({"error":"stream unavailable"})");
    // Both stream paths keep this fault until streamsAnswer clears it, though scripted answers
    // still come first.
    failAlways("/stream_lp.mjpeg", answer);
    failAlways("/events", answer);
    return true;
}

void CamSim::streamsAnswer() {
    clearFault("/stream_lp.mjpeg");
    clearFault("/events");
}

void CamSim::failConfig(int times, int status) {
    QList<SimAnswer> failures;
    // When times is 0 or less, nothing is scripted. Each failure is consumed by one request to
    // exactly "/config", of any method.
    for (int i = 0; i < times; ++i)
        failures.append(SimAnswer::withStatus(status, R"({"error":"config unavailable"})"));
    script("/config", failures);
}

SimJson CamSim::configAnswer() const {
    if (partialFailures_.isEmpty())
        return config_;
    // For example, with partialFailures_ holding "image", the answer lacks the image section and
    // carries "_partial_failures":["image"].
    SimJson answer = config_;
    SimJson failed = SimJson::array();
    for (const QString& section : partialFailures_) {
        answer.erase(section.toStdString());
        failed.push_back(section.toStdString());
    }
    answer["_partial_failures"] = failed;
    return answer;
}

void CamSim::addRoute(const QByteArray& path, Route route) {
    routes_.insert(path, std::move(route));
}

QList<SimRequest> CamSim::requestsTo(const QByteArray& path) const {
    QList<SimRequest> out;
    for (const SimRequest& request : requests_)
        if (request.path == path)
            out.append(request);
    return out;
}

QStringList CamSim::requestLines() const {
    QStringList out;
    for (const SimRequest& request : requests_)
        out.append(QString::fromLatin1(request.method + ' ' + request.path));
    return out;
}

void CamSim::handle(const SimRequest& request, SimResponder* responder) {
    // The request is recorded and announced before any answer, including ones that are delayed,
    // silent or closed.
    requests_.append(request);
    emit requestReceived(request.path);

    SimAnswer answer;
    if (auto scripted = scripts_.find(request.path);
        scripted != scripts_.end() && !scripted->empty()) {
        answer = scripted->front();
        scripted->pop_front();
    } else if (auto fault = faults_.find(request.path); fault != faults_.end()) {
        answer = *fault;
    } else {
        if (auto route = routes_.find(request.path); route != routes_.end())
            (*route)(request, responder);
        else
            answerAsCamera(request, responder, false);
        return;
    }

    // The request and answer are captured by value because act may run later. The QPointer lets a
    // delayed act do nothing if the responder has been deleted in the meantime.
    auto act = [this, request, answer, responder = QPointer<SimResponder>(responder)] {
        if (!responder)
            return;
        switch (answer.action) {
        case SimAnswer::Action::close:
            responder->closeNow();
            return;
        case SimAnswer::Action::silent:
            return;
        case SimAnswer::Action::closeMidBody: {
            // The status document is sent whatever the path. Content-Length declares the full
            // size, half the body is written, and the connection closes 20 ms later.
            const QByteArray body = dump(status_);
            responder->sendHead(200, {{"Content-Type", "application/json"},
                                      {"Content-Length", QByteArray::number(body.size())}});
            responder->write(body.left(body.size() / 2));
            QTimer::singleShot(20, responder, [responder] { responder->closeNow(); });
            return;
        }
        case SimAnswer::Action::answer:
            // The head goes out now, and the body follows as one chunk after the delay. For
            // example, a 26-byte body is sent as "1a\r\n", the body, then the terminating zero
            // chunk.
            if (answer.bodyAfterMs >= 0) {
                responder->sendHead(answer.status, {{"Content-Type", answer.contentType},
                                                    {"Transfer-Encoding", "chunked"}});
                const QByteArray chunks = QByteArray::number(answer.body.size(), 16) + "\r\n" +
                                          answer.body + "\r\n0\r\n\r\n";
                QTimer::singleShot(answer.bodyAfterMs, responder, [responder, chunks] {
                    responder->write(chunks);
                    responder->finish();
                });
            } else if (answer.asText)
                answerAsCamera(request, responder, true);
            else if (answer.body.isEmpty() && answer.status >= 200 && answer.status < 300)
                answerAsCamera(request, responder, false);
            else
                responder->send(answer.status, answer.contentType, answer.body);
            return;
        }
    };
    // The timer is parented to the responder, so it dies with the connection.
    if (answer.delayMs > 0)
        QTimer::singleShot(answer.delayMs, responder, act);
    else
        act();
}

void CamSim::answerAsCamera(const SimRequest& request, SimResponder* responder, bool asText) {
    // asText changes only the Content-Type of the status and config answers.
    const QByteArray type = asText ? "text/plain" : "application/json";
    const QByteArray& path = request.path;
    if (request.method == "GET" && path == "/status") {
        responder->send(200, type, dump(status_));
    } else if (request.method == "GET" && path == "/config") {
        responder->send(200, type, dump(configAnswer()));
    } else if (request.method == "GET" && path == "/snapshot") {
        responder->send(200, "image/jpeg", snapshot_);
    } else if (request.method == "POST" && path.startsWith("/config/")) {
        const SimJson body =
            SimJson::parse(request.body.begin(), request.body.end(), nullptr, false);
        if (path != "/config/reboot" && !body.is_object()) {
            responder->send(400, "application/json", R"({"error":"bad json"})");
            return;
        }
        // An unknown /config/ path with an object body changes nothing but still gets 200.
        apply(path, body);
        responder->send(200, "application/json", R"({"ok":true})");
    } else {
        responder->send(404, "application/json", R"({"error":"not found"})");
    }
}

void CamSim::apply(const QByteArray& path, const SimJson& body) {
    if (path == "/config/network") {
        auto& network = config_["network"];
        // A missing wifi_ssid clears the SSID. The passphrase counts as set only when it is a
        // non-empty string.
        network["wifi_ssid"] = body.value("wifi_ssid", "");
        const auto pass = body.find("wifi_passphrase");
        network["wifi_passphrase_set"] =
            pass != body.end() && pass->is_string() && !pass->get<std::string>().empty();
        if (body.contains("country_code")) {
            network["country_code"] = body["country_code"];
            status_["country_code"] = body["country_code"];
        }
        status_["wifi_ssid"] = network["wifi_ssid"];
    } else if (path == "/config/image") {
        // These sections are replaced whole by the posted object, with no merging.
        config_["image"] = body;
    } else if (path == "/config/nightmode") {
        config_["nightmode"] = body;
    } else if (path == "/config/sleeptime") {
        config_["sleeptime"] = body;
    } else if (path == "/config/clock_sync") {
        auto& clock = config_["clock_sync"];
        clock["tz_offset_min"] = body.value("tz_offset_min", 0);
        // Any clock_sync POST marks the RTC as set. Missing fields default to 0 or an empty
        // string.
        clock["rtc_set"] = true;
        clock["rtc_source"] = body.value("source", "");
        clock["rtc_last_sync_unix"] = body.value("utc_unix", 0);
        status_["rtc_set"] = true;
        status_["rtc_source"] = clock["rtc_source"];
        status_["rtc_last_sync_unix"] = clock["rtc_last_sync_unix"];
    } else if (path == "/config/reboot") {
        // A reboot is counted and uptime reset even when no downtime is configured.
        ++reboots_;
        status_["uptime_sec"] = 0;
        if (rebootDownMs_ > 0) {
            // New connections are refused at once; the answer to the reboot gets a moment to
            // leave before the open connections drop.
            http_.close();
            QTimer::singleShot(20, this, [this] { http_.dropConnections(); });
            // The firmware version is captured at reboot time. An empty value keeps the current
            // version on return.
            QTimer::singleShot(rebootDownMs_, this, [this, fw = fwAfterReboot_] { comeBack(fw); });
        }
        emit rebooted();
    }
}

} // namespace orv::sim
