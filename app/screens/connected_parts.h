#pragma once

#include "ui/live/preview_display_mode.h"

class QWidget;

namespace orv {

// What the connected home places for one selected camera: made when a camera becomes selected
// and destroyed when it is dropped, so the preview's holders live exactly as long as the page.
class ConnectedParts {
public:
    virtual ~ConnectedParts() = default;

    virtual PreviewDisplayModeNotifier& displayMode() = 0;
    // The one preview panel of the device card, built once per selection; none when nullptr.
    virtual QWidget* buildPreviewPanel(QWidget* parent) = 0;
    virtual QWidget* buildModeToggle(QWidget* parent) = 0;
    // The view laid over the whole home while the display mode is full screen.
    virtual QWidget* buildFullscreenView(QWidget* parent) = 0;
};

// Parts without a preview: the display mode alone.
class PlainConnectedParts : public ConnectedParts {
public:
    PreviewDisplayModeNotifier& displayMode() override { return displayMode_; }
    QWidget* buildPreviewPanel(QWidget*) override { return nullptr; }
    QWidget* buildModeToggle(QWidget*) override { return nullptr; }
    QWidget* buildFullscreenView(QWidget*) override { return nullptr; }

private:
    PreviewDisplayModeNotifier displayMode_;
};

} // namespace orv
