/*
 * Builds a bar of filter chips with an optional heatmap panel and a pill that folds it, plus the
 * sort dialog that opens over the window. Clicks go to the ListSubMenuController, and its signals
 * come back to repaint the chips or to run sync(), which derives visibility, pill state and height
 * in one place. The chip row keeps its own scroll offset and hover, and computes its rectangles
 * anew for painting and for mouse input alike. The dialog signals the bar when it closes, so that
 * the bar can open another.
 */
#include "notes/search/ui/list_sub_menu_view.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "controls/ui/tooltips.h"
#include "foundation/event_names.h"
#include "foundation/theme.h"
#include "foundation/ui/svg_assets.h"
#include "models/small_models.h"
#include "notes/search/ui/heatmap_switch_button.h"
#include "notes/search/ui/note_heatmap_view.h"

namespace vorlen::notes {

namespace {

QFont pixelFont(const QFont& base, int px, bool bold = false) {
    QFont f = base;
    f.setPixelSize(px);
    f.setWeight(bold ? QFont::DemiBold : QFont::Normal);
    return f;
}

/// A small painted button: the sort icon, or the expand and collapse pill.
class GlyphButton final : public QAbstractButton {
public:
    enum class Kind { sort, pill };
    GlyphButton(Kind kind, QWidget* parent) : QAbstractButton(parent), _kind(kind) {
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the button when the pointer enters or leaves, which the underMouse()
        // test in paintEvent() relies on.
        setAttribute(Qt::WA_Hover);
        setFixedSize(kind == Kind::sort ? QSize(24, 24) : QSize(48, 16));
    }
    // A plain flag with no repaint of its own: whoever sets it has to ask for one.
    bool active = false;  // sort: the dialog is open; pill: expanded

protected:
    void paintEvent(QPaintEvent*) override {
        const ThemeColors& c = Theme::current().colors;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (_kind == Kind::sort) {
            p.setPen(QPen(
                active ? ThemeColors::withAlpha(c.brandGreen, 0.3) : ThemeColors::withAlpha(c.black, 0.1),
                1));
            p.setBrush(active         ? ThemeColors::withAlpha(c.brandGreen, 0.1)
                       : underMouse() ? c.buttonBar
                                      : c.clear);
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
            p.setPen(QPen(active ? c.brandGreen : c.primaryText, 1.4));
            p.drawLine(7, 8, 17, 8);
            p.drawLine(7, 12, 14, 12);
            p.drawLine(7, 16, 11, 16);
            return;
        }
        p.setPen(QPen(ThemeColors::withAlpha(c.black, 0.1), 1));
        p.setBrush(c.surface);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        p.setPen(QPen(c.secondaryText, 1.4));
        const int cx = width() / 2;
        if (active) {  // points up
            p.drawLine(cx - 4, 10, cx, 6);
            p.drawLine(cx, 6, cx + 4, 10);
        } else {
            p.drawLine(cx - 4, 5, cx, 9);
            p.drawLine(cx, 9, cx + 4, 5);
        }
    }

private:
    Kind _kind;
};

}  // namespace

// ---- chips ----

SubMenuChipRow::SubMenuChipRow(ListSubMenuController& controller, QWidget* parent)
    : QWidget(parent), _controller(controller) {
    setObjectName(QStringLiteral("subMenuChips"));
    setMouseTracking(true);
    setFixedHeight(36);
    connect(&controller, &ListSubMenuController::chipsChanged, this, qOverload<>(&QWidget::update));
    _scroll.setDuration(300);
    _scroll.setEasingCurve(QEasingCurve::InOutCubic);
    connect(&_scroll, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _offset = v.toInt();
        update();
    });
}

int SubMenuChipRow::chipWidth(int index) const {
    const ChipType chip = _controller.chips().value(index);
    // Measured in the heavier font even for an unselected chip, which is drawn in the normal one,
    // so that selecting a chip does not shift its neighbours. With a label 24 px and a count 8 px
    // wide the sum is 8 + 14 + 6 + 24 + 8 + 8 + 8 = 76.
    const QFontMetrics m(pixelFont(font(), 12, true));
    return 8 + 14 + 6 + m.horizontalAdvance(ListSubMenuController::chipLabel(chip)) + 8 +
           m.horizontalAdvance(QString::number(_controller.chipCount(chip))) + 8;
}

