#pragma once

#include <QList>
#include <QPointer>
#include <QStackedLayout>
#include <QWidget>

namespace orv {

// The page stack: the top page is the one shown. Pages belong to the navigator; a page taken off
// the stack is deleted later, so a page may pop itself from one of its own slots.
class Navigator : public QWidget {
    Q_OBJECT
public:
    explicit Navigator(QWidget* parent = nullptr);

    void push(QWidget* page);
    // Removes the top page; the first page stays.
    bool pop();
    // Puts `page` in place of the top page.
    void pushReplacement(QWidget* page);
    // Removes every page above the first.
    void popUntilFirst();

    QWidget* top() const;
    QList<QWidget*> pages() const;
    int depth() const { return static_cast<int>(pages_.size()); }

    // The navigator that holds `widget`, looking up its parents.
    static Navigator* of(const QWidget* widget);

signals:
    void pagesChanged();

private:
    void removePage(QWidget* page);

    QStackedLayout* stack_;
    QList<QPointer<QWidget>> pages_;
};

} // namespace orv
