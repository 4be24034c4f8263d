#include "plain_tool_tips.h"

#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>
#include <QWidget>

namespace orv {

PlainToolTips::PlainToolTips(QObject* owner) : QObject(owner) {
    qApp->installEventFilter(this);
}

QString PlainToolTips::markupOf(const QString& plain) {
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + plain.toHtmlEscaped() +
           QStringLiteral("</p>");
}

bool PlainToolTips::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ToolTip || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    const QString tip = widget->toolTip();
    // Without a tip of its own the toolkit asks the parent, which passes here in turn.
    if (tip.isEmpty())
        return false;
    QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), markupOf(tip), widget, {},
                       widget->toolTipDuration());
    return true;
}

} // namespace orv
