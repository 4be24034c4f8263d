#pragma once

#include <QIcon>
#include <QPushButton>

namespace orv {

class SpinningIndicator;

// A button whose symbol (or, for a label-only button, whose label) gives way to a small
// spinning indicator while its work runs; it is disabled meanwhile and keeps its accessible name.
class BusyButton : public QPushButton {
    Q_OBJECT
public:
    BusyButton(const QIcon& icon, const QString& text, QWidget* parent = nullptr);

    void setBusy(bool busy);
    bool isBusy() const { return busy_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeSpinner();

    QIcon icon_;
    QString text_;
    SpinningIndicator* spinner_;
    bool busy_ = false;
};

} // namespace orv
