#include "app_scope.h"

#include <QDir>
#include <QStandardPaths>

namespace orv {

AppScope::AppScope(Clock& clock, LabSettings lab, std::unique_ptr<PrefsStore> prefs,
                   QObject* parent)
    : QObject(parent), clock_(clock), lab_(std::move(lab)), prefs_(std::move(prefs)),
      cam_(std::make_unique<DirectCamLink>(clock_, *prefs_, lab_.usbHost)),
      cloud_(std::make_unique<CloudApp>(lab_.cloudConfigPath)) {}

std::unique_ptr<PrefsStore> AppScope::openPrefs(const LabSettings& lab) {
    const QString folder =
        lab.dataDir.isEmpty()
            ? QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
            : lab.dataDir;
    QDir().mkpath(folder);
    return std::make_unique<JsonFilePrefsStore>(
        QDir(folder).filePath(QStringLiteral("prefs.json")));
}

AppThemeMode AppScope::themeMode() const {
    try {
        const std::optional<QString> stored = prefs_->getString(QStringLiteral("dark_mode"));
        if (stored == QStringLiteral("light"))
            return AppThemeMode::light;
        if (stored == QStringLiteral("dark"))
            return AppThemeMode::dark;
    } catch (const std::exception&) {
    }
    return AppThemeMode::system;
}

} // namespace orv
