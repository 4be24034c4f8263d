/*
 * Simulates the camera's update service over HTTP: each request is logged, then answered from a
 * per-path script queue while one lasts and otherwise by built-in handlers. Pairing derives a
 * shared key from two nonces, and starting or cancelling an update needs a bearer token signed
 * with that key. A started update is a chain of callbacks driven by one SimFetch at a time: the
 * manifest, then each image in turn, hashed as it streams in, then a staged pause and a reboot
 * that closes the server and listens again with the new version. A generation counter lets delayed
 * steps notice that a newer update or reboot has superseded them.
 */
#include "ota_sim.h"

#include "core/json.h"
#include "services/ota/ota_protocol.h"
#include "sim_fetch.h"

#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QTimer>
#include <QtEndian>

namespace orv::sim {

namespace {

using Json = nlohmann::ordered_json;

// Indexed by the State enum, so the order must match it: staged, the fifth value, reports
// "STAGED".
constexpr const char* stateNames[] = {"IDLE",   "NEGOTIATE", "DOWNLOADING", "VERIFYING",
                                      "STAGED", "COMMIT",    "ROLLBACKED",  "FAILED"};

// HMAC-SHA256; QMessageAuthenticationCode takes the message first and the key second.
QByteArray hmac(const QByteArray& key, const QByteArray& message) {
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256);
}

QByteArray dump(const Json& value) {
    return QByteArray::fromStdString(value.dump());
}

// Parses without exceptions; malformed text or any non-object value becomes a null Json, on which
// find simply returns end.
Json parseObject(const QByteArray& body) {
    Json value = Json::parse(body.begin(), body.end(), nullptr, false);
    return value.is_object() ? value : Json();
}

// Returns an empty string when the key is missing or holds a non-string such as a number.
QString textOf(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                                 : QString();
}

// Only http with a literal loopback IP passes; a name such as localhost gives a null QHostAddress
// and is refused.
bool isLoopbackUrl(const QUrl& url) {
    const QHostAddress host(url.host());
    return url.scheme() == QLatin1String("http") && !host.isNull() && host.isLoopback();
}

} // namespace

OtaSim::OtaSim(QObject* parent) : QObject(parent) {
    // Real clock and real timers by default; tests may replace unixNow and after before an update
    // starts.
    unixNow = [] { return QDateTime::currentSecsSinceEpoch(); };
    after = [this](int ms, std::function<void()> step) { QTimer::singleShot(ms, this, step); };
    // Every request to the server goes through handle.
    http_.setHandler([this](const SimRequest& r, SimResponder* w) { handle(r, w); });
}

OtaSim::~OtaSim() {
    // Drops and disconnects any running fetch so its signals cannot call back into this object.
    abortTransfer();
}

bool OtaSim::start(const QHostAddress& address, quint16 port) {
    // Kept for listening again after a reboot; the address is also handed to each SimFetch.
    address_ = address;
    port_ = port;
    return http_.listen(address, port);
}

void OtaSim::stop() {
    abortTransfer();
    http_.close();
}

void OtaSim::script(const QByteArray& path, QList<SimAnswer> answers) {
    // Answers accumulate: scripting the same path twice queues the second list behind the first.
    auto& queue = scripts_[path];
    for (SimAnswer& answer : answers)
        queue.push_back(std::move(answer));
}

QList<SimRequest> OtaSim::requestsTo(const QByteArray& path) const {
    QList<SimRequest> out;
    for (const SimRequest& request : requests_)
        if (request.path == path)
            out.append(request);
    return out;
}

QByteArray OtaSim::deriveKey(const QByteArray& clientNonce, const QByteArray& deviceNonce) {
    // HKDF-SHA256 in shape: extract with a 32-byte zero salt over the client nonce then the device
    // nonce, then one expand block over the pair info label followed by counter byte 1, giving a
    // 32-byte key.
    const QByteArray prk = hmac(QByteArray(32, '\0'), clientNonce + deviceNonce);
    return hmac(prk, QByteArray(ota::pairInfoLabel) + '\x01');
}

