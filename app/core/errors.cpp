/*
 * Turns failures into text. errorText reads what() as UTF-8, and for an exception_ptr it rethrows
 * to reach a std::exception, giving an empty string for anything else. httpErrorKindName maps each
 * HttpErrorKind to its enumerator's name.
 */
#include "errors.h"

namespace orv {

QString errorText(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

QString errorText(const std::exception_ptr& error) {
    try {
        // An exception_ptr's object can only be reached by rethrowing it and catching by type.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorText(e);
    } catch (...) {
        return QString();
    }
}

QString httpErrorKindName(HttpErrorKind kind) {
    switch (kind) {
    case HttpErrorKind::connectTimeout:
        return QStringLiteral("connectTimeout");
    case HttpErrorKind::sendTimeout:
        return QStringLiteral("sendTimeout");
    case HttpErrorKind::receiveTimeout:
        return QStringLiteral("receiveTimeout");
    case HttpErrorKind::badResponse:
        return QStringLiteral("badResponse");
    case HttpErrorKind::connectionError:
        return QStringLiteral("connectionError");
    case HttpErrorKind::badCertificate:
        return QStringLiteral("badCertificate");
    case HttpErrorKind::connectionClosed:
        return QStringLiteral("connectionClosed");
    case HttpErrorKind::answerTooLarge:
        return QStringLiteral("answerTooLarge");
    case HttpErrorKind::cancel:
        return QStringLiteral("cancel");
    case HttpErrorKind::unknown:
        return QStringLiteral("unknown");
    }
    // Reached only for a value outside the listed enumerators, such as one cast from an integer.
    return QStringLiteral("unknown");
}

} // namespace orv
