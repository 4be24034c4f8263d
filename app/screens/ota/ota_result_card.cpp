/*
 * Shows how an update ended (success, failure or cancel) with an icon, a bold title, a reboot
 * line, the new version and an error line, over a background mixed toward the phase's colour.
 * showState redoes the icon, title and tint only when the phase changes. The other lines are
 * recomputed on every call from the reboot flag, the version found after the reboot and the error
 * message.
 */
#include "ota_result_card.h"

#include "ota_card_parts.h"
#include "ui/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace orv {

OtaResultCard::OtaResultCard(bool animateBusy, QWidget* parent) : SettingsCard(QString(), parent) {
    setObjectName(QStringLiteral("resultCard"));
    auto* header = new QHBoxLayout;
    icon_ = iconLabel(Symbol::done, this);
    header->addWidget(icon_);
    title_ = textLine(QString(), this);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    header->addWidget(title_, 1);
    content()->addLayout(header);

    // The narrow busy bar and its text share one widget, so they show and hide together.
    rebootLine_ = new QWidget(this);
    auto* line = new QHBoxLayout(rebootLine_);
    line->setContentsMargins(0, 0, 0, 0);
    QProgressBar* spinner = busyBar(std::nullopt, animateBusy, rebootLine_);
    spinner->setFixedWidth(22);
    line->addWidget(spinner);
    line->addWidget(textLine(QStringLiteral("デバイスを再起動中…（新バージョンを確認しています）"),
                             rebootLine_),
                    1);
    content()->addWidget(rebootLine_);
    newFw_ = new OtaInfoRow(QStringLiteral("新 FW Version"), this);
    content()->addWidget(newFw_);
    error_ = errorLabel(QString(), this);
    content()->addWidget(error_);
}

// Mixes 92 % of the card's normal background with 8 % of the tint, channel by channel: a base red
// of 1.0 and a tint red of 0.0 give 0.92. `tint_` points to a member of the colour scheme and is
// read afresh on each call, so the current theme's colour is used.
QColor OtaResultCard::background() const {
    const QColor base = SettingsCard::background();
    const QColor tint = AppTheme::roles(this).*tint_;
    return QColor::fromRgbF(base.redF() * 0.92f + tint.redF() * 0.08f,
                            base.greenF() * 0.92f + tint.greenF() * 0.08f,
                            base.blueF() * 0.92f + tint.blueF() * 0.08f);
}

void OtaResultCard::showState(const OtaControllerState& state, bool rebooting,
                              const std::optional<QString>& newFwAfterReboot) {
    // Repeated states in the same phase, such as those during the reboot, skip the icon, title and
    // tint; update() repaints because background() depends on `tint_`.
    if (shownPhase_ != state.phase) {
        shownPhase_ = state.phase;
        Symbol icon = Symbol::cancel;
        switch (state.phase) {
        case OtaPhase::success:
            tint_ = &ColorScheme::success;
            icon = Symbol::done;
            setLineText(title_, QStringLiteral("更新成功"));
            break;
        case OtaPhase::failed:
            tint_ = &ColorScheme::error;
            icon = Symbol::error;
            setLineText(title_, QStringLiteral("更新失敗"));
            break;
        // Every other phase, cancelled among them, is shown as a cancel; the method expects only
        // finished phases.
        default:
            tint_ = &ColorScheme::outline;
            icon = Symbol::cancel;
            setLineText(title_, QStringLiteral("中止しました"));
            break;
        }
        icon_->setSymbol(icon, QPalette::WindowText);
        setLineRole(icon_, tint_);
        QWidget::update();
    }
    const bool success = state.phase == OtaPhase::success;
    rebootLine_->setVisible(success && rebooting);
    // An absent version and an empty one both show the message asking for a manual reconnect. The
    // row appears only after a success, once the reboot is over.
    const QString found = newFwAfterReboot.value_or(QString());
    newFw_->setValue(found.isEmpty()
                         ? QStringLiteral("確認できませんでした（手動で再接続してください）")
                         : found);
    newFw_->setVisible(success && !rebooting);
    // When there is no error, the old text stays in the label but the label is hidden.
    if (state.errorMessage)
        setLineText(error_, *state.errorMessage);
    error_->setVisible(state.errorMessage.has_value());
}

} // namespace orv
