#include "notes/ui/note_list_view.h"

#include <QDateTime>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "controls/card_expand_controller.h"
#include "controls/set_note_skin_services.h"
#include "controls/skin_picture_cache.h"
#include "controls/ui/banded_scroll_bar.h"
#include "controls/ui/small_buttons.h"
#include "editor/ui/cached_note_documents.h"
#include "foundation/debounce.h"
#include "foundation/event_names.h"
#include "foundation/local_log.h"
#include "foundation/theme.h"
#include "notes/card_provider.h"
#include "notes/cards/card_rules.h"
#include "notes/cards/file_summary_actions.h"
#include "notes/cards/hover_menu_state.h"
#include "notes/cards/note_with_theme_logic.h"
#include "notes/content_controller.h"
#include "notes/operations/content_list_controller.h"
#include "notes/ui/card_body_rows.h"
#include "notes/ui/floating_collapse_button.h"
#include "notes/ui/hover_menu_popup.h"
#include "notes/ui/note_list_view_parts.h"

namespace vorlen::notes::ui {

NoteListView::NoteListView(NoteListViewDeps deps, QWidget* parent)
    : QAbstractScrollArea(parent),
      _deps(std::move(deps)),
      _painter(NoteCardPainter::Deps{
          _deps.documents, _deps.media, _deps.folderName, _deps.ocrTask, _deps.showType,
          [this](const ContentBean& note) { return hasDraft(note); },
          [this](const ContentBean& note) { return themeSymbol(note); },
          [this](const QString& url) { return symbolImage(url); }, _deps.offers, _deps.skins,
          _deps.skinPictures, _deps.linkParse != nullptr,
          [this] {
              return body_rows::ringTurnAt(_deps.clock ? _deps.clock->nowMs()
                                                       : QDateTime::currentMSecsSinceEpoch());
          },
          [this](const QString& uid) {
              return _deps.listOperations && _deps.listOperations->transcribing(uid);
          },
          _deps.governmentDocument, _deps.headerActions}),
      _arbiter(&CardArbiter::shared()) {
    setFrameShape(QFrame::NoFrame);
    // Painted in bands: a bar as tall as the list would wait for Qt's pool threads every frame.
    setVerticalScrollBar(new controls::BandedScrollBar(Qt::Vertical, this));
    _spin.setSingleShot(true);
    _spin.setInterval(kSpinFrameMs);
    connect(&_spin, &QTimer::timeout, viewport(), qOverload<>(&QWidget::update));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    // The list fills its whole viewport: nothing under it needs painting first on each frame.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, Theme::current().colors.fieldBackground.alpha() == 255);
    setAcceptDrops(true);
    verticalScrollBar()->setSingleStep(40);
    _expand = new controls::CardExpandController(this);
    connect(_expand, &controls::CardExpandController::collapseRequested, this,
            &NoteListView::onCollapseRequested);
    _floating = new FloatingCollapseButton(*_expand, this);
    _floating->hide();
    _backToTop = new controls::BackToTopButton(verticalScrollBar(), false, this);
    _backToTop->setObjectName(QStringLiteral("backToTop"));
    _backToTop->installEventFilter(this);
    connect(_expand, &controls::CardExpandController::floatingChanged, this, [this] {
        _floating->setVisible(_expand->showFloatingButton());
        if (_floating->isVisible()) {
            // 20 from the list's left and bottom edges, above the cards.
            const QRect vp = viewport()->geometry();
            _floating->move(vp.left() + 20 - 6, vp.bottom() + 1 - 20 - _floating->height() + 6);
            _floating->raise();
        }
    });
    if (_deps.clock) {
        _hoverMenu = new cards::HoverMenuState(*_deps.clock, this);
        connect(_hoverMenu, &cards::HoverMenuState::openChanged, this,
                [this](bool open) { open ? showHoverMenu() : hideHoverMenu(); });
        // Any move of the list (the bar, the wheel, back to top, a jump to a note), not the view
        // keeping a card in place.
        connect(verticalScrollBar(), &QScrollBar::valueChanged, _hoverMenu, [this] {
            if (!_keepingPlace) {
                _hoverMenu->scrolled();
            }
        });
    }
    if (_deps.documents) {
        editor::EmbedEnvironment& env = _deps.documents->environment();
        env.arbiter = _arbiter;
        if (QPointer<ContentController> controller = _deps.controller) {
            // A tag chip filters the page by the first of its tags with that name.
            env.onTagTap = [controller](const QString& name) {
                if (!controller) {
                    return;
                }
                for (const TagList& tag : controller->cardTagList()) {
                    if (tag.name == name) {
                        controller->onCardTagTap(tag);
                        return;
                    }
                }
            };
        }
    }
    if (_deps.drafts) {
        onEvent(bus::dbDataChange, this, [this](const QVariantMap& change) {
            if (change.value(QStringLiteral("table")).toString() == QLatin1String("noteDrafts")) {
                _drafts.clear();
                dropLayouts();
                viewport()->update();
            }
        });
    }
    if (_deps.skins) {
        // A new skin list changes which cards are skinned and the colours of their tables.
        connect(_deps.skins, &controls::SetNoteSkinServices::skinCacheNotifierChanged, this, [this] {
            dropLayouts();
            viewport()->update();
        });
    }
    if (_deps.skinPictures) {
        connect(_deps.skinPictures, &controls::SkinPictureCache::pictureReady, viewport(),
                qOverload<>(&QWidget::update));
    }
    if (_deps.themes) {
        connect(_deps.themes, &cards::NoteWithThemeLogic::updated, this, [this] {
            dropLayouts();
            viewport()->update();
        });
    }
    if (_deps.listOperations) {
        connect(_deps.listOperations, &ContentListController::batchModeChanged, this,
                &NoteListView::onBatchModeChanged);
    }
    if (_deps.controller) {
        connect(_deps.controller, &ContentController::contentListChanged, this, &NoteListView::reload);
        connect(_deps.controller, &ContentController::updated, this, &NoteListView::onCardsChanged);
    }
    reload();
}

NoteListView::~NoteListView() {
    for (CardProvider* p : std::as_const(_providers)) {
        p->dispose();
        delete p;
    }
}

void NoteListView::reload() {
    clearSelection();  // a note drag goes on: it carries the note's unique id, not its row
    const int n = notes() ? int(notes()->size()) : 0;
    const ElementEvent menu = _deps.controller ? _deps.controller->selectMenu() : ElementEvent::mainBtn;
    const bool reverse =
        _deps.followsHomeOrder &&
        cards::isListReverse(_deps.listOrder ? _deps.listOrder() : ListType::normalTimeDesc, menu);
    QStringList keys = shownKeys();
    const QString listKey = _deps.controller ? _deps.controller->listViewValueKey() : QString();
    // The same list with notes added at its older end (a further page), or its held window moved
    // by the view: the reader stays where they are; any other change starts the list at its
    // newest end.
    const bool sameList = !_shownKeys.isEmpty() && reverse == _reverse && listKey == _listKey;
    const bool grown = sameList && keys.size() >= _shownKeys.size() &&
                       (keys.size() > _shownKeys.size() || _awaitingPage) &&
                       std::equal(_shownKeys.cbegin(), _shownKeys.cend(), keys.cbegin());
    // Away from the list's start, a change in place keeps the reader where they are too: its
    // start lies out of the window.
    const bool awayFromStart = _deps.controller && !_deps.notes && _deps.controller->releasedBefore() > 0;
    const bool moved = sameList && !grown && (_windowMoving || awayFromStart);
    QScrollBar* bar = verticalScrollBar();
    const bool wasAtEnd = _atEnd;
    std::optional<std::pair<int, int>> anchor;  // the note at the viewport's top and its offset
    if ((grown || moved) && !_rows.isEmpty()) {
        // The first card from the viewport's top that is still listed (the top one may have left).
        const int bottom = bar->value() + viewport()->height();
        for (int r = std::max(0, rowAtY(bar->value())); r < _rows.size() && _rows[r].top <= bottom && !anchor;
             ++r) {
            const int index =
                moved ? int(keys.indexOf(_shownKeys.value(_rows[r].noteIndex))) : _rows[r].noteIndex;
            if (index >= 0) {
                anchor = std::pair{index, _rows[r].top - bar->value()};
            }
        }
    }
    if (!grown || !_awaitingPage) {
        _noMore = false;  // the count may have changed with the list
    }
    _awaitingPage = false;
    if (moved) {
        forgetLeftNotes(keys);
    }
    if (!grown && !_windowMoving) {
        _fingerprints.clear();  // the notes may have been replaced in place (a search's marks)
    }
    _shownKeys = std::move(keys);
    _listKey = listKey;
    _reverse = reverse;
    // The newest note lies at the bottom of a reversed list: the button slides there.
    _backToTop->setTowardsEnd(_reverse);
    _rows.resize(n);
    for (int r = 0; r < n; ++r) {
        _rows[r].noteIndex = _reverse ? n - 1 - r : r;
        const ContentBean* note = noteAt(_rows[r].noteIndex);
        // The last measured height of the note; a changed note is measured again when shown.
        _rows[r].height =
            note ? _heightByNote.value(list_rows::noteKey(*note), kEstimatedHeight) : kEstimatedHeight;
    }
    recomputeTops();
    // Placing the bar after new data is the view's own doing, not a jump of the list.
    _keepingPlace = true;
    updateScrollRange();
    if (anchor) {
        const int row = _reverse ? n - 1 - anchor->first : anchor->first;
        if (_reverse && wasAtEnd && !moved) {
            bar->setValue(bar->maximum());
        } else {
            bar->setValue(_rows[row].top - anchor->second);
        }
        _atEnd = atNewestEnd();
    } else if (_reverse) {
        bar->setValue(bar->maximum());
        _atEnd = true;
    } else {
        bar->setValue(0);
        _atEnd = false;
    }
    _keepingPlace = false;
    pruneProviders();
    if (_rows.isEmpty() || !viewport()->isVisible()) {
        _measuringNewList = false;
        viewport()->update();
    } else {
        // A change of the shown list is painted at once, measured in the paint: its cards in view
        // are mostly measured, and a changed card must not vanish for a turn.
        _measuringNewList = _measuringNewList || !sameList;
        scheduleMeasureAhead();
    }
}

void NoteListView::scheduleLoadCheck() {
    if (_loadCheckScheduled || !_deps.loadMore) {
        return;
    }
    // Queued: a page listed from inside a scroll step would rebuild the rows under that step.
    _loadCheckScheduled = true;
    QTimer::singleShot(0, this, [this] {
        _loadCheckScheduled = false;
        checkLoadMore();
    });
}

void NoteListView::checkLoadMore() {
    if (!_deps.loadMore || _rows.isEmpty()) {
        return;
    }
    if (_deps.controller && _deps.controller->isScrollLoadingMore()) {
        return;  // a server page is on its way: never a second ask for it
    }
    // The older notes lie at the top while the newest sits at the bottom, else at the bottom.
    const QScrollBar* bar = verticalScrollBar();
    const bool nearTop = bar->value() <= kLoadMoreMargin;
    const bool nearBottom = bar->value() >= bar->maximum() - kLoadMoreMargin;
    const bool nearOlderEnd = _reverse ? nearTop : nearBottom;
    const bool nearNewerEnd = _reverse ? nearBottom : nearTop;
    if (nearNewerEnd && _deps.controller && _deps.controller->releasedBefore() > 0) {
        // Newer notes let go while the reader was away: their page is read back by id.
        _windowMoving = true;
        _deps.controller->loadEarlier();
        _windowMoving = false;
    } else if (nearOlderEnd && !_noMore) {
        _awaitingPage = true;
        if (!_deps.loadMore()) {
            _awaitingPage = false;
            _noMore = true;
        }
    }
    releaseFarNotes();
}

void NoteListView::releaseFarNotes() {
    if (!_deps.controller || _deps.notes || _rows.isEmpty()) {
        return;
    }
    const QScrollBar* bar = verticalScrollBar();
    const int top = std::max(0, rowAtY(bar->value()));
    const int bottom = std::max(top, rowAtY(bar->value() + viewport()->height()));
    const int a = _rows[top].noteIndex;
    const int b = _rows[bottom].noteIndex;
    _windowMoving = true;
    _deps.controller->releaseFarFrom(std::min(a, b), std::max(a, b));
    _windowMoving = false;
}

bool NoteListView::atNewestEnd() const {
    const QScrollBar* bar = verticalScrollBar();
    return bar->value() >= bar->maximum() &&
           !(_deps.controller && !_deps.notes && _deps.controller->releasedBefore() > 0);
}

void NoteListView::forgetLeftNotes(const QStringList& keys) {
    // What the view keeps per note goes with the notes that left the held window, so that it
    // stays as bounded as the window.
    const QSet<QString> held(keys.cbegin(), keys.cend());
    const auto prune = [&held](auto& table) {
        for (auto it = table.begin(); it != table.end();) {
            it = held.contains(it.key()) ? std::next(it) : table.erase(it);
        }
    };
    prune(_heightByNote);
    prune(_fingerprints);
    prune(_drafts);
}

bool NoteListView::eventFilter(QObject* watched, QEvent* event) {
    // Back to the newest end while the newest notes are held by id: the list's start is read
    // back first, then the button scrolls to it.
    if (watched == _backToTop && event->type() == QEvent::MouseButtonRelease && _backToTop->isShownButton() &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && _deps.controller && !_deps.notes) {
        _deps.controller->showListStart();
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void NoteListView::setThemeColors(std::optional<ThemeColors> colors) {
    _colors = std::move(colors);
    const QColor field = _colors ? _colors->fieldBackground : Theme::current().colors.fieldBackground;
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, field.alpha() == 255);
    viewport()->update();
}

QString NoteListView::emptyText() const {
    const bool loading = _deps.onlineSearching && _deps.onlineSearching();
    return loading ? QStringLiteral("加载中...") : QStringLiteral("暂无数据");
}

void NoteListView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    dropLayouts();
    _heightByNote.clear();  // heights of another width
    for (Row& row : _rows) {
        row.height = kEstimatedHeight;
    }
    recomputeTops();
    _keepingPlace = true;
    updateScrollRange();
    if (_atEnd && _reverse) {
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    }
    _keepingPlace = false;
    placeBackToTop();
}

void NoteListView::placeBackToTop() {
    // 20 from the list's right and bottom edges, above the cards.
    const QRect vp = viewport()->geometry();
    _backToTop->move(vp.right() + 1 - 20 - _backToTop->width(), vp.bottom() + 1 - 20 - _backToTop->height());
    _backToTop->raise();
}

void NoteListView::scrollContentsBy(int, int) {
    _atEnd = atNewestEnd();
    viewport()->update();
    scheduleLoadCheck();
}

void NoteListView::showNewest() {
    if (_deps.controller && !_deps.notes) {
        _deps.controller->showListStart();
    }
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(_reverse ? bar->maximum() : bar->minimum());
}

void NoteListView::scrollToNote(int noteIndex) {
    for (const Row& row : _rows) {
        if (row.noteIndex == noteIndex) {
            verticalScrollBar()->setValue(row.top);
            return;
        }
    }
}

void NoteListView::onCardsChanged(const QStringList& ids) {
    if (ids.isEmpty()) {
        dropLayouts();
    }
    _pictures.clear();     // what a card shows may change without a new layout (a folder's name)
    viewport()->update();  // the cards in view are measured again when painted
    recomputeTops();
    _keepingPlace = true;
    updateScrollRange();
    _keepingPlace = false;
    viewport()->update();
}

}  // namespace vorlen::notes::ui
