/*
 * Runs the sheet in which notes are picked, and opens the assistant's popups over the bottom bar's
 * window. The sheet holds no notes itself: it reads notes, loading state and selection from
 * NoteSelectionController and refreshes on its signals. A transparent layer above the cards turns
 * taps into selection and pulls into a refresh. Each popup is a content widget wrapped in an
 * AssistantOverlay, with the widget's close request wired to the overlay. The last one opened is
 * kept in _shown, which stops the menu and the scope panel from opening over a visible popup.
 */
#include "assistant/ui/assistant_popups_view.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

#include "assistant/assistant_view_rules.h"
#include "assistant/note_selection_controller.h"
#include "assistant/ui/ai_bottom_bar.h"
#include "assistant/ui/assistant_colors.h"
#include "assistant/ui/assistant_page_host.h"
#include "assistant/ui/assistant_popup_parts.h"
#include "assistant/ui/assistant_widgets.h"
#include "controls/read_only_text.h"
#include "controls/ui/build_text.h"
#include "controls/ui/check_controls.h"
#include "editor/ui/cached_note_documents.h"
#include "foundation/local_log.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"
#include "models/list_type.h"
#include "notes/ui/note_list_view.h"

namespace vorlen::assistant::ui {
namespace {

// The header row, divider and panel face every popup shares (assistant_popup_parts.h).
using namespace popup_parts;

}  // namespace

// NoteSelectionSheet

NoteSelectionSheet::NoteSelectionSheet(AssistantPageHost& host, NoteSelectionController& controller,
                                       std::function<void(const ContentAnalysiList&)> onConfirm,
                                       QWidget* parent)
    : QWidget(parent), _host(host), _controller(&controller), _onConfirm(std::move(onConfirm)) {
    setObjectName(QStringLiteral("noteSelectionSheet"));
    panelLook(this, Theme::current().colors.fieldBackground);
    const ThemeColors& c = Theme::current().colors;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* head = headerRow(QStringLiteral("选择笔记"), 18, 24, this, [this] { Q_EMIT closeRequested(); });
    head->setFixedHeight(50);
    head->setContentsMargins(16, 0, 16, 0);
    column->addWidget(head);

    auto* searchBox = new QWidget(this);
    searchBox->setObjectName(QStringLiteral("noteSearchBox"));
    searchBox->setFixedHeight(34);
    searchBox->setAttribute(Qt::WA_StyledBackground);
    searchBox->setStyleSheet(
        QStringLiteral("#noteSearchBox{background:%1;border-radius:17px;}").arg(Theme::css(c.surface)));
    auto* searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(12, 0, 12, 0);
    auto* icon = plainLabel(searchBox);
    icon->setPixmap(
        SvgAssets::pixmap(QStringLiteral("assets/svg/ic_ai_search.svg"), QSize(16, 16), devicePixelRatioF()));
    searchRow->addWidget(icon);
    _search = new QLineEdit(searchBox);
    _search->setObjectName(QStringLiteral("noteSearchField"));
    _search->setPlaceholderText(QStringLiteral("搜索笔记..."));
    _search->setFrame(false);
    // Set before textChanged is connected, so restoring the controller's last search text starts
    // no new search. The clear button's visibility is therefore set by hand at the end of the
    // constructor.
    _search->setText(controller.searchText());
    searchRow->addWidget(_search, 1);
    auto* clear = new IconButton(QStringLiteral("assets/svg/ic_close.svg"), 14, searchBox);
    clear->setObjectName(QStringLiteral("noteSearchClear"));
    _clear = clear;
    searchRow->addWidget(clear);
    auto* searchWrap = new QHBoxLayout;
    searchWrap->setContentsMargins(16, 0, 16, 16);
    searchWrap->addWidget(searchBox);
    column->addLayout(searchWrap);

    auto* area = new QWidget(this);
    auto* areaLayout = new QVBoxLayout(area);
    areaLayout->setContentsMargins(5, 0, 0, 0);
    areaLayout->setSpacing(0);
    _refresh = plainLabel(area);
    _refresh->setObjectName(QStringLiteral("noteSelectionRefresh"));
    _refresh->setAlignment(Qt::AlignCenter);
    // Over the list's top, outside the layout: showing it moves no card.
    _refresh->setAttribute(Qt::WA_TransparentForMouseEvents);
    _refresh->setAutoFillBackground(true);
    _refresh->setStyleSheet(QStringLiteral("color:%1;background:%2;")
                                .arg(Theme::css(c.tertiaryText), Theme::css(c.fieldBackground)));
    _refresh->hide();
    // Without deps neither the list nor the marks layer is made, which is why the methods below
    // test _list and _marks before use.
    if (std::optional<notes::ui::NoteListViewDeps> deps = _host.noteListDeps()) {
        deps->controller = nullptr;
        deps->operations = nullptr;
        deps->listOperations = nullptr;
        deps->batch = nullptr;
        deps->openOnTap = false;
        deps->showType = NoteShowType::quoteDialog;
        // The layer over the cards takes every tap: the cards offer no buttons.
        deps->headerActions = false;
        // The server's order from the top: the first note above, further pages below the last,
        // so a pull at the top refreshes and the end loads the next page.
        deps->listOrder = [] { return ListType::reverseTimeDesc; };
        // On close the host may remove the controller while the sheet still waits for its deferred
        // deletion, so the list's callbacks hold it through a guarded pointer. The static empty
        // list gives `notes` something valid to point at after that.
        QPointer<NoteSelectionController> guard(&controller);
        static const QList<ContentBean> kNone;
        deps->notes = [guard] { return guard ? &guard->notes() : &kNone; };
        // Starts a page only when no load is running, so repeated calls near the end do not stack
        // up. The answer says whether more pages remain; the result of the load itself arrives
        // through the controller's signals.
        deps->loadMore = [guard] {
            if (!guard) {
                return false;
            }
            if (!guard->isLoading()) {
                (void)guard->loadNotes(false);
            }
            return guard->hasMore();
        };
        _list = new notes::ui::NoteListView(std::move(*deps), area);
        _list->setObjectName(QStringLiteral("noteSelectionList"));
        areaLayout->addWidget(_list, 1);
        // The transparent layer over the cards: it takes the taps and draws the chosen marks.
        _marks = new QWidget(_list->viewport());
        _marks->setObjectName(QStringLiteral("noteSelectionMarks"));
        // The sheet filters both widgets: the layer for its painting, mouse and wheel, and the
        // viewport for the resize that gives the layer its size.
        _marks->installEventFilter(this);
        _list->viewport()->installEventFilter(this);
    }
    _spinner = new Spinner(24, c.brandGreen, area);
    areaLayout->addWidget(_spinner, 0, Qt::AlignCenter);
    _empty = new QWidget(area);
    auto* emptyColumn = new QVBoxLayout(_empty);
    auto* emptyIcon = plainLabel(_empty);
    emptyIcon->setPixmap(SvgAssets::pixmap(QStringLiteral("assets/svg/ic_ai_note_scope.svg"), QSize(64, 64),
                                           devicePixelRatioF()));
    emptyColumn->addWidget(emptyIcon, 0, Qt::AlignCenter);
    emptyColumn->addSpacing(16);
    _emptyText = plainLabel(_empty);
    _emptyText->setObjectName(QStringLiteral("noteSelectionEmpty"));
    emptyColumn->addWidget(_emptyText, 0, Qt::AlignCenter);
    areaLayout->addWidget(_empty, 1);
    _footer = plainLabel(area);
    _footer->setObjectName(QStringLiteral("noteSelectionFooter"));
    _footer->setAlignment(Qt::AlignCenter);
    _footer->setStyleSheet(QStringLiteral("color:%1;").arg(Theme::css(c.tertiaryText)));
    areaLayout->addWidget(_footer);
    column->addWidget(area, 1);

    auto* bottom = new QWidget(this);
    bottom->setFixedHeight(56);
    auto* bottomRow = new QHBoxLayout(bottom);
    bottomRow->setContentsMargins(16, 0, 16, 0);
    _count = plainLabel(bottom);
    _count->setObjectName(QStringLiteral("noteSelectionCount"));
    bottomRow->addWidget(_count, 1);
    _confirm = new QPushButton(bottom);
    _confirm->setObjectName(QStringLiteral("noteSelectionConfirm"));
    _confirm->setFixedHeight(40);
    _confirm->setMinimumWidth(88);
    bottomRow->addWidget(_confirm);
    column->addWidget(bottom);

    // Every change is stored in the controller at once, but restarts the timer, so the search
    // itself runs only after typing has paused for kSearchDelayMs.
    connect(_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!_controller) {
            return;
        }
        _controller->setSearchText(text);
        _typed = text;
        _clear->setVisible(!text.isEmpty());
        _debounce.start();
    });
    connect(_search, &QLineEdit::returnPressed, this, [this] {
        // Return searches immediately; stopping the timer keeps the same text from being searched
        // a second time.
        _debounce.stop();
        if (_controller) {
            _controller->searchNotes(_search->text());
        }
    });
    _debounce.setSingleShot(true);
    _debounce.setInterval(kSearchDelayMs);
    connect(&_debounce, &QTimer::timeout, this, [this] {
        // Searches only if the field still holds the text that started the timer.
        if (_controller && _search->text() == _typed) {
            _controller->searchNotes(_typed);
        }
    });
    connect(clear, &IconButton::clicked, this, [this] {
        // Clearing with signals on would run the textChanged handler and start a delayed search
        // for empty text on top of clearSearch. The steps that handler would have done for the
        // button are done here instead.
        QSignalBlocker block(_search);
        _search->clear();
        _clear->hide();
        _debounce.stop();
        if (_controller) {
            _controller->clearSearch();
        }
    });
    connect(_confirm, &QPushButton::clicked, this, [this] {
        // The button is only coloured grey with nothing chosen, not disabled, so an empty
        // selection has to be refused here.
        if (!_controller || _controller->selectedNotes().isEmpty()) {
            return;
        }
        const ContentAnalysiList chosen = _controller->getSelectedContentAnalysi();
        // The callback is free to destroy the sheet, so the choice is copied out before it and the
        // sheet is checked after it.
        QPointer<NoteSelectionSheet> self(this);
        if (_onConfirm) {
            _onConfirm(chosen);
        }
        if (self) {
            Q_EMIT closeRequested();
        }
    });
    connect(&controller, &NoteSelectionController::changed, this, &NoteSelectionSheet::sync);
    connect(&controller, &NoteSelectionController::loaded, this, [this](bool refresh, bool more) {
        // A next page that leaves more to load says so until the footer settles.
        const bool nextPage = !refresh && more;
        // A next page with more to come shows "加载成功" until _footerSettle fires. A refresh with
        // more to come goes straight to "上拉加载更多", and when nothing is left the footer says so at
        // once.
        _footer->setText(nextPage ? QStringLiteral("加载成功")
                         : more   ? QStringLiteral("上拉加载更多")
                                  : QStringLiteral("没有更多数据了"));
        if (nextPage) {
            _footerSettle.start();
        }
        // _refreshing is set only by releasePull, so a reload that did not come from a pull shows
        // no result in the refresh header.
        if (refresh && _refreshing) {
            _refreshing = false;
            _refresh->setText(QStringLiteral("刷新成功"));
            _refreshHide.start();
        }
    });
    connect(&controller, &NoteSelectionController::loadFailed, this, [this](bool refresh) {
        if (!refresh) {
            // A settle timer still running from the previous page would otherwise replace the
            // failure text with the invitation to load more.
            _footerSettle.stop();
            _footer->setText(QStringLiteral("加载失败"));
        }
        if (refresh && _refreshing) {
            _refreshing = false;
            _refresh->setText(QStringLiteral("刷新失败"));
            _refreshHide.start();
        }
    });
    _footerSettle.setSingleShot(true);
    _footerSettle.setInterval(kRefreshHeaderMs);
    connect(&_footerSettle, &QTimer::timeout, this, [this] {
        // Another page may have started, or the last one arrived, since the timer was set; the
        // footer text of that newer state must stay.
        if (_controller && !_controller->isLoading() && _controller->hasMore()) {
            _footer->setText(QStringLiteral("上拉加载更多"));
        }
    });
    _wheelRelease.setSingleShot(true);
    _wheelRelease.setInterval(kWheelReleaseMs);
    connect(&_wheelRelease, &QTimer::timeout, this, [this] { releasePull(); });
    _refreshHide.setSingleShot(true);
    _refreshHide.setInterval(kRefreshHeaderMs);
    connect(&_refreshHide, &QTimer::timeout, this, [this] {
        // A new pull or refresh may have begun while the result text was showing, and then the
        // header is still needed.
        if (!_refreshing && _pull == 0) {
            _refresh->hide();
        }
    });
    connect(&controller, &NoteSelectionController::selectionChanged, this,
            &NoteSelectionSheet::syncSelection);
    _clear->setVisible(!_search->text().isEmpty());
    // The controller may already hold notes and a selection from before this sheet, whose signals
    // were never seen here, so both parts are filled once by hand.
    sync();
    syncSelection();
}

