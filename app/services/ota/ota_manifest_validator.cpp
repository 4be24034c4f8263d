#include "ota_manifest_validator.h"

#include "bundle_file_rules.h"
#include "core/errors.h"
#include "core/json.h"
#include "sha256_stream.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <qcoro/qcorotimer.h>

namespace orv {

namespace {

// Lets other events run between two chunks, so a large image never blocks the program.
QCoro::Task<> yieldToEventLoop() {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    co_await timer;
}

} // namespace

QCoro::Task<OtaManifest> OtaManifestValidator::load(QString manifestPath) {
    QFile file(manifestPath);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("cannot read %1: %2").arg(manifestPath, file.errorString()));
    const QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("cannot read %1: %2").arg(manifestPath, file.errorString()));
    const Json value = json::parse(text);
    if (!value.is_object())
        throw FormatError(QStringLiteral("the manifest is not a JSON object"));
    co_return OtaManifest::fromJson(value);
}

QCoro::Task<ManifestValidation> OtaManifestValidator::validate(OtaManifest manifest, QString folder,
                                                               std::stop_token stop) {
    ManifestValidation validation;
    for (const OtaImage& image : manifest.images)
        validation.results.append(co_await _validateImage(image, folder, stop));
    co_return validation;
}

QCoro::Task<ImageValidation> OtaManifestValidator::_validateImage(OtaImage image, QString folder,
                                                                  std::stop_token stop) {
    ImageValidation result;
    result.image = image;
    // A name the firmware server would refuse is refused here, before the camera is asked.
    if (!isBundleFileName(image.file)) {
        result.error = QStringLiteral("ファイル名が不正です: ") + image.file;
        co_return result;
    }
    const QString path = QDir(folder).filePath(image.file);
    // A link is not served, so it does not count as the bundle's image either.
    if (!isBundleFile(QFileInfo(path))) {
        result.error = QStringLiteral("ファイルが見つかりません: ") + image.file;
        co_return result;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("cannot read %1: %2").arg(image.file, file.errorString()));
    // A check that is stopped lets go of the image there and then, not when it resumes.
    const std::stop_callback release(stop, [&file] { file.close(); });
    const qint64 length = file.size();
    Sha256Stream hash;
    QByteArray chunk(chunkSize, Qt::Uninitialized);
    for (;;) {
        if (stop.stop_requested())
            throw Error(QStringLiteral("the check of %1 was stopped").arg(image.file));
        const qint64 got = file.read(chunk.data(), chunk.size());
        if (got < 0)
            throw Error(QStringLiteral("cannot read %1: %2").arg(image.file, file.errorString()));
        if (got == 0)
            break;
        hash.addData(QByteArrayView(chunk.constData(), got));
        co_await yieldToEventLoop();
    }
    file.close();
    const QString hex = QString::fromLatin1(hash.result().toHex());

    result.exists = true;
    result.sizeOk = length == image.size;
    result.shaOk = !image.sha256.isEmpty() && hex == image.sha256.toLower();
    if (!result.sizeOk)
        result.error =
            QStringLiteral("size 不一致 (manifest=%1 / 実体=%2)").arg(image.size).arg(length);
    else if (!result.shaOk)
        result.error = QStringLiteral("SHA-256 不一致");
    co_return result;
}

} // namespace orv
