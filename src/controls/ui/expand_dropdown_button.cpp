/*
 * Shows a list of caller-built widgets as a pop-up menu inside the window and reports how it
 * ended. `PopupMenuOverlay` covers the whole window, takes over the entries and places a scrolling
 * surface by the face; its constructor also shows it, so creating one opens the menu. An entry
 * emits `tapped`, the overlay closes and emits `closed`, and only then does the entry's own
 * function run. `ExpandDropdownButton` turns `closed` into a selection or a cancel, while
 * `showMenuBottom` does without values and watches the taps instead.
 */
#include "controls/ui/expand_dropdown_button.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

#include "controls/popup_menu_layout.h"
#include "controls/ui/dialog_parts.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"

namespace vorlen::controls {
namespace {

// Space above the first entry and below the last; it scrolls with them.
constexpr int kListPadding = 8;

/// The white surface with its grey border and two soft shadows.
class MenuSurface final : public QWidget {
public:
    MenuSurface(double radius, QWidget* parent) : QWidget(parent), _radius(radius) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel inwards, so the 1 wide border falls on whole pixels and is not cut off at
        // the widget's edge.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(Theme::current().colors.controlBorder, 1));
        p.setBrush(Theme::current().colors.surface);
        p.drawRoundedRect(r, _radius, _radius);
    }

private:
    double _radius;
};

/// Draws the surface's shadows on the overlay, under the surface.
void paintShadow(QPainter& p, const QRectF& r) {
    // Six filled shapes, each one larger and fainter than the last, overlap into a soft edge that
    // is darkest near the menu. They sit 2 lower than the surface: the largest reaches 4 above it
    // and 8 below.
    for (int i = 1; i <= 6; ++i) {
        p.setPen(Qt::NoPen);
        QColor ring = Theme::current().colors.menuShadow;
        // Integer division: an alpha of 20 gives 20, 10, 6, 5, 4 and 3.
        ring.setAlpha(ring.alpha() / i);
        p.setBrush(ring);
        p.drawRoundedRect(r.adjusted(-i, -i + 2, i, i + 2), 2 + i, 2 + i);
    }
}

}  // namespace

// The entry becomes the parent of `child`, which may be null for an empty row. Because the layout
// item is aligned, the child keeps its preferred size instead of being stretched over the row.
ExpandPopupMenuItem::ExpandPopupMenuItem(QWidget* child, std::optional<QVariant> value,
                                         std::function<void()> onTap, bool enabled, int minHeight,
                                         std::optional<QMargins> padding)
    : _child(child), _value(std::move(value)), _onTap(std::move(onTap)), _enabled(enabled) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(padding.value_or(QMargins(12, 0, 12, 0)));
    row->setSpacing(0);
    if (child) {
        child->setParent(this);
        row->addWidget(child, 1, Qt::AlignLeft | Qt::AlignVCenter);
    }
    setMinimumHeight(minHeight);
    setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // The keys below reach an entry only while it has the focus, so disabled rows are left out of
    // the Tab order.
    setFocusPolicy(enabled ? Qt::StrongFocus : Qt::NoFocus);
}

void ExpandPopupMenuItem::mouseReleaseEvent(QMouseEvent* event) {
    // The release must still be over the entry, so dragging off it before letting go takes the
    // click back.
    if (_enabled && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        Q_EMIT tapped();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// Keys not handled here go on to the parents, which is how Esc reaches the overlay while an entry
// has the focus.
void ExpandPopupMenuItem::keyPressEvent(QKeyEvent* event) {
    if (_enabled &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        Q_EMIT tapped();
        return;
    }
    QWidget::keyPressEvent(event);
}

ExpandPopupMenuDivider::ExpandPopupMenuDivider(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
}

void ExpandPopupMenuDivider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // In an 80 wide menu row the line runs from 7 to 73; a row of 14 or less shows none.
    p.fillRect(QRect(7, 0, std::max(0, width() - 14), 1), Theme::current().colors.controlBorder);
}

// The overlay is a child of the face's window and deletes itself after closing, so it must be
// created with `new`. It becomes the owner of the entries through the list's layout.
PopupMenuOverlay::PopupMenuOverlay(QWidget* face, QList<QWidget*> entries, PopupMenuStyle style,
                                   std::optional<QRect> faceRect)
    : QWidget(face->window()), _face(face), _faceRect(faceRect), _entries(std::move(entries)), _style(style) {
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    _surface = new MenuSurface(style.cornerRadius, this);
    auto* outer = new QVBoxLayout(_surface);
    outer->setContentsMargins(1, 1, 1, 1);
    _scroll = new QScrollArea(_surface);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    auto* list = new QWidget();
    list->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, kListPadding, 0, kListPadding);
    column->setSpacing(0);
    for (QWidget* e : _entries) {
        column->addWidget(e);
        if (auto* item = qobject_cast<ExpandPopupMenuItem*>(e)) {
            connect(item, &ExpandPopupMenuItem::tapped, this, [this, item] {
                // Copied before closing, so that the tap no longer depends on the entry once the
                // handlers of `closed` have run.
                const std::function<void()> onTap = item->_onTap;
                close(item->value());  // closes first: a tap that opens a dialog opens it over the page
                if (onTap) {
                    onTap();
                }
            });
        }
    }
    _scroll->setWidget(list);
    list->setAutoFillBackground(false);  // setWidget turns it on; the surface paints the white
    outer->addWidget(_scroll);
    // The window is watched for two things: its resizes, which the overlay has to follow, and
    // mouse events that climb up to it from the menu.
    window()->installEventFilter(this);
    // Has to come after the entries are in the list, since the menu's size is taken from the
    // list's size hint.
    place();
    // The effect covers the surface only; the shadow is painted by the overlay and is there at
    // once.
    auto* fade = new QGraphicsOpacityEffect(_surface);
    fade->setOpacity(0);
    _surface->setGraphicsEffect(fade);
    auto* in = new QPropertyAnimation(fade, "opacity", _surface);
    // 300 ms gives a fade of 100 and 100 ms one of 33; the lower bound keeps the duration above
    // zero.
    in->setDuration(std::max(1, style.animationMs / 3));
    in->setStartValue(0.0);
    in->setEndValue(1.0);
    in->start(QAbstractAnimation::DeleteWhenStopped);
    show();
    raise();
    // Takes the focus from the page, so Esc works before any entry has been clicked.
    setFocus();
}

