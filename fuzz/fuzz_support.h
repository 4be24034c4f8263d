#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

// Shared by the fuzz targets: each one defines LLVMFuzzerTestOneInput and feeds one reader.
namespace orv::fuzz {

// The readers log through Qt; a fuzzer writing every line would spend its time on that.
inline void quiet() {
    static const bool once = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        return true;
    }();
    (void)once;
}

inline QByteArrayView input(const std::uint8_t* data, std::size_t size) {
    return QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// The input cut into pieces of 1 to 64 bytes, sizes drawn from a generator seeded by the input
// itself: an input is always cut the same way (a found fault replays), different inputs
// differently.
inline std::vector<QByteArrayView> chunksOf(QByteArrayView bytes) {
    std::uint32_t state = 2166136261u;
    for (const char c : bytes)
        state = (state ^ static_cast<std::uint8_t>(c)) * 16777619u;
    std::vector<QByteArrayView> chunks;
    for (qsizetype at = 0; at < bytes.size();) {
        state = state * 1103515245u + 12345u;
        const qsizetype size = std::min<qsizetype>(1 + (state >> 16) % 64, bytes.size() - at);
        chunks.push_back(bytes.sliced(at, size));
        at += size;
    }
    return chunks;
}

// A reader that gives another result for the same bytes cut differently is as much a fault as a
// crash: stop, so that the fuzzer keeps the input.
inline void expectSame(bool same, const char* what) {
    if (!same) {
        std::fprintf(stderr, "chunked and whole input differ: %s\n", what);
        std::abort();
    }
}

} // namespace orv::fuzz
