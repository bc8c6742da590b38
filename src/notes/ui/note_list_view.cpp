#include "notes/ui/note_list_view.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDrag>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>

#include "controls/card_expand_controller.h"
#include "controls/set_note_skin_services.h"
#include "controls/skin_picture_cache.h"
#include "controls/ui/banded_scroll_bar.h"
#include "controls/ui/small_buttons.h"
#include "editor/card_tap_arbiter.h"
#include "editor/ui/block_decorations.h"
#include "editor/ui/cached_note_documents.h"
#include "foundation/debounce.h"
#include "foundation/event_names.h"
#include "foundation/local_log.h"
#include "foundation/theme.h"
#include "notes/card_provider.h"
#include "notes/cards/card_operations.h"
#include "notes/cards/card_rules.h"
#include "notes/cards/file_summary_actions.h"
#include "notes/cards/hover_menu_state.h"
#include "notes/cards/note_with_theme_logic.h"
#include "notes/composer/append/append_record_list_rules.h"
#include "notes/content_controller.h"
#include "notes/content_utils.h"
#include "notes/operations/content_list_controller.h"
#include "notes/ui/card_body_rows.h"
#include "notes/ui/card_frame.h"
#include "notes/ui/floating_collapse_button.h"
#include "notes/ui/hover_menu_popup.h"

