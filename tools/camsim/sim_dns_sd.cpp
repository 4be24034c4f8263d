/*
 * Answers DNS-SD queries for the simulated cameras over UDP, either on a unicast port opened by
 * start() or on the mDNS group joined by startMulticast(). Each datagram from either socket goes
 * through readPending(), which counts it and passes its bytes to answer(). answer() parses the
 * query with ldns, records each question in questions_, and builds PTR, SRV, TXT and A records
 * from services_, shaped by style_, each service's resolvable flag and hostile_. A query that
 * matches nothing gets no reply, and silent_ stops sending but not counting or recording.
 * dnsServiceOf() turns a CamSim's status into a SimDnsService for addService().
 */
#include "sim_dns_sd.h"

#include "cam_sim.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QUdpSocket>
#include <ldns/ldns.h>
#include <memory>

namespace orv::sim {

namespace {

const QHostAddress mdnsGroup(QStringLiteral("224.0.0.251"));
// A query arriving on the multicast socket from this source port is answered to the group rather
// than to the sender.
constexpr quint16 mdnsPort = 5353;
const char* const serviceType = "_orvcamqx._tcp.local";
const char* const hostileTarget = "cam/evil@attacker.local";

// Packet owns each ldns_pkt through ldns_pkt_free, so parsed and built packets are released on
// every return path of answer().
struct PacketFree {
    void operator()(ldns_pkt* packet) const { ldns_pkt_free(packet); }
};
using Packet = std::unique_ptr<ldns_pkt, PacketFree>;

// Labels as given: a name may hold any byte, which is what the hostile fault needs.
QByteArray wire(const QString& dotted) {
    // Builds an uncompressed wire name: each non-empty label becomes a length byte and at most 63
    // bytes of its UTF-8, followed by a closing zero byte. For example, "a.local" gives 01 'a' 05
    // 'local' 00. Only dots separate labels, so "/" and "@" stay inside a label, and "a..b" skips
    // the empty label.
    QByteArray out;
    for (const QString& label : dotted.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        const QByteArray bytes = label.toUtf8().left(63);
        out.append(char(bytes.size()));
        out.append(bytes);
    }
    out.append('\0');
    return out;
}

// The rdf's size is the whole buffer, including the closing zero byte that wire() appends.
ldns_rdf* dname(const QByteArray& wireName) {
    return ldns_rdf_new_frm_data(LDNS_RDF_TYPE_DNAME, size_t(wireName.size()),
                                 wireName.constData());
}

// Starts a record with class IN and a 120-second TTL. Callers push the rdata fields afterwards;
// the record belongs to the caller until it is pushed into a packet.
ldns_rr* record(const QByteArray& owner, ldns_rr_type type) {
    ldns_rr* rr = ldns_rr_new();
    ldns_rr_set_owner(rr, dname(owner));
    ldns_rr_set_type(rr, type);
    ldns_rr_set_class(rr, LDNS_RR_CLASS_IN);
    ldns_rr_set_ttl(rr, 120);
    return rr;
}

// The labels joined by ".", as they came.
QString text(const ldns_rdf* name) {
    // Walks the length-prefixed labels until the zero byte or the end of the data. For example, 03
    // 'foo' 05 'local' 00 gives "foo.local".
    const auto* data = reinterpret_cast<const char*>(ldns_rdf_data(name));
    const qsizetype size = qsizetype(ldns_rdf_size(name));
    QStringList labels;
    for (qsizetype at = 0; at < size && data[at] != 0;) {
        const int length = static_cast<quint8>(data[at]);
        // A length byte that claims more than remains is clamped to the bytes left, so the read
        // stays inside the rdf.
        labels.append(QString::fromUtf8(data + at + 1, std::min<qsizetype>(length, size - at - 1)));
        at += 1 + length;
    }
    return labels.join(QLatin1Char('.'));
}

QString instanceName(const SimDnsService& service) {
    // For example, "ORV Cam 0001._orvcamqx._tcp.local". The space stays inside the first label,
    // but a dot in the instance would split it into several labels.
    return service.instance + QLatin1Char('.') + QLatin1String(serviceType);
}

} // namespace

SimDnsService dnsServiceOf(const CamSim& camera, const QString& instance) {
    const SimJson& status = camera.status();
    SimDnsService service;
    service.instance = instance;
    // An id missing from the status falls back to "ORVQX".
    const QString id = QString::fromStdString(status.value("device_id", std::string("ORVQX")));
    // The host name keeps the id's letters, digits and dashes, so that an id holding anything
    // else (dots, markup) still gives one label that resolves.
    QString host = id.toLower();
    // Only ASCII letters and digits survive; every other character except '-' becomes '-'. For
    // example, "ORV.QX<1>" becomes "orv-qx-1-".
    for (QChar& c : host)
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != QLatin1Char('-'))
            c = QLatin1Char('-');
    service.hostName = host + QStringLiteral(".local");
    // A host string that QHostAddress cannot parse gives a null address, and a() then sends no A
    // record.
    service.address = QHostAddress(camera.host());
    service.port = camera.port();
    if (status.contains("rtsp_port"))
        service.txt.append({"rtsp_port", QByteArray::fromStdString(status["rtsp_port"].dump())});
    // "mac_address" is always present in the TXT record, and is empty when the status lacks it;
    // the TXT order is rtsp_port (when present), then mac_address, then device_id.
    service.txt.append(
        {"mac_address", QByteArray::fromStdString(status.value("mac_address", std::string()))});
    service.txt.append({"device_id", id.toUtf8()});
    return service;
}

