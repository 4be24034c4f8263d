/*
 * Finds the dialog host above the given widget, builds a card with one address field prefilled
 * with a subnet prefix, and shows it as an overlay dialog. Cancel ends the dialog with 0; the
 * connect button passes the field's text to the link and ends it with 1. The open dialog is
 * returned, or null when no host is found.
 */
#include "manual_ip_dialog.h"

#include "services/cam/cam_link.h"
#include "ui/dialog_host.h"
#include "ui/plain_label.h"

#include <QLineEdit>
#include <QPointer>

namespace orv {

OverlayDialog* showManualIpDialog(QWidget* from, CamLink& link) {
    DialogHost* host = DialogHost::of(from);
    // With no host above the widget nothing is built, so the caller must handle a null result.
    if (host == nullptr)
        return nullptr;
    auto* card = new DialogCard(QStringLiteral("IP を手動入力"));
    card->setObjectName(QStringLiteral("manualIpDialog"));
    auto* label = new PlainLabel(QStringLiteral("IP アドレス"), card);
    card->content()->addWidget(label);
    auto* field = new QLineEdit(QStringLiteral("192.168.1."), card);
    field->setObjectName(QStringLiteral("ipField"));
    field->setAccessibleName(label->text());
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    field->setMinimumWidth(260);
    label->setBuddy(field);
    card->content()->addWidget(field);
    QPushButton* cancel = card->addButton(QStringLiteral("キャンセル"));
    QPushButton* connectButton = card->addButton(QStringLiteral("接続"), true);
    // The button handlers are connected only after the host shows the card, since they need the
    // dialog; with the dialog as context they go away with it.
    OverlayDialog* dialog = host->show(card);
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->done(0); });
    // The holder outlives every dialog; the page that opened this one may not.
    CamLink* target = &link;
    QObject::connect(connectButton, &QPushButton::clicked, dialog, [dialog, field, target] {
        const QString text = field->text();
        target->setManualEndpoint(text);
        dialog->done(1);
    });
    return dialog;
}

} // namespace orv
