#pragma once

#include "sim_http_server.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <deque>
#include <nlohmann/json.hpp>

namespace orv::sim {

// One scripted failure for the next request of a route; once a route's script is used up the
// fake cloud answers as the real service would.
struct CloudFault {
    enum class Kind {
        answer,     // status, content type and body as given
        hang,       // accept the request and never answer
        close,      // drop the connection before answering
        cutMidBody, // send the head and half the body, then drop
    };
    Kind kind = Kind::answer;
    int status = 500;
    QByteArray contentType = "application/json";
    QByteArray body;

    static CloudFault withStatus(int status, QByteArray body,
                                 QByteArray contentType = "application/json") {
        return {Kind::answer, status, std::move(contentType), std::move(body)};
    }
    static CloudFault of(Kind kind) { return {kind, 0, {}, {}}; }
};

// A fake of the cloud services on loopback, speaking their public REST forms: the identity
// service's anonymous sign-up and token refresh, the callable function "getOtaSas" handing out a
// store grant, and a blob store that serves a container only to requests carrying that grant's
// signature as their query.
class CloudSim : public QObject {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;

    // Routes that take scripts: "signUp", "token", "getOtaSas", and "blob:" + a blob's path.
    explicit CloudSim(QObject* parent = nullptr);

    bool start(const QHostAddress& address, quint16 port = 0);
    QString baseUrl() const;
    QString signInBase() const { return baseUrl() + QStringLiteral("/identity/v1"); }
    QString tokenBase() const { return baseUrl() + QStringLiteral("/securetoken/v1"); }
    QString functionsBase() const { return baseUrl() + QStringLiteral("/functions"); }
    QString blobEndpoint() const { return baseUrl() + QStringLiteral("/blob"); }
    // The options file of a deployment pointing at this fake.
    QByteArray optionsJson() const;

    // Blobs by their path inside the container ("latest.json", "fw/orv.bin").
    void putBlob(const QString& path, const QByteArray& bytes);
    void putJson(const QString& path, const Json& value);
    // A release description for `image` stored under `file` (size and lower-case SHA-256 of the
    // image); the caller may change it before putting it as "latest.json".
    Json releaseFor(const QString& version, const QString& file, const QByteArray& image) const;

    void script(const QString& route, std::deque<CloudFault> faults);

    QString apiKey = QStringLiteral("sim-api-key");
    QString projectId = QStringLiteral("sim-project");
    bool anonymousEnabled = true;
    int idTokenSeconds = 3600;
    QString container = QStringLiteral("updates");
    QString sas = QStringLiteral("sv=2024-05-04&sr=c&sp=r&sig=c2ltLXNpZw%2B%2F%3D");
    QString expiresAt;
    // When set, the function's "result" as given instead of the grant above.
    std::optional<Json> resultOverride;
    // Images are sent without Content-Length, ended by closing the connection.
    bool omitContentLength = false;

    // "POST /identity/v1/accounts:signUp", "GET /blob/updates/latest.json", ... in order.
    const QStringList& requestLines() const { return lines_; }
    int count(const QString& route) const { return counts_.value(route); }
    // The last request of a route as it came.
    SimRequest lastRequest(const QString& route) const { return last_.value(route); }
    // Tokens the fake has handed out and still accepts.
    bool acceptsIdToken(const QString& token) const { return idTokens_.contains(token); }
    void revokeRefreshTokens() { refreshTokens_.clear(); }

signals:
    void requestReceived(const QString& route);

private:
    void handle(const SimRequest& request, SimResponder* responder);
    bool applyFault(const QString& route, SimResponder* responder);
    void signUp(const SimRequest& request, SimResponder* responder);
    void token(const SimRequest& request, SimResponder* responder);
    void function(const SimRequest& request, SimResponder* responder);
    void blob(const SimRequest& request, SimResponder* responder);
    bool keyOk(const SimRequest& request, SimResponder* responder);
    QString issue(const QString& uid);

    SimHttpServer server_;
    QString host_;
    QHash<QString, QByteArray> blobs_;
    QHash<QString, std::deque<CloudFault>> scripts_;
    QHash<QString, int> counts_;
    QHash<QString, SimRequest> last_;
    QStringList lines_;
    QSet<QString> idTokens_;
    QHash<QString, QString> refreshTokens_; // refresh token -> uid
    int issued_ = 0;
};

} // namespace orv::sim
