#pragma once

#include <QProxyStyle>

namespace orv {

// The program's style: Fusion, with the frames of fields, buttons and check boxes drawn in the
// theme's outline roles. Fusion derives its frame colour from the window colour, which on a dark
// window leaves the frame all but invisible.
class AppStyle : public QProxyStyle {
    Q_OBJECT
public:
    AppStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};

} // namespace orv
