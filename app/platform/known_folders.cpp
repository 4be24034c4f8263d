#include "known_folders.h"

#include "core/errors.h"

#include <QDesktopServices>
#include <QStandardPaths>
#include <QUrl>

namespace orv {

std::optional<QString> downloadsFolder() {
    // Qt asks the shell on Windows (the known folder) and the XDG user dirs on Linux.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}

void openFolder(const QString& folder) {
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        throw Error(QStringLiteral("the system did not open the folder"));
}

} // namespace orv