// Computes size and position from scratch, so it can run again after each resize of the window.
void PopupMenuOverlay::place() {
    QWidget* top = window();
    setGeometry(top->rect());
    const QSizeF overlay(top->size());
    const QSizeF limit = PopupMenuLayout::maxSize(overlay);
    // The 2 stands for the surface's margin of 1 at either side, and is added to the height
    // likewise.
    const double natural = _scroll->widget()->sizeHint().width() + 2;
    const double w =
        std::min(PopupMenuLayout::menuWidth(natural, _style.minWidth, _style.maxWidth), limit.width());
    double h = _scroll->widget()->sizeHint().height() + 2;
    // The style's own limit comes first, then the window's, as a style may allow more than the
    // window has. A list 300 high under a limit of 200 gives 302, then 200, and scrolls.
    h = std::min(h, _style.maxHeight.value_or(limit.height()));
    h = std::min(h, limit.height());
    // The face may be destroyed while the menu is open; an empty rectangle then stands in for it.
    const QRect own = _face ? _faceRect.value_or(_face->rect()) : QRect();
    const QRectF face(_face ? QRectF(_face->mapTo(top, own.topLeft()), QSizeF(own.size())) : QRectF());
    const QPointF at = PopupMenuLayout::position(PopupMenuLayout::anchor(face, _style.offset), overlay,
                                                 {w, h}, layoutDirection() == Qt::RightToLeft);
    _surface->setGeometry(QRectF(at, QSizeF(w, h)).toRect());
}

// The flag is set before the signal, so a handler that calls `close` again returns at once and
// `closed` is emitted a single time. The menu is hidden first, so handlers find the page
// uncovered. Deletion is deferred because the call often comes from a signal of an entry that the
// menu owns.
void PopupMenuOverlay::close(std::optional<QVariant> value) {
    if (_closed) {
        return;
    }
    _closed = true;
    hide();
    Q_EMIT closed(value);
    deleteLater();
}

void PopupMenuOverlay::mousePressEvent(QMouseEvent* event) {
    // No press passes under the open menu: outside its surface it closes the menu.
    event->accept();
    if (!_surface->geometry().contains(event->position().toPoint())) {
        close(std::nullopt);
    }
}

void PopupMenuOverlay::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close(std::nullopt);
        return;
    }
    QWidget::keyPressEvent(event);
}

