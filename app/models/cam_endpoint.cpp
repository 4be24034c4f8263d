/*
 * Builds camera addresses: one HTTP port held for the whole process and read by every CamEndpoint,
 * URLs made from an endpoint's IP, copies with chosen fields changed, and JSON, text and hash
 * forms. setCameraHttpPort must run before any URL is built, because URLs read the port at the
 * moment they are made and nothing is rebuilt later.
 */
#include "cam_endpoint.h"

#include "core/json.h"
#include "core/url.h"
#include "value_text.h"

#include <QHashFunctions>

namespace orv {

namespace {
// Shared by all endpoints and not stored in any of them, so changing it moves every camera's URLs
// at once and leaves toJson, toString, equality and qHash unchanged.
quint16 httpPort = 80;
} // namespace

quint16 cameraHttpPort() {
    return httpPort;
}

void setCameraHttpPort(quint16 port) {
    httpPort = port;
}

QString discoveryMethodName(DiscoveryMethod method) {
    switch (method) {
    case DiscoveryMethod::usbDirect:
        return QStringLiteral("usbDirect");
    case DiscoveryMethod::mdns:
        return QStringLiteral("mdns");
    case DiscoveryMethod::pingSweep:
        return QStringLiteral("pingSweep");
    case DiscoveryMethod::manual:
        return QStringLiteral("manual");
    }
    // Reached only by a value outside the four enumerators, for example a cast from 7, which is
    // then named "manual".
    return QStringLiteral("manual");
}

QUrl CamEndpoint::http(const QString& path) const {
    return makeHttpUrl(ip, httpPort == 80 ? -1 : httpPort, path);
}

// Unlike http, the port is always written, even 80, and the query is "res=" plus the argument, for
// example "res=fhd".
QUrl CamEndpoint::streamLp(const QString& resolution) const {
    return makeHttpUrl(ip, httpPort, QStringLiteral("/stream_lp.mjpeg"),
                       QStringLiteral("res=") + resolution);
}

CamEndpoint CamEndpoint::copyWith(const CamEndpointChanges& changes) const {
    CamEndpoint next = *this;
    // Only an outer optional that is set changes a field; for mac and deviceId, a set outer
    // optional holding nullopt clears the field.
    if (changes.rtspPort)
        next.rtspPort = *changes.rtspPort;
    if (changes.mac)
        next.mac = *changes.mac;
    if (changes.deviceId)
        next.deviceId = *changes.deviceId;
    return next;
}

Json CamEndpoint::toJson() const {
    Json out = Json::object();
    out["ip"] = json::utf8(ip);
    out["rtspPort"] = rtspPort;
    out["mac"] = json::orNull(mac);
    out["deviceId"] = json::orNull(deviceId);
    out["method"] = json::utf8(discoveryMethodName(method));
    return out;
}

QString CamEndpoint::toString() const {
    return ValueText(QStringLiteral("CamEndpoint"))
        .field(QStringLiteral("ip"), ip)
        .field(QStringLiteral("rtspPort"), qint64(rtspPort))
        .field(QStringLiteral("mac"), mac)
        .field(QStringLiteral("deviceId"), deviceId)
        .field(QStringLiteral("method"),
               QStringLiteral("DiscoveryMethod.") + discoveryMethodName(method))
        .text();
}

size_t qHash(const CamEndpoint& e, size_t seed) {
    // The has_value flags make an absent mac hash differently from an empty one, matching
    // operator==, which also tells them apart; the type name keeps equal field values of other
    // types from hashing alike.
    return qHashMulti(seed, QStringLiteral("CamEndpoint"), e.ip, e.rtspPort,
                      e.mac.value_or(QString()), e.mac.has_value(), e.deviceId.value_or(QString()),
                      e.deviceId.has_value(), static_cast<int>(e.method));
}

} // namespace orv
