/*
 * Shows a note's append records as cards in a scrolling column, with an optional input box below
 * and two buttons floating above the list. The controller's `badgesChanged` leads to `rebuild`,
 * which replaces the cards only when the sorted records' ids or update times differ from those
 * shown. The cards share one expand controller, document cache and selection coordinator, all
 * owned by the tab, so the cards must be destroyed first. Scrolling, layout and size changes end
 * in `scheduleSync`, which gathers them into one check of the floating collapse button. Until the
 * reader scrolls, an anchor can hold the target record at the top.
 */
#include "detail/ui/append_records_tab.h"

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "controls/card_expand_controller.h"
#include "controls/read_only_text.h"
#include "controls/ui/build_text.h"
#include "controls/ui/small_buttons.h"
#include "detail/note_detail_logic.h"
#include "detail/right_tab_view_controller.h"
#include "editor/ui/cached_note_documents.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "notes/cards/card_operations.h"
#include "notes/operations/content_list_controller.h"
#include "notes/ui/floating_collapse_button.h"
#include "notes/ui/note_list_view.h"

namespace vorlen::detail::ui {

namespace {

/// The overlays' distance from the list's sides and bottom.
constexpr int kOverlaySide = 16;
constexpr int kOverlayBottom = 30;
/// The floating button's box is inset this much for its shadow.
constexpr int kFloatingShadow = 6;
constexpr int kDocumentCapacity = 100;

// Changes when the record's update time does, which is how `rebuild` notices an edit to a record
// it already shows. A missing id counts as empty and a missing time as 0.
QString recordKey(const ContentBean& r) {
    return r.unique_id.value_or(QString()) + QLatin1Char('_') + QString::number(r.update_time.value_or(0));
}

// A record without a summary status counts as ordinary.
bool isOrdinary(const ContentBean& r) {
    return !r.cardSummaryStatus || *r.cardSummaryStatus == CardSummaryStatus::NOT_TEMPLATE;
}

}  // namespace

// The cards are made by the `rebuild` at the end, which uses the column, the scroll area, the
// expand controller, the cache and the selection, so all of these must be set up before it.
AppendRecordsTab::AppendRecordsTab(RightTabViewController* controller, AppendEditorFactory editor,
                                   QWidget* parent, const notes::ui::NoteListViewDeps* list)
    : QWidget(parent),
      _controller(controller),
      _documents(std::make_unique<editor::CachedNoteDocuments>(kDocumentCapacity)),
      _selection(std::make_unique<controls::ReadOnlySelectionCoordinator>()) {
    setObjectName(QStringLiteral("appendRecordsTab"));
    _expand = new controls::CardExpandController(this);
    _expand->setListReversed(false);
    if (list) {
        _recordDeps = list->appendRecords;
        _media = list->media;
        _offers = list->offers;
        QPointer<notes::ContentListController> operations(list->listOperations);
        // Which road a menu action takes is decided when it is used: the list controller while it
        // lives, else the card operations. Those are held by a bare pointer, so they must outlive
        // this closure and its copies in the cards.
        notes::cards::CardOperations* cardOperations = list->operations;
        // The same roads as the notes list's record menu: the list's copy (as a picture) and save.
        _menuOperation = [operations, cardOperations](const ContentBean& record, const QString& value) {
            if (operations) {
                notes::OperationArgs args;
                if (value == QLatin1String("copy")) {
                    args.isCopyType = CopyType::image;
                }
                (void)operations->contentOperation(record, value, args);
            } else if (cardOperations) {
                cardOperations->contentOperation(record, value, -1);
            }
        };
    }
    // Inside the detail a record is edited in the page's append edit mode, and a delete shows
    // the parent without the record at once.
    QPointer<RightTabViewController> pane(_controller);
    // These two handlers replace the ones copied from `list` above, so they must be set after that
    // copy and before the first card is made.
    _recordDeps.edit = [pane](const ContentBean&, const ContentBean& record) {
        if (pane && pane->detail()) {
            pane->detail()->enterAppendEditMode(record);
        }
    };
    _recordDeps.parentChanged = [pane](const ContentBean& parent) {
        if (pane && pane->detail()) {
            pane->detail()->setContentBean(parent);
        }
    };

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _scroll = new QScrollArea(this);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(_scroll);
    body->setObjectName(QStringLiteral("appendRecordsBody"));
    _column = new QVBoxLayout(body);
    _column->setContentsMargins(16, 8, 16, 8);
    _column->setSpacing(8);
    _scroll->setWidget(body);
    // The cards stand on the pane's own white.
    _scroll->viewport()->setAutoFillBackground(false);
    body->setAutoFillBackground(false);
    outer->addWidget(_scroll, 1);
    // Without a controller or a factory there is no box, and `_input` and `_editor` stay null for
    // the tab's whole life.
    if (_controller && editor) {
        _input = new QFrame(this);
        _input->setObjectName(QStringLiteral("appendInputBox"));
        _input->setStyleSheet(
            QStringLiteral("#appendInputBox{background:%1;border:1px solid %2;border-radius:12px;}")
                .arg(Theme::css(Theme::current().colors.surface),
                     Theme::css(Theme::current().colors.appendInputBorder)));
        auto* shadow = new QGraphicsDropShadowEffect(_input);
        shadow->setBlurRadius(12);
        shadow->setOffset(0, 2);
        shadow->setColor(Theme::current().colors.appendInputShadow);
        _input->setGraphicsEffect(shadow);
        _input->setMaximumHeight(kInputHeight);
        auto* inside = new QVBoxLayout(_input);
        inside->setContentsMargins(8, 8, 8, 8);
        // The editor keeps these callbacks, so they hold the tab weakly and do nothing once it is
        // gone.
        QPointer<AppendRecordsTab> self(this);
        _editor = editor(
            [self] {
                if (self) {
                    self->onSent();
                }
            },
            [self](bool hasImages) {
                if (self && self->_input) {
                    self->_input->setMaximumHeight(hasImages ? kInputHeightWithImages : kInputHeight);
                }
            },
            _input);
        if (_editor) {
            inside->addWidget(_editor);
        }
        auto* inset = new QHBoxLayout();
        inset->setContentsMargins(16, 8, 16, 8);
        inset->addWidget(_input);
        outer->addLayout(inset);
    }

    // Both overlay buttons are children of the tab and not of the scrolled body, so they stay in
    // place while the cards move beneath them.
    _floating = new notes::ui::FloatingCollapseButton(*_expand, this);
    _floating->hide();
    connect(_expand, &controls::CardExpandController::floatingChanged, this, [this] {
        _floating->setVisible(_expand->showFloatingButton());
        placeOverlays();
    });
    // A collapse far down a long text keeps the record in sight: its top comes back into view.
    connect(_expand, &controls::CardExpandController::collapseRequested, this, [this](const QString& id) {
        // Waits for the event loop, so that the card's position is read after the other handlers
        // of this signal have run.
        QTimer::singleShot(0, this, [this, id] {
            notes::AppendRecordCard* c = card(id);
            // Scrolls only when the card's top is above the view: with the list at 900, a card at
            // 400 is brought back to the top, while one at 950 leaves the list where it is.
            if (c && c->y() < _scroll->verticalScrollBar()->value()) {
                _scroll->verticalScrollBar()->setValue(c->y());
            }
            scheduleSync();
        });
    });
    _backToTop = new controls::BackToTopButton(_scroll->verticalScrollBar(), false, this);
    _backToTop->setObjectName(QStringLiteral("appendBackToTop"));
    QScrollBar* bar = _scroll->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this] {
        // Any move but the anchor's own (the reader's, the back-to-top button's) lets it go.
        if (!_placing) {
            _anchored = false;
        }
        scheduleSync();
    });
    // The range changes when the cards' total height or the view's height does, which can shift
    // the target away from the top, so the anchor is placed again.
    connect(bar, &QScrollBar::rangeChanged, this, [this] {
        holdAnchor();
        scheduleSync();
    });
    body->installEventFilter(this);

    if (_controller) {
        connect(_controller, &RightTabViewController::badgesChanged, this, &AppendRecordsTab::rebuild);
    }
    rebuild();
}

