/*
 * Finds cameras by an HTTP GET of "/status". The USB probe asks the USB host once. The wireless
 * search first browses DNS-SD for "_orvcamqx._tcp", and only when that yields nothing sweeps hosts
 * 1 to 254 of each candidate /24 prefix. A JSON object in the reply becomes a CamEndpoint carrying
 * the address probed and the method used. Every coroutine copies the shared alive_ flag before its
 * first suspension and checks it after each await, because the destructor clears the flag and
 * aborts requests, which resumes probes after the object is gone.
 */
#include "cam_discovery.h"

#include "core/json.h"
#include "core/url.h"
#include "core/wait_at_most.h"

#include <QHash>
#include <QRegularExpression>
#include <limits>
#include <vector>

namespace orv {

namespace {

using namespace std::chrono_literals;

const QString serviceType = QStringLiteral("_orvcamqx._tcp");
constexpr Duration clientTimeout = 2s;
constexpr Duration probeReceiveTimeout = 500ms;
constexpr Duration browseTime = 3s;
// Ready, start and stop are socket calls that end at once; a limit keeps a broken one from
// holding discovery.
constexpr Duration browserStepLimit = 2s;
constexpr int defaultRtspPort = 554;

// The port as the URL carries it: HTTP's own 80 is left out.
int urlPort(quint16 port) {
    // -1 stands for no port in the URL; any other value, such as 8080, is kept.
    return port == 80 ? -1 : port;
}

int txtPort(const QMap<QString, QString>& txt) {
    // Only 1 to 9 decimal digits are taken, which always fit an int. "8554" gives 8554; an absent,
    // empty, signed or longer value such as "-1" or "abc" falls back to 554.
    static const QRegularExpression decimal(QStringLiteral("^[0-9]{1,9}$"));
    const QString text = txt.value(QStringLiteral("rtsp_port"));
    return decimal.match(text).hasMatch() ? text.toInt() : defaultRtspPort;
}

// Tells an absent key (nullopt) apart from one present with an empty value (an empty string).
std::optional<QString> txtText(const QMap<QString, QString>& txt, const QString& key) {
    const auto found = txt.find(key);
    if (found == txt.end())
        return std::nullopt;
    return *found;
}

// The endpoints of one browse, keyed by host in the order the hosts first resolved.
struct BrowseResult {
    QList<CamEndpoint> endpoints;
    QHash<QString, qsizetype> index;

