#pragma once

#include "cam_link.h"

#include <QWidget>

namespace orv {

// The page shown while a camera is selected: its address and the way back.
class ConnectedPlaceholder : public QWidget {
    Q_OBJECT
public:
    ConnectedPlaceholder(CamLink& link, const CamEndpoint& endpoint, QWidget* parent = nullptr);
};

} // namespace orv
