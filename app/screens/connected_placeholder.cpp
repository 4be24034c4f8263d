#include "connected_placeholder.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orv {

ConnectedPlaceholder::ConnectedPlaceholder(CamLink& link, const CamEndpoint& endpoint,
                                           QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("connectedHome"));
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    auto* address = new QLabel(endpoint.ip, this);
    address->setObjectName(QStringLiteral("connectedAddress"));
    address->setAccessibleName(endpoint.ip);
    QFont font = address->font();
    font.setPointSizeF(font.pointSizeF() * 1.6);
    address->setFont(font);
    layout->addWidget(address, 0, Qt::AlignHCenter);
    auto* disconnect = new QPushButton(QStringLiteral("切断"), this);
    disconnect->setAccessibleName(disconnect->text());
    layout->addWidget(disconnect, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    connect(disconnect, &QPushButton::clicked, this, [&link] { link.disconnect(); });
}

} // namespace orv
