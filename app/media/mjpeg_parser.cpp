#include "mjpeg_parser.h"

#include <QList>

namespace orv {

namespace {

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
    const qsizetype lineEnd = buffer_.indexOf('\n', at + delimiter_.size());
    if (lineEnd < 0) {
        pos_ = at;
        if (buffer_.size() - at > maxHeaderLine)
            return fail(QStringLiteral("multipart delimiter line too long"));
        return false;
    }
    // Judged on the whole line as on a line still arriving, so that how the body was cut into
    // chunks does not decide whether the line is too long.
    if (lineEnd - at > maxHeaderLine)
        return fail(QStringLiteral("multipart delimiter line too long"));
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
        // One byte more than the cap may still be the "\r" of a line that is just long enough.
        if (buffer_.size() - pos_ > maxHeaderLine + 1)
            return fail(QStringLiteral("part header line too long"));
        return false;
    }
    QByteArrayView line = QByteArrayView(buffer_).sliced(pos_, lineEnd - pos_);
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.size() > maxHeaderLine)
        return fail(QStringLiteral("part header line too long"));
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
    // The part holds at least every byte before the first place a delimiter can still start;
    // the cap is on that count whether or not the delimiter has arrived yet.
    if (at < 0) {
        scanFrom_ = std::max(pos_, buffer_.size() - delimiter_.size() + 1);
        if (scanFrom_ - pos_ > maxPartSize)
            return fail(QStringLiteral("part too large"));
        return false;
    }
    if (at - pos_ > maxPartSize)
        return fail(QStringLiteral("part too large"));
    qsizetype end = at;
    if (boundaryHadDashes_ && end - pos_ >= 2 && data.sliced(end - 2, 2) == QByteArrayView("--") &&
        end - pos_ >= 3 && data[end - 3] == '\n')
        end -= 2;
    if (end > pos_ && data[end - 1] == '\n')
        --end;
    if (end > pos_ && data[end - 1] == '\r')
        --end;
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
