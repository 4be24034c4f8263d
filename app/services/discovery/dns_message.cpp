/*
 * Converts between DNS wire messages and the few records a DNS-SD browse needs, using ldns to
 * parse and to serialise. parseResponse rejects oversized datagrams and queries, then walks the
 * answer, authority and additional sections. It turns PTR, SRV, TXT and A records into DnsRecord
 * values and skips every other record and any malformed one. buildQuery does the reverse for a
 * list of questions. Names stay in wire form throughout: wireName makes one from dotted text,
 * nameText renders one for display, and nameKey folds case for comparison.
 */
#include "dns_message.h"

#include <ldns/ldns.h>
#include <memory>

namespace orv::dnssd {

namespace {

// Lets a unique_ptr free the ldns packet on every return path.
struct PacketFree {
    void operator()(ldns_pkt* packet) const { ldns_pkt_free(packet); }
};
using Packet = std::unique_ptr<ldns_pkt, PacketFree>;

ldns_rr_type wireType(RecordType type) {
    switch (type) {
    case RecordType::ptr:
        return LDNS_RR_TYPE_PTR;
    case RecordType::srv:
        return LDNS_RR_TYPE_SRV;
    case RecordType::txt:
        return LDNS_RR_TYPE_TXT;
    case RecordType::a:
        return LDNS_RR_TYPE_A;
    }
    // Reached only for a value outside the enumeration, which falls back to A.
    return LDNS_RR_TYPE_A;
}

QByteArray rdfBytes(const ldns_rdf* rdf) {
    // Copies the raw rdata bytes; ldns holds names decompressed, so a name comes out in full wire
    // form.
    return QByteArray(reinterpret_cast<const char*>(ldns_rdf_data(rdf)),
                      static_cast<qsizetype>(ldns_rdf_size(rdf)));
}

std::optional<DnsRecord> readRecord(const ldns_rr* rr) {
    DnsRecord record;
    const ldns_rdf* owner = ldns_rr_owner(rr);
    // A record whose owner is not a name is dropped whole.
    if (!owner || ldns_rdf_get_type(owner) != LDNS_RDF_TYPE_DNAME)
        return std::nullopt;
    record.owner = rdfBytes(owner);
    const size_t count = ldns_rr_rd_count(rr);
    switch (ldns_rr_get_type(rr)) {
    case LDNS_RR_TYPE_PTR: {
        // A PTR needs exactly one rdata field, and it must be a name.
        const ldns_rdf* target = count == 1 ? ldns_rr_rdf(rr, 0) : nullptr;
        if (!target || ldns_rdf_get_type(target) != LDNS_RDF_TYPE_DNAME)
            return std::nullopt;
        record.type = RecordType::ptr;
        record.target = rdfBytes(target);
        return record;
    }
    case LDNS_RR_TYPE_SRV: {
        // SRV rdata is priority, weight, port and target; only the last two are kept. A port field
        // that is not exactly 2 bytes rejects the record, and ldns_rdf2native_int16 converts it
        // from network order.
        const ldns_rdf* port = count == 4 ? ldns_rr_rdf(rr, 2) : nullptr;
        const ldns_rdf* target = count == 4 ? ldns_rr_rdf(rr, 3) : nullptr;
        if (!port || !target || ldns_rdf_size(port) != 2 ||
            ldns_rdf_get_type(target) != LDNS_RDF_TYPE_DNAME)
            return std::nullopt;
        record.type = RecordType::srv;
        record.port = ldns_rdf2native_int16(port);
        record.target = rdfBytes(target);
        return record;
    }
    case LDNS_RR_TYPE_TXT: {
        record.type = RecordType::txt;
        // At most 64 strings are read; any beyond that are dropped silently while the record is
        // kept.
        for (size_t i = 0; i < count && i < size_t(maxTextsPerRecord); ++i) {
            const ldns_rdf* text = ldns_rr_rdf(rr, i);
            // A character string: its length byte, then the bytes.
            const QByteArray bytes = rdfBytes(text);
            // The length byte must match the rest exactly, so 03 'a' 'b' 'c' gives "abc". Any
            // mismatch rejects the whole record.
            if (bytes.isEmpty() || static_cast<quint8>(bytes[0]) != bytes.size() - 1)
                return std::nullopt;
            record.texts.append(bytes.mid(1));
        }
        return record;
    }
    case LDNS_RR_TYPE_A: {
        const ldns_rdf* address = count == 1 ? ldns_rr_rdf(rr, 0) : nullptr;
        if (!address || ldns_rdf_size(address) != 4)
            return std::nullopt;
        record.type = RecordType::a;
        const uint8_t* b = ldns_rdf_data(address);
        record.ipv4 = (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | b[3];
        return record;
    }
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<QList<DnsRecord>> parseResponse(const QByteArray& datagram) {
    // An empty datagram, or one over 9000 bytes, is rejected before ldns sees it.
    if (datagram.isEmpty() || datagram.size() > maxDatagramSize)
        return std::nullopt;
    ldns_pkt* raw = nullptr;
    if (ldns_wire2pkt(&raw, reinterpret_cast<const uint8_t*>(datagram.constData()),
                      static_cast<size_t>(datagram.size())) != LDNS_STATUS_OK)
        return std::nullopt;
    const Packet packet(raw);
    // A message with the QR bit clear is a query, not a response, and is rejected.
    if (!ldns_pkt_qr(packet.get()))
        return std::nullopt;
    QList<DnsRecord> records;
    for (const ldns_rr_list* section :
         {ldns_pkt_answer(packet.get()), ldns_pkt_authority(packet.get()),
          ldns_pkt_additional(packet.get())}) {
        if (!section)
            continue;
        for (size_t i = 0; i < ldns_rr_list_rr_count(section); ++i) {
            // Only records kept count toward the cap, so at most 256 come back, and unreadable
            // ones do not use it up.
            if (records.size() >= maxRecordsPerMessage)
                return records;
            if (auto record = readRecord(ldns_rr_list_rr(section, i)))
                records.append(std::move(*record));
        }
    }
    return records;
}

QByteArray buildQuery(const QList<std::pair<QByteArray, RecordType>>& questions) {
    const Packet packet(ldns_pkt_new());
    if (!packet)
        return {};
    ldns_pkt_set_id(packet.get(), 0);
    for (const auto& [name, type] : questions) {
        // Empty names, such as wireName's result for a bad name, are skipped, so the message can
        // end up with no question at all.
        if (name.isEmpty())
            continue;
        ldns_rr* question = ldns_rr_new();
        ldns_rr_set_question(question, true);
        // The name bytes are copied as given, so they must already be in wire form.
        ldns_rr_set_owner(question, ldns_rdf_new_frm_data(LDNS_RDF_TYPE_DNAME, size_t(name.size()),
                                                          name.constData()));
        ldns_rr_set_type(question, wireType(type));
        ldns_rr_set_class(question, LDNS_RR_CLASS_IN);
        ldns_pkt_push_rr(packet.get(), LDNS_SECTION_QUESTION, question);
    }
    uint8_t* wire = nullptr;
    size_t size = 0;
    if (ldns_pkt2wire(&wire, packet.get(), &size) != LDNS_STATUS_OK)
        return {};
    QByteArray out(reinterpret_cast<const char*>(wire), static_cast<qsizetype>(size));
    // ldns allocated the buffer, so it is freed with ldns's own macro once it has been copied.
    LDNS_FREE(wire);
    return out;
}

QByteArray wireName(const QString& dotted) {
    QString name = dotted;
    // A trailing root dot is dropped, so "a.local." and "a.local" give the same result.
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    QByteArray out;
    for (const QString& label : name.split(QLatin1Char('.'))) {
        const QByteArray bytes = label.toUtf8();
        // An empty label, as in "a..b" or an empty string, or a label over 63 bytes makes the
        // whole result empty.
        if (bytes.isEmpty() || bytes.size() > 63)
            return {};
        out.append(char(bytes.size()));
        out.append(bytes);
    }
    out.append('\0');
    // The 255-byte cap counts every length byte and the final zero.
    return out.size() <= 255 ? out : QByteArray();
}

QString nameText(const QByteArray& wire) {
    QStringList labels;
    int at = 0;
    while (at < wire.size()) {
        const int length = static_cast<quint8>(wire[at]);
        // Stops at the root's zero byte, at a length byte above 63, or at a label that runs past
        // the end, and returns the labels read so far.
        if (length == 0 || length > 63 || at + 1 + length > wire.size())
            break;
        labels.append(QString::fromUtf8(wire.mid(at + 1, length)));
        at += 1 + length;
    }
    return labels.join(QLatin1Char('.'));
}

QByteArray nameKey(const QByteArray& wire) {
    // Label lengths are at most 63, below every ASCII letter, so lowering the whole name
    // touches only the letters.
    return wire.toLower();
}

} // namespace orv::dnssd
