#pragma once

#include "core/clock.h"
#include "models/cam_endpoint.h"
#include "services/prefs/device_alias.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace orv {

class CamLink;
class DevicePrefs;
class SpinningIndicator;

// The cameras the last wireless discovery found, under the names the user gave them: select
// one, name one, run the discovery again, type an address or open the setup wizard.
class DeviceListPanel : public QWidget {
    Q_OBJECT
public:
    // A press held this long on an entry opens the rename dialog.
    static constexpr Duration longPress{500};

    DeviceListPanel(Clock& clock, CamLink& link, DevicePrefs& names,
                    std::function<QWidget*()> buildSetup, QWidget* parent = nullptr);

    // A MAC is a camera's name key only when it has text: one that came empty from the network
    // would give every MAC-less camera the same name.
    static std::optional<QString> nameableMac(const CamEndpoint& endpoint);

    QString _displayName(const CamEndpoint& endpoint) const;
    bool busy() const { return busy_; }

signals:
    // A name was saved; whoever shows camera names reads them again.
    void namesChanged();

private:
    void _loadAliases();
    void _select(const CamEndpoint& endpoint);
    void _editName(const CamEndpoint& endpoint);
    QCoro::Task<> _redetect();
    void _showManualIpDialog();
    QWidget* _buildEmptyState();
    QWidget* buildEntry(const CamEndpoint& endpoint, const std::optional<QString>& selectedIp);
    QAbstractButton* buildRedetectButton(bool filled, QWidget* parent);
    void rebuild();

    Clock& clock_;
    CamLink& link_;
    DevicePrefs& names_;
    std::function<QWidget*()> buildSetup_;
    bool busy_ = false;
    // Upper-case MAC to name record; empty until the first load.
    QHash<QString, DeviceAlias> aliases_;
    QLabel* title_;
    QVBoxLayout* body_;
    QPointer<QWidget> content_;
    QAbstractButton* headerRedetect_;
    QList<CamEndpoint> shownList_;
    std::optional<QString> shownIp_;
};

} // namespace orv