bool OtaSim::tokenValid(const QByteArray& authorization) const {
    // No key means no pairing has happened yet, so every token is refused.
    if (key_.isEmpty() || !authorization.startsWith("Bearer "))
        return false;
    const QByteArray token = authorization.mid(7);
    // A 56-byte token encodes to 75 unpadded base64url characters (18 groups of 3 bytes make 72,
    // the last 2 bytes take 3), so any other length or any padding is refused before decoding.
    if (token.size() != 75 || token.contains('='))
        return false;
    const auto decoded = QByteArray::fromBase64Encoding(
        token, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 56)
        return false;
    // The first 8 bytes are the issue time in big-endian Unix seconds; with the default skew of
    // 300, a token stamped 1000 passes at 1300 and fails at 1301.
    const auto seconds = static_cast<qint64>(qFromBigEndian<quint64>(decoded.decoded.constData()));
    if (qAbs(seconds - unixNow()) > tokenSkewSeconds)
        return false;
    // The first 24 bytes are signed, and the remaining 32 must equal their HMAC under the shared
    // key.
    return hmac(key_, decoded.decoded.left(24)) == decoded.decoded.mid(24);
}

void OtaSim::handle(const SimRequest& request, SimResponder* responder) {
    // Every request is recorded and signalled before any script is consulted, so closed or
    // unanswered requests still show in requests().
    requests_.append(request);
    emit requestReceived(request.path);
    auto scripted = scripts_.find(request.path);
    if (scripted == scripts_.end() || scripted->empty()) {
        answer(request, responder);
        return;
    }
    // Copied out before pop_front destroys the front element.
    const SimAnswer scriptedAnswer = scripted->front();
    scripted->pop_front();
    switch (scriptedAnswer.action) {
    case SimAnswer::Action::close:
        responder->closeNow();
        return;
    case SimAnswer::Action::silent:
        return;
    case SimAnswer::Action::closeMidBody:
        // Promises 64 bytes but sends only the start of a JSON object before closing, so the
        // client sees a truncated body.
        responder->sendHead(200, {{"Content-Type", "application/json"}, {"Content-Length", "64"}});
        responder->write("{\"state\":");
        responder->closeNow();
        return;
    case SimAnswer::Action::answer:
        if (scriptedAnswer.delayMs > 0) {
            // The responder is the timer's context, so if it is destroyed first the delayed answer
            // is dropped.
            QTimer::singleShot(scriptedAnswer.delayMs, responder, [responder, scriptedAnswer] {
                responder->send(scriptedAnswer.status, scriptedAnswer.contentType,
                                scriptedAnswer.body);
            });
            return;
        }
        responder->send(scriptedAnswer.status, scriptedAnswer.contentType, scriptedAnswer.body);
        return;
    }
}