NoteSelectionSheet::~NoteSelectionSheet() = default;

// Picks one of three faces. No notes while loading shows the spinner; no notes at rest shows the
// empty text, worded by whether a keyword is set; any notes show the list and footer. When nothing
// is loading, the footer keeps the text the loaded and loadFailed handlers gave it.
void NoteSelectionSheet::sync() {
    if (!_controller) {
        return;
    }
    const bool empty = _controller->notes().isEmpty();
    _spinner->setVisible(_controller->isLoading() && empty);
    if (_list) {
        _list->setVisible(!empty);
        _list->reload();
    }
    _empty->setVisible(empty && !_controller->isLoading());
    _emptyText->setText(_controller->keyword().isEmpty() ? QStringLiteral("暂无笔记")
                                                         : QStringLiteral("未找到相关笔记"));
    _footer->setVisible(!empty);
    if (_controller->isLoading() && !empty) {
        _footer->setText(QStringLiteral("正在加载"));
    }
    if (_marks) {
        _marks->update();
    }
}

// A controller that is gone counts as nothing chosen. With three notes chosen the label reads "已选择
// 3 条内容" and the button "确定(3)" in green. The marks layer is repainted too, since it draws the
// chosen state itself.
void NoteSelectionSheet::syncSelection() {
    const int n = _controller ? int(_controller->selectedNotes().size()) : 0;
    const ThemeColors& c = Theme::current().colors;
    if (n == 0) {
        _count->setText(QStringLiteral("请选择笔记"));
        _count->setStyleSheet(QStringLiteral("color:%1;").arg(Theme::css(c.tertiaryText)));
        _confirm->setText(QStringLiteral("确定"));
    } else {
        _count->setText(QStringLiteral("已选择 %1 条内容").arg(n));
        _count->setStyleSheet(QStringLiteral("color:%1;").arg(Theme::css(c.primaryText)));
        _confirm->setText(QStringLiteral("确定(%1)").arg(n));
    }
    _confirm->setStyleSheet(
        QStringLiteral("QPushButton{background:%1;color:%2;border-radius:6px;border:none;}")
            .arg(Theme::css(n == 0 ? c.iconGrey : kActiveGreen), Theme::css(c.onDark)));
    if (_marks) {
        _marks->update();
    }
}

