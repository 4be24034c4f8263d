/*
 * Fuzzes the DNS response reader: for bytes that parse into records, each record's owner and
 * target names are turned into text and the owner into a key.
 */
#include "services/discovery/dns_message.h"

#include "fuzz_support.h"

using namespace orv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quiet();
    const auto records = dnssd::parseResponse(fuzz::input(data, size).toByteArray());
    if (!records)
        return 0;
    for (const dnssd::DnsRecord& record : *records) {
        dnssd::nameText(record.owner);
        dnssd::nameText(record.target);
        dnssd::nameKey(record.owner);
    }
    return 0;
}