AppendRecordsTab::~AppendRecordsTab() {
    // Nothing answers for the list while it goes (the expand controller hides its floating
    // button as it ends); the cards, those waiting for their deletion too, go before the
    // documents and the selection their texts draw from.
    if (_controller) {
        disconnect(_controller, nullptr, this, nullptr);
    }
    disconnect(_expand, nullptr, this, nullptr);
    disconnect(_scroll->verticalScrollBar(), nullptr, this, nullptr);
    // The filter reads `_scroll->widget()`, so it must be off before the scroll area is destroyed.
    _scroll->widget()->removeEventFilter(this);
    // Left to the `QWidget` destructor, the cards would go only after this class's members, when
    // the cache and the selection no longer exist.
    delete _scroll;
    _scroll = nullptr;
}

// Cards get bare pointers to objects the tab owns, and copies of the handlers as they are now. The
// parent note is asked for through the controller at each call, so a card sees its present state
// and not the one it was made with.
notes::AppendRecordCardHosts AppendRecordsTab::cardHosts() {
    notes::AppendRecordCardHosts hosts;
    hosts.card = _recordDeps;
    hosts.documents = _documents.get();
    hosts.selection = _selection.get();
    hosts.expand = _expand;
    hosts.media = _media;
    hosts.menuOperation = _menuOperation;
    hosts.offers = _offers;
    QPointer<RightTabViewController> pane(_controller);
    hosts.currentParent = [pane]() -> std::optional<ContentBean> {
        return pane ? pane->contentBean() : std::nullopt;
    };
    return hosts;
}

