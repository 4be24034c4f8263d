#pragma once

#include "services/snapshot/snapshot_platform.h"

namespace orv {

// The desktop's own facilities: Qt's save-file dialog and message box, both opened window-modal
// without a nested event loop, the Downloads folder and the file manager.
class SystemSnapshotPlatform final : public SnapshotPlatform {
public:
    static inline const QString replaceTitle = QStringLiteral("スナップショットを保存");
    static QString replaceQuestion(const QString& fileName);

    std::optional<QString> downloadsFolder() override;
    QCoro::Task<std::optional<QString>> chooseSavePath(SnapshotSaveRequest request) override;
    QCoro::Task<bool> confirmReplace(QString path) override;
    QCoro::Task<> openFolder(QString path) override;
};

} // namespace orv
