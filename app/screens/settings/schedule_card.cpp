#include "schedule_card.h"

#include "ui/plain_label.h"
#include "ui/pressable_row.h"
#include "ui/switch_button.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace orv {

ScheduleCard::ScheduleCard(const Texts& texts, QWidget* parent)
    : SettingsCard(texts.title, parent), example_(texts.example) {
    switch_ = new SwitchButton(QString(), this);
    switch_->setObjectName(QStringLiteral("scheduleSwitch"));
    // Its row reads the state ("有効"/"無効"), which the switch reports as checked or not; it is
    // heard by what it switches.
    switch_->setAccessibleName(texts.title);
    content()->addWidget(switch_);
    startRow_ = timeRow(QStringLiteral("開始時間"), true, &startValue_);
    endRow_ = timeRow(QStringLiteral("終了時間"), false, &endValue_);
    if (!texts.note.isEmpty())
        content()->addWidget(noteLabel(texts.note, this, QPalette::PlaceholderText));
    if (example_) {
        exampleLine_ = new PlainLabel(this);
        exampleLine_->setObjectName(QStringLiteral("scheduleExample"));
        QFont font = exampleLine_->font();
        font.setPointSizeF(font.pointSizeF() * 0.9);
        font.setWeight(QFont::DemiBold);
        exampleLine_->setFont(font);
        content()->addWidget(exampleLine_);
    }
    save_ = new SaveButton(this);
    save_->setObjectName(QStringLiteral("saveSchedule"));
    content()->addWidget(save_);

    connect(switch_, &QCheckBox::toggled, this, &ScheduleCard::switched);
    connect(save_, &QPushButton::clicked, this, &ScheduleCard::saveRequested);
}

// A row that shows a title at the left and the time at the right end, before the chevron of a
// row that opens the picker.
QPushButton* ScheduleCard::timeRow(const QString& title, bool start, QLabel** value) {
    auto* row =
        new PressableRow({.title = title, .subtitle = {}, .symbol = {}, .chevron = true}, this);
    row->setObjectName(start ? QStringLiteral("startRow") : QStringLiteral("endRow"));
    *value = new PlainLabel(row);
    (*value)->setObjectName(QStringLiteral("timeValue"));
    (*value)->setForegroundRole(QPalette::Link);
    row->trailing()->addWidget(*value);
    content()->addWidget(row);
    connect(row, &QPushButton::clicked, this, [this, start] { emit pickRequested(start); });
    return row;
}

// A screen reader hears the time with the row's title, as the eye reads them together.
void ScheduleCard::showTime(QPushButton* row, const QString& title, QLabel* value,
                            const QString& time) {
    value->setText(time);
    row->setAccessibleName(title + QStringLiteral(" ") + time);
}

void ScheduleCard::showState(bool on, const std::optional<TimeOfDay>& start,
                             const std::optional<TimeOfDay>& end, bool saving) {
    const QSignalBlocker quiet(switch_);
    switch_->setChecked(on);
    switch_->setText(on ? QStringLiteral("有効") : QStringLiteral("無効"));
    const QLocale ui = locale();
    showTime(startRow_, QStringLiteral("開始時間"), startValue_, timeText(start, ui));
    showTime(endRow_, QStringLiteral("終了時間"), endValue_, timeText(end, ui));
    startRow_->setEnabled(on);
    endRow_->setEnabled(on);
    if (exampleLine_) {
        exampleLine_->setVisible(on && start && end);
        if (start && end)
            exampleLine_->setText(QStringLiteral("例：毎日 ") + timeText(start, ui) +
                                  QStringLiteral("–") + timeText(end, ui) +
                                  QStringLiteral(" は転送停止"));
    }
    save_->setBusy(saving);
}

} // namespace orv
