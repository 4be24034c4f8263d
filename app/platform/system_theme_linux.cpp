#include "system_theme.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <optional>

namespace orv {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearance = QStringLiteral("org.freedesktop.appearance");
const QString colorScheme = QStringLiteral("color-scheme");

// Desktops without the portal name their GTK theme's dark variant instead.
bool gtkThemeIsDark() {
    const QByteArray gtkTheme = qgetenv("GTK_THEME").toLower();
    return gtkTheme.endsWith(":dark") || gtkTheme.endsWith("-dark");
}

// The portal's colour scheme: 1 prefers dark, 2 prefers light, anything else (0, no preference,
// or a value of another type) says nothing. `Read` wraps the value in one more variant than
// `ReadOne` and the change signal.
std::optional<bool> darkFrom(QVariant value) {
    for (int wraps = 0; wraps < 2 && value.metaType() == QMetaType::fromType<QDBusVariant>();
         ++wraps)
        value = qvariant_cast<QDBusVariant>(value).variant();
    if (value.metaType() != QMetaType::fromType<uint>())
        return std::nullopt;
    switch (value.toUInt()) {
    case 1:
        return true;
    case 2:
        return false;
    default:
        return std::nullopt;
    }
}

class PortalTheme final : public SystemTheme {
    Q_OBJECT
public:
    PortalTheme() : bus_(QDBusConnection::sessionBus()) {
        if (!bus_.isConnected())
            return;
        bus_.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"),
                     this, SLOT(settingChanged(QDBusMessage)));
        read(QStringLiteral("ReadOne"));
    }

    bool prefersDark() const override { return portal_.value_or(gtkThemeIsDark()); }

private slots:
    void settingChanged(const QDBusMessage& message) {
        const QList<QVariant> args = message.arguments();
        if (args.size() != 3 || args[0] != QVariant(appearance) || args[1] != QVariant(colorScheme))
            return;
        // An answer to a read sent before this is older than the value here.
        ++generation_;
        store(darkFrom(args[2]));
    }

private:
    void read(const QString& method) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, method);
        call << appearance << colorScheme;
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, watcher, method, sent = generation_] {
                    watcher->deleteLater();
                    if (sent != generation_)
                        return;
                    const QDBusMessage reply = watcher->reply();
                    if (reply.type() != QDBusMessage::ErrorMessage) {
                        store(darkFrom(reply.arguments().value(0)));
                        return;
                    }
                    // Portals before `ReadOne` have only `Read`; a bus without a portal leaves
                    // the GTK theme's word.
                    if (method == QStringLiteral("ReadOne") &&
                        reply.errorName() == QDBusError::errorString(QDBusError::UnknownMethod))
                        read(QStringLiteral("Read"));
                });
    }

    void store(std::optional<bool> dark) {
        const bool before = prefersDark();
        portal_ = dark;
        if (prefersDark() != before)
            emit changed();
    }

    QDBusConnection bus_;
    std::optional<bool> portal_;
    quint64 generation_ = 0;
};

} // namespace

std::unique_ptr<SystemTheme> readSystemTheme() {
    return std::make_unique<PortalTheme>();
}

} // namespace orv

#include "system_theme_linux.moc"