    // A host that resolves again replaces its earlier endpoint in place, so it keeps its first
    // position and the list holds one entry per address.
    void store(const CamEndpoint& endpoint) {
        if (const auto at = index.find(endpoint.ip); at != index.end()) {
            endpoints[*at] = endpoint;
            return;
        }
        index.insert(endpoint.ip, endpoints.size());
        endpoints.append(endpoint);
    }
};

} // namespace

DiscoverySeams DiscoverySeams::from(const LabSettings& settings) {
    DiscoverySeams seams;
    seams.usbHost = settings.usbHost;
    seams.mdnsTarget = settings.mdnsTarget;
    // Lab settings swap the system's interface listing for the lab one.
    seams.lister = settings.lab ? labNetworkLister() : systemNetworkLister();
    return seams;
}

CamDiscovery::CamDiscovery(Clock& clock)
    : CamDiscovery(clock, DiscoverySeams::from(LabSettings::fromEnvironment())) {}

CamDiscovery::CamDiscovery(Clock& clock, DiscoverySeams seams)
    : clock_(clock), seams_(std::move(seams)), http_(std::make_unique<HttpClient>(clock)) {
    // Seams without a lister fall back to the system one, because the subnet collection always
    // calls the lister.
    if (!seams_.lister)
        seams_.lister = systemNetworkLister();
    http_->setTimeouts(clientTimeout);
    // The callers judge the status themselves.
    http_->setAcceptStatus([](int status) { return status > 0; });
}

CamDiscovery::~CamDiscovery() {
    // Aborting resumes the probes at once; they must already see that we are gone.
    *alive_ = false;
    http_->close();
    // The aborted requests resume through queued calls on their replies, which die with the
    // client: it goes once they have run, so no probe is left waiting for ever.
    http_.release()->deleteLater();
}

QCoro::Task<QList<CamEndpoint>>
CamDiscovery::discoverWirelessAll(std::optional<QString> subnetHint) {
    // This coroutine's own copy of the flag outlives the object, so reading it after an await is
    // still valid once the object has been destroyed.
    const auto alive = alive_;
    QList<CamEndpoint> browsed = co_await _tryMdnsAll();
    // A browse that found any camera ends the search. The sweep runs only after an empty browse,
    // and never after destruction.
    if (!*alive || !browsed.isEmpty())
        co_return browsed;
    co_return co_await _pingSweepAll(subnetHint);
}

QCoro::Task<std::optional<CamEndpoint>> CamDiscovery::_tryUsbDirect() {
    const auto alive = alive_;
    const QString address = seams_.usbHost;
    try {
        const HttpRequest request = HttpRequest::get(
            makeHttpUrl(address, urlPort(cameraHttpPort()), QStringLiteral("/status")));
        const HttpResponse response = co_await http_->send(request);
        if (!*alive || response.status != 200)
            co_return std::nullopt;
        co_return _endpointFromStatus(address, response.decoded(), DiscoveryMethod::usbDirect);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

std::unique_ptr<DnsSdBrowser> CamDiscovery::_createBrowser() const {
    // A test factory replaces the browser entirely; the destination, shared port and lister apply
    // only to the built-in browser.
    if (seams_.browserFactory)
        return seams_.browserFactory(serviceType);
    DnsSdOptions options;
    options.destination = seams_.mdnsTarget;
    options.sharedPort = seams_.mdnsSharedPort;
    options.lister = seams_.lister;
    return std::make_unique<DnsSdBrowser>(clock_, serviceType, options);
}

QCoro::Task<QList<CamEndpoint>> CamDiscovery::_tryMdnsAll() {
    const auto alive = alive_;
    Clock& clock = clock_;
    // Held through a shared pointer so that the resolve handler's copy and this coroutine fill and
    // read the same result.
    auto found = std::make_shared<BrowseResult>();
    std::unique_ptr<DnsSdBrowser> browser;
    std::unique_ptr<QObject> subscription;

    try {
        browser = _createBrowser();
    } catch (const std::exception&) {
    }
    // A browser that could not be made skips the whole browse and returns the empty result.
    if (browser) {
        auto ready = waitAtMost(clock, browser->ready(), browserStepLimit);
        // Each browser call is capped at two seconds. A call that fails or runs out counts as not
        // succeeded and skips the steps after it, but stop still runs below.
        const bool isReady = (co_await ready).succeeded();
        if (!*alive)
            co_return {};
        if (isReady) {
            // The handlers use subscription as their context object, so resetting it before stop
            // disconnects them; nothing resolved after that point is stored.
            subscription = std::make_unique<QObject>();
            DnsSdBrowser* raw = browser.get();
            QObject::connect(raw, &DnsSdBrowser::serviceFound, subscription.get(),
                             [raw](const DnsSdService& service) { raw->resolve(service); });
            QObject::connect(
                raw, &DnsSdBrowser::serviceResolved, subscription.get(),
                [found](const DnsSdService& service) {
                    if (!service.host || service.host->isEmpty())
                        return;
                    // The name goes into every URL of this camera: one that could change the
                    // host or the path is not a camera of ours.
                    if (!isValidHost(*service.host))
                        return;
                    found->store(CamEndpoint{*service.host, txtPort(service.txt),
                                             txtText(service.txt, QStringLiteral("mac_address")),
                                             txtText(service.txt, QStringLiteral("device_id")),
                                             DiscoveryMethod::mdns});
                });
            auto started = waitAtMost(clock, browser->start(), browserStepLimit);
            const bool isStarted = (co_await started).succeeded();
            if (!*alive)
                co_return {};
            if (isStarted) {
                // Resolved services are gathered for a fixed three seconds; the result is whatever
                // resolved by then, in first-resolved order.
                co_await clock.sleep(browseTime);
                if (!*alive)
                    co_return {};
            }
        }
    }

    subscription.reset();
    if (browser) {
        // Stop runs whenever a browser exists, even if ready or start failed, and its outcome is
        // not looked at.
        auto stopped = waitAtMost(clock, browser->stop(), browserStepLimit);
        co_await stopped;
        if (!*alive)
            co_return {};
    }
    co_return found->endpoints;
}

QCoro::Task<QList<CamEndpoint>> CamDiscovery::_pingSweepAll(std::optional<QString> subnetHint) {
    const auto alive = alive_;
    QList<CamEndpoint> result;
    try {
        const QStringList prefixes = _collectCandidateSubnets(subnetHint);
        for (const QString& prefix : prefixes) {
            // All probes of a prefix at once, so a /24 takes as long as its slowest probe.
            std::vector<QCoro::Task<std::optional<CamEndpoint>>> probes;
            // Hosts .1 to .254 of a /24, leaving out .0 and .255.
            probes.reserve(254);
            for (int host = 1; host <= 254; ++host)
                probes.push_back(_probe(prefix + QLatin1Char('.') + QString::number(host)));
            // The probes are awaited in host order, so the results come out ordered by host number
            // within a prefix, and the prefixes in the order they were collected.
            for (auto& probe : probes) {
                std::optional<CamEndpoint> endpoint = co_await probe;
                if (!*alive)
                    co_return {};
                if (endpoint)
                    result.append(*endpoint);
            }
        }
    } catch (const std::exception&) {
        co_return {};
    }
    co_return result;
}

QCoro::Task<std::optional<CamEndpoint>> CamDiscovery::_probe(QString address) {
    const auto alive = alive_;
    try {
        const int port = urlPort(seams_.sweepPort.value_or(cameraHttpPort()));
        HttpRequest request =
            HttpRequest::get(makeHttpUrl(address, port, QStringLiteral("/status")));
        // Each sweep probe waits at most 500 ms to receive.
        request.receiveTimeout = probeReceiveTimeout;
        const HttpResponse response = co_await http_->send(request);
        if (!*alive || response.status != 200)
            co_return std::nullopt;
        co_return _endpointFromStatus(address, response.decoded(), DiscoveryMethod::pingSweep);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

QStringList CamDiscovery::_collectCandidateSubnets(const std::optional<QString>& subnetHint) const {
    if (subnetHint) {
        const QString hint = subnetHint->trimmed();
        if (!hint.isEmpty()) {
            const QStringList parts = hint.split(QLatin1Char('.'));
            if (parts.size() >= 3)
                return {parts.mid(0, 3).join(QLatin1Char('.'))};
        }
    }

    const auto prefixOf = [](const QString& address) -> std::optional<QString> {
        if (address.indexOf(QLatin1Char('.'), 1) < 0)
            return std::nullopt;
        return address.left(address.lastIndexOf(QLatin1Char('.')));
    };

    const auto listing = seams_.lister->ipv4Addresses();
    // Without a full listing, only the Wi-Fi address is tried; having none gives an empty list,
    // and then no sweep.
    if (!listing) {
        const auto wifi = seams_.lister->wifiIpv4Address();
        if (!wifi)
            return {};
        if (const auto prefix = prefixOf(*wifi))
            return {*prefix};
        return {};
    }
    QStringList prefixes;
    for (const QStringList& addresses : *listing)
        for (const QString& address : addresses) {
            if (address.startsWith(QLatin1String("169.254.")) ||
                address.startsWith(QLatin1String("192.168.7.")))
                continue;
            const auto prefix = prefixOf(address);
            if (prefix && !prefixes.contains(*prefix))
                prefixes.append(*prefix);
        }
    return prefixes;
}

std::optional<CamEndpoint>
CamDiscovery::_endpointFromStatus(const QString& ip, const std::variant<Json, QString>& body,
                                  DiscoveryMethod method) const {
    Json status;
    // A body already decoded must be a JSON object. A text body is parsed here, and text that is
    // not JSON, or not an object, yields nullopt.
    if (const Json* object = std::get_if<Json>(&body)) {
        if (!object->is_object())
            return std::nullopt;
        status = *object;
    } else {
        try {
            status = json::parse(std::get<QString>(body).toUtf8());
        } catch (const FormatError&) {
            return std::nullopt;
        }
        if (!status.is_object())
            return std::nullopt;
    }

    CamEndpoint endpoint;
    endpoint.ip = ip;
    endpoint.method = method;
    // A missing or null rtsp_port leaves rtspPort as CamEndpoint sets it. A non-integer such as
    // 554.0 or "554" throws FormatError instead of returning nullopt, as does an integer outside
    // int, such as 4294967296.
    if (const Json* port = json::find(status, "rtsp_port"); port && !port->is_null()) {
        if (!port->is_number_integer())
            throw FormatError(QStringLiteral("rtsp_port is not an integer"));
        const bool fits = port->is_number_unsigned()
                              ? port->get<quint64>() <= quint64(std::numeric_limits<int>::max())
                              : port->get<qint64>() >= std::numeric_limits<int>::min() &&
                                    port->get<qint64>() <= std::numeric_limits<int>::max();
        if (!fits)
            throw FormatError(QStringLiteral("rtsp_port is out of range"));
        const qint64 value = port->get<qint64>();
        endpoint.rtspPort = static_cast<int>(value);
    }
    endpoint.mac = json::optString(status, "mac_address");
    endpoint.deviceId = json::optString(status, "device_id");
    return endpoint;
}

} // namespace orv