// Skips cards that have been destroyed since, so the result can be shorter than `_cards`.
QList<notes::AppendRecordCard*> AppendRecordsTab::cards() const {
    QList<notes::AppendRecordCard*> out;
    for (const QPointer<notes::AppendRecordCard>& c : _cards) {
        if (c) {
            out.append(c.data());
        }
    }
    return out;
}

notes::AppendRecordCard* AppendRecordsTab::card(const QString& uniqueId) const {
    for (const QPointer<notes::AppendRecordCard>& c : _cards) {
        if (c && c->uniqueId() == uniqueId) {
            return c.data();
        }
    }
    return nullptr;
}

// `isVisible` is false as well while the tab or a window around it is hidden, so this gives null
// then too.
QWidget* AppendRecordsTab::floatingCollapse() const {
    return _floating->isVisible() ? _floating : nullptr;
}

void AppendRecordsTab::onSent() {
    if (!_controller) {
        return;
    }
    // Must come before the refresh: a rebuild set off by it would otherwise bring the target
    // record back to the top.
    _anchored = false;
    // The note is read again with its new record, which the list shows first.
    if (NoteDetailLogic* logic = _controller->detail()) {
        logic->refreshAfterAppendAdded();
    }
    // The jump waits for the event loop. The anchor is dropped a second time because a rebuild in
    // between can set it.
    QTimer::singleShot(0, this, [this] {
        _anchored = false;
        _scroll->verticalScrollBar()->setValue(_scroll->verticalScrollBar()->minimum());
    });
}

