#include "sha256_worker.h"

namespace orv {

Sha256Worker::Sha256Worker() : worker_([this](const QByteArray& chunk) { hash_.addData(chunk); }) {}

QByteArray Sha256Worker::result() {
    worker_.finish();
    return hash_.result();
}

} // namespace orv
