/*
 * Builds the rows of an operation menu and opens them in a pop-up over a rectangle that the host
 * paints itself. `menu_entries` decides which entries the groups give and in what order; the code
 * here turns each into a widget, and the overlay takes the widgets over. A choice reaches the
 * caller by two routes: the overlay closes itself and then runs a normal row's tap, while a button
 * inside a horizontal row has to close the menu through `closeMenu` before it reports. On both
 * routes the menu is hidden by the time the value is reported.
 */
#include "controls/ui/drop_menu_widget.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>

#include "controls/menu_entries.h"
#include "controls/ui/dialog_parts.h"
#include "controls/ui/expand_dropdown_button.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"

namespace vorlen::controls {
namespace {

QPixmap tinted(const QString& asset, int size, const QColor& color) {
    QPixmap pm = SvgAssets::pixmap(asset, QSize(size, size), 2.0);
    // A null pixmap cannot be painted on, so it goes back as it is and the label stays blank.
    if (pm.isNull()) {
        return pm;
    }
    QPainter p(&pm);
    // SourceIn keeps the alpha already in the pixmap and takes only the colour from the fill, so
    // the icon's shape and soft edges survive the recolouring.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(pm.rect(), color);
    return pm;
}

/// The picture that stands for a glyph of the icon font, by its code point ("assets/app_icon/e630.svg").
QString iconFontAsset(char32_t glyph) {
    // The code point is written in lower-case hex without padding, and the file names must match
    // that: 0x41 would give "41.svg", not "0041.svg".
    return QStringLiteral("assets/app_icon/%1.svg").arg(static_cast<uint>(glyph), 0, 16);
}

// Always returns a 16 x 16 label, even when the item has no picture, so the texts of neighbouring
// rows start at the same x. A non-empty asset name wins over a glyph; an empty name counts as
// none.
QWidget* leading(const OperateItem& item, QWidget* parent) {
    auto* l = plainLabel(parent);
    l->setFixedSize(16, 16);
    const QColor color = item.iconColor.value_or(Theme::current().colors.menuIcon);
    if (item.icon && !item.icon->isEmpty()) {
        l->setPixmap(tinted(*item.icon, 16, color));
    } else if (item.iconData) {
        // The icon font is not shipped: each of its glyphs is a picture of the icon table.
        l->setPixmap(tinted(iconFontAsset(*item.iconData), 16, color));
    }
    return l;
}

/// One operation of a horizontal group: icon over label, a grey rounded hover.
class HorizontalOperateButton final : public QWidget {
public:
    HorizontalOperateButton(const OperateItem& item, std::function<void()> onTap, QWidget* parent)
        : QWidget(parent), _onTap(std::move(onTap)) {
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(4, 6, 4, 6);
        column->setSpacing(4);
        // The same test as in `leading`: without it an item that has no picture would get an empty
        // 16 high gap above its label.
        if ((item.icon && !item.icon->isEmpty()) || item.iconData) {
            column->addWidget(leading(item, this), 0, Qt::AlignHCenter);
        }
        auto* label =
            dialog_parts::text(item.label, menu_entries::horizontalLabelPx(item.label), QFont::Normal,
                               item.textColor.value_or(Theme::current().colors.primaryText), this);
        label->setAlignment(Qt::AlignHCenter);
        // At most 30 wide: longer labels wrap, shorter ones keep their width.
        label->setFixedWidth(std::min(30, label->fontMetrics().horizontalAdvance(item.label) + 1));
        column->addWidget(label, 0, Qt::AlignHCenter);
        column->addStretch(1);  // cells of equal width, their content at the top
    }

protected:
    void enterEvent(QEnterEvent*) override {
        _hover = true;
        update();
    }
    void leaveEvent(QEvent*) override {
        _hover = false;
        update();
    }
    void paintEvent(QPaintEvent*) override {
        if (_hover) {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(Theme::current().colors.menuHoverRow);
            p.drawRoundedRect(QRectF(rect()), 6, 6);
        }
    }
    // The base handler is not called, so the event stays accepted and the release does not climb
    // to the row around the button.
    void mouseReleaseEvent(QMouseEvent*) override {
        // The tap closes the menu that owns this button. That is possible from here because the
        // overlay deletes itself with `deleteLater`, so the button and its function outlive the
        // call.
        if (_onTap) {
            _onTap();
        }
    }

private:
    std::function<void()> _onTap;
    bool _hover = false;
};

}  // namespace

// The widgets come back without a parent: the caller owns them until it hands them to a
// `PopupMenuOverlay`. Titles, dividers and horizontal rows never emit `tapped`, so a click on them
// does not choose anything.
QList<QWidget*> dropMenuEntries(const QList<OperateGroup>& groups, std::function<void(const QString&)> report,
                                std::function<void()> closeMenu) {
    QList<QWidget*> out;
    for (const DropMenuEntry& e : menu_entries::dropMenuEntries(groups)) {
        switch (e.kind) {
            case DropMenuEntry::Kind::divider:
                out.append(new ExpandPopupMenuDivider());
                break;
            case DropMenuEntry::Kind::title: {
                auto* t = dialog_parts::text(e.title, 12, QFont::Normal,
                                             Theme::current().colors.menuMutedText, nullptr);
                // A disabled row, so a click on the title leaves the menu open. The text has no
                // parent until this constructor takes it over.
                out.append(new ExpandPopupMenuItem(t, std::nullopt, {}, false, 24, QMargins(11, 4, 10, 0)));
                break;
            }
            case DropMenuEntry::Kind::item: {
                auto* row = new QWidget();
                auto* h = new QHBoxLayout(row);
                h->setContentsMargins(0, 0, 0, 0);
                h->setSpacing(5);
                h->addWidget(leading(e.item, row));
                auto* label =
                    dialog_parts::text(e.item.label, 14, QFont::Normal,
                                       e.item.textColor.value_or(Theme::current().colors.menuLabel), row);
                label->setWordWrap(false);
                h->addWidget(label, 1);
                // Copied out of the entry because the tap runs long after this loop and its list
                // of entries are gone.
                const QString value = e.item.value;
                // The entry carries no value of its own: the overlay closes with none, and the
                // choice travels through the tap instead.
                auto* entry = new ExpandPopupMenuItem(
                    row, std::nullopt, [report, value] { report(value); }, true, 35, QMargins(10, 0, 10, 0));
                entry->setProperty(kMenuValueProperty, value);
                out.append(entry);
                break;
            }
            case DropMenuEntry::Kind::horizontalGroup: {
                auto* row = new QWidget();
                auto* h = new QHBoxLayout(row);
                h->setContentsMargins(0, 0, 0, 0);
                h->setSpacing(0);
                // The row is disabled as a whole, so a click between two buttons neither closes
                // the menu nor reports anything; only the buttons act.
                auto* entry = new ExpandPopupMenuItem(row, std::nullopt, {}, false, 75, QMargins(3, 0, 3, 0));
                for (const OperateItem& item : e.items) {
                    const QString value = item.value;
                    auto* button = new HorizontalOperateButton(
                        item,
                        [closeMenu, report, value] {
                            // The row is no button: close the menu, then report.
                            if (closeMenu) {
                                // Closing first gives the buttons the order that the overlay gives
                                // to normal rows: `closed` is emitted, then the value is reported.
                                closeMenu();
                            }
                            report(value);
                        },
                        row);
                    button->setProperty(kMenuValueProperty, value);
                    h->addWidget(button, 1);
                }
                out.append(entry);
                break;
            }
        }
    }
    return out;
}

// The returned menu deletes itself after it closes, so a caller that keeps the pointer should hold
// it in a `QPointer`. When null is returned, `onClosed` is not called.
PopupMenuOverlay* showDropMenu(QWidget* host, QRect faceRect, const QList<OperateGroup>& groups,
                               std::function<void(const QString&)> onSelect, ExpandPopupMenuItem* extraEntry,
                               std::function<void()> onClosed) {
    // The buttons need the menu in order to close it, but the menu can only be built from finished
    // entries. This shared holder breaks the circle: the closure captures it empty, and it is
    // filled once the overlay exists. It holds a `QPointer`, so it does not keep the menu alive
    // and a call after its deletion does nothing.
    auto menu = std::make_shared<QPointer<PopupMenuOverlay>>();
    QList<QWidget*> entries = dropMenuEntries(groups, std::move(onSelect), [menu] {
        if (*menu) {
            (*menu)->close(std::nullopt);
        }
    });
    // Added before the empty check, so a menu without groups still opens when there is an extra
    // entry.
    if (extraEntry) {
        entries.append(extraEntry);
    }
    if (entries.isEmpty()) {
        return nullptr;
    }
    *menu = new PopupMenuOverlay(host, std::move(entries), dropMenuStyle(), faceRect);
    if (onClosed) {
        // With `host` as the context, the call is dropped if the host is destroyed first. The
        // closing value is ignored, since choices arrive through `onSelect`.
        QObject::connect(*menu, &PopupMenuOverlay::closed, host,
                         [onClosed](const std::optional<QVariant>&) { onClosed(); });
    }
    return *menu;
}

// No `maxHeight` is set, so only the window limits the height. Of the 100 ms the surface uses a
// third, 33 ms, for its fade.
PopupMenuStyle dropMenuStyle() {
    PopupMenuStyle style;
    style.offset = QPointF(0, 30);
    style.cornerRadius = 1;
    style.minWidth = 80;
    style.maxWidth = 252;
    style.animationMs = 100;
    return style;
}

ExpandPopupMenuItem* noteInformationEntry(const QString& folderPath, int wordCount, const QString& createTime,
                                          const QString& editTime, bool hasGroups, QWidget* quotedBy) {
    auto* box = new QWidget();
    auto* column = new QVBoxLayout(box);
    // This top margin adds to the one of the entry below. With groups above, the first line starts
    // 10 + 10 = 20 under the entry's top edge; without them, 0 + 5 = 5.
    column->setContentsMargins(10, hasGroups ? 10 : 5, 10, 0);
    column->setSpacing(5);
    auto line = [&](const QString& text) {
        auto* l = dialog_parts::text(text, 12, QFont::Normal, Theme::current().colors.menuIcon, box);
        l->setWordWrap(false);
        column->addWidget(l);
    };
    if (!folderPath.isEmpty()) {
        line(QStringLiteral("所属文件夹：") + folderPath);
    }
    line(QStringLiteral("字数统计：") + QString::number(wordCount));
    line(QStringLiteral("创建时间：") + createTime);
    line(QStringLiteral("编辑时间：") + editTime);
    // Last: how many notes quote this one (the row shows nothing when none does).
    if (quotedBy) {
        // The box becomes the owner, so this widget is destroyed together with the menu and cannot
        // be used for a second one.
        quotedBy->setParent(box);
        column->addWidget(quotedBy);
    }
    // Enabled but without a tap or a value: a click on the information just closes the menu.
    return new ExpandPopupMenuItem(box, std::nullopt, {}, true, 35, QMargins(0, hasGroups ? 10 : 0, 0, 0));
}

}  // namespace vorlen::controls
