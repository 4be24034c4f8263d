#pragma once

#include "ui/theme/app_style.h"

#include <QStyleOptionProgressBar>

namespace orv::test {

// The program's style with busy bars drawn still: the tests' driver moves fake time only while
// the event loop is quiet, which a running style animation never lets it be.
class StillBusyBars final : public AppStyle {
public:
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        if (const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option);
            element == CE_ProgressBarContents && bar && bar->minimum == 0 && bar->maximum == 0)
            return;
        AppStyle::drawControl(element, option, painter, widget);
    }
};

} // namespace orv::test
