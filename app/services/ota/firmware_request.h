#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace orv {

// What the firmware server makes of the bytes a client has sent so far.
struct FirmwareRequest {
    enum class State { incomplete, refused, complete };

    State state = State::incomplete;
    // refused: the status to answer with (400 or 431) and the answer's text.
    int status = 0;
    QByteArray reason;
    // complete: the request line's method and target, byte for byte as sent.
    QByteArray method;
    QByteArray target;
};

// Reads the head of one request as it arrives in chunks. The verdict depends only on the bytes,
// never on where the chunks end: a request line is judged whole (its CRLF may still be on its
// way) and a head is refused only once more bytes than it may hold have come without its end.
class FirmwareRequestReader {
public:
    // Bounds of what a client may send before its request is refused.
    static constexpr qsizetype maxRequestLine = 4096;
    static constexpr qsizetype maxHead = 16 * 1024;

    // Takes the next bytes; once complete or refused, later bytes change nothing.
    const FirmwareRequest& feed(QByteArrayView bytes);
    const FirmwareRequest& request() const { return request_; }

private:
    const FirmwareRequest& refuse(int status, QByteArray reason);

    QByteArray head_;
    FirmwareRequest request_;
};

} // namespace orv
