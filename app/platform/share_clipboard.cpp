#include "share.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QUrl>

namespace orv {

// The Linux desktops have no share sheet, and the Windows one is reached only through WinRT
// data-transfer interfaces that this toolchain's headers do not declare: the file and its picture
// go on the clipboard, where a file manager pastes the file and other programs the picture. The
// text belongs to a share sheet's subject and has no place here.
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
