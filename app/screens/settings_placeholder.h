#pragma once

#include <QWidget>

namespace orv {

// The page the connected home's "Settings" tile opens while the camera settings are not yet
// built: the page's frame with its title and way back, nothing in it.
class SettingsPlaceholderPage : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPlaceholderPage(QWidget* parent = nullptr);
};

} // namespace orv
