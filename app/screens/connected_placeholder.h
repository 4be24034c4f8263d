#pragma once

#include "cam_link.h"

#include <QWidget>

class QLabel;

namespace orv {

// The page shown while a camera is selected: the preview and its toggle when given, the
// camera's address and the way back.
class ConnectedPlaceholder : public QWidget {
    Q_OBJECT
public:
    ConnectedPlaceholder(CamLink& link, QWidget* preview = nullptr, QWidget* toggle = nullptr,
                         QWidget* parent = nullptr);

private:
    void follow();

    CamLink& link_;
    QLabel* address_;
};

} // namespace orv
