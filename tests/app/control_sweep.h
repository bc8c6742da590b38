#pragma once

// What the control sweeps share: finding every control a composed window shows (its buttons,
// check boxes and pointing-hand widgets), naming each so a table can hold it, reading the menu a
// press opens, and telling whether a press had any effect a user or a peer could see.
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <set>
#include <string>

#include "controls/ui/emoji_stack_widget.h"
#include "local_service/local_service.h"
#include "notes/search/ui/list_sub_menu_view.h"
#include "support/test_support.h"
#include "support/widgets/drop_menus.h"

namespace vorlen::test::sweep {

/// A control's name in a table: its object name, else its class and text (or tool tip) under
/// its nearest named ancestor.
inline QString controlName(QWidget* w) {
    if (!w->objectName().isEmpty()) {
        return w->objectName();
    }
    QString text;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        text = b->text();
    }
    if (text.isEmpty()) {
        text = w->toolTip();
    }
    if (text.isEmpty()) {
        text = w->accessibleName();
    }
    QString owner;
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        if (!p->objectName().isEmpty()) {
            owner = p->objectName();
            break;
        }
    }
    return owner + u'/' + QString::fromLatin1(w->metaObject()->className()) + u'[' + text.simplified() + u']';
}

/// Where a user presses a control: the first emoji of an emoji panel (a painted grid, whose
/// centre may fall between two), the centre of anything else.
inline QPoint pressPoint(QWidget* w) {
    if (auto* grid = qobject_cast<controls::EmojiStackWidget*>(w)) {
        return grid->cellRect(0).center();
    }
    return w->rect().center();
}

/// Whether a user sees `w` and can press it: shown, enabled, not clipped away by its parents.
inline bool reachable(QWidget* w, QWidget* window) {
    if (!w->isVisibleTo(window) || !w->isEnabled() || w->width() < 2 || w->height() < 2 ||
        w->testAttribute(Qt::WA_TransparentForMouseEvents)) {
        return false;
    }
    const QRect inWindow(w->mapTo(window, QPoint()), w->size());
    return inWindow.intersects(window->rect());
}

/// A button, a check box, or a widget that shows a pointing hand.
inline bool pressable(QWidget* w) {
    return qobject_cast<QAbstractButton*>(w) != nullptr ||
           (w->testAttribute(Qt::WA_SetCursor) && w->cursor().shape() == Qt::PointingHandCursor);
}

/// The names of every control of `window` a user can press now.
inline std::set<QString> shownWidgets(QWidget* window) {
    std::set<QString> found;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (pressable(w) && reachable(w, window)) {
            found.insert(controlName(w));
        }
    }
    return found;
}

/// The reachable control of the window of this name.
inline QWidget* controlNamed(QWidget* window, const QString& name) {
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (reachable(w, window) && controlName(w) == name) {
            return w;
        }
    }
    return nullptr;
}

/// The names of every control a user can press now in `window` and in the other windows that
/// stand over it (a pop-up panel, a dialog).
inline std::set<QString> shownAnywhere(QWidget* window) {
    std::set<QString> found = shownWidgets(window);
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top != window && top->isVisible()) {
            const std::set<QString> there = shownWidgets(top);
            found.insert(there.begin(), there.end());
        }
    }
    return found;
}

/// The reachable control of this name in `window`, else in a window standing over it.
inline QWidget* controlAnywhere(QWidget* window, const QString& name) {
    if (QWidget* w = controlNamed(window, name)) {
        return w;
    }
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top != window && top->isVisible()) {
            if (QWidget* w = controlNamed(top, name)) {
                return w;
            }
        }
    }
    return nullptr;
}

/// What the window shows, in words: each visible widget with its place, its text, its style and its state,
/// the other windows shown and the window's state. A press that changes none of it changed
/// nothing on screen.
inline QStringList screenWords(QWidget* window) {
    QStringList words;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window)) {
            continue;
        }
        // No widget's address: a list rebuilt with the same rows (a poll's answer) looks the same.
        QString word = QString::fromLatin1(w->metaObject()->className());
        const QRect at(w->mapTo(window, QPoint()), w->size());
        word += QStringLiteral(" %1,%2 %3x%4").arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height());
        if (auto* label = qobject_cast<QLabel*>(w)) {
            word += u' ' + label->text();
        }
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            word += u' ' + button->text() + (button->isChecked() ? u'1' : u'0');
        }
        if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            word += u' ' + edit->text();
        }
        if (!w->styleSheet().isEmpty()) {
            // A restyle (a toggle's colours) is a change the user sees.
            word += QStringLiteral(" style:%1").arg(qHash(w->styleSheet()), 0, 16);
        }
        // Scroll positions are left out: lists settle their measured heights (and so their bars)
        // on their own; a press that scrolls shows in the widgets it brings into sight.
        words << word;
    }
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top != window && top->isVisible()) {
            words << QStringLiteral("window ") + QString::fromLatin1(top->metaObject()->className());
        }
    }
    words << QStringLiteral("state %1").arg(int(window->windowState()));
    words.sort();
    return words;
}

/// Whether the window sends this request on its own clock: the usage points, and the import
/// page's poll of its running imports (each second while it shows).
inline bool sentOnItsOwn(const local::Request& r) {
    return r.path.startsWith(QLatin1String("/v1/system/visitor/")) ||
           (r.method == QLatin1String("GET") && r.path == QLatin1String("/v1/import") &&
            !r.query.hasQueryItem(QStringLiteral("status")));
}

/// The service's requests but those the window sends on its own clock.
inline qsizetype askedOf(const local::LocalService& service) {
    const auto& all = service.requests();
    return std::count_if(all.begin(), all.end(), [](const auto& r) { return !sentOnItsOwn(r); });
}

