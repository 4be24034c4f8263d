#include "errors.h"

namespace orv {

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
    return QStringLiteral("unknown");
}

} // namespace orv
