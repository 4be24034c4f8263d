/*
 * Builds the page shown for a selected camera. It lays out a column with the optional preview (or
 * a stretch in its place), the camera's address, the optional toggle and a disconnect button. The
 * address label follows the link's state through follow(), which runs once at construction and
 * again on every change.
 */
#include "connected_placeholder.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orv {

ConnectedPlaceholder::ConnectedPlaceholder(CamLink& link, QWidget* preview, QWidget* toggle,
                                           QWidget* parent)
    : QWidget(parent), link_(link), address_(new QLabel(this)) {
    setObjectName(QStringLiteral("connectedHome"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    if (preview) {
        // One size until the connected home lays the card out by the window's width.
        preview->setFixedSize(800, 450);
        layout->addWidget(preview, 0, Qt::AlignHCenter);
    } else
        layout->addStretch(1);
    address_->setObjectName(QStringLiteral("connectedAddress"));
    QFont font = address_->font();
    // Without a preview the address is the page's main text, so it grows more: 1.6 times the base
    // size instead of 1.2.
    font.setPointSizeF(font.pointSizeF() * (preview ? 1.2 : 1.6));
    address_->setFont(font);
    layout->addWidget(address_, 0, Qt::AlignHCenter);
    if (toggle)
        layout->addWidget(toggle, 0, Qt::AlignHCenter);
    auto* disconnect = new QPushButton(QStringLiteral("切断"), this);
    disconnect->setAccessibleName(disconnect->text());
    layout->addWidget(disconnect, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    connect(disconnect, &QPushButton::clicked, this, [&link] { link.disconnect(); });
    connect(&link_, &StateHolderBase::changed, this, &ConnectedPlaceholder::follow);
    follow();
}

// With no endpoint the label keeps the address it showed last rather than going blank.
void ConnectedPlaceholder::follow() {
    const std::optional<CamEndpoint>& endpoint = link_.state().endpoint;
    if (!endpoint)
        return;
    address_->setText(endpoint->ip);
    address_->setAccessibleName(endpoint->ip);
}

} // namespace orv