namespace vorlen::notes::ui {

/// The arbiter every cached document's embeds ask: the provider of the card being pressed. One
/// for the process, because documents keep the pointer they were built with for their lifetime
/// and may outlive the list that built them; each press names its card before the embeds see it.
class CardArbiter final : public editor::CardTapArbiter {
public:
    static CardArbiter& shared() {
        static CardArbiter arbiter;
        return arbiter;
    }
    bool tryConsumeCardEmbedTap() override { return current ? current->tryConsumeCardEmbedTap() : true; }
    QPointer<CardProvider> current;
};

namespace {

constexpr int kMaxLayouts = 512;
// What the cards prepared between frames may take of one turn of the event loop.
constexpr qint64 kPrefetchSliceMs = 4;

}  // namespace

namespace {

QString noteKey(const ContentBean& note) {
    const QString uid = note.unique_id.value_or(QString());
    return uid.isEmpty() ? note.id.value_or(QString()) : uid;
}

}  // namespace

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

const QList<ContentBean>* NoteListView::notes() const {
    if (_deps.notes) {
        return _deps.notes();
    }
    return _deps.controller ? &_deps.controller->contentList() : nullptr;
}

const ContentBean* NoteListView::noteAt(int noteIndex) const {
    const QList<ContentBean>* list = notes();
    return list && noteIndex >= 0 && noteIndex < list->size() ? &(*list)[noteIndex] : nullptr;
}

QString NoteListView::stateKey(const ContentBean& note) const {
    return noteKey(note);
}

const CardState& NoteListView::stateOf(const ContentBean& note) const {
    // Reading never adds an entry: only cards the reader touched keep a state, so the table does
    // not grow with every note scrolled past.
    static const CardState kUntouched;
    const auto it = _states.constFind(stateKey(note));
    return it == _states.constEnd() ? kUntouched : *it;
}

QString NoteListView::layoutKey(const ContentBean& note, const CardState& s) const {
    // Everything a card's measured layout depends on; a change of any builds it afresh. Hashed
    // field by field: computed for every shown card on every paint, so nothing is serialised.
    const auto ocr = _deps.ocrTask ? _deps.ocrTask(note.unique_id.value_or(QString())) : std::nullopt;
    size_t h = qHashMulti(0, note.update_time.value_or(0), contentFingerprint(note), viewport()->width(),
                          int(note.isUploadSuccess), note.is_todo.value_or(0), note.isTop,
                          note.folderId.value_or(0), note.fileSummaryStatus.value_or(0),
                          note.share_parse_task_status.value_or(-9), note.isEdit.value_or(false),
                          note.encipherStatus.value_or(0), note.collectSummaryType.value_or(0));
    // A voice note's conversion row ("转换中", "转换失败").
    h = qHashMulti(
        h, int(note.isTranslationText.value_or(TransTexting::unTransText)),
        _deps.listOperations && _deps.listOperations->transcribing(note.unique_id.value_or(QString())),
        _deps.media && _deps.media->hidesText(note));
    h = qHashMulti(h, s.expanded, s.revealed, s.fileRetrying, s.fileClosing, ocr ? int(*ocr) : -1,
                   s.batchMode, s.batchSelected, s.recordsExpanded);
    if (note.attr) {
        h = qHash(*note.attr, h);
    }
    // A record added, edited, re-sent or deleted replaces the parent without a new update time.
    for (const ContentBean& r : note.appendRecords) {
        h = qHashMulti(h, r.unique_id.value_or(QString()), r.update_time.value_or(0), int(r.isUploadSuccess),
                       r.status.value_or(1), r.cardSummaryStatus ? int(*r.cardSummaryStatus) : -1);
    }
    return noteKey(note) + QLatin1Char('@') + QString::number(h, 36);
}

size_t NoteListView::contentFingerprint(const ContentBean& note) const {
    // Taken once when the note enters the list (its first measure since then), not on each paint:
    // a replaced note comes with a new list, which forgets the fingerprints (see reload).
    const QString key = noteKey(note);
    if (const auto it = _fingerprints.constFind(key); it != _fingerprints.constEnd()) {
        return *it;
    }
    const auto ofContent = [](const std::optional<ContentList>& content, size_t seed) {
        if (!content) {
            return qHash(-1, seed);
        }
        size_t h = qHash(content->size(), seed);
        for (const ContentItem& item : *content) {
            h = qHashMulti(h, item.insert.value_or(QString()), item.attributes.toJson());
        }
        return h;
    };
    size_t h = ofContent(note.content, 0);
    if (note.tags) {
        h = qHash(*note.tags, h);
    }
    for (const ContentBean& r : note.appendRecords) {
        h = ofContent(r.content, h);
    }
    _fingerprints.insert(key, h);
    return h;
}

void NoteListView::dropLayouts() {
    _layouts.clear();
    _layoutOrder.clear();
    _pictures.clear();
    _fingerprints.clear();
}

const CardLayout& NoteListView::layoutOf(int noteIndex, QString* keyOut) {
    static const CardLayout kEmpty;
    const ContentBean* note = noteAt(noteIndex);
    if (!note) {
        return kEmpty;
    }
    // A copy: the list's own state (drag, batch, selection) is applied without adding an entry.
    CardState s = stateOf(*note);
    applyListState(s, *note);
    const QString key = layoutKey(*note, s);
    if (keyOut) {
        *keyOut = key;
    }
    auto it = _layouts.find(key);
    if (it != _layouts.end()) {
        // Most recently shown last: the layouts dropped first are those shown longest ago.
        if (_layoutOrder.isEmpty() || _layoutOrder.constLast() != key) {
            _layoutOrder.removeOne(key);
            _layoutOrder.append(key);
        }
    } else {
        while (_layouts.size() >= kMaxLayouts && !_layoutOrder.isEmpty()) {
            _layouts.remove(_layoutOrder.takeFirst());  // the least recently shown first
        }
        it = _layouts.insert(key, _painter.layout(*note, viewport()->width(), s));
        _layoutOrder.append(key);
        const QString nk = noteKey(*note);
        if (!_heightByNote.contains(nk)) {
            ++_measured;
        }
        _heightByNote.insert(nk, it->height);
    }
    return *it;
}

QStringList NoteListView::shownKeys() const {
    QStringList keys;
    if (const QList<ContentBean>* list = notes()) {
        keys.reserve(list->size());
        for (const ContentBean& n : *list) {
            keys << noteKey(n);
        }
    }
    return keys;
}

void NoteListView::reload() {
    clearSelection();  // a note drag goes on: it carries the note's unique id, not its row
    const int n = notes() ? int(notes()->size()) : 0;
    const ElementEvent menu = _deps.controller ? _deps.controller->selectMenu() : ElementEvent::mainBtn;
    const bool reverse =
        cards::isListReverse(_deps.listOrder ? _deps.listOrder() : ListType::normalTimeDesc, menu);
    QStringList keys = shownKeys();
    const QString listKey = _deps.controller ? _deps.controller->listViewValueKey() : QString();
    // The same list with notes added at its older end (a further page): the reader stays where
    // they are; any other change starts the list at its newest end.
    const bool grown = !_shownKeys.isEmpty() && reverse == _reverse && listKey == _listKey &&
                       keys.size() >= _shownKeys.size() &&
                       (keys.size() > _shownKeys.size() || _awaitingPage) &&
                       std::equal(_shownKeys.cbegin(), _shownKeys.cend(), keys.cbegin());
    QScrollBar* bar = verticalScrollBar();
    const bool wasAtEnd = _atEnd;
    std::optional<std::pair<int, int>> anchor;  // the note at the viewport's top and its offset
    if (grown && !_rows.isEmpty()) {
        const int r = std::max(0, rowAtY(bar->value()));
        anchor = std::pair{_rows[r].noteIndex, _rows[r].top - bar->value()};
    }
    if (!grown || !_awaitingPage) {
        _noMore = false;  // the count may have changed with the list
    }
    _awaitingPage = false;
    if (!grown) {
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
        _rows[r].height = note ? _heightByNote.value(noteKey(*note), kEstimatedHeight) : kEstimatedHeight;
    }
    recomputeTops();
    // Placing the bar after new data is the view's own doing, not a jump of the list.
    _keepingPlace = true;
    updateScrollRange();
    if (anchor) {
        const int row = _reverse ? n - 1 - anchor->first : anchor->first;
        if (_reverse && wasAtEnd) {
            bar->setValue(bar->maximum());
        } else {
            bar->setValue(_rows[row].top - anchor->second);
        }
        _atEnd = bar->value() >= bar->maximum();
    } else if (_reverse) {
        bar->setValue(bar->maximum());
        _atEnd = true;
    } else {
        bar->setValue(0);
        _atEnd = false;
    }
    _keepingPlace = false;
    pruneProviders();
    viewport()->update();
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
    if (!_deps.loadMore || _noMore || _rows.isEmpty()) {
        return;
    }
    if (_deps.controller && _deps.controller->isScrollLoadingMore()) {
        return;  // a server page is on its way: never a second ask for it
    }
    // The older notes lie at the top while the newest sits at the bottom, else at the bottom.
    const QScrollBar* bar = verticalScrollBar();
    const bool nearOlderEnd =
        _reverse ? bar->value() <= kLoadMoreMargin : bar->value() >= bar->maximum() - kLoadMoreMargin;
    if (!nearOlderEnd) {
        return;
    }
    _awaitingPage = true;
    if (!_deps.loadMore()) {
        _awaitingPage = false;
        _noMore = true;
    }
}

void NoteListView::recomputeTops() {
    // Plain sums over the rows' heights: cheap enough for every change of a measured card.
    int y = kTopSpace;
    for (Row& row : _rows) {
        row.top = y;
        y += row.height;
    }
    _contentHeight = y;
}

void NoteListView::updateScrollRange() {
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setRange(0, std::max(0, _contentHeight - viewport()->height()));
}

int NoteListView::rowAtY(int contentY) const {
    auto it =
        std::upper_bound(_rows.begin(), _rows.end(), contentY, [](int y, const Row& r) { return y < r.top; });
    if (it == _rows.begin()) {
        return _rows.isEmpty() ? -1 : 0;
    }
    return int(std::distance(_rows.begin(), it)) - 1;
}

void NoteListView::measureVisible() {
    if (_rows.isEmpty()) {
        return;
    }
    QScrollBar* bar = verticalScrollBar();
    const int top = bar->value();
    const int bottom = top + viewport()->height();
    const int anchorRow = std::max(0, rowAtY(top));
    const int anchorOffset = _rows[anchorRow].top - top;
    bool changed = false;
    // Measure until the measured cards fill the view; estimates above may shrink or grow it.
    for (int pass = 0; pass < 3; ++pass) {
        bool passChanged = false;
        for (int r = std::max(0, rowAtY(top)); r < _rows.size() && _rows[r].top < bottom; ++r) {
            const int h = layoutOf(_rows[r].noteIndex).height;
            if (h != _rows[r].height) {
                _rows[r].height = h;
                passChanged = true;
            }
        }
        if (!passChanged) {
            break;
        }
        changed = true;
        recomputeTops();
    }
    if (!changed) {
        return;
    }
    _keepingPlace = true;
    updateScrollRange();
    if (_atEnd && _reverse) {
        bar->setValue(bar->maximum());
    } else {
        bar->setValue(_rows[anchorRow].top - anchorOffset);
    }
    _keepingPlace = false;
}

void NoteListView::schedulePrefetch() {
    if (_prefetchScheduled) {
        return;
    }
    _prefetchScheduled = true;
    QTimer::singleShot(0, this, [this] {
        _prefetchScheduled = false;
        prefetch();
    });
}

void NoteListView::prefetch() {
    // Measures the cards just outside the view between frames, and draws their pictures, so that
    // a scroll reaching them paints from ready ones; the card under the reader keeps its place.
    // A slice at a time: the rest waits for the next turn of the event loop, as a frame would.
    if (_rows.isEmpty()) {
        return;
    }
    QElapsedTimer slice;
    slice.start();
    QScrollBar* bar = verticalScrollBar();
    const int top = bar->value();
    const int first = std::max(0, rowAtY(top));
    const int last = std::max(first, rowAtY(top + viewport()->height()));
    const int anchorOffset = _rows[first].top - top;
    const ThemeColors& colors = _colors ? *_colors : Theme::current().colors;
    bool changed = false;
    // The cards next to the view on both sides, those in view (a frame draws a card it finds no
    // picture of without making one), then further out.
    QVarLengthArray<int, 32> order{first - 1, last + 1};
    for (int r = first; r <= last; ++r) {
        order.append(r);
    }
    for (int r : {first - 2, last + 2, first - 3, last + 3}) {
        order.append(r);
    }
    for (int r : order) {
        if (r < 0 || r >= _rows.size()) {
            continue;
        }
        if (slice.elapsed() >= kPrefetchSliceMs) {
            schedulePrefetch();
            break;
        }
        const ContentBean* note = noteAt(_rows[r].noteIndex);
        if (!note) {
            continue;
        }
        QString key;
        const CardLayout& l = layoutOf(_rows[r].noteIndex, &key);
        if (l.height != _rows[r].height) {
            _rows[r].height = l.height;
            changed = true;
        }
        if (_lastTarget) {
            CardState st = stateOf(*note);
            applyListState(st, *note);
            (void)pictureOf(l, key, st, colors, *_lastTarget, true);
        }
    }
    if (!changed) {
        return;
    }
    recomputeTops();
    _keepingPlace = true;
    updateScrollRange();
    if (_atEnd && _reverse) {
        bar->setValue(bar->maximum());
    } else {
        bar->setValue(_rows[first].top - anchorOffset);
    }
    _keepingPlace = false;
}

std::optional<NoteListView::PictureTarget> NoteListView::pictureTarget(QPainter* p,
                                                                       const ThemeColors& colors) const {
    // Pictures copy exactly only onto an image of the same format and whole device pixels, over
    // an opaque list background.
    QPaintDevice* device = p->paintEngine() ? p->paintEngine()->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image || colors.fieldBackground.alpha() != 255) {
        return std::nullopt;
    }
    const QImage::Format format = static_cast<QImage*>(device)->format();
    const qreal ratio = p->device()->devicePixelRatioF();
    if ((format != QImage::Format_ARGB32_Premultiplied && format != QImage::Format_RGB32) ||
        std::abs(ratio - std::round(ratio)) > 1e-6) {
        return std::nullopt;
    }
    PictureTarget t;
    t.format = format;
    t.ratio = ratio;
    // Every colour of the list's palette and of the theme the text is drawn in, and the text size.
    static_assert(sizeof(ThemeColors) % sizeof(QColor) == 0);
    constexpr size_t kColours = sizeof(ThemeColors) / sizeof(QColor);
    size_t h =
        qHashMulti(0, int(format), ratio, _deps.documents ? _deps.documents->environment().fontSize : 0);
    for (const ThemeColors* palette : {&colors, &Theme::current().colors}) {
        const auto* c = reinterpret_cast<const QColor*>(palette);
        for (size_t i = 0; i < kColours; ++i) {
            h = qHashMulti(h, c[i].rgba(), int(c[i].spec()));
        }
    }
    t.salt = h;
    return t;
}

