/*
 * Parses one HTTP/1.1 answer incrementally: feed() walks a step machine from the status line
 * through the headers to a body framed by Content-Length, chunked coding or the connection's
 * close, checking each line byte by byte as it arrives. takeLine gathers a line under a byte
 * budget, lineStartFits refuses a line as soon as its first bytes cannot begin a valid one, and
 * onLine hands whole lines to the status, header and chunk-size handlers. onHeadEnd fixes the
 * framing and publishes status and headers, after which takeBody and addBody collect body bytes
 * against maxBody. Every ending goes through finish(), where the first end recorded sticks and
 * later input is ignored.
 */
#include "http_response_parser.h"

#include <QtGlobal>

namespace orv {

namespace {

bool sameName(const QByteArray& a, const char* b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isTokenChar(char c) {
    if (isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool isToken(QByteArrayView text) {
    if (text.isEmpty())
        return false;
    for (const char c : text)
        if (!isTokenChar(c))
            return false;
    return true;
}

// Accepts only plain digits, at most 18 of them, so toLongLong cannot overflow qint64; a sign, an
// inner space or an empty value gives nullopt.
std::optional<qint64> decimal(const QByteArray& text) {
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    for (const char c : text)
        if (!isDigit(c))
            return std::nullopt;
    return text.toLongLong();
}

// Every coding named must be understood: chunked as the last one, and nothing before it that
// changes the bytes. Anything else would hand coded bytes to the caller as the body.
bool isPlainChunked(const QByteArray& codings) {
    QList<QByteArray> names;
    for (const QByteArray& part : codings.split(',')) {
        const QByteArray name = part.trimmed().toLower();
        if (!name.isEmpty())
            names.append(name);
    }
    // Empty list items are skipped, so "chunked," passes; "identity, chunked" passes, while "gzip,
    // chunked" and "chunked, identity" fail.
    if (names.isEmpty() || names.last() != "chunked")
        return false;
    names.removeLast();
    for (const QByteArray& name : names)
        if (name != "identity")
            return false;
    return true;
}

// Compared a piece at a time by lineStartFits, so a status line is refused at its first byte that
// departs from this prefix.
const QByteArrayView httpPrefix("HTTP/1.");

} // namespace

HttpResponseParser::HttpResponseParser(const QByteArray& method, std::optional<qint64> maxBody,
                                       bool secure)
    : method_(method), maxBody_(maxBody), secure_(secure) {}

void HttpResponseParser::feed(QByteArrayView input) {
    // gotAnyByte_ only lets reset() tell a silent peer from one cut off during its answer.
    if (end_ != End::running || input.isEmpty())
        return;
    gotAnyByte_ = true;
    while (end_ == End::running && !input.isEmpty()) {
        switch (step_) {
        case Step::statusLine:
        case Step::headerLine:
            // Status and header lines share one budget over the whole head, interim 1xx heads
            // included, since headBytes_ is never reset; each line counts its line feed and any
            // carriage return.
            if (takeLine(input, maxHeadBytes - headBytes_)) {
                headBytes_ += line_.size() + 1;
                onLine(std::exchange(line_, {}));
            }
            break;
        case Step::trailerLine:
            // Trailers get a budget of their own, separate from the head's.
            if (takeLine(input, maxHeadBytes - trailerBytes_)) {
                trailerBytes_ += line_.size() + 1;
                onLine(std::exchange(line_, {}));
            }
            break;
        case Step::chunkSize:
            // Each chunk-size line has its own limit, and overrunning it is malformed rather than
            // too large (see takeLine).
            if (takeLine(input, maxChunkLineBytes))
                onLine(std::exchange(line_, {}));
            break;
        case Step::body:
        case Step::chunkData:
            takeBody(input);
            break;
        case Step::chunkDataEnd:
        // After chunk data only "\r\n" or a bare "\n" may follow; a carriage return is allowed
        // just once, so "\r\r" or a stray data byte is malformed.
        case Step::chunkDataLineFeed: {
            const char c = input.front();
            input = input.sliced(1);
            if (c == '\n')
                step_ = Step::chunkSize;
            else if (c == '\r' && step_ == Step::chunkDataEnd)
                step_ = Step::chunkDataLineFeed;
            else
                malformed();
            break;
        }
        }
    }
}

void HttpResponseParser::close() {
    if (end_ != End::running)
        return;
    // A body framed by the close is whole once the head is in; a close at any other point counts
    // as a reset.
    if (headDone_ && framing_ == Framing::untilClose) {
        finish(End::done, {});
        return;
    }
    reset();
}

void HttpResponseParser::reset() {
    // The text only tells whether any byte came before the close.
    finish(End::closed, gotAnyByte_ ? QStringLiteral("connection closed by the peer")
                                    : QStringLiteral("connection closed before an answer"));
}

void HttpResponseParser::abort() {
    finish(End::aborted, QStringLiteral("request cancelled"));
}

bool HttpResponseParser::takeLine(QByteArrayView& input, qsizetype room) {
    // Only what the line may still take is searched: a peer that never ends its line costs one
    // look at each byte and no more than the room.
    const qsizetype left = qMax<qsizetype>(room - 1 - line_.size(), -1);
    const qsizetype lineEnd = input.first(qMin(input.size(), left + 1)).indexOf('\n');
    const qsizetype content = lineEnd >= 0 ? lineEnd : qMin(input.size(), left + 1);
    const qsizetype take = qMin(content, qMax<qsizetype>(left, 0));
    line_.append(input.first(take));
    input = input.sliced(take);
    // The bytes within the room are judged before the room itself, so that where the answer
    // was cut never decides which of the two ends it.
    if (!lineStartFits()) {
        malformed();
        return false;
    }
    // The one byte past the room was looked at, so content above left means no line feed fits; a
    // chunk-size line that long is malformed, a head or trailer line too large.
    if (content > left) {
        if (step_ == Step::chunkSize)
            malformed();
        else
            finish(End::tooLarge, QStringLiteral("answer too large"));
        return false;
    }
    // No line feed yet: the partial line stays in line_ for the next feed.
    if (lineEnd < 0)
        return false;
    input = input.sliced(1);
    return true;
}

bool HttpResponseParser::lineStartFits() const {
    if (line_.isEmpty())
        return true;
    switch (step_) {
    case Step::statusLine: {
        const qsizetype n = qMin(line_.size(), httpPrefix.size());
        return QByteArrayView(line_).first(n) == httpPrefix.first(n);
    }
    case Step::headerLine:
    case Step::trailerLine:
        // A name, or the blank line that ends the head; never a folded continuation.
        if (line_.front() == '\r')
            return line_.size() == 1;
        return isTokenChar(line_.front());
    case Step::chunkSize:
        // A chunk-size line must open with a hex digit; a leading space or sign ends the answer at
        // once.
        return isHexDigit(line_.front());
    default:
        return true;
    }
}

void HttpResponseParser::onLine(QByteArray line) {
    // Only one trailing carriage return is dropped, so bare line feeds also count as line ends.
    if (line.endsWith('\r'))
        line.chop(1);
    switch (step_) {
    case Step::statusLine:
        onStatusLine(line);
        break;
    case Step::headerLine:
        if (line.isEmpty())
            onHeadEnd();
        else
            onHeaderLine(line);
        break;
    case Step::trailerLine:
        if (line.isEmpty())
            finish(End::done, {});
        else
            onHeaderLine(line);
        break;
    case Step::chunkSize:
        onChunkSizeLine(line);
        break;
    default:
        break;
    }
}

void HttpResponseParser::onStatusLine(const QByteArray& line) {
    // "HTTP/1.1 200 OK": the version, three digits, then a reason or nothing.
    const bool wellFormed = line.size() >= 12 && isDigit(line[7]) && line[8] == ' ' &&
                            isDigit(line[9]) && isDigit(line[10]) && isDigit(line[11]) &&
                            (line.size() == 12 || line[12] == ' ');
    // A line shorter than 12 bytes or with a non-digit in the code gives 0, which is below 100 and
    // so malformed; "HTTP/1.1 404" without a reason passes as 404.
    const int code = wellFormed ? line.mid(9, 3).toInt() : 0;
    // We never ask to switch protocols: a 101 would hand the connection to something else.
    if (code < 100 || code == 101) {
        malformed();
        return;
    }
    pendingStatus_ = code;
    // Headers of an earlier interim answer are dropped here, so only the final answer's headers
    // reach onHeadEnd.
    pendingHeaders_.clear();
    step_ = Step::headerLine;
}

void HttpResponseParser::onHeaderLine(const QByteArray& line) {
    const qsizetype colon = line.indexOf(':');
    const QByteArray value = colon > 0 ? line.mid(colon + 1).trimmed() : QByteArray();
    // The name must be a token right up to the colon, so "Name : v" is malformed; the value is
    // trimmed, and a carriage return or NUL left inside it is malformed.
    if (colon <= 0 || !isToken(QByteArrayView(line).first(colon)) || value.contains('\r') ||
        value.contains('\0')) {
        malformed();
        return;
    }
    // Trailer lines are checked the same way but not kept.
    if (step_ == Step::headerLine)
        pendingHeaders_.append(std::make_pair(line.left(colon), value));
}

void HttpResponseParser::onHeadEnd() {
    // An interim answer: the real one follows.
    if (pendingStatus_ < 200) {
        step_ = Step::statusLine;
        return;
    }

    std::optional<qint64> length;
    QByteArray codings;
    bool hasCodings = false;
    for (const auto& [name, value] : pendingHeaders_) {
        if (sameName(name, "Transfer-Encoding")) {
            // Repeated fields are one list.
            if (hasCodings)
                codings += ',';
            codings += value;
            hasCodings = true;
        } else if (sameName(name, "Content-Length")) {
            const auto declared = decimal(value);
            // Identical repeats of Content-Length are accepted; differing ones, or a value
            // decimal() refuses, are malformed.
            if (!declared || (length && *length != *declared)) {
                malformed();
                return;
            }
            length = declared;
        }
    }
    if (hasCodings && !isPlainChunked(codings)) {
        malformed();
        return;
    }

    // HEAD, 204 and 304 carry no body whatever the headers say; otherwise chunked coding wins over
    // a Content-Length, which was still checked above.
    if (method_ == "HEAD" || pendingStatus_ == 204 || pendingStatus_ == 304)
        framing_ = Framing::none;
    else if (hasCodings)
        framing_ = Framing::chunked;
    else if (length)
        framing_ = Framing::length;
    else if (secure_) {
        // Over TLS a close without the closing alert looks like any other: such a body could
        // be cut anywhere and still pass for whole.
        malformed();
        return;
    } else
        framing_ = Framing::untilClose;

    // The head is whole from here on, also when the body it announces is refused: its status
    // still tells what the peer meant.
    status_ = pendingStatus_;
    headers_ = std::exchange(pendingHeaders_, {});
    headDone_ = true;
    if (framing_ == Framing::length) {
        // A declared length above maxBody ends the answer before any body byte is read, yet with
        // the head kept, so status() still reports the peer's answer; e.g. Content-Length 300000
        // against a maxBody of 262144 is too large at once.
        if (maxBody_ && *length > *maxBody_) {
            finish(End::tooLarge, QStringLiteral("answer too large"));
            return;
        }
        remaining_ = *length;
    }
    // A Content-Length of 0 completes here, with no body step at all.
    if (framing_ == Framing::none || (framing_ == Framing::length && remaining_ == 0)) {
        finish(End::done, {});
        return;
    }
    step_ = framing_ == Framing::chunked ? Step::chunkSize : Step::body;
}

void HttpResponseParser::onChunkSizeLine(const QByteArray& line) {
    // A size line is hex digits, optional spaces or tabs, then its end or a ';' opening extensions
    // whose contents are not checked; "1A ;x" gives 26.
    qsizetype digits = 0;
    while (digits < line.size() && isHexDigit(line[digits]))
        ++digits;
    qsizetype at = digits;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
        ++at;
    // At most 15 hex digits keep the size within qint64.
    if (digits == 0 || digits > 15 || (at < line.size() && line[at] != ';')) {
        malformed();
        return;
    }
    remaining_ = line.left(digits).toLongLong(nullptr, 16);
    step_ = remaining_ == 0 ? Step::trailerLine : Step::chunkData;
}

void HttpResponseParser::takeBody(QByteArrayView& input) {
    if (framing_ == Framing::untilClose) {
        addBody(input);
        input = {};
        return;
    }
    // Only the rest of the current chunk or length is taken; bytes after it stay in input for the
    // next turn of feed's loop.
    const qsizetype take = qsizetype(qMin<qint64>(remaining_, input.size()));
    addBody(input.first(take));
    input = input.sliced(take);
    remaining_ -= take;
    // If addBody ended the answer as too large, the step is left as it is, since the end already
    // stops feed.
    if (remaining_ > 0 || end_ != End::running)
        return;
    if (framing_ == Framing::length)
        finish(End::done, {});
    else
        step_ = Step::chunkDataEnd;
}

void HttpResponseParser::addBody(QByteArrayView bytes) {
    if (bytes.isEmpty())
        return;
    // Compared against the room left rather than as a sum, so bodyTotal_ plus the size cannot
    // overflow.
    if (maxBody_ && bytes.size() > *maxBody_ - bodyTotal_) {
        finish(End::tooLarge, QStringLiteral("answer too large"));
        return;
    }
    bodyTotal_ += bytes.size();
    // After a take body_ holds no buffer, so one is taken from bodyBuffers_.
    if (body_.capacity() == 0)
        body_ = bodyBuffers_.take();
    body_.append(bytes);
}

QByteArray HttpResponseParser::takeBody() {
    QByteArray body = std::exchange(body_, {});
    // The same buffer is handed to bodyBuffers_, from which addBody takes one later.
    bodyBuffers_.lend(body);
    return body;
}

void HttpResponseParser::finish(End end, const QString& text) {
    // The first end sticks: a reset or abort after done changes nothing.
    if (end_ != End::running)
        return;
    end_ = end;
    errorText_ = text;
    line_ = QByteArray();
    pendingHeaders_.clear();
    // Only a whole answer keeps its last untaken body bytes; any other end drops them.
    if (end != End::done)
        body_ = QByteArray();
}

void HttpResponseParser::malformed() {
    finish(End::malformed, QStringLiteral("malformed answer"));
}

} // namespace orv
