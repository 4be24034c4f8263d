#pragma once

#include "services/clock/night_mode_time.h"

#include <QFrame>
#include <QLocale>
#include <QPushButton>
#include <optional>

class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace orv {

// One card of the settings list: a rounded panel with an optional bold title above its content.
class SettingsCard : public QFrame {
    Q_OBJECT
public:
    explicit SettingsCard(const QString& title, QWidget* parent = nullptr);

    QVBoxLayout* content() const { return content_; }

protected:
    // Read when the card is painted, so that a change of theme shows at once.
    virtual QColor background() const;
    virtual bool bordered() const { return true; }
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* content_;
};

// A card's full-width "保存": while its save runs it is busy (it keeps the focus and takes no
// press) and a small busy bar stands in for its label.
class SaveButton : public QPushButton {
    Q_OBJECT
public:
    explicit SaveButton(QWidget* parent = nullptr, QString label = QStringLiteral("保存"));

    void setBusy(bool busy);
    bool isBusy() const { return busy_; }

private:
    QProgressBar* spinner_;
    QString label_;
    bool busy_ = false;
};

// A note in a card and field help, at the body size, wrapped in phrases with room between its
// lines, in the text colour or a palette role.
QLabel* noteLabel(const QString& text, QWidget* parent,
                  QPalette::ColorRole role = QPalette::WindowText);
// A note in the theme's error colour; it follows a change of theme.
QLabel* errorLabel(const QString& text, QWidget* parent);
// A small text in the theme's on-error colour on a pill of its error colour; it follows a change
// of theme.
QLabel* badgeLabel(const QString& text, QWidget* parent);

// The theme's error colour as the widget shows it now.
QColor errorColor(const QWidget* widget);

// A time of day as the UI locale writes it ("9:00 AM" in the frame's en_US), "未設定" when unset.
QString timeText(const std::optional<TimeOfDay>& time, const QLocale& locale);

} // namespace orv

namespace orv {

// A label in bold at the left, its value at the right end of the same row; the value changes
// with what the card shows.
class InfoRow : public QWidget {
    Q_OBJECT
public:
    // How a long value fits: wrapped there, or on one line cut with "…" (a camera's device id or
    // MAC, whole in its tool tip).
    enum class Fit { wrap, elide };

    InfoRow(const QString& label, QWidget* parent = nullptr, Fit fit = Fit::wrap);

    void setValue(const QString& value);
    // The whole value, also where it is shown cut.
    QString value() const;

private:
    QLabel* value_;
    QString full_;
};

} // namespace orv
