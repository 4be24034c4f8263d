#pragma once

#include "screens/settings/settings_widgets.h"

#include <QList>
#include <QStringList>

class QLabel;

namespace orv {

// "ログ": one small line per entry of the update's log, in order.
class OtaLogCard : public SettingsCard {
    Q_OBJECT
public:
    explicit OtaLogCard(QWidget* parent = nullptr);

    // Lines already shown are kept; only new entries add lines.
    void showLog(const QStringList& log);

private:
    QList<QLabel*> lines_;
};

} // namespace orv
