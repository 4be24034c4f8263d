#pragma once

#include "core/errors.h"
#include "services/snapshot/snapshot_platform.h"

#include <QList>
#include <optional>

namespace orv::test {

// A save dialog that answers as scripted and records what it was asked.
class FakeSnapshotPlatform final : public SnapshotPlatform {
public:
    std::optional<QString> downloadsFolder() override {
        if (downloadsFails)
            throw Error(QStringLiteral("no known folders"));
        // An empty optional means no known downloads folder, without an error.
        return downloads;
    }
    QCoro::Task<std::optional<QString>> chooseSavePath(SnapshotSaveRequest request) override {
        // Recorded before answering, including when `chosen` cancels.
        requests.append(request);
        const std::optional<QString> answer = chosen;
        co_return answer;
    }
    QCoro::Task<bool> confirmReplace(QString path) override {
        replaceAsked.append(path);
        const bool answer = allowReplace;
        co_return answer;
    }
    QCoro::Task<> openFolder(QString path) override {
        opened.append(path);
        // The folder is recorded even when opening it fails.
        if (openFails)
            throw Error(QStringLiteral("no file manager"));
        co_return;
    }

    std::optional<QString> downloads;
    bool downloadsFails = false;
    // The path the user picks; none cancels.
    std::optional<QString> chosen;
    bool allowReplace = false;
    bool openFails = false;
    QList<SnapshotSaveRequest> requests;
    QStringList replaceAsked;
    QStringList opened;
};

} // namespace orv::test
