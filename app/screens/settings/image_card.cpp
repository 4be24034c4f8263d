#include "image_card.h"

#include "ui/plain_label.h"
#include "ui/segment_button.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace orv {

ImageCard::ImageCard(QWidget* parent) : SettingsCard(QStringLiteral("撮像設定"), parent) {
    setObjectName(QStringLiteral("imageCard"));
    content()->addWidget(new PlainLabel(QStringLiteral("解像度"), this));
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    const QStringList tokens = resolutions();
    for (const QString& token : tokens) {
        auto* segment = new SegmentButton(token,
                                          token == tokens.first()  ? SegmentPlace::first
                                          : token == tokens.last() ? SegmentPlace::last
                                                                   : SegmentPlace::middle,
                                          {}, this);
        segment->setObjectName(QStringLiteral("resolution_") + token);
        segment->setAccessibleName(token);
        // Focus from the keyboard only: a click leaves no focus frame inside the segment.
        segment->setFocusPolicy(Qt::TabFocus);
        segment->setMinimumHeight(36);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(segment, &QPushButton::clicked, this,
                [this, token] { emit resolutionChosen(token); });
        segments->addWidget(segment);
        segments_.append(segment);
    }
    content()->addLayout(segments);

    content()->addWidget(new PlainLabel(QStringLiteral("Capture Interval"), this));
    intervalSlot_ = new QVBoxLayout;
    intervalSlot_->setContentsMargins(0, 0, 0, 0);
    content()->addLayout(intervalSlot_);
    content()->addWidget(noteLabel(QStringLiteral("RTSP配信の解像度・FPSにも反映されます"), this));
    outOfList_ = errorLabel(QStringLiteral("現在値は現在の動作モードでは選択できません。"
                                           "リスト内の値を選択してください。"),
                            this);
    outOfList_->setObjectName(QStringLiteral("intervalOutOfList"));
    content()->addWidget(outOfList_);

    save_ = new SaveButton(this);
    save_->setObjectName(QStringLiteral("saveImage"));
    content()->addWidget(save_);
    connect(save_, &QPushButton::clicked, this, &ImageCard::saveRequested);
}

void ImageCard::showState(const SettingsScreenState& state) {
    for (QPushButton* segment : segments_)
        segment->setChecked(segment->text() == state.resolution);
    const QString identity = QStringLiteral("capture_interval_%1_%2")
                                 .arg(QString::number(state.appType), state.captureInterval);
    if (!interval_ || interval_->objectName() != identity)
        rebuildIntervals(state.appType, state.captureInterval);
    const bool allowed = captureIntervalChoices(state.appType).contains(state.captureInterval);
    outOfList_->setVisible(!allowed);
    save_->setBusy(state.savingImage);
    save_->setEnabled(!state.savingImage && allowed);
}

// Made anew for each application type and value, so that it always starts at the value the
// page holds.
void ImageCard::rebuildIntervals(qint64 appType, const QString& value) {
    if (interval_) {
        intervalSlot_->removeWidget(interval_);
        interval_->hide();
        interval_->deleteLater();
    }
    auto* combo = new QComboBox(this);
    combo->setObjectName(
        QStringLiteral("capture_interval_%1_%2").arg(QString::number(appType), value));
    combo->setAccessibleName(QStringLiteral("Capture Interval"));
    const QStringList allowed = captureIntervalChoices(appType);
    if (!allowed.contains(value))
        combo->addItem(value + QStringLiteral("（現在値・リスト外）"), value);
    for (const QString& token : allowed)
        combo->addItem(token, token);
    combo->setCurrentIndex(combo->findData(value));
    connect(combo, &QComboBox::activated, this,
            [this, combo](int index) { emit intervalChosen(combo->itemData(index).toString()); });
    intervalSlot_->addWidget(combo);
    interval_ = combo;
}

} // namespace orv
