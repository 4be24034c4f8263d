#pragma once

#include "core/clock.h"

#include <QWidget>
#include <functional>

namespace orv {

// The first page: the icon and the name, for one second, then the home in its place.
class SplashScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr Duration minimumShown{1000};
    static constexpr Duration waitBound{5000};

    SplashScreen(Clock& clock, std::function<QWidget*()> buildHome, QWidget* parent = nullptr);

private:
    QCoro::Task<> _bootstrap();

    Clock& clock_;
    std::function<QWidget*()> buildHome_;
};

// The application's icon, from the module's assets.
QPixmap appIcon(int size);

} // namespace orv