void AppendRecordsTab::rebuild() {
    QList<ContentBean> records = _controller ? _controller->appendNotes() : QList<ContentBean>();
    // Sorts newest first; a record without a creation time counts as 0 and goes last. Times 300,
    // none and 500 come out as 500, 300, none. The stable sort leaves records of equal time in the
    // controller's order.
    std::stable_sort(records.begin(), records.end(), [](const ContentBean& a, const ContentBean& b) {
        return a.create_time.value_or(0) > b.create_time.value_or(0);
    });
    QStringList keys;
    keys.reserve(records.size());
    for (const ContentBean& r : records) {
        keys.append(recordKey(r));
    }
    // `_built` matters for a note without records: its keys equal the initial empty list, and
    // without the flag the first call would leave before making the empty label.
    if (_built && keys == _keys) {
        return;  // the same records, unchanged: the cards stay as they are
    }
    _built = true;
    _keys = keys;
    QScrollBar* bar = _scroll->verticalScrollBar();
    // Read before the cards go, since a shorter column shrinks the scroll range and would cut the
    // value down.
    const int keptValue = bar->value();
    while (QLayoutItem* item = _column->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Hidden at once so that old and new cards do not show together. Deletion waits for
            // the event loop, so a card whose own action led here is not destroyed in the middle
            // of its call.
            w->hide();
            w->deleteLater();
        }
        // `takeAt` hands the item over to the caller. Deleting it leaves its widget alone, and the
        // stretch at the column's end has no widget.
        delete item;
    }
    _cards.clear();
    // The button may belong to a card just removed; the sync at the end offers it again if a new
    // card needs it.
    if (_expand->showFloatingButton()) {
        _expand->hideFloatingButton();
    }
    QWidget* body = _column->parentWidget();
    if (records.isEmpty()) {
        QLabel* none = plainLabel(QStringLiteral("暂无追记"), body);
        none->setObjectName(QStringLiteral("appendRecordsEmpty"));
        none->setAlignment(Qt::AlignCenter);
        none->setFont(Theme::current().font(14));
        none->setStyleSheet(
            QStringLiteral("color:%1;").arg(Theme::css(Theme::current().colors.appendEmptyText)));
        _column->addWidget(none, 1);
        return;
    }
    // No null check is needed from here on: without a controller the list of records is empty and
    // the method has already returned.
    const std::optional<QString> target = _controller->targetAppendId();
    const NoteDetailLogic* logic = _controller->detail();
    const bool targetOrdinary = logic && logic->appendBean() && isOrdinary(*logic->appendBean());
    const bool targetListed =
        target && std::any_of(records.cbegin(), records.cend(),
                              [&](const ContentBean& r) { return r.unique_id == *target; });
    // The record the page was opened for shows expanded, once for the pane: a later rebuild
    // keeps whatever the reader made of it.
    if (target && !_targetExpanded) {
        // Set even when the target is not among the records, so one that turns up in a later
        // rebuild is not expanded by itself.
        _targetExpanded = true;
        if (targetListed) {
            _expand->setExpanded(*target, true);
            // The state is set before the cards are made; the call to `expandCard` waits until
            // they exist. The weak pointer covers the controller ending before the timer fires.
            QPointer<controls::CardExpandController> expand(_expand);
            const QString id = *target;
            QTimer::singleShot(0, this, [expand, id] {
                if (expand) {
                    expand->expandCard(id);
                }
            });
            // A target that is not ordinary is expanded but not held at the top.
            _anchored = targetOrdinary;
        }
    }
    const ContentBean parentNote = _controller->contentBean().value_or(ContentBean());
    for (const ContentBean& r : records) {
        auto* c = new notes::AppendRecordCard(r, parentNote, cardHosts(), body);
        _column->addWidget(c);
        _cards.append(c);
    }
    _column->addStretch(1);
    if (_anchored && targetListed) {
        // New cards have no final position until the column is laid out, so the anchor is placed
        // from the event loop.
        QTimer::singleShot(0, this, [this] { holdAnchor(); });
    } else {
        _anchored = false;
        bar->setValue(std::min(keptValue, bar->maximum()));
    }
    scheduleSync();
}

