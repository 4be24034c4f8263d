/*
 * Gets a storage access grant through the cloud function client, then uses it to read the release
 * description and the firmware image from the blob store. fetchSas turns the function's result
 * into an OtaSas and refuses a grant without a signature or without a usable endpoint. fetchLatest
 * and downloadFirmware build store addresses with OtaSas::blobUrl and send them on _http. The
 * accept-all status rule set on functionsHttp_ does not apply to _http. downloadFirmware streams
 * the image to disk, stops once it grows past the stated size, hashes each chunk as it is written,
 * and deletes the file when the transfer or a check fails. cancel closes both clients.
 */
#include "ota_sas_client.h"

#include "cloud_text.h"
#include "core/json.h"
#include "core/log.h"
#include "services/ota/bundle_file_rules.h"
#include "services/ota/sha256_worker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <memory>

namespace orv {

namespace {

// Room for the longest address or signature a grant carries; more is no grant we can use.
constexpr qsizetype grantTextLimit = 4096;

// Gives empty text for a missing or null key. A string value goes through json::text; any other
// JSON value becomes its brief rendering, cut at grantTextLimit, instead of raising a type error.
QString textOf(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return {};
    return it->is_string() ? json::text(it->get<std::string>()) : json::brief(*it, grantTextLimit);
}

// Gives the kind name used in the user-facing text for a blob read that got no answer. Several
// kinds share one name, and badCertificate and unknown both fall through to "unknown".
QString kindName(HttpErrorKind kind) {
    switch (kind) {
    case HttpErrorKind::connectTimeout:
        return QStringLiteral("connectionTimeout");
    case HttpErrorKind::sendTimeout:
        return QStringLiteral("sendTimeout");
    case HttpErrorKind::receiveTimeout:
        return QStringLiteral("receiveTimeout");
    case HttpErrorKind::badResponse:
        return QStringLiteral("badResponse");
    case HttpErrorKind::cancel:
        return QStringLiteral("cancel");
    // The store's texts name only these kinds; the message says which failure it was.
    case HttpErrorKind::connectionError:
    case HttpErrorKind::connectionClosed:
        return QStringLiteral("connectionError");
    case HttpErrorKind::answerTooLarge:
        return QStringLiteral("badResponse");
    case HttpErrorKind::badCertificate:
    case HttpErrorKind::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

// The progress step used when the total size is unknown: one report per MiB received.
constexpr qint64 progressStepBytes = 1024 * 1024;

// Builds the size-mismatch text, holding the stated size and the actual byte count.
QString sizeMismatch(qint64 stated, qint64 actual) {
    return QStringLiteral("size 不一致（latest=") + QString::number(stated) +
           QStringLiteral(" / 実体=") + QString::number(actual) + QStringLiteral("）");
}

} // namespace

// Performs no validation: a missing field becomes empty text, which fetchSas then refuses. One
// trailing slash is chopped from the endpoint because blobUrl adds its own "/" after it.
OtaSas OtaSas::fromJson(const Json& result) {
    OtaSas grant;
    grant.blobEndpoint = textOf(result, "blob_endpoint");
    if (grant.blobEndpoint.endsWith(QLatin1Char('/')))
        grant.blobEndpoint.chop(1);
    // The container falls back to "updates" only when the key is absent or null; a present empty
    // string stays empty.
    const auto container = result.find("container");
    grant.container = container == result.end() || container->is_null()
                          ? QStringLiteral("updates")
                          : textOf(result, "container");
    // One leading "?" is dropped because blobUrl puts its own "?" before the signature.
    grant.sas = textOf(result, "sas");
    if (grant.sas.startsWith(QLatin1Char('?')))
        grant.sas.remove(0, 1);
    const QString expires = textOf(result, "expires_at");
    // expiresAt is set only when the text is non-empty and parses as an ISO date. Otherwise it
    // stays empty, and isExpired then treats the grant as never expiring.
    const QDateTime at = QDateTime::fromString(expires, Qt::ISODateWithMs);
    if (!expires.isEmpty() && at.isValid())
        grant.expiresAt = at;
    return grant;
}

// Backslashes become slashes and empty segments are skipped, so "a\b//c" gives the segments a, b
// and c. Each segment is percent-encoded except for the listed characters. fromEncoded keeps those
// bytes as they are, so "latest.json" with the container "updates" gives the endpoint, then
// "/updates/latest.json?", then the signature.
QUrl OtaSas::blobUrl(const QString& path) const {
    QString slashed = path;
    slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QByteArrayList segments;
    for (const QString& segment : slashed.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        segments.append(QUrl::toPercentEncoding(segment, "!*'()~"));
    const QByteArray address = blobEndpoint.toUtf8() + '/' + container.toUtf8() + '/' +
                               segments.join('/') + '?' + sas.toUtf8();
    return QUrl::fromEncoded(address);
}

// Compares in UTC at millisecond resolution. Only a time strictly after the expiry counts as
// expired; an equal time does not.
bool OtaSas::isExpired(WallTime now) const {
    if (!expiresAt)
        return false;
    const qint64 nowMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(nowMs, Qt::UTC) > expiresAt->toUTC();
}

// functionsHttp_ must be declared before _functions, because _functions is built holding a
// reference to it. _http, built on the same clock, carries only the blob reads.
OtaSasClient::OtaSasClient(Clock& clock, CloudApp& cloud, bool requireHttps)
    : clock_(clock), functionsHttp_(clock), _functions(functionsHttp_, cloud), _http(clock),
      requireHttps_(requireHttps) {
    // The function's error answers carry an error object: the function client judges statuses.
    functionsHttp_.setAcceptStatus([](int) { return true; });
}

void OtaSasClient::cancel() {
    functionsHttp_.close();
    _http.close();
}

// The character test is ASCII only, so a non-ASCII letter fails it. The bundle rule is asked only
// after every character has passed.
bool OtaSasClient::isPlainFileName(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                           c == QLatin1Char('.') || c == QLatin1Char('_') || c == QLatin1Char('-');
        if (!plain)
            return false;
    }
    // And one the bundle check and the firmware server take (no Windows device name).
    return isBundleFileName(name);
}

// An answer with no result object is an OtaStateError. The grant is returned only when the
// signature and the endpoint are non-empty, and the endpoint parses strictly, has a host, and uses
// https (or http when requireHttps_ is off). The scheme is compared in lower case.
QCoro::Task<OtaSas> OtaSasClient::fetchSas() {
    auto calling = _functions.callAuthenticated();
    const std::optional<Json> result = co_await calling;
    if (!result)
        throw OtaStateError(QStringLiteral("SAS 応答が空です"));
    const OtaSas grant = OtaSas::fromJson(*result);
    const QUrl endpoint(grant.blobEndpoint, QUrl::StrictMode);
    const QString scheme = endpoint.scheme().toLower();
    const bool endpointUsable =
        endpoint.isValid() && !endpoint.host().isEmpty() &&
        (scheme == QLatin1String("https") || (!requireHttps_ && scheme == QLatin1String("http")));
    if (!grant.sas.isEmpty() && !grant.blobEndpoint.isEmpty() && endpointUsable)
        co_return grant;

    // For the error text, the raw result is shown with "sas" replaced, and any other copy of the
    // signature text withheld, before fromPeer cuts it to 400 characters.
    Json shown = *result;
    if (shown.contains("sas"))
        shown["sas"] = "<withheld>";
    // Cut short for display only once the signature is withheld, so no part of it is left.
    const QString text = cloudtext::withheld(json::brief(shown, grantTextLimit), {grant.sas});
    throw OtaStateError(QStringLiteral("SAS 応答が不正です: ") + cloudtext::fromPeer(text, 400));
}

// The read is bounded by maxLatestBytes and three timeouts. An HttpError becomes an
// OtaCloudException with _describeBlobError's text. Errors from json::parse pass through
// unchanged, and a non-object value is a FormatError.
QCoro::Task<LatestFirmware> OtaSasClient::fetchLatest(OtaSas sas) {
    HttpRequest request = HttpRequest::get(sas.blobUrl(QStringLiteral("latest.json")));
    request.connectTimeout = connectTimeout;
    request.receiveTimeout = latestReceiveTimeout;
    request.totalTimeout = latestTotalTimeout;
    request.maxBodyBytes = maxLatestBytes;
    HttpResponse response;
    try {
        auto sending = _http.send(request);
        response = co_await sending;
    } catch (const HttpError& error) {
        throw OtaCloudException(_describeBlobError(QStringLiteral("latest.json"), error));
    }
    const Json value = json::parse(response.body);
    if (!value.is_object())
        throw FormatError(QStringLiteral("latest.json is not a JSON object"));
    co_return LatestFirmware::fromJson(value);
}

QCoro::Task<QString> OtaSasClient::downloadFirmware(OtaSas sas, LatestFirmware release,
                                                    QString folder, Progress progress) {
    const QString name = release.fileBaseName();
    // The name comes from the store: it must not lead out of the bundle folder.
    if (!isPlainFileName(name))
        throw OtaIntegrityException(QStringLiteral("ファイル名が不正です: ") +
                                    cloudtext::fromPeer(name, 80));
    if (!QDir().mkpath(folder))
        throw Error(QStringLiteral("cannot create the bundle folder"));
    const QString destination = QDir(folder).filePath(name);

    HttpRequest request = HttpRequest::get(sas.blobUrl(release.file));
    request.connectTimeout = connectTimeout;
    request.receiveTimeout = imageReceiveTimeout;
    request.totalTimeout = imageTotalTimeout;
    // With a stated size of 1000, a read reaching 1001 bytes throws inside watch. A size of zero
    // or less falls back to the maxImageBytes cap.
    const qint64 limit = release.size > 0 ? release.size : maxImageBytes;
    // Reads come some dozens of KiB at a time; the caller hears of a step it can show (a thousandth
    // of the total, or a MiB when the store announced none) and of the last byte, not of every
    // read.
    qint64 received = 0;
    qint64 reported = 0;
    auto watch = [&, limit, stated = release.size](qint64 now, qint64 total) {
        // More bytes than stated: no need to take the rest.
        if (now > limit)
            throw OtaIntegrityException(stated > 0 ? sizeMismatch(stated, now)
                                                   : QStringLiteral("size 超過"));
        received = now;
        // With total 2,000,000 the per-mille value changes every 2000 bytes. At 1500 bytes it is
        // still 0, so there is no report; at 2000 bytes it becomes 1, so one report is sent.
        // Reaching the total always reports, and an unknown total reports every progressStepBytes.
        const bool step = total > 0 ? now * 1000 / total != reported * 1000 / total || now == total
                                    : now - reported >= progressStepBytes;
        if (progress && step) {
            reported = now;
            progress(now, total);
        }
    };
    // Hashed on the way in, on a thread of its own: the image is never read back, and the hash
    // is ready soon after its last byte.
    std::unique_ptr<Sha256Worker> hash;
    // A hash worker exists only when the release states a SHA-256. Without one, written stays an
    // empty function.
    if (!release.sha256.isEmpty())
        hash = std::make_unique<Sha256Worker>();
    std::function<QCoro::Task<>(QByteArray)> written;
    if (hash)
        written = [hasher = hash.get()](QByteArray chunk) { return hasher->add(std::move(chunk)); };
    try {
        auto downloading = _http.download(request, destination, watch, std::move(written));
        co_await downloading;
    } catch (const HttpError& error) {
        // On an HTTP failure, and on the overrun thrown from watch, the partial file is removed
        // before rethrowing.
        _safeDelete(destination);
        throw OtaCloudException(_describeBlobError(name, error));
    } catch (const OtaIntegrityException&) {
        _safeDelete(destination);
        throw;
    }
    // Sends a final report for unreported bytes with total -1. The controller's progress callback
    // ignores a total of zero or less, so this call does not move its bar.
    if (progress && received > reported)
        progress(received, -1);

    // The size is checked on the file on disk, so a file that is too short fails here just as one
    // that is too long does.
    const qint64 length = QFileInfo(destination).size();
    if (release.size > 0 && length != release.size) {
        _safeDelete(destination);
        throw OtaIntegrityException(sizeMismatch(release.size, length));
    }
    if (hash) {
        // The hex digest is lower case and is compared with the stated hash in lower case, so the
        // stated hash may use either case.
        const QString digest = QString::fromLatin1((co_await hash->result()).toHex());
        if (digest != release.sha256.toLower()) {
            _safeDelete(destination);
            throw OtaIntegrityException(QStringLiteral("SHA-256 不一致"));
        }
    }
    co_return destination;
}

// Status 0 means no answer arrived, so the text carries the kind name and the client's message.
// 404 and 403 get fixed explanations, and any other status gives only its number.
QString OtaSasClient::_describeBlobError(const QString& name, const HttpError& error) {
    switch (error.status()) {
    case 404:
        return name + QStringLiteral(" が Azure に見つかりません（404）。latest.json "
                                     "が未配置の可能性があります（§17.13.2）。");
    case 403:
        return name + QStringLiteral(" へのアクセスが拒否されました（403）。SAS "
                                     "の期限切れ、または読み取り権限の不足が考えられます。");
    case 0:
        return name + QStringLiteral(" の取得に失敗しました（") + kindName(error.kind()) +
               QStringLiteral("）: ") + error.message();
    default:
        return name + QStringLiteral(" の取得に失敗しました（HTTP ") +
               QString::number(error.status()) + QStringLiteral("）。");
    }
}

// A missing file is not a failure. A file that cannot be removed is only logged, never thrown.
void OtaSasClient::_safeDelete(const QString& path) {
    QFile file(path);
    if (file.exists() && !file.remove())
        debugLog(lcOta(), QStringLiteral("[OtaSasClient] cleanup failed: ") + file.errorString());
}

} // namespace orv