int SubMenuChipRow::contentWidth() const {
    // Mirrors chipRect(): a 4 px lead, then 4 px on both sides of each chip, and 10 px at the end.
    // Two 76 px chips give 4 + 84 + 84 + 10 = 182.
    int x = 4;
    for (int i = 0; i < _controller.chips().size(); ++i) {
        x += 4 + chipWidth(i) + 4;
    }
    return x + 10;
}

int SubMenuChipRow::maxOffset() const {
    // The furthest the row can scroll; 0 when everything fits. In a row 150 px wide, 182 px of
    // content gives 32.
    return qMax(0, contentWidth() - width());
}

QRect SubMenuChipRow::chipRect(int index) const {
    // The offset shifts the whole row left, so a chip scrolled off the start has a negative x.
    // With 76 px chips and an offset of 20, chip 1 starts at 4 - 20 + 84 + 4 = 72.
    int x = 4 - _offset;
    for (int i = 0; i < index; ++i) {
        x += 4 + chipWidth(i) + 4;
    }
    return QRect(x + 4, 2, chipWidth(index), 24);
}

QRect SubMenuChipRow::chipArea() const {
    // A shown scroll button takes its end of the row, with a 4 px gap: chips pass under neither.
    const int left = showsLeftButton() ? leftButtonRect().right() + 1 + 4 : 0;
    const int right = showsRightButton() ? rightButtonRect().left() - 4 : width();
    return QRect(left, 0, qMax(0, right - left), height());
}

QRect SubMenuChipRow::leftButtonRect() const {
    return QRect(8, 0, 28, 28);
}

QRect SubMenuChipRow::rightButtonRect() const {
    return QRect(width() - 36, 0, 28, 28);
}

bool SubMenuChipRow::showsLeftButton() const {
    // The one-pixel margin at either end hides a button that could scroll by no more than 1 px.
    // With a maximum of 32 the right button is gone from offset 31 on.
    return maxOffset() > 0 && _offset > 1;
}

bool SubMenuChipRow::showsRightButton() const {
    return maxOffset() > 0 && _offset < maxOffset() - 1;
}

void SubMenuChipRow::resizeEvent(QResizeEvent*) {
    refreshScroll();
}

void SubMenuChipRow::scrollBy(int delta) {
    _scroll.stop();
    // The new run starts from the offset reached so far, and its goal is counted from there too.
    // With a maximum of 150, a delta of 100 from offset 110 ends at 150.
    _scroll.setStartValue(_offset);
    _scroll.setEndValue(qBound(0, _offset + delta, maxOffset()));
    _scroll.start();
}

void SubMenuChipRow::refreshScroll() {
    _offset = qBound(0, _offset, maxOffset());
    update();
}

QPixmap SubMenuChipRow::chipIcon(ChipType chip, const QColor& colour) const {
    // The all-types chip has the sub-menu's own entry; a picture icon keeps its colours.
    const auto meta = ConetentMenuMeta::forPosition(chip ? int(*chip) : kAllChipPosition);
    const QString asset = meta ? meta->icon : QString();
    const bool svg = asset.endsWith(QLatin1String(".svg"));
    return SvgAssets::pixmap(asset, QSize(14, 14), devicePixelRatioF(),
                             svg ? std::optional<QColor>(colour) : std::nullopt);
}