// Runs after a rebuild and again at each range change, so the target stays at the top while cards
// are still growing. It lets go for good once the target has no card.
void AppendRecordsTab::holdAnchor() {
    if (!_anchored || !_controller) {
        return;
    }
    const std::optional<QString> target = _controller->targetAppendId();
    notes::AppendRecordCard* c = target ? card(*target) : nullptr;
    if (!c) {
        _anchored = false;
        return;
    }
    // Carries out a pending layout now; otherwise `y()` could still be the position from before
    // the change.
    _scroll->widget()->layout()->activate();
    // `valueChanged` is handled inside `setValue`, so the flag must surround the call; without it
    // the anchor's own move would count as the reader's and release it.
    _placing = true;
    _scroll->verticalScrollBar()->setValue(c->y());
    _placing = false;
}

// Many requests in one turn of the event loop, such as a scroll with a resize, lead to a single
// check. The flag is cleared before that check, so a change made during it can ask for another.
void AppendRecordsTab::scheduleSync() {
    if (_syncPending) {
        return;
    }
    _syncPending = true;
    QTimer::singleShot(0, this, [this] {
        _syncPending = false;
        syncFloating();
    });
}

// The first fitting card from the top wins, as there is one button for the whole list.
void AppendRecordsTab::syncFloating() {
    // An expanded text on screen whose own "收起" is out of sight offers the floating one.
    QWidget* viewport = _scroll->viewport();
    const QRect view = viewport->rect();
    std::optional<QString> wanted;
    for (notes::AppendRecordCard* c : cards()) {
        controls::BuildText* text = c->text();
        if (!text || !text->isVisible() || !text->isExpanded() || !text->overflows()) {
            continue;
        }
        // Both rectangles are in viewport coordinates. In a view 600 high, a text from -200 to 900
        // with its control at 880 is on screen while the control is not, so its card is chosen. An
        // empty control rectangle counts as out of sight.
        const QRect shown(text->mapTo(viewport, QPoint(0, 0)), text->size());
        if (!shown.intersects(view)) {
            continue;
        }
        const QRectF control = text->expandControlRect();
        const QRect controlShown(text->mapTo(viewport, control.topLeft().toPoint()), control.size().toSize());
        if (control.isEmpty() || !controlShown.intersects(view)) {
            wanted = c->uniqueId();
            break;
        }
    }
    if (wanted) {
        // Registers only when the button is hidden or stands for another card, so scrolling within
        // one long text does not register it over and over.
        if (!_expand->showFloatingButton() || _expand->floatingNoteId() != wanted) {
            _expand->registerFloatingNote(*wanted);
        }
    } else if (_expand->showFloatingButton()) {
        _expand->hideFloatingButton();
    }
}

// `QRect::bottom` and `right` are one less than the true edge, hence the + 1. For a list 600 high
// at the tab's top and a floating button 40 high, the top is 600 - 30 - 40 + 6 = 536; the box ends
// at 576 and, less its shadow of 6, the button shows 30 above the list's edge.
void AppendRecordsTab::placeOverlays() {
    const QRect area = _scroll->geometry();
    _floating->resize(_floating->sizeHint());
    _floating->move(area.left() + kOverlaySide - kFloatingShadow,
                    area.bottom() + 1 - kOverlayBottom - _floating->height() + kFloatingShadow);
    _floating->raise();
    _backToTop->move(area.right() + 1 - kOverlaySide - _backToTop->width(),
                     area.bottom() + 1 - kOverlayBottom - _backToTop->height());
    _backToTop->raise();
}

void AppendRecordsTab::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeOverlays();
    scheduleSync();
}

// Catches cards growing or shrinking without any scroll, which can also move a collapse control in
// or out of sight. It only watches: the event goes on to the body as usual.
bool AppendRecordsTab::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _scroll->widget() &&
        (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize)) {
        scheduleSync();
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace vorlen::detail::ui
