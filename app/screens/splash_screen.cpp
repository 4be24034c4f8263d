/*
 * Shows the application icon and name, waits at least minimumShown but no longer than waitBound,
 * then swaps itself in the navigator for the page buildHome makes, fading from a snapshot of
 * itself. The wait starts in the constructor; appIcon scales the bundled icon for the screen's
 * pixel density.
 */
#include "splash_screen.h"

#include "core/guarded.h"
#include "core/log.h"
#include "core/wait_at_most.h"
#include "ui/navigator.h"
#include "ui/page_fade.h"
#include "ui/plain_label.h"

#include <QGuiApplication>
#include <QPointer>
#include <QVBoxLayout>

namespace orv {

// A request for 96 on a display ratio of 2 gives a 192-pixel pixmap tagged with ratio 2, which
// lays out as 96 logical pixels; without an application object the ratio is 1.
QPixmap appIcon(int size) {
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QPixmap icon(QStringLiteral(":/assets/icon/orv-cam-qx-icon-master-1024.png"));
    QPixmap scaled =
        icon.scaled(QSize(size, size) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    return scaled;
}

SplashScreen::SplashScreen(Clock& clock, std::function<QWidget*()> buildHome, QWidget* parent)
    : QWidget(parent), clock_(clock), buildHome_(std::move(buildHome)) {
    setObjectName(QStringLiteral("splashScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    auto* icon = new PlainLabel(this);
    icon->setObjectName(QStringLiteral("splashIcon"));
    icon->setPixmap(appIcon(96));
    icon->setFixedSize(96, 96);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    layout->addSpacing(16);
    auto* title = new PlainLabel(QStringLiteral("ORV-Cam-QX Live"), this);
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.5);
    title->setFont(font);
    title->setAccessibleName(title->text());
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    // The page does not react to input while the program starts.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Started as soon as the page exists, whether or not it is shown yet.
    detached(lcUi(), QStringLiteral("[SplashScreen] start"), _bootstrap());
}

QCoro::Task<> SplashScreen::_bootstrap() {
    QPointer<SplashScreen> self(this);
    Clock& clock = clock_;
    // Past the bound the hand-over goes on as if the wait had ended.
    auto shown = waitAtMost(clock, clock.sleep(minimumShown), waitBound);
    const WaitOutcome outcome = co_await shown;
    if (outcome.error)
        debugLog(lcUi(), QStringLiteral("Bootstrap error: ") + *outcome.error);
    if (!self)
        co_return;
    if (Navigator* navigator = Navigator::of(this);
        navigator && navigator->pages().contains(this)) {
        // Grabbed before the replacement as the fade's starting picture; a hidden page has nothing
        // to fade from.
        const QPixmap leaving = isVisible() ? grab() : QPixmap();
        navigator->pushReplacement(buildHome_());
        if (!leaving.isNull())
            PageFade::start(clock, navigator, leaving);
    }
}

} // namespace orv
