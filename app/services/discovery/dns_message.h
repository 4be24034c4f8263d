#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace orv::dnssd {

// The record types a DNS-SD browse reads; everything else in an answer is skipped.
enum class RecordType { ptr, srv, txt, a };

// One record of an answer. Names are in wire form (length-prefixed labels, uncompressed).
struct DnsRecord {
    RecordType type = RecordType::a;
    QByteArray owner;
    QByteArray target;       // PTR: the instance; SRV: the host
    quint16 port = 0;        // SRV
    QList<QByteArray> texts; // TXT strings
    quint32 ipv4 = 0;        // A
};

// Caps on what one datagram may make us hold.
inline constexpr int maxDatagramSize = 9000;
inline constexpr int maxRecordsPerMessage = 256;
inline constexpr int maxTextsPerRecord = 64;

// The records of every section of a response; nullopt for a malformed message or a query.
std::optional<QList<DnsRecord>> parseResponse(const QByteArray& datagram);

// A query (id 0, as multicast DNS asks) for each name and type, in one message.
QByteArray buildQuery(const QList<std::pair<QByteArray, RecordType>>& questions);

// "_orvcamqx._tcp.local" → wire form; empty for a name with an empty or overlong label.
QByteArray wireName(const QString& dotted);
// The labels joined by ".", without the root's trailing dot. Label bytes are kept as they came,
// so a hostile name still shows its "/" or "@" to whoever validates it.
QString nameText(const QByteArray& wire);
// Wire names compare without regard to ASCII case.
QByteArray nameKey(const QByteArray& wire);

} // namespace orv::dnssd