void SubMenuChipRow::paintEvent(QPaintEvent*) {
    const ThemeColors& c = Theme::current().colors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QList<ChipType> chips = _controller.chips();
    const ChipType selected = _controller.selectedType();
    p.save();
    // Clipping keeps half-scrolled chips from showing under the scroll buttons. The restore()
    // after the loop lifts it, since the buttons themselves lie outside this area.
    p.setClipRect(chipArea());
    for (int i = 0; i < chips.size(); ++i) {
        const QRect r = chipRect(i);
        const bool on = chips[i] == selected;
        p.setPen(
            QPen(on ? ThemeColors::withAlpha(c.brandGreen, 0.3) : ThemeColors::withAlpha(c.black, 0.1), 1));
        p.setBrush(on ? ThemeColors::withAlpha(c.brandGreen, 0.1) : i == _hovered ? c.buttonBar : c.clear);
        p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        const QColor iconColor = on ? c.brandGreen : c.secondaryText;
        p.drawPixmap(QRect(r.left() + 8, r.top() + 5, 14, 14), chipIcon(chips[i], iconColor));
        const QFont f = pixelFont(font(), 12, on);
        p.setFont(f);
        const QFontMetrics m(f);
        const QString label = ListSubMenuController::chipLabel(chips[i]);
        int x = r.left() + 8 + 14 + 6;
        p.setPen(on ? c.brandGreen : c.chipLabel);
        p.drawText(QRect(x, r.top(), m.horizontalAdvance(label), r.height()), Qt::AlignVCenter, label);
        x += m.horizontalAdvance(label) + 8;
        p.setPen(iconColor);
        p.drawText(QRect(x, r.top(), r.right() - x, r.height()), Qt::AlignVCenter,
                   QString::number(_controller.chipCount(chips[i])));
    }
    p.restore();
    auto scrollButton = [&](QRect r, bool left) {
        p.setPen(QPen(c.controlBorder, 1));
        p.setBrush(c.surface);
        p.drawEllipse(r);
        p.setPen(QPen(c.secondaryText, 1.5));
        const int cx = r.center().x();
        const int cy = r.center().y();
        const int d = left ? 3 : -3;
        p.drawLine(cx + d, cy - 5, cx - d, cy);
        p.drawLine(cx - d, cy, cx + d, cy + 5);
    };
    if (showsLeftButton()) {
        scrollButton(leftButtonRect(), true);
    }
    if (showsRightButton()) {
        scrollButton(rightButtonRect(), false);
    }
}

void SubMenuChipRow::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    // Chip rectangles still run on under the scroll buttons even though they are clipped there, so
    // the button and area tests have to come before the chip loop.
    if (showsLeftButton() && leftButtonRect().contains(pos)) {
        scrollBy(-kScrollStep);
        return;
    }
    if (showsRightButton() && rightButtonRect().contains(pos)) {
        scrollBy(kScrollStep);
        return;
    }
    if (!chipArea().contains(pos)) {
        return;  // beside a scroll button, where no chip shows
    }
    const QList<ChipType> chips = _controller.chips();
    for (int i = 0; i < chips.size(); ++i) {
        if (chipRect(i).contains(pos)) {
            // The loop runs over a local copy of the list and returns right after the choice, so a
            // change of the chips by the controller cannot disturb it.
            _controller.chooseChip(chips[i]);
            return;
        }
    }
}

