#include "mjpeg_parser.h"

#include <QList>

namespace orv {

namespace {

// At most this many bytes before a delimiter belong to it rather than to the frame: "\r\n--".
constexpr qsizetype delimiterLead = 4;

bool sameName(QByteArrayView a, QByteArrayView b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

std::optional<QByteArray> MjpegParser::boundaryOf(const QByteArray& contentType) {
    const QList<QByteArray> fields = contentType.split(';');
    if (!fields.first().trimmed().toLower().startsWith("multipart/"))
        return std::nullopt;
    for (qsizetype i = 1; i < fields.size(); ++i) {
        const QByteArray field = fields[i].trimmed();
        const qsizetype eq = field.indexOf('=');
        if (eq < 0 || !sameName(field.left(eq).trimmed(), "boundary"))
            continue;
        QByteArray value = field.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        if (value.isEmpty() || value.size() > 200)
            return std::nullopt;
        return value;
    }
    return std::nullopt;
}

MjpegParser::MjpegParser(QByteArray boundary, FrameSink sink) : sink_(std::move(sink)) {
    // Many cameras write the delimiter itself ("--frame") into the header; the delimiter on the
    // wire is then that text, not "--" in front of it.
    if (boundary.startsWith("--")) {
        boundaryHadDashes_ = true;
        boundary = boundary.mid(2);
    }
    delimiter_ = "--" + boundary;
}

bool MjpegParser::feed(QByteArrayView bytes) {
    if (failed())
        return false;
    buffer_.append(bytes);
    while (step()) {
    }
    compact();
    return !failed();
}

bool MjpegParser::step() {
    if (failed())
        return false;
    switch (stage_) {
    case Stage::seekDelimiter:
        return seekDelimiter();
    case Stage::headers:
        return readHeaders();
    case Stage::sizedBody:
        return readSizedBody();
    case Stage::scannedBody:
        return scanBody();
    }
    return false;
}

bool MjpegParser::fail(const QString& error) {
    error_ = error;
    buffer_.clear();
    pos_ = 0;
    return false;
}

bool MjpegParser::seekDelimiter() {
    const qsizetype at = buffer_.indexOf(delimiter_, pos_);
    if (at < 0) {
        // Whatever stands before a delimiter (preamble, blank lines) is dropped; only a tail
        // that may be the start of one is kept.
        pos_ = std::max(pos_, buffer_.size() - delimiter_.size() + 1);
        return false;
    }
    // Every line limit counts the bytes before the '\n' (a '\r' included), the same whether the
    // line is complete or still arriving, so that how the bytes are cut changes nothing.
    const qsizetype lineEnd = buffer_.indexOf('\n', at + delimiter_.size());
    if ((lineEnd < 0 ? buffer_.size() : lineEnd) - at > maxHeaderLine)
        return fail(QStringLiteral("multipart delimiter line too long"));
    if (lineEnd < 0) {
        pos_ = at;
        return false;
    }
    const bool closing = QByteArrayView(buffer_).sliced(at + delimiter_.size()).startsWith("--");
    pos_ = lineEnd + 1;
    if (!closing) {
        stage_ = Stage::headers;
        headerBytes_ = 0;
        partLength_ = -1;
    }
    return true;
}

bool MjpegParser::readHeaders() {
    const qsizetype lineEnd = buffer_.indexOf('\n', pos_);
    if (lineEnd < 0) {
        if (buffer_.size() - pos_ > maxHeaderLine)
            return fail(QStringLiteral("part header line too long"));
        return false;
    }
    if (lineEnd - pos_ > maxHeaderLine)
        return fail(QStringLiteral("part header line too long"));
    QByteArrayView line = QByteArrayView(buffer_).sliced(pos_, lineEnd - pos_);
    if (line.endsWith('\r'))
        line.chop(1);
    headerBytes_ += lineEnd + 1 - pos_;
    if (headerBytes_ > maxHeaderBlock)
        return fail(QStringLiteral("part headers too long"));
    pos_ = lineEnd + 1;

    if (line.isEmpty()) {
        stage_ = partLength_ >= 0 ? Stage::sizedBody : Stage::scannedBody;
        scanFrom_ = pos_;
        return true;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon > 0 && sameName(line.first(colon).trimmed(), "Content-Length")) {
        bool ok = false;
        const qint64 length = line.sliced(colon + 1).trimmed().toLongLong(&ok);
        if (!ok || length < 0)
            return fail(QStringLiteral("bad part Content-Length"));
        if (length > maxPartSize)
            return fail(QStringLiteral("part too large"));
        partLength_ = static_cast<qsizetype>(length);
    }
    return true;
}

bool MjpegParser::readSizedBody() {
    if (buffer_.size() - pos_ < partLength_)
        return false;
    QByteArray frame = buffer_.mid(pos_, partLength_);
    pos_ += partLength_;
    stage_ = Stage::seekDelimiter;
    if (!frame.isEmpty())
        sink_(std::move(frame));
    return true;
}

bool MjpegParser::scanBody() {
    const QByteArrayView data(buffer_);
    qsizetype at = buffer_.indexOf(delimiter_, scanFrom_);
    while (at >= 0) {
        // Without a length the delimiter must start a line (or follow the JPEG end marker
        // directly, as some encoders write it), so that stray bytes inside a frame do not cut it.
        const bool lineStart =
            at == pos_ || data[at - 1] == '\n' ||
            (boundaryHadDashes_ && at - pos_ >= 3 &&
             data.sliced(at - 3, 3) == QByteArrayView("\n--")) ||
            (at - pos_ >= 2 && data.sliced(at - 2, 2) == QByteArrayView("\xff\xd9"));
        if (lineStart)
            break;
        at = buffer_.indexOf(delimiter_, at + 1);
    }
    if (at < 0) {
        // The delimiter can still start in the tail that may be its beginning, and the line
        // break (and dashes) in front of it are no part of the frame: only when even the
        // shortest frame this can become is too large is the part refused, so that a frame
        // refused whole is refused however it is cut, and no other.
        scanFrom_ = std::max(pos_, buffer_.size() - delimiter_.size() + 1);
        if (scanFrom_ - pos_ - delimiterLead > maxPartSize)
            return fail(QStringLiteral("part too large"));
        return false;
    }
    qsizetype end = at;
    if (boundaryHadDashes_ && end - pos_ >= 2 && data.sliced(end - 2, 2) == QByteArrayView("--") &&
        end - pos_ >= 3 && data[end - 3] == '\n')
        end -= 2;
    if (end > pos_ && data[end - 1] == '\n')
        --end;
    if (end > pos_ && data[end - 1] == '\r')
        --end;
    if (end - pos_ > maxPartSize)
        return fail(QStringLiteral("part too large"));
    QByteArray frame = buffer_.mid(pos_, end - pos_);
    pos_ = at;
    stage_ = Stage::seekDelimiter;
    if (!frame.isEmpty())
        sink_(std::move(frame));
    return true;
}

void MjpegParser::compact() {
    if (pos_ < 64 * 1024 && pos_ < buffer_.size())
        return;
    buffer_.remove(0, pos_);
    scanFrom_ = std::max<qsizetype>(0, scanFrom_ - pos_);
    pos_ = 0;
}

} // namespace orv
