#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <optional>

namespace orv {

// Splits a multipart/x-mixed-replace body into its parts, fed chunk by chunk as it arrives.
// Accepts what cameras send in practice: a boundary with or without a leading "--" in the
// Content-Type, a first delimiter without the CRLF in front of it, a preamble, extra blank
// lines between parts, part headers in any case, and parts with or without Content-Length (the
// next delimiter ends a part that has none). Header lines and parts are bounded so that a
// broken or hostile peer cannot make us buffer without end.
class MjpegParser {
public:
    static constexpr qsizetype maxHeaderLine = 1024;
    static constexpr qsizetype maxHeaderBlock = 8 * 1024;
    static constexpr qsizetype maxPartSize = 16 * 1024 * 1024;

    using FrameSink = std::function<void(QByteArray)>;

    // The boundary of a Content-Type such as `multipart/x-mixed-replace; boundary="frame"`;
    // nullopt when the type is not multipart or names no boundary.
    static std::optional<QByteArray> boundaryOf(const QByteArray& contentType);

    MjpegParser(QByteArray boundary, FrameSink sink);

    // Feeds the next bytes; every part completed by them goes to the sink, in order. False once
    // the body broke a limit or a part header is malformed; the parser then stays failed.
    bool feed(QByteArrayView bytes);
    bool failed() const { return !error_.isEmpty(); }
    QString error() const { return error_; }

private:
    enum class Stage { seekDelimiter, headers, sizedBody, scannedBody };

    bool step();
    bool seekDelimiter();
    bool readHeaders();
    bool readSizedBody();
    bool scanBody();
    bool fail(const QString& error);
    void compact();

    QByteArray delimiter_; // "--" + boundary
    bool boundaryHadDashes_ = false;
    FrameSink sink_;
    QByteArray buffer_;
    qsizetype pos_ = 0;
    Stage stage_ = Stage::seekDelimiter;
    qsizetype headerBytes_ = 0;
    qsizetype partLength_ = -1;
    qsizetype scanFrom_ = 0;
    QString error_;
};

} // namespace orv