const CardPictureCache::Picture* NoteListView::pictureOf(const CardLayout& l, const QString& layoutKey,
                                                         const CardState& s, const ThemeColors& colors,
                                                         const PictureTarget& target, bool draw) {
    // A card taller than two views is drawn where it shows: a whole picture would cost more.
    if (l.height <= 0 || l.height > 2 * std::max(1, viewport()->height())) {
        return nullptr;
    }
    if (s.selection && s.selection->first != s.selection->second) {
        return nullptr;  // changes with every move of the pointer
    }
    const size_t look =
        qHashMulti(target.salt, s.hovered, s.hoveredAction ? int(*s.hoveredAction) : -1, s.menuOpen,
                   s.hoveredRecord, s.hoveredRecordAction ? int(*s.hoveredRecordAction) : -1);
    const QString key = layoutKey + QLatin1Char('#') + QString::number(look, 36);
    if (const CardPictureCache::Picture* kept = _pictures.find(key)) {
        return kept;
    }
    if (!draw) {
        return nullptr;
    }
    const std::optional<CardStillLayers> still = _painter.stillLayers(l, s);
    if (!still) {
        return nullptr;
    }
    // The row and the shadow above it, over the list's background, as the list paints them.
    CardPictureCache::Picture picture;
    picture.still = *still;
    picture.image = QImage(QSize(int(std::lround(l.width * target.ratio)),
                                 int(std::lround((l.height + kFrameShadowAbove) * target.ratio))),
                           target.format);
    picture.image.setDevicePixelRatio(target.ratio);
    picture.image.fill(colors.fieldBackground);
    {
        QPainter p(&picture.image);
        p.translate(0, kFrameShadowAbove);
        _painter.paintStill(p, l, s, colors, *still);
    }
    // Four views' worth: the cards in view and those drawn ahead on both sides.
    const qint64 perView =
        qint64(viewport()->width()) * viewport()->height() * 4 * qint64(target.ratio * target.ratio);
    _pictures.setBudget(4 * perView);
    return &_pictures.insert(key, std::move(picture));
}

