#pragma once

#include <QWidget>

namespace orv {

// A layer of the window that another one may cover whole while it stays shown underneath (the
// full-screen view over the home). While it is covered, assistive tools get it as invisible and
// without children, so that a screen reader reads only what the eye can see.
class CoverableLayer : public QWidget {
    Q_OBJECT
public:
    explicit CoverableLayer(QWidget* parent = nullptr);

    void setCovered(bool covered);
    bool isCovered() const { return covered_; }

private:
    bool covered_ = false;
};

} // namespace orv