/// What a press may change, taken before it: `changed()` tells whether any of it moved since.
/// `extra` adds a page's own signs (a file dialog asked, an address opened, the composer's text).
class EffectWatch {
public:
    EffectWatch(QWidget* window, const local::LocalService& service, std::function<bool()> extra = {})
        : _window(window),
          _service(service),
          _extra(std::move(extra)),
          _before(screenWords(window)),
          _asked(askedOf(service)),
          _clipboard(QGuiApplication::clipboard()->text()) {}
    bool changed() const {
        // A window the press closed changed what the user sees.
        return !_window || screenWords(_window) != _before || askedOf(_service) > _asked ||
               QGuiApplication::clipboard()->text() != _clipboard || (_extra && _extra());
    }
    /// What moved since, in words, for a failure message: the screen's words that came and went,
    /// the requests taken, the clipboard, the page's own signs.
    std::string changes() const {
        if (!_window) {
            return "the window closed";
        }
        QStringList out;
        const QStringList now = screenWords(_window);
        for (const QString& w : now) {
            if (!_before.contains(w)) {
                out << QStringLiteral("+ ") + w;
            }
        }
        for (const QString& w : _before) {
            if (!now.contains(w)) {
                out << QStringLiteral("- ") + w;
            }
        }
        const auto& all = _service.requests();
        qsizetype seen = 0;
        for (const auto& r : all) {
            if (!sentOnItsOwn(r) && ++seen > _asked) {
                out << QStringLiteral("asked ") + r.path;
            }
        }
        if (QGuiApplication::clipboard()->text() != _clipboard) {
            out << QStringLiteral("the clipboard");
        }
        if (_extra && _extra()) {
            out << QStringLiteral("the page's own signs");
        }
        return out.join(u'\n').toStdString();
    }

private:
    QPointer<QWidget> _window;
    const local::LocalService& _service;
    std::function<bool()> _extra;
    QStringList _before;
    qsizetype _asked;
    QString _clipboard;
};

/// One entry of a menu that stands open: its text and how the mouse presses it.
struct MenuEntry {
    QString label;
    std::function<void()> press;
};

/// The rows "page|control>entry" of the pages sweep's menu tables: a menu a swept press opens
/// has each of its entries there.
const std::set<QString>& pageMenuRows();

/// The entries of the menu standing open now (the shared drop menu, a toolkit menu, or the list
/// order's painted card), empty when none is.
inline QList<MenuEntry> openMenuEntries() {
    QList<MenuEntry> out;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        for (auto* sort : top->findChildren<notes::NoteSortDialog*>()) {
            if (sort->isVisible() && sort->entry() > 0) {
                const auto& orders = notes::ListSubMenuController::sortOrders();
                for (int i = 0; i < orders.size(); ++i) {
                    QPointer<notes::NoteSortDialog> card(sort);
                    out << MenuEntry{notes::ListSubMenuController::sortLabel(orders[i]), [card, i] {
                                         if (card) {
                                             QTest::mouseClick(card, Qt::LeftButton, {},
                                                               card->rowRect(i).center());
                                         }
                                     }};
                }
                return out;
            }
        }
    }
    if (controls::PopupMenuOverlay* drop = shownDropMenu()) {
        const DropMenuRead read = readDropMenu(drop);
        for (qsizetype i = 0; i < read.pressable.size(); ++i) {
            QWidget* target = read.pressable[i];
            const QString label = read.texts[i].isEmpty() ? read.values[i] : read.texts[i];
            out << MenuEntry{
                label, [target] { QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center()); }};
        }
        return out;
    }
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* m = qobject_cast<QMenu*>(top); m && m->isVisible()) {
                menu = m;
            }
        }
    }
    if (!menu) {
        return out;
    }
    for (QAction* a : menu->actions()) {
        if (!a->isSeparator() && a->isVisible() && a->isEnabled()) {
            out << MenuEntry{
                a->text().remove(u'&'),
                [menu, a] { QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center()); }};
        }
    }
    return out;
}

/// Closes whatever menu stands open, as a click outside it or Escape does.
inline void closeOpenMenu() {
    if (controls::PopupMenuOverlay* drop = shownDropMenu()) {
        QTest::mouseClick(drop, Qt::LeftButton, {}, QPoint(1, 1));
    }
    if (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
    }
    for (QWidget* top : QApplication::topLevelWidgets()) {
        for (auto* sort : top->findChildren<notes::NoteSortDialog*>()) {
            if (sort->isVisible() && !sort->cardRect().contains(QPoint(1, 1))) {
                QTest::mouseClick(sort, Qt::LeftButton, {}, QPoint(1, 1));
            }
        }
    }
}

/// Runs `open` and reads the menu it opens (a menu run with exec() is read from inside its own
/// loop); `choose` is handed the entries while the menu stands and may press one; the menu is
/// closed afterwards if it still stands. Returns the labels read, empty when no menu opened.
inline QStringList withOpenedMenu(const std::function<void()>& open,
                                  const std::function<void(const QList<MenuEntry>&)>& choose,
                                  int timeoutMs = 3000) {
    QStringList labels;
    bool read = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const QList<MenuEntry> entries = openMenuEntries();
        if (entries.isEmpty()) {
            return;
        }
        poll.stop();
        read = true;
        for (const MenuEntry& e : entries) {
            labels << e.label;
        }
        if (choose) {
            choose(entries);
        }
        if (!openMenuEntries().isEmpty()) {
            closeOpenMenu();
        }
    });
    poll.start();
    open();
    waitUntil([&] { return read; }, timeoutMs);
    poll.stop();
    return labels;
}

}  // namespace vorlen::test::sweep
