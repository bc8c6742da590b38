/*
 * Keeps a count of open dialogs and a list of their pages, both fed by guards that add their
 * dialog once and take it back once. Pages are held weakly, so a destroyed page drops out by
 * itself.
 */
#include "foundation/dialog_counter.h"

namespace vorlen {

DialogCounter& DialogCounter::instance() {
    static DialogCounter counter;
    return counter;
}

void DialogCounter::showDialog(bool shown) {
    const int next = shown ? _count + 1 : std::max(0, _count - 1);
    // A surplus false at 0 changes nothing and sends no signal.
    if (next == _count) {
        return;
    }
    _count = next;
    Q_EMIT dialogCountChanged(_count);
}

QObject* DialogCounter::topPage() const {
    for (auto it = _pages.crbegin(); it != _pages.crend(); ++it) {
        if (*it) {
            return it->data();
        }
    }
    return nullptr;
}

void DialogCounter::pageShown(QObject* page) {
    _pages.removeIf([](const QPointer<QObject>& p) { return p.isNull(); });
    _pages.append(page);
}

void DialogCounter::pageGone(QObject* page) {
    _pages.removeIf([page](const QPointer<QObject>& p) { return p.isNull() || p.data() == page; });
}

void DialogCountGuard::shown(QObject* page) {
    if (_counted || !_counter) {
        return;
    }
    _counted = true;
    if (page) {
        _page = page;
        // The page is listed before the count changes, so a handler of the signal already finds it
        // through topPage().
        _counter->pageShown(page);
    }
    _counter->showDialog(true);
}

void DialogCountGuard::release() {
    if (!_counted) {
        return;
    }
    _counted = false;
    if (_counter) {
        _counter->pageGone(_page.data());
        _counter->showDialog(false);
    }
}

}  // namespace vorlen