void OtaSim::answer(const SimRequest& request, SimResponder* responder) {
    const QByteArray& path = request.path;
    auto json = [responder](int status, const Json& body) {
        responder->send(status, "application/json", dump(body));
    };
    if (request.method == "GET" && path == "/api/v1/status") {
        // paired becomes true at the first successful pairing and stays so.
        json(200, Json{{"fw_version", fwVersion.toStdString()},
                       {"device_id", deviceId.toStdString()},
                       {"ota_state", stateNames[state_]},
                       {"paired", !key_.isEmpty()}});
    } else if (request.method == "POST" && path == "/api/v1/pair") {
        // pairingWindowOpen is a public field tests can clear to get 403.
        if (!pairingWindowOpen) {
            json(403, Json{{"error", "pairing window closed"}});
            return;
        }
        // The client nonce is standard base64 in the JSON body; a missing field, invalid base64 or
        // an empty result all give 400.
        const auto nonce = QByteArray::fromBase64Encoding(
            textOf(parseObject(request.body), "client_nonce").toLatin1(),
            QByteArray::AbortOnBase64DecodingErrors);
        if (!nonce || nonce.decoded.isEmpty()) {
            json(400, Json{{"error", "client_nonce missing"}});
            return;
        }
        // 32 fresh random bytes per pairing; each pairing replaces key_, so tokens signed with an
        // earlier key stop passing.
        QByteArray deviceNonce(32, Qt::Uninitialized);
        for (char& byte : deviceNonce)
            byte = static_cast<char>(QRandomGenerator::global()->bounded(256));
        key_ = deriveKey(nonce.decoded, deviceNonce);
        json(200, Json{{"device_id", deviceId.toStdString()},
                       {"device_nonce", deviceNonce.toBase64().toStdString()}});
    } else if (request.method == "POST" && path == "/api/v1/ota/start") {
        if (!tokenValid(request.header("Authorization"))) {
            json(401, Json{{"error", "unauthorized"}});
            return;
        }
        // An update may start only from idle, failed or rollbacked; while one runs, is staged or
        // at commit, the answer is 409.
        if (state_ != idle && state_ != failed && state_ != rollbacked) {
            json(409, Json{{"error", "busy"}});
            return;
        }
        const QUrl url(textOf(parseObject(request.body), "manifest_url"));
        if (!url.isValid() || !isLoopbackUrl(url)) {
            json(400, Json{{"error", "manifest_url refused"}});
            return;
        }
        // 202 is sent before the fetch begins; the outcome shows only through progress polling.
        json(202, Json{{"accepted", true}});
        beginUpdate(url);
    } else if (request.method == "GET" && path == "/api/v1/ota/progress") {
        // Integer percent over all images together: 3000 of 12000 bytes gives 25; before the
        // manifest is read total_ is 0 and percent stays 0.
        const qint64 percent = total_ > 0 ? written_ * 100 / total_ : 0;
        json(200, Json{{"state", stateNames[state_]},
                       {"percent", percent},
                       {"written_bytes", written_},
                       {"total_bytes", total_},
                       {"error", error_},
                       {"slot", "B"}});
    } else if (request.method == "POST" && path == "/api/v1/ota/cancel") {
        if (!tokenValid(request.header("Authorization"))) {
            json(401, Json{{"error", "unauthorized"}});
            return;
        }
        // Works in any state and does not bump generation_; a pending staged timer then sees a
        // state other than staged and skips the reboot.
        abortTransfer();
        state_ = idle;
        json(200, Json{{"cancelled", true}});
    } else {
        json(404, Json{{"error", "not found"}});
    }
}

void OtaSim::beginUpdate(const QUrl& manifestUrl) {
    // Drops any earlier fetch and resets the counters; bumping generation_ makes timers from an
    // earlier update stale.
    abortTransfer();
    ++generation_;
    state_ = negotiate;
    error_ = noError;
    written_ = 0;
    total_ = 0;
    images_.clear();
    manifestUrl_ = manifestUrl;
    // The fetch is a child of this object and is given the camera's own address.
    fetch_ = new SimFetch(address_, manifestUrl, this);
    connect(fetch_, &SimFetch::finished, this, &OtaSim::onManifest);
}

void OtaSim::onManifest(bool ok) {
    // fetch_ is cleared first; deleteLater defers deletion to the event loop, so fetch stays
    // usable for status and body below.
    SimFetch* fetch = fetch_;
    fetch_ = nullptr;
    fetch->deleteLater();
    if (!ok || fetch->status() != 200) {
        fail(fetchFailed);
        return;
    }
    const Json manifest = parseObject(fetch->takeBody());
    const auto images = manifest.is_object() ? manifest.find("images") : manifest.end();
    // The manifest needs a non-empty images array; one bad entry fails the whole update, leaving
    // earlier entries in images_.
    if (!manifest.is_object() || images == manifest.end() || !images->is_array() ||
        images->empty()) {
        fail(badManifest);
        return;
    }
    for (const Json& entry : *images) {
        const auto size = entry.is_object() ? entry.find("size") : entry.end();
        // size must be a JSON integer; below, a missing file name or one containing a slash is
        // refused, which keeps every image in the manifest's own directory.
        if (!entry.is_object() || size == entry.end() || !size->is_number_integer()) {
            fail(badManifest);
            return;
        }
        // The digest is lower-cased to match the lower-case hex toHex produces; a missing sha256
        // becomes an empty string, which never equals a digest.
        Image image{textOf(entry, "file"), textOf(entry, "version"), size->get<qint64>(),
                    textOf(entry, "sha256").toLower()};
        if (image.file.isEmpty() || image.file.contains(QLatin1Char('/'))) {
            fail(badManifest);
            return;
        }
        // total_ sums every declared size and is the denominator of the progress percent.
        total_ += image.size;
        images_.append(image);
    }
    state_ = downloading;
    imageIndex_ = 0;
    fetchNextImage();
}