bool PopupMenuOverlay::eventFilter(QObject* watched, QEvent* event) {
    // Only the layout is redone here; the resize itself still goes on to the window.
    if (watched == window() && event->type() == QEvent::Resize) {
        place();
    }
    // A click that an entry leaves climbs to the window: it must not reach the view under the
    // menu (which would take it for a press on its own rows).
    const QEvent::Type type = event->type();
    // The visibility test matters after closing: the hidden menu lives on until the event loop
    // deletes it, and must not go on swallowing the window's clicks.
    if (watched == window() && isVisible() &&
        (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
         type == QEvent::MouseButtonDblClick)) {
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void PopupMenuOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The shadow lies outside the surface's rectangle, where the surface cannot paint, so its
    // parent does it.
    paintShadow(p, QRectF(_surface->geometry()));
}

// The button becomes the parent of `face`, which must not be null, and sees its clicks through an
// event filter, so the face needs no signal of its own.
ExpandDropdownButton::ExpandDropdownButton(QWidget* face, EntryBuilder builder, PopupMenuStyle style,
                                           QWidget* parent)
    : QWidget(parent), _face(face), _builder(std::move(builder)), _style(style) {
    auto* box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    face->setParent(this);
    box->addWidget(face);
    face->installEventFilter(this);
}

bool ExpandDropdownButton::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _face && event->type() == QEvent::MouseButtonRelease) {
        auto* m = static_cast<QMouseEvent*>(event);
        if (m->button() == Qt::LeftButton && _face->rect().contains(m->position().toPoint())) {
            showButtonMenu();
            // The release ends here: the face does not get to handle it as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ExpandDropdownButton::showButtonMenu() {
    // `_menu` turns null by itself when the overlay is deleted. Until then, even inside a handler
    // of `selected` or `cancelled`, a further call does nothing.
    if (_menu) {
        return;
    }
    // The previous entries were destroyed with their menu, so they cannot be kept and shown again.
    QList<QWidget*> entries = _builder ? _builder() : QList<QWidget*>();
    if (entries.isEmpty()) {
        return;
    }
    // Emitted before the overlay exists: `openMenu` is still null for its listeners.
    Q_EMIT opened();
    _menu = new PopupMenuOverlay(_face, std::move(entries), _style);
    QPointer<ExpandDropdownButton> self(this);
    connect(_menu, &PopupMenuOverlay::closed, this, [self](std::optional<QVariant> value) {
        if (!self) {
            return;
        }
        // An entry without a value counts as a cancel here, like Esc or a click outside; its own
        // tap then runs after `cancelled`.
        if (value) {
            Q_EMIT self->selected(*value);
        } else {
            Q_EMIT self->cancelled();
        }
    });
}

PopupMenuStyle menuBottomStyle(QPointF offset, double maxWidth) {
    PopupMenuStyle style;
    style.offset = offset;
    style.cornerRadius = 1;
    style.minWidth = 80;
    style.maxWidth = maxWidth;
    // Longer lists scroll inside this height.
    style.maxHeight = 200;
    style.animationMs = 100;
    return style;
}

ExpandPopupMenuItem* menuTextEntry(const QString& label, const QString& value, std::function<void()> onTap,
                                   std::optional<QColor> colour, const QString& icon) {
    const auto& colors = Theme::current().colors;
    auto* text = dialog_parts::text(label, 14, QFont::Normal, colour.value_or(colors.menuLabel), nullptr);
    text->setWordWrap(false);
    QWidget* child = text;
    if (!icon.isEmpty()) {
        // The icon leads the label, in the label's colour when one is given.
        child = new QWidget;
        auto* row = new QHBoxLayout(child);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(5);
        auto* picture = plainLabel(child);
        picture->setObjectName(QStringLiteral("menuEntryIcon"));
        picture->setFixedSize(16, 16);
        picture->setPixmap(SvgAssets::pixmap(icon, QSize(16, 16), 2.0, colour.value_or(colors.menuIcon)));
        row->addWidget(picture);
        row->addWidget(text);
        // Takes up the spare width, so icon and label stay together at the start of the row.
        row->addStretch(1);
    }
    // No value is set, so the choice is made known only by `onTap`.
    auto* entry = new ExpandPopupMenuItem(child, std::nullopt, std::move(onTap), true, 35);
    entry->setProperty(kMenuValueProperty, value);
    return entry;
}

PopupMenuOverlay* showMenuBottom(QWidget* host, QRect faceRect, QList<QWidget*> entries, PopupMenuStyle style,
                                 std::function<void()> onCancelled) {
    if (entries.isEmpty()) {
        return nullptr;
    }
    // Entries carry no values: every close is a cancel, unless an entry's tap closed it (marked
    // before the menu's own handling of the tap, which closes it).
    auto tapped = std::make_shared<bool>(false);
    // Qt runs slots in the order of their connection, so this loop must stay ahead of the
    // overlay's constructor, which connects the slot that closes. It also has to run before
    // `entries` is moved away.
    for (QWidget* e : entries) {
        if (auto* item = qobject_cast<ExpandPopupMenuItem*>(e)) {
            QObject::connect(item, &ExpandPopupMenuItem::tapped, item, [tapped] { *tapped = true; });
        }
    }
    auto* menu = new PopupMenuOverlay(host, std::move(entries), style, faceRect);
    if (onCancelled) {
        QObject::connect(menu, &PopupMenuOverlay::closed, host,
                         [tapped, onCancelled](const std::optional<QVariant>&) {
                             // After a tap the flag is already true and the cancel is skipped;
                             // after Esc or a click outside it is still false.
                             if (!*tapped) {
                                 onCancelled();
                             }
                         });
    }
    return menu;
}

}  // namespace vorlen::controls
