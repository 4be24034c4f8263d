#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orv {

// What the save-file dialog is opened with.
struct SnapshotSaveRequest {
    QString title;
    QString suggestedName;
    std::optional<QString> initialDir;
    // Without the dot: "jpeg", "jpg".
    QStringList extensions;
};

// The system facilities a snapshot save needs; tests hand in a fake.
class SnapshotPlatform {
public:
    virtual ~SnapshotPlatform() = default;

    // The user's Downloads folder, none when the system reports none; throws when asking fails.
    virtual std::optional<QString> downloadsFolder() = 0;
    // The save-file dialog, opened without a nested event loop; the chosen path, none when the
    // user cancelled. The dialog itself asks before replacing the file the user picked.
    virtual QCoro::Task<std::optional<QString>> chooseSavePath(SnapshotSaveRequest request) = 0;
    // Asked when the path to be written is not the one the dialog confirmed and the file exists.
    virtual QCoro::Task<bool> confirmReplace(QString path) = 0;
    // Hands the folder to the system's file manager; throws when the system refuses.
    virtual QCoro::Task<> openFolder(QString path) = 0;
};

} // namespace orv
