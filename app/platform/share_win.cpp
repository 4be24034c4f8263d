#include "share.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QUrl>

namespace orv {

// The Windows share UI is reached only through its WinRT data-transfer interfaces, which this
// toolchain's headers do not declare; until they are available the file and its picture go on
// the clipboard, where Explorer pastes the file and other programs the picture.
void shareFile(const QString& path, const QString& text) {
    Q_UNUSED(text);
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(path)});
    const QImage picture(path);
    if (!picture.isNull())
        data->setImageData(picture);
    clipboard->setMimeData(data);
}

} // namespace orv
