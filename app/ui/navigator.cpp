/*
 * Keeps the page stack as a list of guarded pointers beside a QStackedLayout that shows one page
 * at a time. Each change that alters the stack makes the new top the layout's current widget and
 * emits pagesChanged once. Pages leaving the stack go through removePage, which takes them out of
 * the layout, hides them and only schedules their deletion, so a page's own slot can remove it.
 */
#include "navigator.h"

namespace orv {

Navigator::Navigator(QWidget* parent) : QWidget(parent), stack_(new QStackedLayout(this)) {
    stack_->setContentsMargins(0, 0, 0, 0);
}

void Navigator::push(QWidget* page) {
    pages_.append(page);
    stack_->addWidget(page);
    stack_->setCurrentWidget(page);
    page->setFocus();
    emit pagesChanged();
}

bool Navigator::pop() {
    // With one page or none nothing happens and false is returned, so the first page is never
    // popped.
    if (pages_.size() <= 1)
        return false;
    removePage(pages_.takeLast());
    stack_->setCurrentWidget(pages_.last());
    emit pagesChanged();
    return true;
}

void Navigator::pushReplacement(QWidget* page) {
    QWidget* old = pages_.isEmpty() ? nullptr : pages_.takeLast().data();
    pages_.append(page);
    stack_->addWidget(page);
    stack_->setCurrentWidget(page);
    // The old top is removed only after the new page is current, so the layout never falls back to
    // the page beneath in between.
    if (old != nullptr)
        removePage(old);
    page->setFocus();
    emit pagesChanged();
}

void Navigator::popUntilFirst() {
    if (pages_.size() <= 1)
        return;
    while (pages_.size() > 1)
        removePage(pages_.takeLast());
    stack_->setCurrentWidget(pages_.first());
    emit pagesChanged();
}

QWidget* Navigator::top() const {
    return pages_.isEmpty() ? nullptr : pages_.last().data();
}

QList<QWidget*> Navigator::pages() const {
    QList<QWidget*> out;
    // The pages are held by QPointer, so a page deleted elsewhere comes out here as null.
    for (const QPointer<QWidget>& page : pages_)
        out.append(page.data());
    return out;
}

Navigator* Navigator::of(const QWidget* widget) {
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* navigator = qobject_cast<Navigator*>(w))
            return navigator;
    return nullptr;
}

void Navigator::removePage(QWidget* page) {
    // A page that was already deleted reaches here as null from its QPointer and is skipped.
    if (page == nullptr)
        return;
    stack_->removeWidget(page);
    page->hide();
    page->deleteLater();
}

} // namespace orv