void OtaSim::fetchNextImage() {
    // images_ is non-empty here, since onManifest refuses an empty list and onImageDone advances
    // only while imageIndex_ stays in range.
    const Image& image = images_[imageIndex_];
    imageBytes_ = 0;
    hash_ = std::make_unique<QCryptographicHash>(QCryptographicHash::Sha256);
    // The image lies beside the manifest, under its name as the manifest writes it.
    QUrl url = manifestUrl_;
    QString path = url.path(QUrl::FullyEncoded);
    path = path.left(path.lastIndexOf(QLatin1Char('/')) + 1) + image.file;
    url.setPath(path, QUrl::TolerantMode);
    fetch_ = new SimFetch(address_, url, this);
    connect(fetch_, &SimFetch::bodyData, this, &OtaSim::onImageData);
    connect(fetch_, &SimFetch::finished, this, &OtaSim::onImageDone);
}

void OtaSim::onImageData() {
    // takeBody drains what has arrived, so each chunk is hashed and counted once.
    QByteArray bytes = fetch_->takeBody();
    // imageBytes_ is 0 only for an image's first non-empty chunk, so exactly the first byte of
    // each image is changed.
    if (corruptDownloads && imageBytes_ == 0 && !bytes.isEmpty())
        bytes[0] = static_cast<char>(bytes[0] ^ 0x5a);
    hash_->addData(bytes);
    imageBytes_ += bytes.size();
    // written_ counts across all images, while imageBytes_ restarts for each.
    written_ += bytes.size();
}

void OtaSim::onImageDone(bool ok) {
    SimFetch* fetch = fetch_;
    fetch_ = nullptr;
    fetch->deleteLater();
    if (!ok || fetch->status() != 200) {
        fail(fetchFailed);
        return;
    }
    state_ = verifying;
    const Image& image = images_[imageIndex_];
    // Size is checked before the digest, so a short download reports sizeMismatch rather than
    // hashMismatch.
    if (imageBytes_ != image.size) {
        fail(sizeMismatch);
        return;
    }
    if (QString::fromLatin1(hash_->result().toHex()) != image.sha256) {
        fail(hashMismatch);
        return;
    }
    // With images left the state returns to downloading and the next fetch starts; after the last
    // one the update is staged.
    if (++imageIndex_ < images_.size()) {
        state_ = downloading;
        fetchNextImage();
        return;
    }
    state_ = staged;
    // The new version comes from the first image in the manifest, whatever the others carry.
    stagedVersion_ = images_.first().version;
    const quint64 generation = generation_;
    // The reboot runs only if the object still exists, no newer update or reboot bumped
    // generation_, and nothing such as a cancel moved the state off staged.
    after(stagedMs, [self = QPointer<OtaSim>(this), generation] {
        if (self && generation == self->generation_ && self->state_ == staged)
            self->reboot();
    });
}

void OtaSim::reboot() {
    // Away for a while, then back with the new firmware.
    http_.close();
    // Closing the server leaves it unreachable for rebootMs; the bump makes any earlier pending
    // step stale.
    const quint64 generation = ++generation_;
    after(rebootMs, [self = QPointer<OtaSim>(this), generation] {
        if (!self || generation != self->generation_)
            return;
        self->fwVersion = self->stagedVersion_;
        self->state_ = idle;
        ++self->reboots_;
        // Listens again on the address and port from start, then emits rebooted, which main uses
        // to update the camera's status.
        self->http_.listen(self->address_, self->port_);
        emit self->rebooted();
    });
}

void OtaSim::fail(ErrorCode code) {
    // error_ keeps the code for the progress answer until beginUpdate resets it.
    abortTransfer();
    state_ = failed;
    error_ = code;
}

void OtaSim::abortTransfer() {
    if (fetch_) {
        SimFetch* fetch = fetch_;
        fetch_ = nullptr;
        // Disconnecting keeps any later signal from the dropped fetch from reaching onManifest or
        // the image handlers, which would find fetch_ null.
        fetch->disconnect(this);
        fetch->deleteLater();
    }
}

} // namespace orv::sim
