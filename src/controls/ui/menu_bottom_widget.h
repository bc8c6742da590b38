/*
 * Joins a list of data items to a drop-down button whose menu shows one widget for each item. The
 * constructor does all the wiring: it fixes the menu's style, hands the button a function that
 * builds the entries in list order, and forwards the opened and cancelled signals to the
 * callbacks.
 */
#pragma once

#include <QHBoxLayout>
#include <QWidget>

#include <functional>

#include "controls/ui/expand_dropdown_button.h"

namespace vorlen::controls {

/// A face that opens the pop-up menu under itself with entries built from data items (the tag
/// menus); entries handle their own taps, the menu reports no values.
template <typename T>
class MenuBottomWidget final : public QWidget {
public:
    using EntryBuilder = std::function<QWidget*(const T& item)>;
    MenuBottomWidget(QList<T> items, EntryBuilder builder, QPointF offset, double maxWidth, QWidget* face,
                     std::function<void()> onOpened = {}, std::function<void()> onCancelled = {},
                     QWidget* parent = nullptr)
        : QWidget(parent) {
        PopupMenuStyle style;
        style.offset = offset;
        style.minWidth = 80;
        style.maxWidth = maxWidth;
        style.maxHeight = 200;
        style.animationMs = 100;
        auto* box = new QHBoxLayout(this);
        box->setContentsMargins(0, 0, 0, 7);
        _button = new ExpandDropdownButton(
            face,
            [items, builder] {
                QList<QWidget*> out;
                for (const T& item : items) {
                    out.append(builder(item));
                }
                return out;
            },
            style, this);
        box->addWidget(_button);
        // A class template cannot carry `Q_OBJECT`, so events go out as callbacks instead of
        // signals; the check matters because calling an empty `std::function` throws.
        QObject::connect(_button, &ExpandDropdownButton::opened, this, [onOpened] {
            if (onOpened) {
                onOpened();
            }
        });
        QObject::connect(_button, &ExpandDropdownButton::cancelled, this, [onCancelled] {
            if (onCancelled) {
                onCancelled();
            }
        });
    }
    [[nodiscard]] ExpandDropdownButton* button() const { return _button; }

private:
    ExpandDropdownButton* _button = nullptr;
};

}  // namespace vorlen::controls
