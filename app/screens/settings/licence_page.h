#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class QListWidget;

namespace orv {

// One library built into the application and where its licence text is kept.
struct LibraryLicence {
    QString name;
    // The package whose copyright file the text was taken from when the program was built.
    QString package;
    // The linked file names it covers, as regular expressions; empty for a library compiled in
    // from its headers or loaded at run time by another one.
    QStringList libraries;
    QString resource;

    // The full text: the copyright file and every licence it refers to.
    QString text() const;
};

// The open-source licences of the libraries built into the application, under its name, its
// version, its icon and its maker's legal line: the names listed, the full text of the one
// picked on a page of its own. Pushed on the navigator.
class LicencePage : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* applicationName = "ORV-Cam-QX Live";
    static constexpr const char* applicationVersion = "1.0.0";

    explicit LicencePage(QWidget* parent = nullptr);

    // The libraries as shipped in the resources, in the order the page lists them.
    static QList<LibraryLicence> libraries();

private:
    void open(int row);

    QList<LibraryLicence> libraries_;
    QListWidget* list_;
};

} // namespace orv
