#pragma once

#include <QToolButton>
#include <QWidget>

namespace orv {

class CamLink;
class PreviewDisplayModeNotifier;

// Leaving the connected home always drops the camera: disconnects, then closes every page above
// the home, whichever page `from` lies on.
void disconnectAndGoHome(QWidget* from, CamLink& link);

// The back arrow of the connected home's app bar; no confirmation.
class BackToHomeButton : public QToolButton {
    Q_OBJECT
public:
    BackToHomeButton(CamLink& link, QWidget* parent = nullptr);
};

// Wraps the connected home page: back requests never remove it, and back or Escape (alone, key
// repeats included) first leave the full-screen view, else disconnect and return home. An open
// dialog or a page above the home holds the focus, so neither reaches the guard then.
class HomeReturnGuard : public QWidget {
    Q_OBJECT
public:
    HomeReturnGuard(CamLink& link, PreviewDisplayModeNotifier& displayMode, QWidget* page,
                    QWidget* parent = nullptr);

    QWidget* page() const { return page_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool _consumeForFullscreen();
    void onBackOrEscape();

    CamLink& link_;
    PreviewDisplayModeNotifier& displayMode_;
    QWidget* page_;
    bool focusTaken_ = false;
};

} // namespace orv
