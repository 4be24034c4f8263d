#pragma once

#include <QWidget>

namespace orv {

// One library's licence in full, under the library's name. Pushed on the navigator.
class LicenceTextPage : public QWidget {
    Q_OBJECT
public:
    LicenceTextPage(const QString& name, const QString& text, QWidget* parent = nullptr);
};

} // namespace orv
