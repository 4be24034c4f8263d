#pragma once

#include "core/clock.h"
#include "snapshot_platform.h"
#include "snapshot_save_result.h"

#include <QByteArray>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orv {

class AppPrefsNotifier;

// Saves the camera's snapshot as a file the user picks, proposes a name from the date and minute,
// remembers the folder in the application settings and opens folders. Holds nothing between
// calls; lives for the whole run.
class SnapshotService {
public:
    static inline const QString dialogTitle = QStringLiteral("スナップショットを保存");

    SnapshotService(AppPrefsNotifier& appPrefs, Clock& clock, SnapshotPlatform& platform);

    // Never fails: a failure is a `failed` result with its text.
    QCoro::Task<SnapshotSaveResult> saveSnapshot(QByteArray bytes);
    // Completes once the request was handed to the system; never fails.
    QCoro::Task<> openContainingFolder(QString path);

    // "yyyy-MM-dd_HH-mm.jpeg", else the first free "_2", "_3", … before ".jpeg"; `existingNames`
    // are compared without regard to case.
    static QString buildDefaultFileName(const QDateTime& local, const QSet<QString>& existingNames);
    static QString _ensureJpegExtension(const QString& path);
    static QString _basename(const QString& path);
    // The names of the files directly in `folder`; empty when it is absent or cannot be listed.
    static QSet<QString> _existingNames(const std::optional<QString>& folder);

    std::optional<QString> _resolveInitialDir();

private:
    QCoro::Task<SnapshotSaveResult> save(QByteArray bytes);

    AppPrefsNotifier& appPrefs_;
    Clock& clock_;
    SnapshotPlatform& platform_;
};

} // namespace orv
