#include "image_card.h"

#include "ui/plain_label.h"
#include "ui/segment_button.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QSignalBlocker>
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

    // Made here, between the segments and "保存", so that Tab reaches it in its place.
    auto* intervalCaption = new PlainLabel(QStringLiteral("Capture Interval"), this);
    content()->addWidget(intervalCaption);
    interval_ = new QComboBox(this);
    interval_->setAccessibleName(QStringLiteral("Capture Interval"));
    intervalCaption->setBuddy(interval_);
    content()->addWidget(interval_);
    connect(interval_, &QComboBox::activated, this,
            [this](int index) { emit intervalChosen(interval_->itemData(index).toString()); });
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
    showIntervals(state.appType, state.captureInterval);
    const bool allowed = captureIntervalChoices(state.appType).contains(state.captureInterval);
    outOfList_->setVisible(!allowed);
    save_->setBusy(state.savingImage);
    save_->setEnabled(allowed || state.savingImage);
}

// The drop-down is updated in place for each application type and value, so that it shows the
// value the page holds and keeps the focus: a user stepping through it with the keyboard stays
// on it. Its name tells the type and the value it shows.
void ImageCard::showIntervals(qint64 appType, const QString& value) {
    const QSignalBlocker quiet(interval_);
    interval_->setObjectName(
        QStringLiteral("capture_interval_%1_%2").arg(QString::number(appType), value));
    const QStringList allowed = captureIntervalChoices(appType);
    QStringList items;
    if (!allowed.contains(value))
        items.append(value);
    items += allowed;
    QStringList shown;
    for (int i = 0; i < interval_->count(); ++i)
        shown.append(interval_->itemData(i).toString());
    if (shown != items) {
        interval_->clear();
        for (const QString& token : items)
            interval_->addItem(
                allowed.contains(token) ? token : token + QStringLiteral("（現在値・リスト外）"),
                token);
    }
    interval_->setCurrentIndex(interval_->findData(value));
}

} // namespace orv
