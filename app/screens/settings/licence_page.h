#pragma once

#include <QWidget>

namespace orv {

// The open-source licences of the libraries built into the application, under its name, its
// version, its icon and its maker's legal line. Pushed on the navigator.
class LicencePage : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* applicationName = "ORV-Cam-QX Live";
    static constexpr const char* applicationVersion = "1.0.0";

    explicit LicencePage(QWidget* parent = nullptr);

    // The notices as shipped in the resources.
    static QString notices();
};

} // namespace orv
