/*
 * Each chunk goes to a ChunkWorker thread that feeds hash_. Result waits for that thread before
 * finalising.
 */
#include "sha256_worker.h"

namespace orv {

Sha256Worker::Sha256Worker()
    : worker_("orv-hasher", [this](const QByteArray& chunk) { hash_.addData(chunk); }) {}

QCoro::Task<> Sha256Worker::add(QByteArray chunk) {
    co_await worker_.add(std::move(chunk));
}

QCoro::Task<QByteArray> Sha256Worker::result() {
    co_await worker_.finish();
    co_return hash_.result();
}

} // namespace orv
