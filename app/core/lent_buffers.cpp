#include "lent_buffers.h"

#include <algorithm>
#include <atomic>

namespace orv {

QByteArray LentBuffers::take() {
    const auto back = std::find_if(lent_.begin(), lent_.end(),
                                   [](const QByteArray& buffer) { return buffer.isDetached(); });
    if (back == lent_.end())
        return {};
    // The last holder may have let go on another thread (a hash or file writer): what it read
    // happens before what is written here.
    std::atomic_thread_fence(std::memory_order_acquire);
    QByteArray buffer = std::move(*back);
    lent_.erase(back);
    // Keeps the room: only the size goes back to nothing.
    buffer.resize(0);
    return buffer;
}

void LentBuffers::lend(const QByteArray& buffer) {
    if (buffer.capacity() == 0 || buffer.capacity() > maxRememberedCapacity)
        return;
    // The oldest is the one most likely still held by a reader that falls behind.
    if (lent_.size() >= size_t(maxRemembered))
        lent_.erase(lent_.begin());
    lent_.push_back(buffer);
}

} // namespace orv
