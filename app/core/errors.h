#pragma once

#include <QString>
#include <exception>
#include <stdexcept>

namespace orv {

// Base of every failure the program reports. what() is shown to people after a Japanese prefix,
// so it never carries a URL query, a header value, a token or a passphrase.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// The text of a failure, the part shown after a Japanese prefix.
QString errorText(const std::exception& error);
// The same of a failure held for later; empty when it is not a std::exception.
QString errorText(const std::exception_ptr& error);

// A reader met a value of the wrong JSON type, or a required key was missing.
class FormatError : public Error {
public:
    using Error::Error;
};

enum class HttpErrorKind {
    connectTimeout,
    sendTimeout,
    receiveTimeout,
    badResponse,
    // No connection was made (refused, no route, no such host): nothing reached the peer.
    connectionError,
    // The peer's certificate was refused (another host's name, self-signed, an issuer we do not
    // trust): the secure connection was not made and nothing of the request was sent.
    badCertificate,
    // The connection was made and then lost before the whole answer came: the peer may have
    // acted on the request.
    connectionClosed,
    // The answer was larger than the request allows; nothing of it is kept.
    answerTooLarge,
    cancel,
    unknown,
};

QString httpErrorKindName(HttpErrorKind kind);

class HttpError : public Error {
public:
    HttpError(HttpErrorKind kind, const QString& message, int status = 0)
        : Error(message), kind_(kind), status_(status) {}

    HttpErrorKind kind() const { return kind_; }
    // The answer's status for badResponse, else 0.
    int status() const { return status_; }

private:
    HttpErrorKind kind_;
    int status_;
};

} // namespace orv
