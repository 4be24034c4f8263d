#pragma once

#include <QString>

class QWidget;

namespace orv {

// How wide the one column of a form page grows on a wide window; it stays centred beyond that.
inline constexpr int pageColumnMaxWidth = 760;

// The app bar of a page opened on top of another: a back arrow ("戻る") that closes the page,
// then the title.
QWidget* buildPageBar(QWidget* page, const QString& title);

} // namespace orv
