/*
 * Mirrors the update log as one small label per entry, reusing labels by index so unchanged
 * entries are not rebuilt.
 */
#include "ota_log_card.h"

#include "ota_card_parts.h"

#include <QLabel>
#include <QVBoxLayout>

namespace orv {

OtaLogCard::OtaLogCard(QWidget* parent) : SettingsCard(QStringLiteral("ログ"), parent) {
    setObjectName(QStringLiteral("logCard"));
}

void OtaLogCard::showLog(const QStringList& log) {
    // Surplus labels are deleted first when the log shrinks; then each index either retexts its
    // label or appends a new one.
    while (lines_.size() > log.size())
        delete lines_.takeLast();
    for (qsizetype i = 0; i < log.size(); ++i) {
        const QString text = QStringLiteral("· ") + log[i];
        if (i < lines_.size()) {
            setLineText(lines_[i], text);
            continue;
        }
        QLabel* line = textLine(text, this, true);
        content()->addWidget(line);
        lines_.append(line);
    }
}

} // namespace orv
