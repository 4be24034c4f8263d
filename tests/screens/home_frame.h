/*
 * Helpers for home-screen tests: HomeFrame builds a shown OrvcamApp whose home is a HomeScreen
 * wired to a FakeCamLink, in-memory device names and FakeConnectedParts, then finds widgets,
 * labels, buttons and dialogs the user would see. Tests change the link's state, through select or
 * the link itself, then call flush so queued work and deferred deletions run before they look.
 * Each FakeConnectedParts reports into the frame's PartsLog, which counts creations, preview
 * panels and destructions and points at the living parts' display-mode notifier.
 */
#pragma once

#include "fake_cam_link.h"
#include "frame/orvcam_app.h"
#include "named_button.h"
#include "screens/connected_parts.h"
#include "screens/home_screen.h"
#include "services/prefs/device_prefs.h"
#include "test_main.h"
#include "ui/dialog_host.h"
#include "ui/messenger.h"
#include "ui/navigator.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <memory>

namespace orv::test {

// The posted DeferredDelete events are sent so widgets given to deleteLater are gone, and counted
// in PartsLog, before the test checks.
inline void flush() {
    settle(5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Parts of one selection with plain widgets in place of the preview; counts what was made and
// notes when they went.
struct PartsLog {
    int made = 0;
    int panels = 0;
    int destroyed = 0;
    // Points at the display-mode notifier of the parts alive now and is null when none are.
    PreviewDisplayModeNotifier* displayMode = nullptr;
};

class FakeConnectedParts final : public ConnectedParts {
public:
    explicit FakeConnectedParts(PartsLog& log) : log_(log) {
        ++log_.made;
        log_.displayMode = &displayMode_;
    }
    ~FakeConnectedParts() override {
        ++log_.destroyed;
        log_.displayMode = nullptr;
    }
    PreviewDisplayModeNotifier& displayMode() override { return displayMode_; }
    // The minimum height gives the plain panel room in the layout.
    QWidget* buildPreviewPanel(QWidget* parent) override {
        ++log_.panels;
        auto* panel = new QWidget(parent);
        panel->setObjectName(QStringLiteral("previewPanel"));
        panel->setMinimumHeight(180);
        return panel;
    }
    QWidget* buildModeToggle(QWidget* parent) override {
        auto* toggle = new QWidget(parent);
        toggle->setObjectName(QStringLiteral("modeToggle"));
        toggle->setFixedSize(160, 32);
        return toggle;
    }
    QWidget* buildFullscreenView(QWidget* parent) override {
        auto* view = new QWidget(parent);
        view->setObjectName(QStringLiteral("fullscreenView"));
        view->setFocusPolicy(Qt::StrongFocus);
        return view;
    }

private:
    PartsLog& log_;
    PreviewDisplayModeNotifier displayMode_;
};

// Defaults describe a camera found over mDNS on RTSP port 554 with no MAC or device id.
inline CamEndpoint endpointAt(const QString& ip, const std::optional<QString>& mac = {},
                              const std::optional<QString>& deviceId = {},
                              DiscoveryMethod method = DiscoveryMethod::mdns) {
    CamEndpoint endpoint;
    endpoint.ip = ip;
    endpoint.rtspPort = 554;
    endpoint.mac = mac;
    endpoint.deviceId = deviceId;
    endpoint.method = method;
    return endpoint;
}

// The app frame with the home on top, as the user sees it after the splash.
struct HomeFrame {
    // Members are built in declaration order, so the clock exists before the link and the names
    // that use it; `app` is declared last and is destroyed first, while they still exist.
    FakeClock clock;
    FakeCamLink link{clock};
    MemoryPrefsStore store;
    DevicePrefs names{store, clock};
    PartsLog parts;
    int setupPages = 0;
    std::unique_ptr<OrvcamApp> app;

    // The fake second lets timers driven by the clock run, and flush lets the frame settle before
    // the test begins.
    explicit HomeFrame(int width = 1280, int height = 720) {
        HomePages pages;
        pages.buildSetup = [this] {
            ++setupPages;
            auto* page = new QWidget;
            page->setObjectName(QStringLiteral("setupPage"));
            return page;
        };
        pages.buildSettings = [] {
            auto* page = new QWidget;
            page->setObjectName(QStringLiteral("settingsPage"));
            return page;
        };
        // Each call makes new parts that report into the same `parts` log.
        pages.makeConnectedParts = [this] { return std::make_unique<FakeConnectedParts>(parts); };
        app = std::make_unique<OrvcamApp>(
            clock, [this, pages] { return new HomeScreen(clock, link, names, pages); });
        app->resize(width, height);
        app->show();
        clock.advance(std::chrono::seconds(1));
        flush();
    }

    // Replaces the whole link state with a connected one; status and finds are left empty unless
    // given.
    void select(const CamEndpoint& endpoint, std::optional<CamStatus> status = std::nullopt,
                QList<CamEndpoint> discovered = {}) {
        CamState state;
        state.connectionState = CamConnectionState::connected;
        state.endpoint = endpoint;
        state.status = std::move(status);
        state.discovered = std::move(discovered);
        link.set(state);
        flush();
    }

    // The first child with that name that is visible within the app; hidden copies are skipped,
    // and null when none shows.
    template <typename T = QWidget> T* visible(const QString& name) const {
        for (T* widget : app->findChildren<T*>(name))
            if (widget->isVisibleTo(app.get()))
                return widget;
        return nullptr;
    }
    QAbstractButton* button(const QString& accessibleName) const {
        return namedButton(app.get(), accessibleName);
    }
    bool showsText(const QString& text) const {
        for (QLabel* label : app->findChildren<QLabel*>())
            if (label->text() == text && label->isVisibleTo(app.get()))
                return true;
        return false;
    }
    QString text(const QString& name) const {
        auto* label = visible<QLabel>(name);
        return label ? label->text() : QStringLiteral("<none>");
    }
    QString snackBar() const { return app->messenger()->currentText(); }
    QList<OverlayDialog*> dialogs() const { return app->dialogs()->dialogs(); }
    QString topDialogName() const {
        OverlayDialog* top = app->dialogs()->top();
        // The top dialog's card object name, or an empty string when no dialog is open.
        return top ? top->card()->objectName() : QString();
    }
    Navigator* navigator() const { return app->navigator(); }
    QWidget* guard() const { return visible(QStringLiteral("homeReturnGuard")); }
};

} // namespace orv::test
