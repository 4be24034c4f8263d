#include "pressable_row.h"

#include "ui/plain_label.h"
#include "ui/theme/app_style.h"
#include "ui/wrapped_text.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace orv {

namespace {

// The role a part shows while the row is enabled, kept so that it comes back.
const char* const enabledRole = "orvEnabledRole";

} // namespace

PressableRow::PressableRow(const Parts& parts, QWidget* parent) : QPushButton(parent) {
    setButtonLook(this, ButtonLook::row);
    setAccessibleName(parts.title);
    setMinimumHeight(parts.subtitle.isEmpty() ? 48 : 72);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(12);
    if (parts.symbol)
        layout->addWidget(new SymbolView(*parts.symbol, 22, QPalette::WindowText, this));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new PlainLabel(parts.title, this);
    texts->addWidget(title_);
    if (!parts.subtitle.isEmpty()) {
        auto* subtitle = new WrappedText(parts.subtitle, this);
        subtitle->setObjectName(QStringLiteral("rowSubtitle"));
        texts->addWidget(subtitle);
    }
    layout->addLayout(texts, 1);
    trailing_ = new QHBoxLayout;
    trailing_->setSpacing(8);
    layout->addLayout(trailing_);
    if (parts.chevron) {
        chevron_ = new SymbolView(Symbol::chevron, 20, QPalette::WindowText, this);
        chevron_->setObjectName(QStringLiteral("rowChevron"));
        layout->addWidget(chevron_);
    }
}

void PressableRow::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        showEnabled();
}

// Every text and symbol of the row, also those added at its end later, in the hint colour while
// the row is out of use and in its own colour again once it can be used.
void PressableRow::showEnabled() {
    const bool enabled = isEnabled();
    for (QWidget* part : findChildren<QWidget*>()) {
        auto* symbol = qobject_cast<SymbolView*>(part);
        if (!qobject_cast<QLabel*>(part) && !symbol)
            continue;
        const auto show = [&](QPalette::ColorRole role) {
            if (symbol)
                symbol->setSymbol(symbol->symbol(), role);
            else
                part->setForegroundRole(role);
        };
        const QVariant kept = part->property(enabledRole);
        if (enabled) {
            if (!kept.isValid())
                continue;
            part->setProperty(enabledRole, QVariant());
            show(QPalette::ColorRole(kept.toInt()));
        } else {
            if (!kept.isValid())
                part->setProperty(enabledRole,
                                  int(symbol ? symbol->role() : part->foregroundRole()));
            show(QPalette::PlaceholderText);
        }
    }
}

bool PressableRow::event(QEvent* event) {
    // The row takes every click, also on what is added at its end later.
    if (event->type() == QEvent::ChildAdded)
        if (auto* child = static_cast<QChildEvent*>(event)->child(); child->isWidgetType())
            static_cast<QWidget*>(child)->setAttribute(Qt::WA_TransparentForMouseEvents);
    return QPushButton::event(event);
}

} // namespace orv