SimDnsSd::SimDnsSd(QObject* parent) : QObject(parent) {}

bool SimDnsSd::start(const QHostAddress& address, quint16 port) {
    // Port 0 lets the system choose, and port() reads the chosen port back. A failed bind returns
    // false before readyRead is connected.
    socket_ = new QUdpSocket(this);
    if (!socket_->bind(address, port))
        return false;
    connect(socket_, &QUdpSocket::readyRead, this, [this] { readPending(socket_); });
    return true;
}

bool SimDnsSd::startMulticast() {
    multicast_ = new QUdpSocket(this);
    // ShareAddress and ReuseAddressHint let this socket bind 5353 beside other mDNS listeners on
    // the same host.
    if (!multicast_->bind(QHostAddress::AnyIPv4, mdnsPort,
                          QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint))
        return false;
    bool joined = false;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces())
        if (interface.flags().testFlag(QNetworkInterface::CanMulticast))
            joined = multicast_->joinMulticastGroup(mdnsGroup, interface) || joined;
    connect(multicast_, &QUdpSocket::readyRead, this, [this] { readPending(multicast_); });
    return joined;
}

quint16 SimDnsSd::port() const {
    // Returns 0 before start().
    return socket_ ? socket_->localPort() : 0;
}

void SimDnsSd::readPending(QUdpSocket* socket) {
    // Drains every queued datagram in one pass. Each one counts as a query even when it cannot be
    // parsed or gets no answer.
    while (socket->hasPendingDatagrams()) {
        // Reads at most 9000 bytes of each datagram.
        const QNetworkDatagram datagram = socket->receiveDatagram(9000);
        ++queries_;
        const QByteArray reply = answer(datagram.data());
        if (reply.isEmpty() || silent_)
            continue;
        const quint16 sourcePort = static_cast<quint16>(datagram.senderPort());
        // A group query from 5353 gets a multicast answer. Any other sender is answered by unicast
        // to its address, at replyPort_ when that is set, otherwise at its own source port.
        if (socket == multicast_ && sourcePort == mdnsPort)
            socket->writeDatagram(reply, mdnsGroup, mdnsPort);
        else
            socket->writeDatagram(reply, datagram.senderAddress(), replyPort_.value_or(sourcePort));
    }
}