// A sheet without a list counts as being at the top.
bool NoteSelectionSheet::atTop() const {
    return !_list || _list->verticalScrollBar()->value() <= _list->verticalScrollBar()->minimum();
}

void NoteSelectionSheet::showRefreshHeader() {
    if (_list) {
        // The header is in no layout, so it is placed over the list each time it is shown. Both
        // share the same parent, so the list's coordinates fit directly.
        _refresh->setGeometry(_list->x(), _list->y(), _list->width(), 40);
    }
    _refresh->show();
    _refresh->raise();
}

// Sets the pull to an absolute distance, not a step; anything below zero counts as zero and hides
// the header. While a refresh runs, pulls are ignored so that its text stays. From kPullToRefresh
// on, the header says that letting go will refresh.
void NoteSelectionSheet::pullTo(int distance) {
    if (_refreshing) {
        return;
    }
    _pull = std::max(0, distance);
    _refreshHide.stop();
    if (_pull == 0) {
        _refresh->hide();
        return;
    }
    _refresh->setText(_pull >= kPullToRefresh ? QStringLiteral("松开刷新") : QStringLiteral("下拉刷新"));
    showRefreshHeader();
}

// Both a finished drag and a rested wheel end here. The distance is judged before it is reset, and
// a pull that was too short just hides the header, unless a refresh is still showing in it.
void NoteSelectionSheet::releasePull() {
    const bool far = _pull >= kPullToRefresh;
    _pull = 0;
    if (!far || !_controller || _refreshing) {
        if (!_refreshing) {
            _refresh->hide();
        }
        return;
    }
    // Set before the load starts, so that the loaded and loadFailed handlers recognise the refresh
    // as a pulled one however soon they are called.
    _refreshing = true;
    _refresh->setText(QStringLiteral("正在刷新"));
    showRefreshHeader();
    (void)_controller->loadNotes(true);
}

