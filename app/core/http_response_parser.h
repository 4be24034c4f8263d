#pragma once

#include "lent_buffers.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace orv {

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

// Reads one HTTP/1.1 answer from the bytes it is fed, without a socket: the exchange feeds what
// the connection delivers and tells how it ended. Every state holds a bounded number of bytes (the
// head and the trailers within maxHeadBytes, a chunk-size line within maxChunkLineBytes, the line
// end after chunk data within two), each byte is looked at once, and the outcome depends only on
// the bytes, never on how they were cut: a line is checked as it is taken, and the first byte that
// cannot continue it ends the answer.
class HttpResponseParser {
public:
    enum class End { running, done, closed, malformed, tooLarge, aborted };

    // The status line and headers of one answer, line ends included.
    static constexpr qsizetype maxHeadBytes = 64 * 1024;
    // A chunk-size line with its extensions and line end.
    static constexpr qsizetype maxChunkLineBytes = 1024;

    // `secure`: the answer comes over TLS, where a plain close of the connection is no proof
    // that the answer ended, so an answer read to the close is refused.
    HttpResponseParser(const QByteArray& method, std::optional<qint64> maxBody, bool secure);

    void feed(QByteArrayView bytes);
    // The peer ended its side cleanly: what was read to the close is whole.
    void close();
    // The connection was lost (a reset): nothing that was still running is whole.
    void reset();
    void abort();

    End end() const { return end_; }
    // Words for people on how it ended; never anything the peer sent.
    QString errorText() const { return errorText_; }

    bool hasHead() const { return headDone_; }
    int status() const { return status_; }
    const HttpHeaders& headers() const { return headers_; }
    qint64 bodyTotal() const { return bodyTotal_; }
    qint64 bodyAvailable() const { return body_.size(); }
    // The body that came since the last take. Its buffer is reused for later reads once the taker
    // has let go of it.
    QByteArray takeBody();
    // Bytes kept for a line still being read, besides the body and the headers taken.
    qsizetype heldBytes() const { return line_.size(); }

private:
    enum class Step {
        statusLine,
        headerLine,
        body,
        chunkSize,
        chunkData,
        chunkDataEnd,
        chunkDataLineFeed,
        trailerLine,
    };
    enum class Framing { none, length, chunked, untilClose };

    // Bytes of the current line; true once its line end was taken. `room` is what the line may
    // still take, its line feed included.
    bool takeLine(QByteArrayView& input, qsizetype room);
    // Whether what has come of the current line can still start one of the step's lines.
    bool lineStartFits() const;
    void onLine(QByteArray line);
    void onStatusLine(const QByteArray& line);
    void onHeaderLine(const QByteArray& line);
    void onHeadEnd();
    void onChunkSizeLine(const QByteArray& line);
    void takeBody(QByteArrayView& input);
    void addBody(QByteArrayView bytes);
    void finish(End end, const QString& text);
    void malformed();

    QByteArray method_;
    std::optional<qint64> maxBody_;
    bool secure_;

    Step step_ = Step::statusLine;
    QByteArray line_;
    qsizetype headBytes_ = 0;
    qsizetype trailerBytes_ = 0;
    bool gotAnyByte_ = false;

    int pendingStatus_ = 0;
    HttpHeaders pendingHeaders_;
    bool headDone_ = false;
    int status_ = 0;
    HttpHeaders headers_;

    Framing framing_ = Framing::none;
    qint64 remaining_ = 0;
    qint64 bodyTotal_ = 0;
    QByteArray body_;
    LentBuffers bodyBuffers_;

    End end_ = End::running;
    QString errorText_;
};

} // namespace orv
