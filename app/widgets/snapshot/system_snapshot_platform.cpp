#include "system_snapshot_platform.h"

#include "core/next_signal.h"
#include "platform/known_folders.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace orv {

QString SystemSnapshotPlatform::replaceQuestion(const QString& fileName) {
    return QStringLiteral("「%1」は既に存在します。置き換えますか？").arg(fileName);
}

std::optional<QString> SystemSnapshotPlatform::downloadsFolder() {
    return orv::downloadsFolder();
}

QCoro::Task<std::optional<QString>>
SystemSnapshotPlatform::chooseSavePath(SnapshotSaveRequest request) {
    QStringList patterns;
    for (const QString& extension : request.extensions)
        patterns << QStringLiteral("*.") + extension;
    QPointer<QFileDialog> dialog = new QFileDialog(QApplication::activeWindow(), request.title);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(QStringLiteral("JPEG (%1)").arg(patterns.join(QLatin1Char(' '))));
    if (request.initialDir)
        dialog->setDirectory(*request.initialDir);
    dialog->selectFile(request.suggestedName);
    dialog->open();
    co_await nextSignal(dialog.data(), &QFileDialog::finished);
    if (!dialog)
        co_return std::nullopt;
    std::optional<QString> chosen;
    if (dialog->result() == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
        chosen = dialog->selectedFiles().first();
    dialog->deleteLater();
    co_return chosen;
}

QCoro::Task<bool> SystemSnapshotPlatform::confirmReplace(QString path) {
    QPointer<QMessageBox> box = new QMessageBox(QApplication::activeWindow());
    box->setIcon(QMessageBox::Question);
    box->setWindowTitle(replaceTitle);
    // Plain before the text is given: the question quotes a file name, which may hold anything
    // that looks like markup, and a box given its text at once would already have rendered it.
    box->setTextFormat(Qt::PlainText);
    box->setText(replaceQuestion(QFileInfo(path).fileName()));
    QPushButton* replace = box->addButton(QStringLiteral("置き換える"), QMessageBox::AcceptRole);
    box->addButton(QStringLiteral("キャンセル"), QMessageBox::RejectRole);
    box->open();
    co_await nextSignal(box.data(), &QMessageBox::finished);
    if (!box)
        co_return false;
    const bool accepted = box->clickedButton() == replace;
    box->deleteLater();
    co_return accepted;
}

QCoro::Task<> SystemSnapshotPlatform::openFolder(QString path) {
    orv::openFolder(path);
    co_return;
}

} // namespace orv
