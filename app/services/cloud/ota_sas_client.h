#pragma once

#include "cloud_app.h"
#include "core/errors.h"
#include "core/http_client.h"
#include "functions_client.h"
#include "models/ota/latest_firmware.h"

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orv {

// A failure reading the firmware store; its text is one sentence for the user.
class OtaCloudException : public Error {
public:
    using Error::Error;
};

// A downloaded image that is not the one the release describes (size, hash), or a release whose
// file name is not a plain name.
class OtaIntegrityException : public Error {
public:
    using Error::Error;
};

// A grant that cannot be used; its text is "Bad state: " followed by the message.
class OtaStateError : public Error {
public:
    explicit OtaStateError(const QString& message)
        : Error(QStringLiteral("Bad state: ") + message) {}
};

// The firmware store's access grant, from the result of "getOtaSas". The signature is a
// credential: it goes only into the query of store addresses.
struct OtaSas {
    QString blobEndpoint;
    QString container;
    QString sas;
    std::optional<QDateTime> expiresAt;

    static OtaSas fromJson(const Json& result);
    // The store address of a blob of the container; the path's segments percent-encoded, the
    // signature as it came.
    QUrl blobUrl(const QString& path) const;
    // No margin; a grant without an expiry never expires.
    bool isExpired(WallTime now) const;
};

// The three reads of the cloud update: the grant, the release description "latest.json" and the
// image, downloaded with size and SHA-256 checks. Every exchange is bounded.
class OtaSasClient {
public:
    using Progress = std::function<void(qint64 received, qint64 total)>;

    static constexpr Duration connectTimeout{10000};
    static constexpr Duration latestReceiveTimeout{15000};
    static constexpr Duration latestTotalTimeout{30000};
    static constexpr qint64 maxLatestBytes = 1024 * 1024;
    static constexpr Duration imageReceiveTimeout{300000};
    static constexpr Duration imageTotalTimeout{30 * 60 * 1000};
    // An image of a release that states no size is cut here.
    static constexpr qint64 maxImageBytes = qint64(512) * 1024 * 1024;

    // `requireHttps` (off only in lab runs): a grant whose store address is not https is refused,
    // so that the signature never travels in clear.
    OtaSasClient(Clock& clock, CloudApp& cloud, bool requireHttps);
    virtual ~OtaSasClient() = default;

    virtual QCoro::Task<OtaSas> fetchSas();
    virtual QCoro::Task<LatestFirmware> fetchLatest(OtaSas sas);
    // The image written to `folder` under the release's file base name; removed on any failure
    // of the download or the checks.
    virtual QCoro::Task<QString> downloadFirmware(OtaSas sas, LatestFirmware release,
                                                  QString folder, Progress progress);
    // Ends the reads under way with a cancel failure.
    virtual void cancel();

    static QString _describeBlobError(const QString& name, const HttpError& error);
    static void _safeDelete(const QString& path);
    // Letters, digits, ".", "_" and "-", not "." or "..", and a name of the bundle rules.
    static bool isPlainFileName(const QString& name);

private:
    Clock& clock_;
    HttpClient functionsHttp_;
    FunctionsClient _functions;
    HttpClient _http;
    bool requireHttps_;
};

} // namespace orv
