/*
 * Records how one snapshot save ended. Three named constructors build it, so each status fills
 * only its own fields.
 */
#pragma once

#include <QString>
#include <optional>

namespace orv {

enum class SnapshotSaveStatus { saved, canceled, failed };

// How one save ended: the written file for `saved`, the failure's text for `failed`.
struct SnapshotSaveResult {
    // The default is canceled with every field empty, which is exactly the shared canceled value.
    SnapshotSaveStatus status = SnapshotSaveStatus::canceled;
    std::optional<QString> path;
    std::optional<QString> fileName;
    std::optional<QString> directory;
    std::optional<QString> message;

    static SnapshotSaveResult saved(QString fileName, QString path, QString directory) {
        return {SnapshotSaveStatus::saved, std::move(path), std::move(fileName),
                std::move(directory), std::nullopt};
    }
    static SnapshotSaveResult failed(QString message) {
        return {SnapshotSaveStatus::failed, std::nullopt, std::nullopt, std::nullopt,
                std::move(message)};
    }
    static const SnapshotSaveResult canceled;
};

// The inline definition lets the header hold the one shared instance.
inline const SnapshotSaveResult SnapshotSaveResult::canceled{};

} // namespace orv