void SubMenuChipRow::mouseMoveEvent(QMouseEvent* event) {
    int hovered = -1;
    const QPoint pos = event->position().toPoint();
    for (int i = 0; i < _controller.chips().size() && chipArea().contains(pos); ++i) {
        if (chipRect(i).contains(pos)) {
            hovered = i;
        }
    }
    setCursor(hovered >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (hovered != _hovered) {
        _hovered = hovered;
        update();
    }
}

void SubMenuChipRow::leaveEvent(QEvent*) {
    _hovered = -1;
    update();
}

// ---- the bar ----

ListSubMenuView::ListSubMenuView(ListSubMenuController& controller, QWidget* parent)
    : QWidget(parent), _controller(controller) {
    setObjectName(QStringLiteral("listSubMenu"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    _row = new QWidget(this);
    auto* row = new QHBoxLayout(_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _chips = new SubMenuChipRow(controller, _row);
    row->addWidget(_chips, 1);
    // Only the home list gets the switch and the sort button; elsewhere the chips fill the row,
    // and sync() has to test _switch for null.
    if (controller.isHome()) {
        _switch = new HeatmapSwitchButton(controller.heatmapShown(), _row);
        row->addWidget(_switch);
        row->addSpacing(6);
        _sort = new GlyphButton(GlyphButton::Kind::sort, _row);
        _sort->setObjectName(QStringLiteral("subMenuSort"));
        _sortTip = new controls::CustomTooltip(_sort, QStringLiteral("排序方式"), false);
        row->addWidget(_sort);
        row->addSpacing(15);
        connect(_switch, &HeatmapSwitchButton::changed, &controller, &ListSubMenuController::setHeatmapShown);
        connect(_sort, &QAbstractButton::clicked, this, &ListSubMenuView::openSortDialog);
    }
    _column->addWidget(_row);
    _toggle = new GlyphButton(GlyphButton::Kind::pill, this);
    _toggle->setObjectName(QStringLiteral("subMenuToggle"));
    _toggleTip = new controls::CustomTooltip(_toggle, QString(), false);
    auto* pillRow = new QHBoxLayout();
    pillRow->addStretch();
    pillRow->addWidget(_toggle);
    pillRow->addStretch();
    _column->addLayout(pillRow);
    connect(_toggle, &QAbstractButton::clicked, &controller, &ListSubMenuController::toggleExpanded);
    connect(&controller, &ListSubMenuController::expandedChanged, this, &ListSubMenuView::sync);
    connect(&controller, &ListSubMenuController::heatmapShownChanged, this, &ListSubMenuView::sync);
    // The left panel's width animation has ended by then.
    onEvent(bus::updateSubmenuScrollButtons, this, [this] {
        QPointer<SubMenuChipRow> chips(_chips);
        QTimer::singleShot(500, this, [chips] {
            if (chips) {
                chips->refreshScroll();
            }
        });
    });
    // Runs last because it uses the toggle and its tooltip, which must exist by then.
    sync();
}

ListSubMenuView::~ListSubMenuView() = default;

void ListSubMenuView::setHeatmapPanel(NoteHeatmapView* panel) {
    _heatmap = panel;
    if (panel) {
        panel->setParent(this);
        // Index 1 is between the chip row and the pill. The bar becomes the panel's parent, so the
        // panel is deleted with it.
        _column->insertWidget(1, panel);
    }
    sync();
}

void ListSubMenuView::setHostHovered(bool hovered) {
    _hostHovered = hovered;
    sync();
}

void ListSubMenuView::sync() {
    const bool expanded = _controller.expanded();
    _row->setVisible(expanded);
    if (_heatmap) {
        _heatmap->setShown(expanded && _controller.heatmapShown());
    }
    if (_switch) {
        // setValue() emits nothing, so the path from the switch through the controller back to
        // here ends at this call.
        _switch->setValue(_controller.heatmapShown());
    }
    // The cast holds because the constructor creates _toggle as a GlyphButton.
    auto* pill = static_cast<GlyphButton*>(_toggle);
    pill->active = expanded;
    _toggleTip->setMessage(expanded ? QStringLiteral("收起筛选") : QStringLiteral("展开筛选"));
    pill->setVisible(_hovered || _hostHovered);
    // The 16 px strip for the pill is reserved even while the pill is hidden, so hovering does not
    // change the bar's height. Expanded with a 200 px heatmap, the bar is 36 + 200 + 16 = 252 px
    // high; collapsed it is 16.
    setFixedHeight(
        expanded ? 36 + (_heatmap && _controller.heatmapShown() ? _heatmap->sizeHint().height() : 0) + 16
                 : 16);
    update();
}

void ListSubMenuView::enterEvent(QEnterEvent*) {
    _hovered = true;
    sync();
}

void ListSubMenuView::leaveEvent(QEvent*) {
    _hovered = false;
    sync();
}

void ListSubMenuView::paintEvent(QPaintEvent*) {
    const ThemeColors& c = Theme::current().colors;
    QPainter p(this);
    if (_controller.expanded()) {
        p.fillRect(QRect(0, 0, width(), height() - 16), c.subMenuBackground);
    } else {
        p.setPen(ThemeColors::withAlpha(c.controlBorder, 0.1));
        p.drawLine(0, height() - 1, width(), height() - 1);
    }
}

void ListSubMenuView::openSortDialog() {
    // One dialog at a time: closed() clears the pointer, so a later click can open a fresh dialog
    // even if the old one still awaits deletion.
    if (_dialog) {
        return;
    }
    static_cast<GlyphButton*>(_sort)->active = true;
    _sort->update();
    _dialog = new NoteSortDialog(_controller, _sort, window());
    connect(_dialog, &NoteSortDialog::closed, this, [this] {
        _dialog = nullptr;
        static_cast<GlyphButton*>(_sort)->active = false;
        _sort->update();
    });
    _dialog->show();
    _dialog->raise();
}

// ---- the sort dialog ----

NoteSortDialog::NoteSortDialog(ListSubMenuController& controller, QWidget* button, QWidget* window)
    : QWidget(window), _controller(controller) {
    setObjectName(QStringLiteral("noteSortDialog"));
    setMouseTracking(true);
    // Covers the whole window, so a press beside the card reaches the dialog and closes it.
    setGeometry(window->rect());
    const QRect b(button->mapTo(window, QPoint(0, 0)), button->size());
    const int h = 8 + 24 + 8 + int(ListSubMenuController::sortOrders().size()) * kRowHeight + 8;
    int top = b.top() - 160;
    // The card prefers to start 160 px above the button and goes below it when that would come
    // closer than 16 px to the window's top. A 24 px button at y 170 would give 10, so the card
    // starts at 193 + 1 + 8 = 202.
    if (top < 16) {
        top = b.bottom() + 1 + 8;
    }
    _card = QRect(b.right() + 1 - kCardWidth, top, kCardWidth, h);
    _animation.setDuration(kAnimationMs);
    _animation.setEasingCurve(QEasingCurve::OutCubic);
    _animation.setStartValue(0.0);
    _animation.setEndValue(1.0);
    connect(&_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _entry = v.toDouble();
        update();
    });
    connect(&_animation, &QVariantAnimation::finished, this, [this] {
        if (_closing) {
            close();
        }
    });
    _animation.start();
}

void NoteSortDialog::closeAnimated() {
    // Further calls are ignored, so the closing run is not restarted. The same animation runs in
    // reverse, and its finished signal then calls close() because _closing is set.
    if (_closing) {
        return;
    }
    _closing = true;
    _animation.stop();
    _animation.setDirection(QAbstractAnimation::Backward);
    _animation.setCurrentTime(int(_entry * kAnimationMs));
    _animation.start();
}

QRect NoteSortDialog::rowRect(int index) const {
    // The 8 + 24 + 8 px above the first row hold the title and its padding, and must match the
    // height sum in the constructor.
    return QRect(_card.left() + 8, _card.top() + 8 + 24 + 8 + index * kRowHeight, _card.width() - 16,
                 kRowHeight);
}

void NoteSortDialog::close() {
    _animation.stop();
    // The signal goes out while the dialog still exists, so the bar can drop its pointer. Deletion
    // is deferred because this runs inside the dialog's own mouse handler or its animation's
    // signal.
    Q_EMIT closed();
    hide();
    deleteLater();
}

void NoteSortDialog::paintEvent(QPaintEvent*) {
    const ThemeColors& c = Theme::current().colors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(_entry);
    // The card grows from 80 to 100 percent, 90 at an _entry of 0.5. Moving its centre to the
    // origin and back makes it grow in place rather than from the window's corner.
    const qreal scale = 0.8 + 0.2 * _entry;
    const QPointF centre = QRectF(_card).center();
    p.translate(centre);
    p.scale(scale, scale);
    p.translate(-centre);
    p.setPen(Qt::NoPen);
    p.setBrush(c.toastShadow);
    p.drawRoundedRect(_card.translated(0, 2).adjusted(-2, -2, 2, 2), 10, 10);
    p.setBrush(c.surface);
    p.drawRoundedRect(_card, 8, 8);
    p.setFont(pixelFont(font(), 14));
    p.setPen(c.secondaryText);
    p.drawText(QRect(_card.left() + 28, _card.top() + 8, _card.width() - 36, 24), Qt::AlignVCenter,
               QStringLiteral("笔记排序方式"));
    const ListType current = _controller.currentSort();
    const auto& orders = ListSubMenuController::sortOrders();
    for (int i = 0; i < orders.size(); ++i) {
        const QRect r = rowRect(i);
        const bool on = orders[i] == current;
        p.setPen(Qt::NoPen);
        p.setBrush(on ? ThemeColors::withAlpha(c.brandGreen, 0.1) : i == _hovered ? c.sortRowHover : c.clear);
        p.drawRoundedRect(r, 6, 6);
        p.setPen(on ? c.brandGreen : c.primaryText);
        p.drawText(r.adjusted(8, 0, -8, 0), Qt::AlignVCenter, ListSubMenuController::sortLabel(orders[i]));
    }
}

void NoteSortDialog::mousePressEvent(QMouseEvent* event) {
    if (_closing) {
        return;
    }
    const QPoint pos = event->position().toPoint();
    if (!_card.contains(pos)) {
        closeAnimated();
        return;
    }
    const auto& orders = ListSubMenuController::sortOrders();
    // A press on the title or the padding matches no row and leaves the dialog open.
    for (int i = 0; i < orders.size(); ++i) {
        if (rowRect(i).contains(pos)) {
            _controller.chooseSort(orders[i]);
            close();
            return;
        }
    }
}

void NoteSortDialog::mouseMoveEvent(QMouseEvent* event) {
    int hovered = -1;
    for (int i = 0; i < ListSubMenuController::sortOrders().size(); ++i) {
        if (rowRect(i).contains(event->position().toPoint())) {
            hovered = i;
        }
    }
    if (hovered != _hovered) {
        _hovered = hovered;
        update();
    }
}

}  // namespace vorlen::notes
