#pragma once

#include <QProxyStyle>

class QAbstractButton;

namespace orv {

// How a push button shows its weight, read by the style whenever it paints the button: the main
// action of a card or dialog is filled, a destructive answer is filled in the error colour, a row
// of a list is flat with a state layer, and every other button is outlined (flat ones are text
// buttons).
enum class ButtonLook { outlined, filled, danger, row };

void setButtonLook(QAbstractButton* button, ButtonLook look);
ButtonLook buttonLook(const QWidget* button);

// The program's style: Fusion, with every control the screens use drawn from the theme's roles
// at paint time, so that a switch of theme reaches all of them and a new control looks right
// without code of its own. Fields and drop-downs are outlined with room inside and a focus ring,
// buttons are rounded and filled by their look, switches are a track and a thumb with the title
// beside them, and scroll bars are a slim thumb without arrow buttons. Fusion derives its frame
// colour from the window colour, which on a dark window leaves a frame all but invisible.
class AppStyle : public QProxyStyle {
    Q_OBJECT
public:
    // The height of a field, a drop-down and a card's button.
    static constexpr int controlHeight = 40;
    // The room between a field's outline and its text.
    static constexpr int fieldPadding = 12;
    // The switch's track.
    static constexpr int trackWidth = 52;
    static constexpr int trackHeight = 32;

    AppStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget = nullptr) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                           const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
};

} // namespace orv
