#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <memory>

namespace orv {

// SHA-256 fed chunk by chunk. Backed by libcrypto, whose assembly code hashes large images
// several times faster than Qt's portable one.
class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;

    void addData(QByteArrayView bytes);
    // The 32-byte digest; the stream is finished after it.
    QByteArray result();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

} // namespace orv
