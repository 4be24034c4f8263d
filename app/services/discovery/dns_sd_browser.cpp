/*
 * Browses one DNS-SD service type by sending its own queries and keeping track of each instance
 * that answers until it can report a host for it. `ready` opens a private socket on an ephemeral
 * port, which sends every query and hears unicast answers, and, when the port is free to share, a
 * second socket on the multicast port. `start` sends the PTR browse query, and every datagram that
 * arrives goes through `handle`, which records new instances along with their SRV, TXT and A
 * records. `resolve` marks an instance as wanted. `advance` then asks once each for the SRV/TXT
 * pair and the A record it still lacks, and `finish` reports the address, or the SRV target name
 * once a timer runs out. `ready` must succeed before `start`. `stop` closes both sockets and stops
 * all timers.
 */
#include "dns_sd_browser.h"

#include "core/errors.h"
#include "core/network_guard.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

namespace orv {

namespace {

// Caps on what answers from the network may make us hold.
constexpr int maxInstances = 64;
// Only new host names count against this cap: an A record for a name already held still replaces
// its address when the cap is reached.
constexpr int maxAddresses = 256;
// A longer key drops the whole TXT entry; it is not truncated.
constexpr int maxTxtKeyLength = 64;

std::optional<std::pair<QHostAddress, quint16>> parseDestination(const QString& text) {
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return std::nullopt;
    QHostAddress address;
    if (!address.setAddress(text.left(colon)) ||
        address.protocol() != QAbstractSocket::IPv4Protocol)
        return std::nullopt;
    bool ok = false;
    const uint port = text.mid(colon + 1).toUInt(&ok);
    if (!ok || port == 0 || port > 65535)
        return std::nullopt;
    return std::make_pair(address, static_cast<quint16>(port));
}

// Rebuilds `out` from scratch. The key is the text before the first '=' and the value is
// everything after it, so "a=b=c" gives key "a" and value "b=c". An entry with no '=' keeps its
// key with a null value.
void readTxt(const QList<QByteArray>& texts, QMap<QString, QString>& out) {
    out.clear();
    for (const QByteArray& text : texts) {
        const int equals = text.indexOf('=');
        const QByteArray key = equals < 0 ? text : text.left(equals);
        if (key.isEmpty() || key.size() > maxTxtKeyLength)
            continue;
        const QString name = QString::fromUtf8(key).toLower();
        // Keys are lower-cased before this check, so "Ver=1" followed by "ver=2" keeps "1".
        if (!out.contains(name))
            out.insert(name, equals < 0 ? QString() : QString::fromUtf8(text.mid(equals + 1)));
    }
}

} // namespace

// `type_` holds the wire form of the type with ".local" appended; `ready` refuses to open sockets
// when it is empty.
DnsSdBrowser::DnsSdBrowser(Clock& clock, QString serviceType, DnsSdOptions options, QObject* parent)
    : QObject(parent), clock_(clock),
      type_(dnssd::wireName(serviceType + QStringLiteral(".local"))), options_(std::move(options)) {
}

DnsSdBrowser::~DnsSdBrowser() = default;

QCoro::Task<> DnsSdBrowser::ready() {
    // Everything is validated before any socket exists, and a missing lister is reported as a bad
    // destination too.
    const auto destination = parseDestination(options_.destination);
    if (!destination || type_.isEmpty() || !options_.lister)
        throw Error(QStringLiteral("DNS-SD browser: bad destination"));
    destination_ = destination->first;
    destinationPort_ = destination->second;

    // Port 0 lets the system pick a free port; because queries leave from this socket, unicast
    // answers come back to it.
    own_ = new QUdpSocket(this);
    if (!own_->bind(QHostAddress::AnyIPv4, 0))
        throw Error(QStringLiteral("DNS-SD browser: cannot open a socket"));
    connect(own_, &QUdpSocket::readyRead, this, [this] { readPending(own_); });

    // Other responders and browsers on this PC hold the port too; without it we still hear
    // every unicast answer, so a failure here is not fatal.
    shared_ = new QUdpSocket(this);
    if (shared_->bind(QHostAddress::AnyIPv4, options_.sharedPort,
                      QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        connect(shared_, &QUdpSocket::readyRead, this, [this] { readPending(shared_); });
        // Joining sends a membership report on the interface: only where we may send at all.
        if (destination_.isMulticast() && netguard::isAllowed(destination_))
            for (const QNetworkInterface& interface : options_.lister->multicastInterfaces())
                shared_->joinMulticastGroup(destination_, interface);
    } else {
        // Without the shared socket, `shared_` stays null, and `readPending` and `stop` skip it.
        delete shared_;
        shared_ = nullptr;
    }
    co_return;
}

// Needs a successful `ready`; after `stop` the sockets are gone, so `ready` has to run again
// first.
QCoro::Task<> DnsSdBrowser::start() {
    if (!own_)
        throw Error(QStringLiteral("DNS-SD browser: not ready"));
    running_ = true;
    const QList<std::pair<QByteArray, dnssd::RecordType>> questions{
        {type_, dnssd::RecordType::ptr}};
    // `send` returns how many full datagrams went out. Zero, for example a multicast destination
    // with no multicast interfaces, undoes `running_` and throws.
    if (send(dnssd::buildQuery(questions)) == 0) {
        running_ = false;
        throw Error(QStringLiteral("DNS-SD browser: the query could not be sent"));
    }
    co_return;
}

// Instances and cached addresses are kept; only timers and sockets are torn down. Disconnecting
// first means no `readPending` runs for a socket waiting on deleteLater.
QCoro::Task<> DnsSdBrowser::stop() {
    running_ = false;
    for (auto& instance : instances_)
        if (instance->addressTimer)
            instance->addressTimer->stop();
    for (QUdpSocket* socket : {own_, shared_})
        if (socket) {
            socket->disconnect(this);
            socket->close();
            socket->deleteLater();
        }
    own_ = shared_ = nullptr;
    co_return;
}

// Unknown services, or any call while not running, are ignored without an error.
void DnsSdBrowser::resolve(const DnsSdService& service) {
    const auto found = instances_.find(dnssd::nameKey(service.wire));
    if (found == instances_.end() || !running_)
        return;
    const std::shared_ptr<Instance> instance = *found;
    instance->resolveAsked = true;
    advance(*instance);
}

// For a group, one datagram goes out per multicast interface, and each one counts only if fully
// written. The guard is asked again on every iteration, and a refusal skips all remaining
// interfaces.
int DnsSdBrowser::send(const QByteArray& message) {
    if (!own_ || message.isEmpty())
        return 0;
    int sent = 0;
    // The guard is asked before every datagram: a forgotten seam must fail here, not on a wire.
    if (destination_.isMulticast()) {
        for (const QNetworkInterface& interface : options_.lister->multicastInterfaces()) {
            if (!netguard::isAllowed(destination_))
                break;
            own_->setMulticastInterface(interface);
            if (own_->writeDatagram(message, destination_, destinationPort_) == message.size())
                ++sent;
        }
    } else if (netguard::isAllowed(destination_)) {
        if (own_->writeDatagram(message, destination_, destinationPort_) == message.size())
            ++sent;
    }
    return sent;
}

// The size is read before receiving because receiveDatagram cuts oversized datagrams. Those are
// still drained but never parsed, and so is everything that arrives while not running.
void DnsSdBrowser::readPending(QUdpSocket* socket) {
    while (socket && socket->hasPendingDatagrams()) {
        const qint64 size = socket->pendingDatagramSize();
        const QNetworkDatagram datagram = socket->receiveDatagram(dnssd::maxDatagramSize);
        if (running_ && size <= dnssd::maxDatagramSize)
            handle(datagram.data());
    }
}

// First pass: PTR records owned by our type create instances keyed by their target, skipping known
// ones and stopping at 64. Second pass: A records fill the address cache, while SRV and TXT
// records attach to known, unresolved instances in whatever order they came. Then found events go
// out, and wanted instances advance.
void DnsSdBrowser::handle(const QByteArray& datagram) {
    const auto records = dnssd::parseResponse(datagram);
    if (!records)
        return;
    // The whole message goes into our state first, so that a resolve asked from a found event
    // already sees the SRV and TXT records that came with the PTR.
    QList<std::shared_ptr<Instance>> fresh;
    for (const dnssd::DnsRecord& record : *records) {
        if (record.type != dnssd::RecordType::ptr ||
            dnssd::nameKey(record.owner) != dnssd::nameKey(type_))
            continue;
        const QByteArray key = dnssd::nameKey(record.target);
        if (instances_.contains(key) || instances_.size() >= maxInstances)
            continue;
        auto instance = std::make_shared<Instance>();
        instance->service.wire = record.target;
        instance->service.name = dnssd::nameText(record.target);
        instances_.insert(key, instance);
        fresh.append(instance);
    }
    for (const dnssd::DnsRecord& record : *records) {
        if (record.type == dnssd::RecordType::a) {
            const QByteArray key = dnssd::nameKey(record.owner);
            // Replacing an existing name is allowed even at the cap.
            if (addresses_.contains(key) || addresses_.size() < maxAddresses)
                addresses_.insert(key, record.ipv4);
            continue;
        }
        const auto found = instances_.find(dnssd::nameKey(record.owner));
        // A resolved instance is frozen: later SRV or TXT records do not change what was reported.
        if (found == instances_.end() || (*found)->resolved)
            continue;
        Instance& instance = **found;
        if (record.type == dnssd::RecordType::srv) {
            instance.hasSrv = true;
            instance.target = record.target;
            instance.service.port = record.port;
        } else if (record.type == dnssd::RecordType::txt) {
            instance.hasTxt = true;
            readTxt(record.texts, instance.service.txt);
        }
    }

    // A slot may delete the browser or call `stop`; both are checked after every emit.
    QPointer<DnsSdBrowser> self(this);
    for (const auto& instance : fresh) {
        emit serviceFound(instance->service);
        if (!self || !running_)
            return;
    }
    // Iterates a snapshot of shared pointers, so each instance stays alive while slots run during
    // `advance`.
    const auto all = instances_.values();
    for (const auto& instance : all) {
        // This is where a `resolve` made before the SRV/TXT answer arrived picks up again.
        if (instance->resolveAsked && !instance->resolved)
            advance(*instance);
        if (!self || !running_)
            return;
    }
}

// Step one needs both SRV and TXT, asked for together in one query. Step two needs the target's A
// record: a cached one finishes at once, and otherwise one A query is sent and a timer starts.
void DnsSdBrowser::advance(Instance& instance) {
    if (instance.resolved)
        return;
    if (!instance.hasSrv || !instance.hasTxt) {
        if (!instance.queried) {
            // The flag is set before sending, so later calls wait for the answer instead of asking
            // again.
            instance.queried = true;
            const QList<std::pair<QByteArray, dnssd::RecordType>> questions{
                {instance.service.wire, dnssd::RecordType::srv},
                {instance.service.wire, dnssd::RecordType::txt}};
            send(dnssd::buildQuery(questions));
        }
        return;
    }
    const auto address = addresses_.find(dnssd::nameKey(instance.target));
    if (address != addresses_.end()) {
        // The cached value is a 32-bit IPv4 address, turned here into dotted text.
        finish(instance, QHostAddress(*address).toString());
        return;
    }
    // The A query is already out, so either its answer (through `handle`) or the timer finishes
    // the instance.
    if (instance.addressQueried)
        return;
    instance.addressQueried = true;
    const QList<std::pair<QByteArray, dnssd::RecordType>> questions{
        {instance.target, dnssd::RecordType::a}};
    send(dnssd::buildQuery(questions));
    // A ".local" name may not resolve through the PC's resolver, so the address is worth a
    // short wait; without one the SRV target is all we can report.
    instance.addressTimer = clock_.createTimer();
    const QByteArray key = dnssd::nameKey(instance.service.wire);
    // The lambda captures the name key, not the instance, and looks it up again, so it acts only
    // on an instance that is still known, still unresolved and while running.
    connect(instance.addressTimer.get(), &ClockTimer::timeout, this, [this, key] {
        const auto found = instances_.find(key);
        if (found != instances_.end() && running_ && !(*found)->resolved)
            finish(**found, dnssd::nameText((*found)->target));
    });
    // The default wait is one second, from `DnsSdOptions`.
    instance.addressTimer->start(options_.addressWait);
}

// `resolved` is set before the emit, and both `advance` and the timer check it, so each instance
// is reported once.
void DnsSdBrowser::finish(Instance& instance, const QString& host) {
    instance.resolved = true;
    if (instance.addressTimer)
        instance.addressTimer->stop();
    instance.service.host = host;
    emit serviceResolved(instance.service);
}

} // namespace orv
