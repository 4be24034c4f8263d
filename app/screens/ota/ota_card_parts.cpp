#include "ota_card_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

namespace orv {

QColor otaGreen() {
    return QColor(0x2E, 0x7D, 0x32);
}

QLabel* textLine(const QString& text, QWidget* parent, bool small) {
    auto* label = new QLabel(text, parent);
    label->setAccessibleName(text);
    label->setWordWrap(true);
    if (small) {
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * 0.85);
        label->setFont(font);
    }
    return label;
}

void setLineText(QLabel* label, const QString& text) {
    if (label->text() == text)
        return;
    label->setText(text);
    label->setAccessibleName(text);
}

void setLineColour(QWidget* line, const QColor& colour) {
    if (line->palette().color(QPalette::WindowText) == colour)
        return;
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, colour);
    line->setPalette(palette);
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
        bar->setValue(int(std::clamp(*fraction, 0.0, 1.0) * 1000));
    } else {
        bar->setRange(0, animate ? 0 : 1);
        // Reset repaints at once, so only a bar that still shows a value is reset.
        if (bar->value() != bar->minimum() - 1)
            bar->reset();
    }
    bar->setProperty("indeterminate", !fraction.has_value());
}

OtaInfoRow::OtaInfoRow(const QString& label, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    auto* name = textLine(label, this);
    name->setWordWrap(false);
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
