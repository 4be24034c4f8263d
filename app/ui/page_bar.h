#pragma once

#include <QString>

class QWidget;

namespace orv {

// The app bar of a page opened on top of another: a back arrow ("戻る") that closes the page,
// then the title.
QWidget* buildPageBar(QWidget* page, const QString& title);

} // namespace orv
