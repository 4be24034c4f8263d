#include "mjpeg_stream.h"

#include "core/network_guard.h"
#include "core/transport_error_text.h"
#include "mjpeg_parser.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace orv {

MjpegStream::MjpegStream(Clock& clock, QObject* parent)
    : QObject(parent), watchdog_(clock.createTimer(this)) {
    connect(watchdog_.get(), &ClockTimer::timeout, this, [this] {
        fail(!refusal_.isEmpty()
                 ? refusal_
                 : QStringLiteral("no data for %1 s").arg(inactivity_.count() / 1000.0));
    });
}

MjpegStream::~MjpegStream() {
    teardown();
}

void MjpegStream::open(const QUrl& url, Duration inactivity, const HttpHeaders& headers) {
    close();
    const quint64 generation = ++generation_;
    inactivity_ = inactivity;
    headChecked_ = false;
    refusal_.clear();
    parser_.reset();

    QString refusal;
    if (!url.isValid() || url.host().isEmpty())
        refusal = QStringLiteral("invalid stream address");
    else if (!netguard::isAllowedHost(url.host()))
        refusal = netguard::refusalMessage();
    if (!refusal.isEmpty()) {
        QMetaObject::invokeMethod(
            this,
            [this, generation, refusal] {
                if (generation == generation_ && onError_)
                    onError_(refusal);
            },
            Qt::QueuedConnection);
        return;
    }

    if (!manager_) {
        manager_ = new QNetworkAccessManager(this);
        manager_->setProxy(QNetworkProxy::NoProxy);
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    reply_ = manager_->get(request);
    connect(reply_, &QNetworkReply::metaDataChanged, this, &MjpegStream::onHead);
    connect(reply_, &QNetworkReply::readyRead, this, &MjpegStream::onData);
    connect(reply_, &QNetworkReply::finished, this, &MjpegStream::onFinished);
    // The limit holds from the request on: a peer that accepts and never answers must not hold
    // the view for ever.
    watchdog_->start(inactivity_);
}

void MjpegStream::close() {
    ++generation_;
    teardown();
}

void MjpegStream::teardown() {
    watchdog_->stop();
    if (!reply_)
        return;
    QNetworkReply* reply = reply_;
    reply_ = nullptr;
    // abort() emits finished() at once; nothing of ours may hear it. Inside one of the reply's
    // own signals it must wait until the reply is done with that signal.
    disconnect(reply, nullptr, this, nullptr);
    if (sender() == reply) {
        QMetaObject::invokeMethod(
            reply,
            [reply] {
                if (reply->isRunning())
                    reply->abort();
                reply->deleteLater();
            },
            Qt::QueuedConnection);
        return;
    }
    if (reply->isRunning())
        reply->abort();
    reply->deleteLater();
}

void MjpegStream::fail(const QString& error) {
    if (!reply_)
        return;
    teardown();
    if (onError_)
        onError_(error);
}

void MjpegStream::onHead() {
    if (headChecked_ || !reply_)
        return;
    const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 0)
        return;
    headChecked_ = true;
    // A refused answer is reported once it is over (or at the time-out): aborting a reply in
    // the middle of Qt's own status handling makes it report a second error.
    if (status < 200 || status > 299) {
        refusal_ = QStringLiteral("HTTP %1").arg(status);
        return;
    }
    const auto boundary = MjpegParser::boundaryOf(
        reply_->header(QNetworkRequest::ContentTypeHeader).toString().toLatin1());
    if (!boundary) {
        refusal_ = QStringLiteral("not a multipart stream");
        return;
    }
    const quint64 generation = generation_;
    parser_ = std::make_shared<MjpegParser>(*boundary, [this, generation](QByteArray frame) {
        if (generation == generation_ && reply_ && onFrame_)
            onFrame_(std::move(frame));
    });
}

void MjpegStream::onData() {
    if (!reply_)
        return;
    onHead();
    if (!refusal_.isEmpty()) {
        reply_->readAll();
        return;
    }
    watchdog_->start(inactivity_);
    if (!parser_)
        return;
    // The frame handler may close or reopen this stream; the parser it runs in stays alive.
    const std::shared_ptr<MjpegParser> parser = parser_;
    const QByteArray bytes = reply_->readAll();
    QPointer<MjpegStream> self(this);
    const bool ok = parser->feed(bytes);
    if (!self || parser != parser_)
        return;
    if (!ok)
        fail(QStringLiteral("bad stream: %1").arg(parser->error()));
}

void MjpegStream::onFinished() {
    if (!reply_)
        return;
    onHead();
    if (!reply_)
        return;
    if (reply_->bytesAvailable() > 0)
        onData();
    if (!reply_)
        return;
    if (!refusal_.isEmpty()) {
        fail(refusal_);
        return;
    }
    const auto error = reply_->error();
    fail(error == QNetworkReply::NoError ? QStringLiteral("the stream ended")
                                         : transportErrorText(error));
}

} // namespace orv
