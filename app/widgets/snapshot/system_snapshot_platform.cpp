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

namespace {

// A question asked in a window of its own: it belongs to the program's window, and once it
// closes the focus goes back to the control the user left for it, in a window active again.
class FocusReturn {
public:
    FocusReturn() : focus_(QApplication::focusWidget()) {}

    QWidget* owner() const { return focus_ ? focus_->window() : QApplication::activeWindow(); }

    void restore() const {
        if (!focus_)
            return;
        focus_->window()->activateWindow();
        focus_->setFocus(Qt::OtherFocusReason);
    }

private:
    QPointer<QWidget> focus_;
};

} // namespace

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
    const FocusReturn focus;
    QPointer<QFileDialog> dialog = new QFileDialog(focus.owner(), request.title);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(QStringLiteral("JPEG (%1)").arg(patterns.join(QLatin1Char(' '))));
    if (request.initialDir)
        dialog->setDirectory(*request.initialDir);
    dialog->selectFile(request.suggestedName);
    dialog->open();
    co_await nextSignal(dialog.data(), &QFileDialog::finished);
    focus.restore();
    if (!dialog)
        co_return std::nullopt;
    std::optional<QString> chosen;
    if (dialog->result() == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
        chosen = dialog->selectedFiles().first();
    dialog->deleteLater();
    co_return chosen;
}

QCoro::Task<bool> SystemSnapshotPlatform::confirmReplace(QString path) {
    const FocusReturn focus;
    QPointer<QMessageBox> box = new QMessageBox(focus.owner());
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
    focus.restore();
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
