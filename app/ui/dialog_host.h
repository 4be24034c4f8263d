#pragma once

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

namespace orv {

// A modal dialog inside the window: a dimmed barrier over the whole frame with the dialog's card
// in the middle. The pages beneath take no input while it is open.
class OverlayDialog : public QWidget {
    Q_OBJECT
public:
    struct Options {
        // A click on the barrier closes the dialog.
        bool barrierDismissible = true;
        // Escape closes the dialog.
        bool escapeDismissible = true;
    };

    OverlayDialog(QWidget* frame, QWidget* card, Options options);

    QWidget* card() const { return card_; }
    // What assistive tools hear when the dialog opens: its title (a dialog without one is named
    // by its text) and its text, the card's labels that name no field.
    QString accessibleTitle() const;
    QString accessibleText() const;
    // Closes the dialog with a result; 0 is "dismissed".
    void done(int result);

signals:
    void finished(int result);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    QWidget* card_;
    Options options_;
    bool closed_ = false;
};

// A dialog's card: an optional title, the content, and a row of buttons at the bottom right.
class DialogCard : public QFrame {
    Q_OBJECT
public:
    explicit DialogCard(const QString& title = QString(), QWidget* parent = nullptr);

    QString title() const { return title_; }
    QLabel* heading() const { return heading_; }
    QVBoxLayout* content() const { return content_; }
    QPushButton* addButton(const QString& text, bool primary = false);

    // The width the card takes when the frame has room for it, for content that would rather
    // wrap less than its size hint says (sentences); 0 leaves the size hint.
    int preferredWidth() const { return preferredWidth_; }
    void setPreferredWidth(int width) { preferredWidth_ = width; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    QLabel* heading_ = nullptr;
    QVBoxLayout* content_;
    QHBoxLayout* buttons_;
    int preferredWidth_ = 0;
};

// Opens the dialogs of one app frame, above its pages, and keeps them in opening order. A dialog
// that opens is announced to assistive tools as a dialog and takes the keyboard focus on its first
// control (the dialog itself when it has none), so that its keys work without a click. When a
// dialog closes, the keyboard focus goes back where it was when the dialog opened, so that the
// page's keys (Escape, F5) work on without a click.
class DialogHost : public QObject {
    Q_OBJECT
public:
    explicit DialogHost(QWidget* frame, QWidget* pages);

    OverlayDialog* show(QWidget* card, OverlayDialog::Options options = {});
    QList<OverlayDialog*> dialogs() const;
    OverlayDialog* top() const;

    // The host of the app frame that holds `widget`.
    static DialogHost* of(const QWidget* widget);

signals:
    void dialogsChanged();

private:
    void forget(OverlayDialog* dialog);
    void giveFocusBack(QWidget* before);

    struct Open {
        QPointer<OverlayDialog> dialog;
        // What had the focus when the dialog opened.
        QPointer<QWidget> before;
    };

    QWidget* frame_;
    QWidget* pages_;
    QList<Open> dialogs_;
};

} // namespace orv
