#include "firmware_request.h"

#include <QList>

namespace orv {

namespace {

// The head with its closing empty line may be this long; bytes beyond it are not kept.
constexpr qsizetype headCap = FirmwareRequestReader::maxHead + 4;

} // namespace

const FirmwareRequest& FirmwareRequestReader::feed(QByteArrayView bytes) {
    if (request_.state != FirmwareRequest::State::incomplete)
        return request_;
    head_.append(bytes.first(std::min(bytes.size(), headCap - head_.size())));
    const qsizetype lineEnd = head_.indexOf("\r\n");
    // Without its CRLF yet, one byte beyond the limit may still be the line's "\r".
    if ((lineEnd < 0 && head_.size() > maxRequestLine + 1) || lineEnd > maxRequestLine)
        return refuse(431, "request line too long");
    const qsizetype headEnd = head_.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        if (head_.size() >= headCap)
            return refuse(431, "request head too large");
        return request_;
    }
    const QList<QByteArray> parts = head_.left(lineEnd).split(' ');
    if (parts.size() != 3 || parts[0].isEmpty() || !parts[1].startsWith('/') ||
        !(parts[2] == "HTTP/1.1" || parts[2] == "HTTP/1.0"))
        return refuse(400, "bad request");
    request_.state = FirmwareRequest::State::complete;
    request_.method = parts[0];
    request_.target = parts[1];
    head_.clear();
    return request_;
}

const FirmwareRequest& FirmwareRequestReader::refuse(int status, QByteArray reason) {
    request_.state = FirmwareRequest::State::refused;
    request_.status = status;
    request_.reason = std::move(reason);
    head_.clear();
    return request_;
}

} // namespace orv
