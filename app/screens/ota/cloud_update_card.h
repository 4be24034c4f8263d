#pragma once

#include "screens/settings/settings_widgets.h"
#include "services/cloud/ota_update_controller.h"
#include "services/ota/ota_controller.h"
#include "ui/symbol_icon.h"

#include <optional>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace orv {

class OtaInfoRow;

// "クラウド更新（Azure）": the release check's result, the release found, the main button that
// downloads and then follows the update, the cancel during the update and the last check's time.
class CloudUpdateCard : public SettingsCard {
    Q_OBJECT
public:
    explicit CloudUpdateCard(bool animateBusy, QWidget* parent = nullptr);

    // `running` is the version of the camera's current status, empty when it has none; `busy`
    // the page's rule for cloud work in progress.
    void showState(const CloudOtaState& cloud, const OtaControllerState& update,
                   const QString& running, bool busy);

    // The main button's label for the two states.
    static QString _ctaLabel(const CloudOtaState& cloud, const OtaControllerState& update);

signals:
    void refreshRequested();
    void downloadRequested();
    void cancelRequested();
    void releaseNotesRequested(QString url);

private:
    void showPhaseLine(const CloudOtaState& cloud);
    void showRelease(const CloudOtaState& cloud, const QString& running);

    bool animateBusy_;
    QLabel* badge_;
    QToolButton* refresh_;
    std::optional<CloudOtaPhase> lineShownFor_;
    QWidget* infoLine_;
    SymbolView* infoIcon_;
    QLabel* infoText_;
    QWidget* checkingLine_;
    QLabel* downloadingText_;
    QProgressBar* downloadBar_;
    QFrame* divider_;
    OtaInfoRow* latestVersion_;
    OtaInfoRow* runningVersion_;
    OtaInfoRow* size_;
    OtaInfoRow* releasedAt_;
    QPushButton* releaseNotes_;
    QString releaseNotesUrl_;
    QFrame* inlineNote_;
    QPushButton* cta_;
    QPushButton* cancel_;
    QLabel* lastChecked_;
};

} // namespace orv
