/*
 * Supplies the small building blocks shared by the OTA cards: wrapping text lines, theme-following
 * text colours, icons, progress bars and label/value rows. setLineText and setLineRole change a
 * label only when the new text or colour differs. setLineRole attaches a hidden LineRole child to
 * the line, so that later theme changes repaint it in the most recent role.
 */
#include "ota_card_parts.h"

#include "ui/app_theme.h"
#include "ui/plain_label.h"
#include "ui/theme/theme_follower.h"
#include "ui/wrapped_text.h"

#include <QHBoxLayout>
#include <QProgressBar>

namespace orv {

QLabel* textLine(const QString& text, QWidget* parent, bool small) {
    auto* label = new WrappedText(text, parent);
    if (small) {
        QFont font = label->font();
        // Small text is 85 % of the default size: 10 pt becomes 8.5 pt.
        font.setPointSizeF(font.pointSizeF() * 0.85);
        label->setFont(font);
    }
    return label;
}

// An identical text is skipped, so repeated updates leave the label and its accessible name
// untouched.
void setLineText(QLabel* label, const QString& text) {
    if (label->text() == text)
        return;
    label->setText(text);
    label->setAccessibleName(text);
}

namespace {

// The role a line's text is shown in, kept with the line so that a theme switch repaints it.
class LineRole final : public QObject {
public:
    LineRole(QWidget* line, RoleOf role) : QObject(line), role(role) {
        setObjectName(QStringLiteral("lineRole"));
    }
    RoleOf role;
};

// The palette is replaced only when the colour really differs, so unchanged calls trigger no
// palette change.
void applyRole(QWidget* line, const QColor& colour) {
    if (line->palette().color(QPalette::WindowText) == colour)
        return;
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, colour);
    line->setPalette(palette);
}

} // namespace

void setLineRole(QWidget* line, RoleOf role) {
    // The role holder is found by its object name among direct children only; its presence means
    // theme following is already set up.
    auto* held = static_cast<LineRole*>(
        line->findChild<QObject*>(QStringLiteral("lineRole"), Qt::FindDirectChildrenOnly));
    if (held) {
        held->role = role;
        // An existing holder just takes the new role, which is applied once now; the theme
        // callback reads held->role, so later theme switches use the new role.
        applyRole(line, AppTheme::roles(line).*role);
        return;
    }
    held = new LineRole(line, role);
    followTheme(line,
                [line, held](const ColorScheme& roles) { applyRole(line, roles.*held->role); });
}

SymbolView* iconLabel(Symbol symbol, QWidget* parent) {
    return new SymbolView(symbol, 22, QPalette::WindowText, parent);
}

QProgressBar* busyBar(std::optional<double> fraction, bool animate, QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    setBarFraction(bar, fraction, animate);
    return bar;
}

void setBarFraction(QProgressBar* bar, std::optional<double> fraction, bool animate) {
    if (fraction) {
        bar->setRange(0, 1000);
        // A fraction is mapped to 0-1000 after clamping: 0.4567 becomes 456, and 1.3 becomes 1000.
        bar->setValue(int(std::clamp(*fraction, 0.0, 1.0) * 1000));
    } else {
        // A 0..0 range is Qt's busy indicator; with animation off, 0..1 gives a still, empty bar
        // instead.
        bar->setRange(0, animate ? 0 : 1);
        // Reset repaints at once, so only a bar that still shows a value is reset.
        if (bar->value() != bar->minimum() - 1)
            bar->reset();
    }
    // The property lets style sheets tell indeterminate bars from determinate ones.
    bar->setProperty("indeterminate", !fraction.has_value());
}

OtaInfoRow::OtaInfoRow(const QString& label, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    auto* name = new PlainLabel(label, this);
    name->setAccessibleName(label);
    name->setFixedWidth(130);
    QFont font = name->font();
    font.setWeight(QFont::Medium);
    name->setFont(font);
    row->addWidget(name, 0, Qt::AlignTop);
    value_ = textLine(QString(), this);
    row->addWidget(value_, 1);
}

void OtaInfoRow::setValue(const QString& value) {
    setLineText(value_, value);
}

QString OtaInfoRow::value() const {
    return value_->text();
}

} // namespace orv