// An index outside the current notes is ignored. Nothing is repainted here; that follows from the
// controller's selectionChanged through syncSelection.
void NoteSelectionSheet::tapCard(int index) {
    if (!_controller || index < 0 || index >= _controller->notes().size()) {
        return;
    }
    _controller->toggleNoteSelection(_controller->notes().at(index));
}

// The layer covers the viewport exactly, so the rectangles from cardRect are used unshifted. Cards
// with an empty rectangle or out of view are skipped.
void NoteSelectionSheet::paintMarks(QWidget* layer) {
    if (!_controller || !_list) {
        return;
    }
    QPainter p(layer);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeColors& c = Theme::current().colors;
    const QList<ContentBean>& notes = _controller->notes();
    for (int i = 0; i < notes.size(); ++i) {
        const QRect card = _list->cardRect(i);
        if (card.isEmpty() || !card.intersects(layer->rect())) {
            continue;
        }
        const bool chosen = _controller->isNoteSelected(notes.at(i));
        if (chosen) {
            QColor fill = kActiveGreen;
            // Kept faint because the layer lies above the card, whose text must stay readable
            // through the fill.
            fill.setAlphaF(0.1);
            p.setPen(QPen(kActiveGreen, 1));
            p.setBrush(fill);
            // The half-pixel inset puts the one-pixel border on whole pixels: a card 300 wide at x
            // 0 gets its edges at 0.5 and 299.5.
            p.drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        }
        // QRect::right() is the last pixel inside, so for a 300x100 card at the origin the
        // 24-pixel badge starts at (269, 69). Insetting it by 4 on each side leaves the 16x16
        // space of the tick.
        const QRectF badge(card.right() - 30, card.bottom() - 30, 24, 24);
        p.setPen(Qt::NoPen);
        p.setBrush(chosen ? kActiveGreen : c.iconGrey);
        p.drawEllipse(badge);
        p.drawPixmap(badge.adjusted(4, 4, -4, -4).toRect(),
                     SvgAssets::pixmap(QStringLiteral("assets/svg/ic_ai_check.svg"), QSize(16, 16),
                                       devicePixelRatioF()));
    }
}

