/*
 * Keeps a stack of pages, each built on demand from its route's name. start() pushes the initial
 * route while the stack is empty, so that route or a fallback has to be registered first. push()
 * builds, shows and records a page; pop() drops the top one and shows the one below.
 */
#include "controls/ui/route_navigator.h"

namespace vorlen::controls {

RouteNavigator::RouteNavigator(QString initialRoute, QWidget* parent)
    : QStackedWidget(parent), _initial(std::move(initialRoute)) {}

RouteNavigator::~RouteNavigator() = default;

void RouteNavigator::addRoute(const QString& name, Builder builder) {
    _routes[name] = std::move(builder);
}

void RouteNavigator::start(const QVariant& arguments) {
    if (_stack.isEmpty()) {
        push(_initial, arguments);
    }
}

QWidget* RouteNavigator::build(const QString& name, const QVariant& arguments) {
    const auto it = _routes.find(name);
    // A registered name wins over the fallback. With neither, the empty builder yields null and
    // push() fails without touching the stack.
    const Builder& builder = it != _routes.end() ? it->second : _fallback;
    return builder ? builder(arguments, *this) : nullptr;
}

bool RouteNavigator::push(const QString& name, const QVariant& arguments) {
    QWidget* page = build(name, arguments);
    if (!page) {
        return false;
    }
    addWidget(page);
    setCurrentWidget(page);
    // Recorded before the signals, so their listeners already see the new depth and top page.
    _stack.append(Entry{name, page});
    Q_EMIT routeBuilt(name, page);
    Q_EMIT topChanged();
    return true;
}

bool RouteNavigator::pop() {
    if (_stack.size() <= 1) {
        return false;
    }
    const Entry top = _stack.takeLast();
    // The page reads as null if it was deleted elsewhere; its entry is dropped all the same.
    if (top.page) {
        removeWidget(top.page);
        // removeWidget() leaves the page alive. Deleting it later lets a handler of that very page
        // call pop() and still finish.
        top.page->deleteLater();
    }
    if (QWidget* under = topPage()) {
        setCurrentWidget(under);
    }
    Q_EMIT topChanged();
    return true;
}

void RouteNavigator::popToFirst() {
    while (pop()) {
    }
}

QStringList RouteNavigator::routeNames() const {
    QStringList names;
    for (const Entry& e : _stack) {
        names << e.name;
    }
    return names;
}

bool RouteNavigator::focusNextPrevChild(bool next) {
    // Traversal wraps inside the shown page instead of leaving the navigator.
    QWidget* page = currentWidget();
    QWidget* focused = focusWidget();
    if (!page || !focused) {
        return QStackedWidget::focusNextPrevChild(next);
    }
    QWidget* candidate = next ? focused->nextInFocusChain() : focused->previousInFocusChain();
    // The focus chain is a ring through the whole window, so widgets outside the page are skipped
    // and meeting the start again ends the walk. The guard bounds it at 1000 steps.
    for (int guard = 0; candidate && guard < 1000; ++guard) {
        if (candidate == focused) {
            return true;
        }
        if (page->isAncestorOf(candidate) && candidate->isEnabled() && candidate->isVisible() &&
            (candidate->focusPolicy() & Qt::TabFocus)) {
            candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
        candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
    }
    return true;
}

}  // namespace vorlen::controls