QByteArray SimDnsSd::answer(const QByteArray& query) {
    ldns_pkt* raw = nullptr;
    if (ldns_wire2pkt(&raw, reinterpret_cast<const uint8_t*>(query.constData()),
                      size_t(query.size())) != LDNS_STATUS_OK)
        return {};
    const Packet in(raw);
    // Responses (QR set) are never answered, which also covers this responder's own multicast
    // answers when they come back to it.
    if (ldns_pkt_qr(in.get()))
        return {};

    const Packet out(ldns_pkt_new());
    // The reply copies the query's id and is marked as an authoritative response.
    ldns_pkt_set_id(out.get(), ldns_pkt_id(in.get()));
    ldns_pkt_set_qr(out.get(), true);
    ldns_pkt_set_aa(out.get(), true);
    bool any = false;
    // add() pushes a record into the reply and sets any; an empty reply is never sent.
    const auto add = [&](ldns_pkt_section section, ldns_rr* rr) {
        ldns_pkt_push_rr(out.get(), section, rr);
        any = true;
    };
    const auto target = [&](const SimDnsService& s) {
        // In hostile mode the SRV target, and the name that A questions are matched against,
        // become hostileTarget.
        return hostile_ ? QString::fromLatin1(hostileTarget) : s.hostName;
    };
    const auto srv = [&](const SimDnsService& s) {
        // The SRV rdata holds priority 0, weight 0, the service port and the target, in that
        // order.
        ldns_rr* rr = record(wire(instanceName(s)), LDNS_RR_TYPE_SRV);
        ldns_rr_push_rdf(rr, ldns_native2rdf_int16(LDNS_RDF_TYPE_INT16, 0));
        ldns_rr_push_rdf(rr, ldns_native2rdf_int16(LDNS_RDF_TYPE_INT16, 0));
        ldns_rr_push_rdf(rr, ldns_native2rdf_int16(LDNS_RDF_TYPE_INT16, s.port));
        ldns_rr_push_rdf(rr, dname(wire(target(s))));
        return rr;
    };
    const auto txt = [&](const SimDnsService& s) {
        ldns_rr* rr = record(wire(instanceName(s)), LDNS_RR_TYPE_TXT);
        for (const auto& [key, value] : s.txt) {
            // Each pair becomes one character-string "key=value" of at most 255 bytes, preceded by
            // its length byte. For example, "device_id=ORVQX" is 15 bytes and goes out as 0x0f
            // followed by the text. A service with no pairs gives a TXT record with no strings.
            const QByteArray text = (key + '=' + value).left(255);
            QByteArray rdata(1, char(text.size()));
            rdata.append(text);
            ldns_rr_push_rdf(rr, ldns_rdf_new_frm_data(LDNS_RDF_TYPE_STR, size_t(rdata.size()),
                                                       rdata.constData()));
        }
        return rr;
    };
    const auto a = [&](const SimDnsService& s) -> ldns_rr* {
        // No A record is built in hostile mode or when there is no address.
        if (hostile_ || s.address.isNull())
            return nullptr;
        ldns_rr* rr = record(wire(s.hostName), LDNS_RR_TYPE_A);
        const quint32 ip = s.address.toIPv4Address();
        const uint8_t bytes[4] = {uint8_t(ip >> 24), uint8_t(ip >> 16), uint8_t(ip >> 8),
                                  uint8_t(ip)};
        ldns_rr_push_rdf(rr, ldns_rdf_new_frm_data(LDNS_RDF_TYPE_A, 4, bytes));
        return rr;
    };
    const auto sameName = [](const ldns_rdf* name, const QByteArray& wireName) {
        // Compares the whole wire forms, length bytes included, after ASCII lowercasing, so
        // "_ORVCAMQX._TCP.LOCAL" still matches.
        return QByteArray(reinterpret_cast<const char*>(ldns_rdf_data(name)),
                          qsizetype(ldns_rdf_size(name)))
                   .toLower() == wireName.toLower();
    };

    const ldns_rr_list* questions = ldns_pkt_question(in.get());
    // A packet without a question section yields no records and so no reply.
    for (size_t i = 0; questions && i < ldns_rr_list_rr_count(questions); ++i) {
        const ldns_rr* question = ldns_rr_list_rr(questions, i);
        const ldns_rdf* name = ldns_rr_owner(question);
        const ldns_rr_type type = ldns_rr_get_type(question);
        // ldns_rr_type2str allocates the text; LDNS_FREE releases it once it has been copied into
        // questions_.
        char* typeText = ldns_rr_type2str(type);
        questions_.append(QString::fromLatin1(typeText) + QLatin1Char(' ') + text(name));
        LDNS_FREE(typeText);

        // Every service is checked for each question, so a browse gets one PTR per service. The
        // else-if chain lets a question match at most one branch per service.
        for (const SimDnsService& s : services_) {
            const bool anyType = type == LDNS_RR_TYPE_ANY;
            if (sameName(name, wire(QString::fromLatin1(serviceType))) &&
                (type == LDNS_RR_TYPE_PTR || anyType)) {
                ldns_rr* ptr = record(wire(QString::fromLatin1(serviceType)), LDNS_RR_TYPE_PTR);
                ldns_rr_push_rdf(ptr, dname(wire(instanceName(s))));
                add(LDNS_SECTION_ANSWER, ptr);
                // In full style, resolvable services get SRV, TXT and A in the additional section.
                // In ptrOnly style the asker has to query for them by name.
                if (style_ == Style::full && s.resolvable) {
                    add(LDNS_SECTION_ADDITIONAL, srv(s));
                    add(LDNS_SECTION_ADDITIONAL, txt(s));
                    if (ldns_rr* address = a(s))
                        add(LDNS_SECTION_ADDITIONAL, address);
                }
            } else if (sameName(name, wire(instanceName(s))) && s.resolvable) {
                if (type == LDNS_RR_TYPE_SRV || anyType)
                    add(LDNS_SECTION_ANSWER, srv(s));
                if (type == LDNS_RR_TYPE_TXT || anyType)
                    add(LDNS_SECTION_ANSWER, txt(s));
                // The A record rides along only with an SRV or ANY question.
                if (style_ == Style::full && (type == LDNS_RR_TYPE_SRV || anyType))
                    if (ldns_rr* address = a(s))
                        add(LDNS_SECTION_ADDITIONAL, address);
            } else if (sameName(name, wire(target(s))) && (type == LDNS_RR_TYPE_A || anyType)) {
                if (ldns_rr* address = a(s))
                    add(LDNS_SECTION_ANSWER, address);
            }
        }
    }
    if (!any)
        return {};
    uint8_t* bytes = nullptr;
    size_t size = 0;
    // Serialises the reply, copies it into the QByteArray, then frees ldns's buffer.
    if (ldns_pkt2wire(&bytes, out.get(), &size) != LDNS_STATUS_OK)
        return {};
    QByteArray reply(reinterpret_cast<const char*>(bytes), qsizetype(size));
    LDNS_FREE(bytes);
    return reply;
}

} // namespace orv::sim
