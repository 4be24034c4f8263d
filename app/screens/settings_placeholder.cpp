/*
 * Builds the empty settings page: a column without margins holding only the titled page bar, with
 * a stretch that keeps the bar at the top.
 */
#include "settings_placeholder.h"

#include "ui/page_bar.h"

#include <QVBoxLayout>

namespace orv {

SettingsPlaceholderPage::SettingsPlaceholderPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("settingsPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(buildPageBar(this, QStringLiteral("Settings")));
    layout->addStretch(1);
}

} // namespace orv