bool NoteSelectionSheet::eventFilter(QObject* watched, QEvent* event) {
    // The layer is in no layout, so it follows the viewport's size here and is raised to stay
    // above the cards. The event then goes on to the viewport as usual.
    if (_list && watched == _list->viewport() && event->type() == QEvent::Resize && _marks) {
        _marks->setGeometry(_list->viewport()->rect());
        _marks->raise();
    }
    if (watched == _marks) {
        if (event->type() == QEvent::Paint) {
            // The painter is opened on the layer while its own paint event is being delivered, the
            // time when Qt allows painting on a widget.
            paintMarks(_marks);
            return true;
        }
        if (event->type() == QEvent::MouseButtonPress) {
            _pressed = true;
            // Remembered at the press, so a drag that began further down the list never turns into
            // a refresh.
            _pressAtTop = atTop();
            _pressAt = static_cast<QMouseEvent*>(event)->position().toPoint();
            return true;
        }
        if (event->type() == QEvent::MouseMove && _pressed) {
            // A drag down from the list's top pulls it past its top.
            const int dy = static_cast<QMouseEvent*>(event)->position().toPoint().y() - _pressAt.y();
            // Once a pull has begun, upward moves count too, so dragging back shrinks it to zero
            // and cancels it.
            if (_pressAtTop && (dy > 0 || _pull > 0)) {
                pullTo(dy);
            }
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            _pressed = false;
            const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
            // Any remaining pull, or a move beyond the system's drag distance, makes this a drag
            // and not a tap, so no card is toggled.
            if (_pull > 0 || (at - _pressAt).manhattanLength() > QApplication::startDragDistance()) {
                releasePull();
                return true;
            }
            // The layer hides the cards from the mouse, so the card under the pointer is looked up
            // by its rectangle. The loop stops at the first hit, before it could read a notes list
            // the toggle had changed.
            for (int i = 0; _controller && i < _controller->notes().size(); ++i) {
                if (_list->cardRect(i).contains(at)) {
                    tapCard(i);
                    break;
                }
            }
            return true;
        }
        if (event->type() == QEvent::Wheel) {
            // A wheel turned up at the list's top pulls it; the pull counts as released once the
            // wheel rests.
            const int up = static_cast<QWheelEvent*>(event)->angleDelta().y();
            if (atTop() && (up > 0 || _pull > 0)) {
                // An ordinary wheel notch is 120, so each one up adds 60 to the pull and each one
                // down takes 60 off. Every turn restarts the timer that stands in for the release.
                pullTo(_pull + up / 2);
                _wheelRelease.start();
                return true;
            }
            // The layer lies over the list; the wheel still scrolls it.
            QCoreApplication::sendEvent(_list->viewport(), event);
            // The cards have moved under the layer, so the marks must be drawn again at their new
            // places.
            _marks->update();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// AssistantPopupsView

AssistantPopupsView::AssistantPopupsView(AssistantPageHost& host,
                                         std::optional<AiAssistantTypeModel> typeModel, AiBottomBar* bar)
    : _host(host), _typeModel(std::move(typeModel)), _bar(bar) {}

// The overlay belongs to the window, not to this view, so it would stay on screen after it.
// Closing it also runs its `closed` handlers now.
AssistantPopupsView::~AssistantPopupsView() {
    if (_shown) {
        _shown->closeOverlay();
    }
}

AiAssistantBottomBarLogic* AssistantPopupsView::logic() const {
    return _bar ? _bar->logic() : nullptr;
}

void AssistantPopupsView::showFunctionMenu() {
    // An overlay hides before it reports `closed`, so one that is already closing does not block
    // the next.
    if (!_bar || (_shown && _shown->isVisible())) {
        return;
    }
    QWidget* window = _bar->window();
    // The menu can outlive the bar's logic, so each option checks the guard and does nothing once
    // it is gone.
    QPointer<AiAssistantBottomBarLogic> guard(logic());
    auto* menu = new FloatingSelectionDialog(
        [guard] {
            if (guard) {
                (void)guard->selectFile();
            }
        },
        [guard] {
            if (guard) {
                (void)guard->selectPhoto();
            }
        },
        [guard] {
            if (guard) {
                guard->showNoteSelectionSheet();
            }
        });
    auto* shown = new AssistantOverlay(window, menu, false);
    QWidget* anchor = _bar->menuAnchor() ? _bar->menuAnchor() : _bar->attachButton();
    if (anchor && anchor->isVisible()) {
        // The overlay fills the window from its origin, so window coordinates can be used to place
        // the panel in it.
        const QRect box(anchor->mapTo(window, QPoint(0, 0)), anchor->size());
        shown->placePanel(attachMenuPosition(box, window->width()));
    } else {
        // No anchor on screen: the route shows nothing until it is closed.
        menu->hide();
    }
    QObject::connect(menu, &FloatingSelectionDialog::closeRequested, shown, &AssistantOverlay::closeOverlay);
    // An option closes the menu first, then runs.
    QObject::connect(menu, &FloatingSelectionDialog::chosen, shown, [shown] { shown->hide(); });
    // The overlay is hidden at once, which lets the option open another popup, while the real
    // close waits for the event loop so that it does not run inside the menu's own signal.
    QObject::connect(menu, &FloatingSelectionDialog::chosen, shown, &AssistantOverlay::closeOverlay,
                     Qt::QueuedConnection);
    _shown = shown;
}

void AssistantPopupsView::showScopeSetting() {
    if (!_bar || (_shown && _shown->isVisible())) {
        return;
    }
    QWidget* window = _bar->window();
    AiAssistantBottomBarLogic* barLogic = logic();
    // The callback takes the host and not this view, so it keeps working if the view goes first;
    // the host must outlive the panel.
    AssistantPageHost* host = &_host;
    auto* panel = new ScopeSelectionWidget(barLogic, [host](const QString& code) { host->sendAction(code); });
    auto* shown = new AssistantOverlay(window, panel, false);
    QWidget* chip = _bar->scopeChip();
    // Distances of the panel from the window's right and bottom edges, used as they are when the
    // chip is not on screen.
    int right = 100;
    int bottom = 100;
    if (chip && chip->isVisible()) {
        const QPoint at = chip->mapTo(window, QPoint(0, 0));
        // Aligns the right edges and leaves 10 pixels above the chip. In a 1000x700 window with an
        // 80-wide chip at (600, 650), right is 320 and bottom 60, so a 200x150 panel lands at
        // (480, 490) and ends at x 680 and y 640.
        right = window->width() - chip->width() - at.x();
        bottom = window->height() + 10 - at.y();
    }
    panel->adjustSize();
    shown->placePanel(
        QPoint(window->width() - right - panel->width(), window->height() - bottom - panel->height()));
    QObject::connect(panel, &ScopeSelectionWidget::closeRequested, shown, &AssistantOverlay::closeOverlay);
    _shown = shown;
}

void AssistantPopupsView::showNoteSelection(const QStringList& preselected,
                                            std::function<void(const ContentAnalysiList&)> confirm) {
    if (!_bar) {
        return;
    }
    QWidget* window = _bar->window();
    // Must be asked before the next call, which makes the controller and would hide whether it was
    // there already.
    const bool existed = _host.noteSelection(false) != nullptr;
    NoteSelectionController* controller = _host.noteSelection(true);
    if (!controller) {
        return;
    }
    // With nothing pre-selected the dialog owns a fresh controller and removes it on close.
    const bool creator = preselected.isEmpty() && !existed;
    // Only a fresh controller is initialised; an existing one keeps its notes and search. The
    // pre-selection is applied after that.
    if (!existed) {
        controller->onInit();
    }
    if (!preselected.isEmpty()) {
        controller->initWithPreSelectedNotes(preselected);
    }
    AiAssistantBottomBarLogic* barLogic = logic();
    QPointer<AiAssistantBottomBarLogic> bar(barLogic);
    QPointer<NoteSelectionController> guard(controller);
    // Adds back attached notes the user had no chance to see. With a, b and c pre-selected, only a
    // and b listed, and b unticked, the choice is a and the result a and c; b stays out because it
    // was listed. If the bar or the controller is gone, the choice passes unchanged.
    const auto wrapped = [confirm, preselected, bar, guard](const ContentAnalysiList& chosen) {
        ContentAnalysiList out = chosen;
        // Pre-selected notes that were never listed stay attached.
        if (bar && guard) {
            QStringList listed;
            for (const ContentBean& n : guard->notes()) {
                listed << n.unique_id.value_or(QString());
            }
            for (const ContentAnalysi& a : bar->selectedList()) {
                const QString id = a.contentId.value_or(QString());
                if (a.contentType.value_or(0) == content_type::kNote && preselected.contains(id) &&
                    !listed.contains(id)) {
                    out << a;
                }
            }
        }
        if (confirm) {
            confirm(out);
        }
    };
    auto* sheet = new NoteSelectionSheet(_host, *controller, wrapped);
    const QSize size = centredDialogSize(window->size());
    // A fixed size survives the overlay's adjustSize, so a later window resize only centres the
    // sheet again.
    sheet->setFixedSize(size);
    auto* shown = new AssistantOverlay(window, sheet, true);
    QObject::connect(sheet, &NoteSelectionSheet::closeRequested, shown, &AssistantOverlay::closeOverlay);
    AssistantPageHost* host = &_host;
    // Captures the host and not this view, so the cleanup also works after the view is gone. A
    // controller that existed before, or was opened with pre-selected notes, is left registered.
    QObject::connect(shown, &AssistantOverlay::closed, [host, creator] {
        if (creator) {
            host->removeNoteSelection();
        }
    });
    _shown = shown;
}

}  // namespace vorlen::assistant::ui