void NoteListView::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    const ThemeColors& colors = _colors ? *_colors : Theme::current().colors;
    p.fillRect(viewport()->rect(), colors.fieldBackground);
    if (_rows.isEmpty()) {
        paintEmpty(p);
        paintDropInvitation(p);
        return;
    }
    measureVisible();
    const std::optional<PictureTarget> target = pictureTarget(&p, colors);
    _lastTarget = target;
    const int scroll = verticalScrollBar()->value();
    const int base =
        (_reverse && _contentHeight < viewport()->height()) ? viewport()->height() - _contentHeight : 0;
    const int top = scroll;
    const int bottom = scroll + viewport()->height();
    bool spinning = false;
    for (int r = std::max(0, rowAtY(top - base)); r < _rows.size() && _rows[r].top + base < bottom; ++r) {
        const Row& row = _rows[r];
        const ContentBean* note = noteAt(row.noteIndex);
        if (!note) {
            continue;
        }
        QString key;
        const CardLayout& l = layoutOf(row.noteIndex, &key);
        CardState st = stateOf(*note);
        applyListState(st, *note);
        const int y = row.top + base - scroll;
        const CardPictureCache::Picture* picture =
            target ? pictureOf(l, key, st, colors, *target, false) : nullptr;
        p.save();
        p.setClipRect(viewport()->rect());  // the cards skip what lies outside it
        if (picture) {
            p.drawImage(QPoint(0, y - kFrameShadowAbove), picture->image);
        }
        p.translate(0, y);
        if (picture) {
            _painter.paintMoving(p, l, *note, st, colors, picture->still);
        } else {
            _painter.paint(p, l, *note, st, colors);
        }
        p.restore();
        for (const CardLayout::Part& part : l.parts) {
            spinning = spinning || body_rows::spins(*note, part.part);
        }
    }
    if (spinning && !_spin.isActive()) {
        _spin.start();  // a turning ring in view: drawn again shortly
    }
    schedulePrefetch();
    scheduleFloatingCheck();
    paintDropInvitation(p);
}

void NoteListView::paintDropInvitation(QPainter& p) {
    if (!_draggingFiles) {
        return;
    }
    const ThemeColors& colors = _colors ? *_colors : Theme::current().colors;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(viewport()->rect(), ThemeColors::withAlpha(colors.brandGreen, 0.08));
    const QPointF centre = QRectF(viewport()->rect()).center();
    p.setPen(QPen(colors.brandGreen, 2));
    p.setBrush(Qt::NoBrush);
    // The drop mark: an arrow into a tray.
    p.drawLine(centre + QPointF(0, -40), centre + QPointF(0, -14));
    p.drawLine(centre + QPointF(-9, -23), centre + QPointF(0, -14));
    p.drawLine(centre + QPointF(9, -23), centre + QPointF(0, -14));
    p.drawPolyline(QPolygonF{centre + QPointF(-18, -24), centre + QPointF(-18, -6), centre + QPointF(18, -6),
                             centre + QPointF(18, -24)});
    p.setPen(colors.brandGreen);
    p.setFont(Theme::current().font(Theme::current().fonts.body));
    p.drawText(QRectF(0, centre.y() + 4, viewport()->width(), 28), Qt::AlignCenter,
               QStringLiteral("释放鼠标 以发送为新笔记"));
    p.restore();
}

