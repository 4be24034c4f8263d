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
// repeats included) first leave the full-screen view, else disconnect and return home. The keys
// are the window's while the guard is the page shown and no dialog is open, wherever the focus
// went (a control that took it may be gone, a closed dialog leaves it nowhere); a page above the
// home hides the guard and an open dialog disables it, so then the keys are theirs.
class HomeReturnGuard : public QWidget {
    Q_OBJECT
public:
    HomeReturnGuard(CamLink& link, PreviewDisplayModeNotifier& displayMode, QWidget* page,
                    QWidget* parent = nullptr);

    QWidget* page() const { return page_; }

protected:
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
