/*
 * Saves snapshot bytes as a JPEG file at a path the user picks in the platform's save dialog.
 * saveSnapshot wraps save and turns any std::exception into a failed result. save starts from the
 * remembered folder if it still exists, else from Downloads. It proposes a date-based name that
 * does not clash with files already there, appends an extension if one is missing and writes the
 * file through QSaveFile. It remembers the folder in the app preferences. Cancelling the dialog or
 * refusing a replace gives canceled.
 */
#include "snapshot_service.h"

#include "core/errors.h"
#include "core/log.h"
#include "services/prefs/app_prefs_notifier.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace orv {

namespace {

// Case folding makes "Shot.jpeg" and "shot.JPEG" count as the same name.
QString folded(const QString& name) {
    return name.toCaseFolded();
}

} // namespace

SnapshotService::SnapshotService(AppPrefsNotifier& appPrefs, Clock& clock,
                                 SnapshotPlatform& platform)
    : appPrefs_(appPrefs), clock_(clock), platform_(platform) {}

QString SnapshotService::buildDefaultFileName(const QDateTime& local,
                                              const QSet<QString>& existingNames) {
    QSet<QString> taken;
    for (const QString& name : existingNames)
        taken.insert(folded(name));
    const QString base = local.toString(QStringLiteral("yyyy-MM-dd_HH-mm"));
    QString name = base + QStringLiteral(".jpeg");
    // Example with base B: if B.jpeg and B_2.jpeg exist, n=2 is taken, so the loop tries B_3.jpeg
    // and returns it.
    for (int n = 2; taken.contains(folded(name)); ++n)
        name = QStringLiteral("%1_%2.jpeg").arg(base).arg(n);
    return name;
}

QString SnapshotService::_ensureJpegExtension(const QString& path) {
    // Lower-casing is used only for the test, and the caller's case is returned. "a.JPG" stays as
    // it is; "a.png" becomes "a.png.jpeg".
    const QString lower = path.toLower();
    if (lower.endsWith(QStringLiteral(".jpeg")) || lower.endsWith(QStringLiteral(".jpg")))
        return path;
    return path + QStringLiteral(".jpeg");
}

QString SnapshotService::_basename(const QString& path) {
    // Takes whichever separator comes last. With none, both searches give -1, so mid(0) returns
    // the whole path.
    const qsizetype cut =
        std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

QSet<QString> SnapshotService::_existingNames(const std::optional<QString>& folder) {
    QSet<QString> names;
    // With no folder, or one that is not a directory, the set is empty and the proposal is plain
    // base.jpeg.
    if (!folder || !QFileInfo(*folder).isDir())
        return names;
    // Hidden and system files are listed too, so the proposed name avoids them as well.
    const QStringList files = QDir(*folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& file : files)
        names.insert(file);
    return names;
}

std::optional<QString> SnapshotService::_resolveInitialDir() {
    const std::optional<QString> remembered = appPrefs_.state().snapshotSaveDir;
    // An empty or vanished remembered folder falls back to Downloads. If that query throws, the
    // dialog opens with no starting folder.
    if (remembered && !remembered->isEmpty() && QFileInfo(*remembered).isDir())
        return remembered;
    try {
        return platform_.downloadsFolder();
    } catch (const std::exception& e) {
        debugLog(
            QStringLiteral("[SnapshotService] resolve initial dir failed: %1").arg(errorText(e)));
        return std::nullopt;
    }
}

QCoro::Task<SnapshotSaveResult> SnapshotService::saveSnapshot(QByteArray bytes) {
    try {
        QCoro::Task<SnapshotSaveResult> saving = save(std::move(bytes));
        // save's exceptions, including one thrown before its first suspension, surface at this
        // co_await inside the try.
        co_return co_await saving;
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("[SnapshotService] saveSnapshot failed: %1").arg(errorText(e)));
        co_return SnapshotSaveResult::failed(errorText(e));
    }
}

QCoro::Task<SnapshotSaveResult> SnapshotService::save(QByteArray bytes) {
    // An empty answer is no picture: a 0-byte file would only look like a saved snapshot.
    if (bytes.isEmpty())
        throw Error(QStringLiteral("the snapshot is empty"));
    const std::optional<QString> initialDir = _resolveInitialDir();
    const QSet<QString> existing = _existingNames(initialDir);
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(clock_.nowUnixMillis()).toLocalTime();
    SnapshotSaveRequest request{dialogTitle,
                                buildDefaultFileName(local, existing),
                                initialDir,
                                {QStringLiteral("jpeg"), QStringLiteral("jpg")}};
    QCoro::Task<std::optional<QString>> choosing = platform_.chooseSavePath(std::move(request));
    const std::optional<QString> chosen = co_await choosing;
    // An empty path from the dialog counts as a cancel.
    if (!chosen || chosen->isEmpty())
        co_return SnapshotSaveResult::canceled;

    const QString path = _ensureJpegExtension(*chosen);
    // The dialog confirmed only the name it returned; the appended extension may name another
    // file that is already there.
    if (path != *chosen && QFileInfo::exists(path)) {
        QCoro::Task<bool> asking = platform_.confirmReplace(path);
        const bool replace = co_await asking;
        if (!replace)
            co_return SnapshotSaveResult::canceled;
    }

    // Written beside the target and renamed over it once flushed to disk: a failed or cut write
    // leaves the earlier file, not half a picture.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Error(file.errorString());
    // On a short write the error text is read first. cancelWriting then discards the temporary
    // file, so the target is left untouched.
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw Error(reason);
    }
    if (!file.commit())
        throw Error(file.errorString());

    const QString directory = QFileInfo(path).absolutePath();
    // The folder is remembered only after commit, so a failed save keeps the earlier choice.
    appPrefs_.setSnapshotSaveDir(directory);
    co_return SnapshotSaveResult::saved(_basename(path), path, directory);
}

QCoro::Task<> SnapshotService::openContainingFolder(QString path) {
    try {
        QCoro::Task<> opening = platform_.openFolder(std::move(path));
        co_await opening;
    } catch (const std::exception& e) {
        // A refusal is only logged, which is why the task completes without failing.
        debugLog(QStringLiteral("[SnapshotService] open folder failed: %1").arg(errorText(e)));
    }
}

} // namespace orv
