#pragma once

#include <QObject>
#include <memory>

namespace orv {

// The desktop's choice between a light and a dark look, followed while the program runs.
class SystemTheme : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool prefersDark() const = 0;

signals:
    // The desktop's choice changed.
    void changed();
};

// Reads the choice where the platform publishes it: the desktop's settings portal on Linux (the
// GTK theme's name where there is no portal or it states no preference), the personalisation
// setting for apps on Windows. The answer may come after the reader is made.
std::unique_ptr<SystemTheme> readSystemTheme();

} // namespace orv
