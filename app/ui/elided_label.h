#pragma once

#include "ui/plain_label.h"

namespace orv {

// One line of text that is cut with "…" at the width it is given. A camera's name, device id or
// address can be as long as the user or the camera made it; laid out whole it would push the
// controls beside it out of the window. So the label asks for the room of its whole text but
// makes do with the room of the ellipsis, and keeps the whole text as its tool tip (shown as
// plain text) and its accessible name.
class ElidedLabel : public PlainLabel {
    Q_OBJECT
    Q_PROPERTY(QString fullText READ fullText)
public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    QString fullText() const { return full_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The text shown: the whole text where it fits, else as much of it as fits before "…".
    void elide();
    int textWidth(const QString& text) const;

    QString full_;
};

} // namespace orv
