#pragma once

#include <QByteArray>
#include <vector>

namespace orv {

// Buffers handed out to a reader that come back for reuse once the reader has let go of them
// (Qt's sharing tells). A download moves tens of MB through reads of a few dozen KiB: a fresh
// buffer for each read takes fresh pages from the system every time, since the allocator hands
// freed memory back at once, and faulting them in cost more than the transfer itself. A buffer a
// reader still holds is never written to.
class LentBuffers {
public:
    // Beyond these, buffers go out without being remembered: what is kept stays small.
    static constexpr int maxRemembered = 8;
    static constexpr qsizetype maxRememberedCapacity = 256 * 1024;

    // An empty buffer, with the room of one that came back when there is one.
    QByteArray take();
    // `buffer` goes out to a reader; it may come back through take() once the reader let go.
    void lend(const QByteArray& buffer);

private:
    std::vector<QByteArray> lent_;
};

} // namespace orv
