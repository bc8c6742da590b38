/*
 * Lets the user pick one symbol from a grid in a panel beside an anchor widget, on a layer that
 * covers the whole window. place() computes the geometry of the layer, panel and cells, and
 * eventFilter() queues it again when the window, the anchor or a widget between them moves or
 * changes size. A cell click, a press outside the panel and a lost anchor all end in finish(),
 * which lets the callback run at most once. _done guards that: dismiss() sets it as well, so
 * closing from outside reports nothing.
 */
#include "discovery/ui/select_symbol_sheet.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "discovery/symbol_panel_placement.h"
#include "discovery/ui/cover_images.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"

namespace vorlen::discovery::ui {

namespace {

// A chain with a single web source, so there is no second source to fall back on when the symbol's
// image can't be had.
QList<CoverSource> symbolChain(const QString& url) {
    return {CoverSource{CoverSource::Kind::web, url, std::nullopt, url}};
}

}  // namespace

// The sheet belongs to the window and deletes itself on closing, so a caller should hold the
// result in a guarded pointer. With a missing or hidden anchor a sheet is still returned, and it
// finishes with std::nullopt on a later turn of the event loop.
SelectSymbolBottomSheet* SelectSymbolBottomSheet::showAttached(QWidget* window, const QStringList& symbols,
                                                               QWidget* anchor, const QString& selected,
                                                               CoverImages* images, Selected onSelected) {
    auto* sheet =
        new SelectSymbolBottomSheet(window, symbols, anchor, selected, images, std::move(onSelected));
    sheet->show();
    sheet->raise();
    return sheet;
}

SelectSymbolBottomSheet::SelectSymbolBottomSheet(QWidget* window, const QStringList& symbols, QWidget* anchor,
                                                 const QString& selected, CoverImages* images,
                                                 Selected onSelected)
    : QWidget(window),
      _symbols(symbols),
      _anchor(anchor),
      _selected(selected),
      _images(images),
      _onSelected(std::move(onSelected)) {
    setObjectName(QStringLiteral("selectSymbolSheet"));
    setAttribute(Qt::WA_DeleteOnClose);
    const Theme& theme = Theme::current();
    _panel = new QWidget(this);
    _panel->setObjectName(QStringLiteral("symbolPanel"));
    _panel->setAttribute(Qt::WA_StyledBackground);
    _panel->setStyleSheet(QStringLiteral("QWidget#symbolPanel { background: %1; border: 1px solid %2; "
                                         "border-radius: 10px; }")
                              .arg(theme.colors.surface.name(), theme.colors.popupBorder.name()));
    auto* column = new QVBoxLayout(_panel);
    column->setContentsMargins(0, 12, 0, 12);
    column->setSpacing(8);
    QLabel* title = plainLabel(QStringLiteral("选择符号"), _panel);
    title->setFont(theme.font(theme.fonts.emphasis, true));
    title->setContentsMargins(kInset, 0, kInset, 0);
    column->addWidget(title);
    _scroll = new QScrollArea(_panel);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* gridHost = new QWidget(_scroll);
    auto* grid = new QGridLayout(gridHost);
    grid->setContentsMargins(kInset, 0, kInset, 0);
    grid->setSpacing(kSpacing);
    for (int i = 0; i < _symbols.size(); ++i) {
        auto* cell = new QToolButton(gridHost);
        cell->setObjectName(QStringLiteral("symbolCell"));
        cell->setCursor(Qt::PointingHandCursor);
        cell->setAutoRaise(true);
        cell->setCheckable(true);
        const QString symbol = _symbols.at(i);
        connect(cell, &QToolButton::clicked, this, [this, symbol] {
            // The chosen one again removes the choice.
            _selected = _selected == symbol ? QString() : symbol;
            // Removing the choice is reported as an empty string, not std::nullopt, so the
            // receiver can tell "no symbol" from "nothing changed".
            finish(_selected);
        });
        // Filled row by row: with 8 columns, index 10 lands in row 1, column 2.
        grid->addWidget(cell, i / kColumns, i % kColumns);
        _cells.append(cell);
    }
    _scroll->setWidget(gridHost);
    column->addWidget(_scroll, 1);
    // An image may become available only after the cells were built; each change paints them
    // again.
    if (_images) {
        connect(_images, &CoverImages::changed, this, &SelectSymbolBottomSheet::paintCells);
    }
    window->installEventFilter(this);
    if (_anchor) {
        // Guarded pointers are already cleared when destroyed is emitted, so place() finds no
        // anchor and takes its closing branch.
        connect(_anchor, &QObject::destroyed, this, &SelectSymbolBottomSheet::place);
        // The anchor and the widgets holding it move after the window's size changed, once
        // their layouts ran: each of their moves places the panel again.
        for (QWidget* w = _anchor; w && w != window; w = w->parentWidget()) {
            w->installEventFilter(this);
        }
    }
    paintCells();
    place();
}

// _cells and _symbols run in parallel by index. The checked state is set from _selected here, so
// the toggle Qt makes on a click never decides which cell looks chosen.
void SelectSymbolBottomSheet::paintCells() {
    const Theme& theme = Theme::current();
    for (int i = 0; i < _cells.size(); ++i) {
        QToolButton* cell = _cells.at(i);
        const bool chosen = _symbols.at(i) == _selected;
        cell->setChecked(chosen);
        cell->setStyleSheet(chosen ? QStringLiteral("QToolButton { background: %1; border: 1px solid %2; "
                                                    "border-radius: 6px; }")
                                         .arg(theme.colors.appColorAlpha10.name(QColor::HexArgb),
                                              theme.colors.brandGreen.name())
                                   : QStringLiteral("QToolButton { border: none; }"));
        if (_images) {
            if (const std::optional<QImage> image = _images->image(symbolChain(_symbols.at(i)))) {
                cell->setIcon(QIcon(QPixmap::fromImage(*image)));
            }
        }
    }
}

void SelectSymbolBottomSheet::place() {
    QWidget* window = parentWidget();
    if (!window || _done) {
        return;
    }
    // The layer must cover the whole window, or presses outside the panel would not reach
    // mousePressEvent().
    setGeometry(window->rect());
    if (!_anchor || _anchor->size().isEmpty() || !_anchor->isVisible()) {
        hide();
        QPointer<SelectSymbolBottomSheet> self(this);
        // Queued rather than called directly, because place() also runs in the constructor: the
        // callback would otherwise fire before showAttached() has returned the sheet to its
        // caller.
        QTimer::singleShot(0, this, [self] {
            if (self) {
                self->finish(std::nullopt);
            }
        });
        return;
    }
    const QRect anchor(_anchor->mapTo(window, QPoint(0, 0)), _anchor->size());
    const SymbolPanelPlacement where = placeSymbolPanel(window->size(), anchor);
    // Width left after both insets and the 7 gaps, split over 8 columns. A panel 400 wide gives
    // (400 - 32 - 56) / 8 = 39, with icons of 27.
    const int cell = (where.width - 2 * kInset - (kColumns - 1) * kSpacing) / kColumns;
    for (QToolButton* c : _cells) {
        c->setFixedSize(cell, cell);
        c->setIconSize(QSize(cell - 12, cell - 12));
    }
    // Rounded up: 17 symbols need (17 + 7) / 8 = 3 rows.
    const int rows = int((_symbols.size() + kColumns - 1) / kColumns);
    // The full height without scrolling. Three rows of 39 give 12 + 24 + 8 + 117 + 16 + 12 = 189;
    // the margins and spacing repeat the constructor's values and must change with them. If the
    // panel ends up lower than this, the scroll area takes up the difference.
    const int wanted = 12 + 24 + 8 + rows * cell + std::max(0, rows - 1) * kSpacing + 12;
    _panel->setGeometry(where.rect(wanted));
    if (!_scrolled) {
        QPointer<SelectSymbolBottomSheet> self(this);
        // Queued so that the layouts can run first: until then the scroll bar's maximum may still
        // be 0, and the offset would be clamped to it.
        QTimer::singleShot(0, this, [self] {
            if (self) {
                self->scrollToSelection();
            }
        });
    }
}

void SelectSymbolBottomSheet::scrollToSelection() {
    const qsizetype index = _symbols.indexOf(_selected);
    // Without a selection found in the list, _scrolled stays false and a later place() simply
    // queues another call that ends here.
    if (_scrolled || _selected.isEmpty() || index < 0) {
        return;
    }
    _scrolled = true;
    QScrollBar* bar = _scroll->verticalScrollBar();
    const int row = int(index / kColumns);
    const int step = (_panel->width() - 2 * kInset) / kColumns + kSpacing;
    // For the first row the product is negative and becomes 0.
    const int offset = std::clamp((row - 1) * step, 0, bar->maximum());
    auto* move = new QPropertyAnimation(bar, "value", this);
    move->setDuration(300);
    move->setEasingCurve(QEasingCurve::OutCubic);
    // No start value is set, so the animation begins at the bar's current position.
    move->setEndValue(offset);
    move->start(QAbstractAnimation::DeleteWhenStopped);
}

// Only observes: the event goes on to its receiver. A resize may queue several place() calls,
// which is harmless because each one computes from the geometry of that moment.
bool SelectSymbolBottomSheet::eventFilter(QObject* watched, QEvent* event) {
    const bool moved = event->type() == QEvent::Resize || event->type() == QEvent::Move;
    if (moved && watched != this && watched != _panel) {
        // Once the window's own children (the anchor's among them) have followed the new size.
        QPointer<SelectSymbolBottomSheet> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self) {
                self->place();
            }
        });
    }
    return QWidget::eventFilter(watched, event);
}

// A press on a blank part of the panel also arrives here, since plain widgets pass unhandled
// presses to their parent. That is why the position is tested.
void SelectSymbolBottomSheet::mousePressEvent(QMouseEvent* event) {
    // The layer around the panel: a tap there closes without a choice.
    if (!_panel->geometry().contains(event->position().toPoint())) {
        finish(std::nullopt);
        return;
    }
    QWidget::mousePressEvent(event);
}

void SelectSymbolBottomSheet::dismiss() {
    // Set before close(), so a finish() still queued in a timer returns at once.
    _done = true;
    close();
}

void SelectSymbolBottomSheet::finish(const std::optional<QString>& result) {
    if (_done) {
        return;
    }
    _done = true;
    // Taken out of the member before closing. The callback then runs last, and nothing of the
    // sheet is touched after it.
    Selected report = std::move(_onSelected);
    close();
    if (report) {
        report(result);
    }
}

}  // namespace vorlen::discovery::ui