void NoteListView::paintEmpty(QPainter& p) {
    const Theme& theme = Theme::current();
    const ThemeColors& colors = _colors ? *_colors : theme.colors;
    p.setFont(theme.font(theme.fonts.body));
    const bool loading = _deps.onlineSearching && _deps.onlineSearching();
    p.setPen(loading ? colors.secondaryText : colors.emptyText);
    p.drawText(viewport()->rect(), Qt::AlignCenter, emptyText());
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

bool NoteListView::tickChecklistAt(const ContentBean& note, const QTextDocument* doc, QPointF docPos) {
    if (!_deps.listOperations || batchMode() ||
        cards::bodyKindForType(note.type.value_or(QString())) == cards::BodyKind::location) {
        return false;  // a location card draws its label, not its content
    }
    const std::optional<int> lineBreak = editor::checkBoxAt(doc, docPos);
    if (!lineBreak) {
        return false;
    }
    // The card's document holds one operation per content item: a tag chip and an embed take
    // one position, text its length.
    const ContentList content = note.content.value_or(ContentList{});
    int start = 0;
    for (int i = 0; i < content.size(); ++i) {
        const QJsonObject op = content[i].toShowJson();
        const QJsonValue insert = op.value(QStringLiteral("insert"));
        const bool chip =
            op.value(QStringLiteral("attributes")).toObject().value(QStringLiteral("type")).toString() ==
            QLatin1String("tag");
        const int length = insert.isString() && !chip ? int(insert.toString().size()) : 1;
        if (*lineBreak < start + length) {
            const std::optional<int> target =
                ContentListController::findClosestListAttributeIndex(content, i);
            if (!target) {
                return false;
            }
            const bool checked = content[*target].attributes.list == QLatin1String("checked");
            _deps.listOperations->checkedChange(
                i, checked ? QStringLiteral("unchecked") : QStringLiteral("checked"), note);
            return true;
        }
        start += length;
    }
    return false;
}

void NoteListView::placeBackToTop() {
    // 20 from the list's right and bottom edges, above the cards.
    const QRect vp = viewport()->geometry();
    _backToTop->move(vp.right() + 1 - 20 - _backToTop->width(), vp.bottom() + 1 - 20 - _backToTop->height());
    _backToTop->raise();
}

void NoteListView::scrollContentsBy(int, int) {
    QScrollBar* bar = verticalScrollBar();
    _atEnd = bar->value() >= bar->maximum();
    viewport()->update();
    scheduleLoadCheck();
}

int NoteListView::noteIndexAtRow(int row) const {
    return row >= 0 && row < _rows.size() ? _rows[row].noteIndex : -1;
}

int NoteListView::noteIndexAt(QPoint pos) const {
    const int base =
        (_reverse && _contentHeight < viewport()->height()) ? viewport()->height() - _contentHeight : 0;
    const int y = pos.y() + verticalScrollBar()->value() - base;
    const int r = rowAtY(y);
    if (r < 0 || y < _rows[r].top || y >= _rows[r].top + _rows[r].height) {
        return -1;
    }
    return _rows[r].noteIndex;
}

QRect NoteListView::rowRect(const Row& row) const {
    const int base =
        (_reverse && _contentHeight < viewport()->height()) ? viewport()->height() - _contentHeight : 0;
    return QRect(0, row.top + base - verticalScrollBar()->value(), viewport()->width(), row.height);
}

QRect NoteListView::cardRect(int noteIndex) const {
    // Rows hold the notes in order, or in reverse: the row is found without a walk over the list,
    // which callers that go through every row would otherwise make once per row.
    const qsizetype r = _reverse ? _rows.size() - 1 - noteIndex : noteIndex;
    if (r >= 0 && r < _rows.size() && _rows[r].noteIndex == noteIndex) {
        return rowRect(_rows[r]);
    }
    for (const Row& row : _rows) {
        if (row.noteIndex == noteIndex) {
            return rowRect(row);
        }
    }
    return {};
}

std::optional<CardLayout> NoteListView::cardLayout(int noteIndex) const {
    const ContentBean* note = noteAt(noteIndex);
    if (!note) {
        return std::nullopt;
    }
    const auto st = _states.constFind(stateKey(*note));
    CardState s = st == _states.constEnd() ? CardState{} : *st;
    applyListState(s, *note);
    const auto it = _layouts.constFind(layoutKey(*note, s));
    if (it == _layouts.constEnd()) {
        return _painter.layout(*note, viewport()->width(), s);
    }
    return *it;
}

void NoteListView::scrollToNote(int noteIndex) {
    for (const Row& row : _rows) {
        if (row.noteIndex == noteIndex) {
            verticalScrollBar()->setValue(row.top);
            return;
        }
    }
}

CardProvider* NoteListView::providerFor(int noteIndex) {
    const ContentBean* note = noteAt(noteIndex);
    if (!note || !_deps.clock) {
        return nullptr;
    }
    const QString key = stateKey(*note);
    CardProvider*& p = _providers[key];
    if (!p) {
        p = new CardProvider(*_deps.clock);
    }
    return p;
}

void NoteListView::pruneProviders() {
    // A card that left the list drops its pending tap with its provider.
    QSet<QString> shown;
    if (const QList<ContentBean>* list = notes()) {
        for (const ContentBean& n : *list) {
            shown.insert(noteKey(n));
        }
    }
    for (auto it = _providers.begin(); it != _providers.end();) {
        if (!shown.contains(it.key())) {
            it.value()->dispose();
            it.value()->deleteLater();
            it = _providers.erase(it);
        } else {
            ++it;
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

void NoteListView::mousePressEvent(QMouseEvent* event) {
    const int index = noteIndexAt(event->position().toPoint());
    _pressIndex = index;
    _embedHoldsPress = false;
    _selecting.reset();
    const ContentBean* note = noteAt(index);
    if (note && batchMode()) {
        // In batch mode the whole card, header included, only ticks or unticks the note.
        if (event->button() == Qt::LeftButton) {
            toggleBatch(*note);
        }
        return;
    }
    if (event->button() == Qt::LeftButton) {
        clearSelection();
    }
    if (!note || event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const ContentBean copy = *note;
    const QRect card = cardRect(index);
    const CardLayout& l = layoutOf(index);
    const CardHit hit = _painter.hitTest(l, event->position().toPoint() - card.topLeft(), &stateOf(copy));
    CardState& s = _states[stateKey(copy)];
    switch (hit.kind) {
        case CardHitKind::action:
            handleAction(copy, index, *hit.action);
            break;
        case CardHitKind::more:
            openMoreMenu(copy, index, event->globalPosition().toPoint(), true);
            break;
        case CardHitKind::folderChip:
            if (copy.folderId.value_or(0) >= 1) {
                if (_deps.selectFolder) {
                    _deps.selectFolder(*copy.folderId);
                }
            } else if (_deps.operations) {
                _deps.operations->contentOperation(copy, QStringLiteral("moveToFolder"), index);
            }
            break;
        case CardHitKind::themeIcon:
            if (_deps.themes) {
                if (const auto theme = _deps.themes->getWithTheme(copy.unique_id.value_or(QString()))) {
                    _deps.themes->skipThemeCover(*theme);
                }
            }
            break;
        case CardHitKind::mask:
            s.revealed = true;
            viewport()->update();
            break;
        case CardHitKind::expandButton:
            setTextExpanded(index, !_expand->isExpanded(stateKey(copy)));
            break;
        case CardHitKind::recordExpand:
            setRecordsExpanded(index, !AppendRecordListRules::isExpanded(copy.unique_id.value_or(QString())));
            break;
        case CardHitKind::recordAction:
            recordAction(copy, index, l.records[hit.record].record, *hit.recordAction);
            break;
        case CardHitKind::recordRetry: {
            const ContentBean record = l.records[hit.record].record;
            if (_deps.appendRecords.reUpload) {
                _deps.appendRecords.reUpload(record);
            } else if (_deps.operations) {
                _deps.operations->fileReUpload(record);
            }
            break;
        }
        case CardHitKind::recordMedia: {
            const ContentBean record = l.records[hit.record].record;  // the press may relayout
            if (_deps.media && _deps.media->press(record, *hit.part, hit.local)) {
                if (CardProvider* p = providerFor(index)) {
                    p->cancelScheduledTap();
                }
                break;
            }
            bodyTap(copy, index);
            break;
        }
        case CardHitKind::record:
            bodyTap(copy, index, l.records[hit.record].record);
            break;
        case CardHitKind::fileRetry:
            if (!s.fileRetrying) {
                fileActions(copy).retrySummary();
            }
            break;
        case CardHitKind::fileClose:
            if (!s.fileClosing) {
                fileActions(copy).closeSummary();
            }
            break;
        case CardHitKind::ocrRetry:
            if (_deps.ocrRetry) {
                _deps.ocrRetry(copy);
            }
            break;
        case CardHitKind::ocrCancel:
            if (_deps.ocrCancel) {
                _deps.ocrCancel(copy);
            }
            break;
        case CardHitKind::transRetry:
            // One conversion per note and second, however often the link is pressed.
            if (_deps.operations && Debouncer::instance().tryTake(copy.unique_id.value_or(QString()) +
                                                                  QStringLiteral("_toTransText"))) {
                _deps.operations->contentOperation(copy, QStringLiteral("tranText"), index);
            }
            break;
        case CardHitKind::text: {
            QTextDocument* doc = _painter.document(l);
            _arbiter->current = providerFor(index);
            // A checklist box ticks its line; the card does not open.
            if (doc && tickChecklistAt(copy, doc, hit.local)) {
                if (CardProvider* p = providerFor(index)) {
                    p->cancelScheduledTap();
                }
                break;
            }
            // An element of the text (tag, mention, link, table) acts first and the card does not.
            if (doc && _deps.documents && _deps.documents->press(doc, hit.local)) {
                _embedHoldsPress = true;
                // The element acted: no card tap from this click, and none withheld from the next.
                if (CardProvider* p = providerFor(index)) {
                    p->cancelScheduledTap();
                }
                break;
            }
            if (doc) {
                // Plain text: a drag from here selects, a click still taps the card.
                setFocus(Qt::MouseFocusReason);
                const int at = doc->documentLayout()->hitTest(hit.local, Qt::FuzzyHit);
                _selecting = Selecting{stateKey(copy), index, std::max(0, at), event->position().toPoint()};
            }
            bodyTap(copy, index);
            break;
        }
        case CardHitKind::media:
            if (body_rows::drawsPart(*hit.part)) {
                const auto rect =
                    std::find_if(l.parts.begin(), l.parts.end(),
                                 [&](const CardLayout::Part& p) { return p.part == *hit.part; });
                const int width = rect != l.parts.end() ? rect->rect.width() : 0;
                if (bodyRowPress(copy, index, *hit.part, width, hit.local)) {
                    break;
                }
                bodyTap(copy, index);
                break;
            }
            if (_deps.media && _deps.media->press(copy, *hit.part, hit.local)) {
                if (CardProvider* p = providerFor(index)) {
                    p->cancelScheduledTap();
                }
                break;
            }
            bodyTap(copy, index);
            break;
        case CardHitKind::body:
            bodyTap(copy, index);
            break;
        case CardHitKind::header:
            if (l.model.draggable) {
                _dragFrom = event->position().toPoint();
            }
            break;
        case CardHitKind::none:
            break;
    }
}

void NoteListView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (batchMode()) {
        viewport()->setCursor(noteIndexAt(pos) >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
        return;
    }
    if (_selecting && (event->buttons() & Qt::LeftButton)) {
        if (!_selecting->dragged &&
            (pos - _selecting->from).manhattanLength() >= QApplication::startDragDistance()) {
            _selecting->dragged = true;
            // A drag over the text selects it: the card neither opens nor starts a note drag.
            if (CardProvider* p = providerFor(_selecting->index)) {
                p->cancelScheduledTap();
            }
        }
        if (_selecting->dragged) {
            extendSelection(pos);
        }
        return;
    }
    if (!_draggedNote.isEmpty()) {
        moveNoteDrag(event->globalPosition().toPoint());
        return;
    }
    if (_dragFrom && (event->buttons() & Qt::LeftButton) &&
        (pos - *_dragFrom).manhattanLength() >= QApplication::startDragDistance()) {
        const ContentBean* note = noteAt(_pressIndex);
        _dragFrom.reset();
        if (note) {
            startNoteDrag(*note, event->globalPosition().toPoint());
        }
        return;
    }
    if (_embedHoldsPress && _deps.documents) {
        const CardLayout& l = layoutOf(_pressIndex);
        if (QTextDocument* doc = _painter.document(l)) {
            _deps.documents->move(doc, pos - cardRect(_pressIndex).topLeft() - l.text.topLeft());
        }
        return;
    }
    const int index = noteIndexAt(pos);
    if (index != _hoverIndex) {
        if (const ContentBean* old = noteAt(_hoverIndex)) {
            CardState& s = _states[stateKey(*old)];
            s.hovered = false;
            s.hoveredAction.reset();
            s.hoveredRecord.clear();
            s.hoveredRecordAction.reset();
            if (old->encipherStatus == 1) {
                s.revealed = false;  // the mask returns when the pointer leaves
            }
        }
        _hoverIndex = index;
    }
    if (const ContentBean* note = noteAt(index)) {
        CardState& s = _states[stateKey(*note)];
        s.hovered = true;
        const CardLayout& l = layoutOf(index);
        // The record under the pointer shows its actions (before they are hit-tested).
        const CardHit plain = _painter.hitTest(l, pos - cardRect(index).topLeft());
        // Lists that do not act on records (the quotes dialog) show them without actions.
        const bool recordActions = _deps.appendRecords.actions || _deps.appendRecords.edit;
        s.hoveredRecord = plain.record >= 0 && recordActions ? l.records[plain.record].key : QString();
        const CardHit hit = _painter.hitTest(l, pos - cardRect(index).topLeft(), &s);
        s.hoveredAction = hit.kind == CardHitKind::action ? hit.action : std::nullopt;
        s.hoveredRecordAction = hit.kind == CardHitKind::recordAction ? hit.recordAction : std::nullopt;
        const bool menuAnchor = s.hoveredAction && (*s.hoveredAction == cards::HeaderActionId::append ||
                                                    *s.hoveredAction == cards::HeaderActionId::copy);
        if (_hoverMenu) {
            if (menuAnchor && (index != _menuIndex || s.hoveredAction != _menuAction || !_anchorHovered)) {
                if (_hoverMenu->isOpen() && (index != _menuIndex || s.hoveredAction != _menuAction)) {
                    _hoverMenu->close();
                }
                _menuIndex = index;
                _menuAction = s.hoveredAction;
                _anchorHovered = true;
                _hoverMenu->anchorEntered();
            } else if (!menuAnchor && _anchorHovered) {
                _anchorHovered = false;
                _hoverMenu->anchorLeft();
            }
        }
        viewport()->setCursor(hit.kind == CardHitKind::header && layoutOf(index).model.draggable
                                  ? Qt::SizeAllCursor
                              : hit.kind == CardHitKind::text ? Qt::IBeamCursor
                              : hit.kind == CardHitKind::none || hit.kind == CardHitKind::body ||
                                      hit.kind == CardHitKind::record
                                  ? Qt::ArrowCursor
                                  : Qt::PointingHandCursor);
    }
    if (!(event->buttons() & Qt::LeftButton)) {
        hoverText(index, pos);
    }
    viewport()->update();
}

void NoteListView::mouseReleaseEvent(QMouseEvent* event) {
    if (_embedHoldsPress && _deps.documents) {
        const CardLayout& l = layoutOf(_pressIndex);
        if (QTextDocument* doc = _painter.document(l)) {
            _deps.documents->release(
                doc, event->position().toPoint() - cardRect(_pressIndex).topLeft() - l.text.topLeft());
        }
    }
    _embedHoldsPress = false;
    _dragFrom.reset();
    if (!_draggedNote.isEmpty()) {
        finishNoteDrag();
    }
    if (_selecting) {
        if (_selecting->dragged && _deps.listOperations) {
            _deps.listOperations->setSelectText(selectedText());
        }
        _selecting.reset();
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void NoteListView::mouseDoubleClickEvent(QMouseEvent* event) {
    const int index = noteIndexAt(event->position().toPoint());
    const ContentBean* note = noteAt(index);
    if (!note || event->button() != Qt::LeftButton) {
        return;
    }
    if (batchMode()) {
        return;  // the second press of the double click ticked already
    }
    const CardLayout& l = layoutOf(index);
    const CardHit hit = _painter.hitTest(l, event->position().toPoint() - cardRect(index).topLeft());
    if (hit.record >= 0) {
        // A double click on a record edits the record, and the note's detail does not open.
        if (CardProvider* p = providerFor(index)) {
            p->cancelScheduledTapAfterDoubleTap();
        }
        const ContentBean parent = *note;
        editRecord(parent, l.records[hit.record].record);
        return;
    }
    if (hit.kind != CardHitKind::text && hit.kind != CardHitKind::body && hit.kind != CardHitKind::media) {
        return;
    }
    // A double tap edits and never opens: the single tap its first click scheduled is dropped.
    if (CardProvider* p = providerFor(index)) {
        p->cancelScheduledTapAfterDoubleTap();
    }
    const bool editable = ContentUtils::getIsEdit(*note) && _deps.showType != NoteShowType::quoteDialog;
    if (editable && _deps.operations) {
        _deps.operations->contentOperation(*note, QStringLiteral("edit"), index);
    }
}

void NoteListView::wheelEvent(QWheelEvent* event) {
    if (_hoverMenu) {
        _hoverMenu->scrolled();  // a menu would float away from its button
    }
    const QPoint pos = event->position().toPoint();
    const int index = noteIndexAt(pos);
    if (noteAt(index) && _deps.documents) {
        const CardLayout& l = layoutOf(index);
        const QPoint local = pos - cardRect(index).topLeft();
        if (l.text.contains(local)) {
            if (QTextDocument* doc = _painter.document(l);
                doc && _deps.documents->wheel(doc, local - l.text.topLeft(), event->angleDelta(),
                                              event->modifiers())) {
                return;  // a table inside the text scrolled sideways
            }
        }
    }
    QAbstractScrollArea::wheelEvent(event);
    scheduleLoadCheck();  // also at the very end, where the wheel moves nothing
}

void NoteListView::leaveEvent(QEvent* event) {
    hoverText(-1, {});
    if (_hoverMenu && _anchorHovered) {
        _anchorHovered = false;
        _hoverMenu->anchorLeft();
    }
    if (const ContentBean* old = noteAt(_hoverIndex)) {
        CardState& s = _states[stateKey(*old)];
        s.hovered = false;
        s.hoveredAction.reset();
        s.hoveredRecord.clear();
        s.hoveredRecordAction.reset();
        if (old->encipherStatus == 1) {
            s.revealed = false;
        }
    }
    _hoverIndex = -1;
    viewport()->update();
    QAbstractScrollArea::leaveEvent(event);
}

void NoteListView::setDropTarget(bool on) {
    _dropTarget = on;
}

bool NoteListView::takesDroppedFiles(const QMimeData* data) const {
    // While a note is edited inline the list takes no files.
    const bool editing = _deps.listOperations && _deps.listOperations->globalEditing();
    return _dropTarget && !editing && data && data->hasUrls();
}

void NoteListView::setDraggingFiles(bool on) {
    if (_draggingFiles != on) {
        _draggingFiles = on;
        viewport()->update();
    }
}

void NoteListView::dragEnterEvent(QDragEnterEvent* event) {
    if (takesDroppedFiles(event->mimeData())) {
        event->acceptProposedAction();
        setDraggingFiles(true);
    } else {
        event->ignore();
    }
}

void NoteListView::dragMoveEvent(QDragMoveEvent* event) {
    if (takesDroppedFiles(event->mimeData())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void NoteListView::dragLeaveEvent(QDragLeaveEvent* event) {
    setDraggingFiles(false);
    QAbstractScrollArea::dragLeaveEvent(event);
}

void NoteListView::dropEvent(QDropEvent* event) {
    setDraggingFiles(false);
    if (!takesDroppedFiles(event->mimeData())) {
        event->ignore();
        return;
    }
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile()) {
            paths << url.toLocalFile();
        }
    }
    event->acceptProposedAction();
    if (!paths.isEmpty() && _deps.dropFiles) {
        _deps.dropFiles(paths);
    }
}

}  // namespace vorlen::notes::ui
