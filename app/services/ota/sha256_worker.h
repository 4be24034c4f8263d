#pragma once

#include "core/chunk_worker.h"
#include "sha256_stream.h"

#include <QByteArray>
#include <qcoro/qcorotask.h>

namespace orv {

// SHA-256 of a stream of chunks, computed on a thread of its own while the chunks still arrive,
// so that the hash is ready soon after the last one. Memory stays bounded as the chunk worker's,
// and as there the caller awaits room and the result instead of blocking on the thread.
class Sha256Worker {
public:
    static constexpr qint64 maxQueued = ChunkWorker::maxQueued;

    Sha256Worker();

    QCoro::Task<> add(QByteArray chunk);
    // The 32-byte digest of every chunk added, once the thread has hashed them all; the worker
    // takes no more chunks after it. Raises the hashing's failure.
    QCoro::Task<QByteArray> result();

private:
    // Before the worker: it is hashed into until the worker's thread has been joined.
    Sha256Stream hash_;
    ChunkWorker worker_;
};

} // namespace orv
