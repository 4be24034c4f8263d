#pragma once

#include "glyph.h"

#include <QByteArray>
#include <QImage>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <optional>

class QVariantAnimation;

namespace orv {

// A round, translucent black button with a white symbol; the tooltip is its accessible name.
class ControlButton : public QToolButton {
    Q_OBJECT
public:
    ControlButton(Glyph glyph, const QString& tooltip, int iconSize, std::function<void()> action,
                  QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Glyph glyph_;
    int iconSize_;
};

// The red "LIVE" chip with its white dot.
class LiveIndicator : public QWidget {
    Q_OBJECT
public:
    explicit LiveIndicator(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A white spinning arc, centred in its widget. It turns only while it is shown, so that a
// panel that keeps it hidden costs no repaints.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(QWidget* parent = nullptr);

    bool isTurning() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QVariantAnimation* turn_;
};

// The camera's last snapshot (a JPEG, or the PNG of the last live frame), scaled to fit with its
// aspect ratio kept; the placeholder without bytes, a broken picture for bytes that do not
// decode. A new picture replaces the old one only once it is decoded.
class SnapshotView : public QWidget {
    Q_OBJECT
public:
    static inline const QString placeholderText = QStringLiteral("No Snapshot Available");

    explicit SnapshotView(QWidget* parent = nullptr);

    void setBytes(const std::optional<QByteArray>& bytes);

    enum class Shows { placeholder, picture, broken };
    Shows shows() const { return shows_; }
    const QImage& picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QByteArray bytes_;
    QImage picture_;
    Shows shows_ = Shows::placeholder;
};

} // namespace orv
