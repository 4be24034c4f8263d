/*
 * Runs a loopback fake of the cloud services through one handler that names each request's route,
 * records it, and then either plays the next scripted fault for that route or dispatches to that
 * route's answer. Sign-up and token refresh share the API-key check and issue(), which mints the
 * id tokens that the callable function later demands as a bearer credential. The function hands
 * out the store grant, and the blob route serves stored bytes only to a query equal to that
 * grant's signature. Public fields such as apiKey, sas and omitContentLength are read on each
 * request, so tests may change them between requests.
 */
#include "cloud_sim.h"

#include "core/json.h"

#include <QCryptographicHash>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <cstring>

namespace orv::sim {

namespace {

using Json = CloudSim::Json;

// Copies with the explicit size, so the compact JSON text maps byte for byte into the array.
QByteArray dump(const Json& value) {
    const std::string text = value.dump();
    return QByteArray(text.data(), qsizetype(text.size()));
}

// The identity service's error body.
QByteArray identityError(const QString& message, const char* reason = "invalid") {
    // The message appears twice, at the top and in the single "errors" entry; "code" is fixed at
    // 400, matching the status every caller sends with it.
    Json error = Json::object();
    error["code"] = 400;
    error["message"] = message.toStdString();
    error["errors"] = Json::array(
        {Json{{"message", message.toStdString()}, {"domain", "global"}, {"reason", reason}}});
    return dump(Json{{"error", error}});
}

// The callable-function protocol's error body.
QByteArray functionError(const char* message, const char* status) {
    return dump(Json{{"error", Json{{"message", message}, {"status", status}}}});
}

// Wraps code and message in the store's XML error document; every caller passes fixed text.
QByteArray storeError(const char* code, const char* message) {
    return QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?><Error><Code>") + code +
           "</Code><Message>" + message + "</Message></Error>";
}

} // namespace

// Every accepted request goes through handle(), so no route answers without the request first
// being logged and counted.
CloudSim::CloudSim(QObject* parent) : QObject(parent) {
    server_.setHandler(
        [this](const SimRequest& request, SimResponder* responder) { handle(request, responder); });
}

// Refuses any non-loopback address, returning false without listening; host_ is kept for
// baseUrl().
bool CloudSim::start(const QHostAddress& address, quint16 port) {
    if (!address.isLoopback())
        return false;
    host_ = address.toString();
    return server_.listen(address, port);
}

// Uses the server's actual port, so after a start with port 0 the URL carries the port the server
// chose.
QString CloudSim::baseUrl() const {
    return QStringLiteral("http://%1:%2").arg(host_).arg(server_.port());
}

// Combines fixed placeholder ids with the current apiKey and projectId; the three service bases
// come from baseUrl(), so this must follow start() for them to carry the real port.
QByteArray CloudSim::optionsJson() const {
    Json options = Json::object();
    options["apiKey"] = apiKey.toStdString();
    options["appId"] = "1:000000000000:web:sim";
    options["messagingSenderId"] = "000000000000";
    options["projectId"] = projectId.toStdString();
    options["authDomain"] = (projectId + QStringLiteral(".example.invalid")).toStdString();
    options["storageBucket"] = (projectId + QStringLiteral(".bucket.invalid")).toStdString();
    options["measurementId"] = "G-SIM";
    options["signInBase"] = signInBase().toStdString();
    options["tokenBase"] = tokenBase().toStdString();
    options["functionsBase"] = functionsBase().toStdString();
    return dump(options);
}

// A second put for the same path replaces the earlier bytes.
void CloudSim::putBlob(const QString& path, const QByteArray& bytes) {
    blobs_.insert(path, bytes);
}

// Stored as compact JSON text, exactly the bytes blob() will serve.
void CloudSim::putJson(const QString& path, const Json& value) {
    putBlob(path, dump(value));
}

// Only version, file, size and digest depend on the arguments; every other field is fixed. The
// digest is the SHA-256 of image, hex-encoded by toHex in lower case.
CloudSim::Json CloudSim::releaseFor(const QString& version, const QString& file,
                                    const QByteArray& image) const {
    Json release = Json::object();
    release["product"] = "ORV-Cam-QX";
    release["hw_rev"] = "orvaiot_mm8108";
    release["slot"] = "ns";
    release["version"] = version.toStdString();
    release["file"] = file.toStdString();
    release["size"] = image.size();
    release["sha256"] =
        QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex().toStdString();
    release["released_at"] = "2026-03-07T09:05:01Z";
    return release;
}

// Replaces any queue already scripted for the route rather than appending to it.
void CloudSim::script(const QString& route, std::deque<CloudFault> faults) {
    scripts_[route] = std::move(faults);
}

// Takes the front of the route's queue, so each request uses up one entry. Returns true whenever
// an entry was used, which makes handle() skip the normal answer, even for a hang that sends
// nothing.
bool CloudSim::applyFault(const QString& route, SimResponder* responder) {
    auto it = scripts_.find(route);
    if (it == scripts_.end() || it->empty())
        return false;
    const CloudFault fault = it->front();
    it->pop_front();
    switch (fault.kind) {
    case CloudFault::Kind::answer:
        responder->send(fault.status, fault.contentType, fault.body);
        break;
    case CloudFault::Kind::hang:
        break;
    case CloudFault::Kind::close:
        responder->closeNow();
        break;
    case CloudFault::Kind::cutMidBody: {
        // Strips "blob:" to find the stored blob; when none is stored, 4096 filler bytes are used.
        // Content-Length announces the full size while only half is written, e.g. 4096 announced
        // and 2048 sent.
        const QByteArray body = blobs_.value(route.mid(5), QByteArray(4096, 'x'));
        responder->sendHead(200, {{"Content-Type", "application/octet-stream"},
                                  {"Content-Length", QByteArray::number(body.size())}});
        responder->write(body.left(body.size() / 2));
        // Later, so that the half that was written reaches the client first.
        QTimer::singleShot(20, responder, [responder] { responder->closeNow(); });
        break;
    }
    }
    return true;
}

void CloudSim::handle(const SimRequest& request, SimResponder* responder) {
    // Logged before any fault or check, so requests that are refused or faulted still show in the
    // request lines.
    lines_.append(QString::fromLatin1(request.method + ' ' + request.path));
    // Unmatched paths leave the route empty and end in the 404 below. The blob route skips
    // "/blob/", the container's length and one slash without comparing them, then percent-decodes
    // the rest: "/blob/updates/fw%2Forv.bin" gives "blob:fw/orv.bin"; blob() checks the prefix
    // itself.
    QString route;
    if (request.path == "/identity/v1/accounts:signUp")
        route = QStringLiteral("signUp");
    else if (request.path == "/securetoken/v1/token")
        route = QStringLiteral("token");
    else if (request.path == "/functions/getOtaSas")
        route = QStringLiteral("getOtaSas");
    else if (request.path.startsWith("/blob/"))
        route = QStringLiteral("blob:") +
                QUrl::fromPercentEncoding(
                    request.path.mid(qsizetype(strlen("/blob/")) + container.toUtf8().size() + 1));
    // Counted, stored and signalled before the fault check, so tests also see requests that a
    // script answers.
    counts_[route] += 1;
    last_[route] = request;
    emit requestReceived(route);
    if (applyFault(route, responder))
        return;
    if (route == QLatin1String("signUp"))
        signUp(request, responder);
    else if (route == QLatin1String("token"))
        token(request, responder);
    else if (route == QLatin1String("getOtaSas"))
        function(request, responder);
    else if (route.startsWith(QLatin1String("blob:")))
        blob(request, responder);
    else
        responder->send(404, "text/html", "<html><body>Not Found</body></html>");
}

// The method is checked before the key, so a GET gets the plain 404 page even with the right key,
// and a POST with a wrong or missing key gets the identity service's 400. The key is compared
// after full percent-decoding.
bool CloudSim::keyOk(const SimRequest& request, SimResponder* responder) {
    const QUrlQuery query(QString::fromLatin1(request.query));
    if (request.method != "POST") {
        responder->send(404, "text/html", "<html><body>Not Found</body></html>");
        return false;
    }
    if (query.queryItemValue(QStringLiteral("key"), QUrl::FullyDecoded) != apiKey) {
        responder->send(
            400, "application/json; charset=UTF-8",
            identityError(QStringLiteral("API key not valid. Please pass a valid API key."),
                          "badRequest"));
        return false;
    }
    return true;
}

// The counter makes each token unique, even for the same uid; tokens are only added to the
// accepted set, so an earlier id token stays accepted after a refresh.
QString CloudSim::issue(const QString& uid) {
    ++issued_;
    const QString idToken = QStringLiteral("sim-id-token-%1-%2").arg(uid).arg(issued_);
    idTokens_.insert(idToken);
    return idToken;
}

void CloudSim::signUp(const SimRequest& request, SimResponder* responder) {
    if (!keyOk(request, responder))
        return;
    // Parses without exceptions; malformed text gives a discarded value, which is not an object.
    const Json body = Json::parse(request.body.begin(), request.body.end(), nullptr, false);
    if (!body.is_object()) {
        responder->send(400, "application/json; charset=UTF-8",
                        identityError(QStringLiteral("INVALID_JSON")));
        return;
    }
    // The body is checked first, so malformed input reports INVALID_JSON even while anonymous
    // sign-up is off.
    if (!anonymousEnabled) {
        responder->send(400, "application/json; charset=UTF-8",
                        identityError(QStringLiteral("ADMIN_ONLY_OPERATION")));
        return;
    }
    // issue() increments issued_ before building the token, so uid and token share the number: the
    // first sign-up gives "uid1" and "sim-id-token-uid1-1". Refreshes also advance the counter, so
    // later uids skip numbers.
    const QString uid = QStringLiteral("uid%1").arg(issued_ + 1);
    const QString refresh = QStringLiteral("sim-refresh-%1").arg(uid);
    refreshTokens_.insert(refresh, uid);
    Json answer = Json::object();
    answer["kind"] = "identitytoolkit#SignupNewUserResponse";
    answer["idToken"] = issue(uid).toStdString();
    answer["refreshToken"] = refresh.toStdString();
    answer["expiresIn"] = std::to_string(idTokenSeconds);
    answer["localId"] = uid.toStdString();
    responder->send(200, "application/json; charset=UTF-8", dump(answer));
}

void CloudSim::token(const SimRequest& request, SimResponder* responder) {
    if (!keyOk(request, responder))
        return;
    // The body is read as a URL-encoded form, not as JSON.
    const QUrlQuery form(QString::fromLatin1(request.body));
    const QString grant = form.queryItemValue(QStringLiteral("grant_type"), QUrl::FullyDecoded);
    const QString refresh =
        form.queryItemValue(QStringLiteral("refresh_token"), QUrl::FullyDecoded);
    // grant_type is checked before the refresh token, so a wrong grant reports INVALID_GRANT_TYPE
    // even with an unknown token. After revokeRefreshTokens() every refresh fails below while
    // issued id tokens stay accepted.
    if (grant != QLatin1String("refresh_token")) {
        responder->send(400, "application/json; charset=UTF-8",
                        identityError(QStringLiteral("INVALID_GRANT_TYPE")));
        return;
    }
    if (!refreshTokens_.contains(refresh)) {
        responder->send(400, "application/json; charset=UTF-8",
                        identityError(QStringLiteral("INVALID_REFRESH_TOKEN")));
        return;
    }
    const QString uid = refreshTokens_.value(refresh);
    // Each refresh mints a new id token and returns the same refresh token, so one refresh token
    // can be used any number of times.
    const QString idToken = issue(uid);
    Json answer = Json::object();
    answer["access_token"] = idToken.toStdString();
    answer["expires_in"] = std::to_string(idTokenSeconds);
    answer["token_type"] = "Bearer";
    answer["refresh_token"] = refresh.toStdString();
    answer["id_token"] = idToken.toStdString();
    answer["user_id"] = uid.toStdString();
    answer["project_id"] = projectId.toStdString();
    responder->send(200, "application/json; charset=UTF-8", dump(answer));
}

void CloudSim::function(const SimRequest& request, SimResponder* responder) {
    if (request.method != "POST") {
        responder->send(405, "application/json",
                        functionError("Method Not Allowed", "INVALID_ARGUMENT"));
        return;
    }
    // No API key is checked here; everything after the seven characters of "Bearer " must be an id
    // token that issue() handed out.
    const QByteArray authorization = request.header("Authorization");
    if (!authorization.startsWith("Bearer ") ||
        !idTokens_.contains(QString::fromLatin1(authorization.mid(7)))) {
        responder->send(401, "application/json",
                        functionError("Unauthenticated", "UNAUTHENTICATED"));
        return;
    }
    const Json body = Json::parse(request.body.begin(), request.body.end(), nullptr, false);
    // Only the presence of "data" is checked; its content is ignored.
    if (!body.is_object() || !body.contains("data")) {
        responder->send(400, "application/json", functionError("Bad Request", "INVALID_ARGUMENT"));
        return;
    }
    Json result = Json::object();
    // An override replaces the whole result, so none of the grant fields below is added to it.
    if (resultOverride) {
        result = *resultOverride;
    } else {
        result["blob_endpoint"] = blobEndpoint().toStdString();
        result["container"] = container.toStdString();
        result["sas"] = sas.toStdString();
        if (!expiresAt.isEmpty())
            result["expires_at"] = expiresAt.toStdString();
    }
    responder->send(200, "application/json; charset=utf-8", dump(Json{{"result", result}}));
}

void CloudSim::blob(const SimRequest& request, SimResponder* responder) {
    // A non-GET or a path outside the container gets ResourceNotFound before the signature is
    // looked at.
    const QByteArray prefix = "/blob/" + container.toUtf8() + '/';
    if (request.method != "GET" || !request.path.startsWith(prefix)) {
        responder->send(404, "application/xml",
                        storeError("ResourceNotFound", "The specified resource does not exist."),
                        {{"x-ms-error-code", "ResourceNotFound"}});
        return;
    }
    // The signature must come back exactly as it was handed out.
    if (request.query != sas.toUtf8()) {
        responder->send(
            403, "application/xml",
            storeError("AuthenticationFailed", "Server failed to authenticate the request."),
            {{"x-ms-error-code", "AuthenticationFailed"}});
        return;
    }
    // The rest of the path is percent-decoded before lookup, matching the decoded route that
    // handle() built.
    const QString path = QUrl::fromPercentEncoding(request.path.mid(prefix.size()));
    if (!blobs_.contains(path)) {
        responder->send(404, "application/xml",
                        storeError("BlobNotFound", "The specified blob does not exist."),
                        {{"x-ms-error-code", "BlobNotFound"}});
        return;
    }
    const QByteArray bytes = blobs_.value(path);
    // Without Content-Length the client can find the end only by the connection closing after
    // finish().
    if (omitContentLength) {
        responder->sendHead(200, {{"Content-Type", "application/octet-stream"}});
        responder->write(bytes);
        responder->finish();
        return;
    }
    // The normal answer also carries the store's blob-type header.
    responder->send(200, "application/octet-stream", bytes, {{"x-ms-blob-type", "BlockBlob"}});
}

} // namespace orv::sim
