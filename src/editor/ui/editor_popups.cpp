/*
 * Draws two caret pop-ups as children of the window, one with tags as chips and one with notes as
 * rows, and feeds them keys and clicks without taking focus from the editor. The tag view holds
 * geometry only: its lists, highlight and callbacks live in a state object whose signals show,
 * repaint or lay it out again. The note list keeps its own rows, selection and scroll offset. Both
 * register with an application-wide event filter that sees keys and presses before the widgets do.
 * A separate helper toggles an emoji panel beside its button.
 */
#include "editor/ui/editor_popups.h"

#include "editor/caret_overlay_position.h"
#include "editor/tag_heaper.h"
#include "foundation/json_util.h"
#include "foundation/theme.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>

namespace vorlen::editor {

namespace {

const QColor kGreenBg = Theme::current().colors.editorGreenBackground;
const QColor kGreen = Theme::current().colors.editorGreen;
const QColor kGreyChip = Theme::current().colors.editorChip;
constexpr int kPad = 10;
constexpr int kChipH = 32;

void paintFrame(QPainter& p, const QRect& r) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Theme::current().colors.editorPopupBorder);
    p.setBrush(Theme::current().colors.surface);
    // The half-pixel inset puts the one-pixel border on pixel centres: it stays sharp and inside
    // the rectangle.
    p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

// Lays chips out in a wrap from `y`; returns the rectangles and moves `y` below them.
QList<QRect> wrapChips(const QStringList& labels, int width, int& y, const QFont& font) {
    QList<QRect> rects;
    const QFontMetrics fm(font);
    int x = kPad;
    for (const QString& l : labels) {
        // A chip is its text plus 24 px, capped at the width between the margins. In a 380 px view
        // the cap is 360, and longer text is elided when painted.
        const int w = std::min(width - 2 * kPad, fm.horizontalAdvance(l) + 24);
        // A chip that starts a row stays there however wide it is, otherwise a capped one could
        // leave an empty row above it. Example at width 380 with 120 px chips: they start at 10
        // and 136, and the third would end at 382, past 370, so it moves to x 10 and 38 px down.
        if (x + w > width - kPad && x > kPad) {
            x = kPad;
            y += kChipH + 6;
        }
        rects.append(QRect(x, y, w, kChipH));
        x += w + 6;
    }
    // Closes the last row. Without labels `y` stays put, so an empty section takes no chip space.
    if (!labels.isEmpty()) {
        y += kChipH + 6;
    }
    return rects;
}

}  // namespace

QPoint popupPositionInWindow(QWidget* window, QSize size, const QRect& caret) {
    const QPointF p = caretOverlayPosition(QSizeF(window->size()), QSizeF(size), QRectF(caret), std::nullopt);
    return p.toPoint();
}

TagPopupView::TagPopupView(QWidget* window, KeyValueAccess* store, std::function<QString()> userId)
    : QWidget(window) {
    // The view is the state's parent, so the state is destroyed with it and the lambda below
    // cannot outlive either.
    _state = new TagHeaper(store, std::move(userId), this);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setCursor(Qt::PointingHandCursor);
    resize(kSize);
    // An explicit hide is needed: a child made before its window is shown would otherwise appear
    // together with the window.
    QWidget::hide();
    connect(_state, &TagHeaper::shownChanged, this, [this] { setVisible(_state->isShown()); });
    connect(_state, &TagHeaper::highlightChanged, this, qOverload<>(&QWidget::update));
    connect(_state, &TagHeaper::recentTagsChanged, this, &TagPopupView::relayout);
    // The router keeps one tag pop-up, so the view built last gets the keys. It holds a QPointer,
    // which turns null when the view is destroyed.
    PopupKeyRouter::instance().setTagPopup(this);
}

TagPopupView::~TagPopupView() = default;

void TagPopupView::showAt(const QRect& caret, const QStringList& tags, const QString& mark,
                          std::function<void(const QString&)> onSelected, bool showRecent,
                          std::function<void()> hideCallback) {
    // The state takes the new lists first because relayout() reads them back from it. The explicit
    // relayout() below covers the full tag list, as the signal wired to it concerns the recent
    // tags.
    _state->show(tags, mark, std::move(onSelected), showRecent, std::move(hideCallback));
    move(popupPositionInWindow(parentWidget(), kSize, caret));
    relayout();
    raise();
    QWidget::show();
}

// Computes the label positions and chip rectangles that painting and clicks share, in list order,
// so a rectangle's index is also its tag's index. With one row of recent tags the label sits at
// 10, its chips at 30, the second label at 68 and the other chips at 88. Without recent tags the
// chips start at 10 with no labels.
void TagPopupView::relayout() {
    QFont f = font();
    f.setPixelSize(13);
    int y = kPad;
    _recentRects.clear();
    _recentLabelY = _allLabelY = -1;
    // The state leaves the recent tags empty in filter mode.
    const bool recent = !_state->recentTags().isEmpty();
    if (recent) {
        _recentLabelY = y;
        y += 20;
        QStringList labels;
        for (const QString& t : _state->recentTags()) {
            // The "#" is part of the measured text because paintEvent() draws it too.
            labels.append(QStringLiteral("#") + t);
        }
        _recentRects = wrapChips(labels, width(), y, f);
        _allLabelY = y;
        y += 20;
    }
    QStringList labels;
    for (const QString& t : _state->tagList()) {
        labels.append(QStringLiteral("#") + t);
    }
    _tagRects = wrapChips(labels, width(), y, f);
    update();
}

void TagPopupView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintFrame(p, rect());
    QFont small = font();
    small.setPixelSize(12);
    QFont chip = font();
    chip.setPixelSize(13);
    p.setFont(small);
    p.setPen(Theme::current().colors.editorHint);
    if (_recentLabelY >= 0) {
        p.drawText(QPoint(kPad, _recentLabelY + 14), QStringLiteral("最近使用"));
        p.drawText(QPoint(kPad, _allLabelY + 14), QStringLiteral("所有标签"));
    }
    auto drawChips = [&](const QList<QRect>& rects, const QStringList& names, bool section) {
        // The rectangles date from the last relayout() while the names are read live from the
        // state. Checking both sizes keeps the index valid if the list changed in between.
        for (int i = 0; i < rects.size() && i < names.size(); ++i) {
            // The selected index counts within one section, so the section must match as well, or
            // the chip with the same index in the other section would light up too.
            const bool hi = _state->isRecentSection() == section && _state->selectedIndex() == i;
            p.setPen(hi ? QPen(kGreen, 1) : Qt::NoPen);
            p.setBrush(hi ? kGreenBg : kGreyChip);
            p.drawRoundedRect(QRectF(rects[i]).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
            // Set before eliding, since the metrics come from the painter's current font. A chip
            // leaves 24 px beside its text and only 8 are held back here, so it is the capped
            // chips that get shortened.
            p.setFont(chip);
            p.setPen(Theme::current().colors.editorDarkText);
            p.drawText(rects[i], Qt::AlignCenter,
                       p.fontMetrics().elidedText(QStringLiteral("#") + names[i], Qt::ElideRight,
                                                  rects[i].width() - 8));
        }
    };
    drawChips(_recentRects, _state->recentTags(), true);
    drawChips(_tagRects, _state->tagList(), false);
}

// Hands the state the index of the chip hit. A press between chips does nothing, but as the event
// is not ignored it does not pass on to the window behind.
void TagPopupView::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    for (int i = 0; i < _recentRects.size(); ++i) {
        if (_recentRects[i].contains(pos)) {
            _state->tapRecent(i);
            return;
        }
    }
    for (int i = 0; i < _tagRects.size(); ++i) {
        if (_tagRects[i].contains(pos)) {
            _state->tapTag(i);
            return;
        }
    }
}

void TagPopupView::enterEvent(QEnterEvent*) {
    _state->setHovering(true);
}
void TagPopupView::leaveEvent(QEvent*) {
    _state->setHovering(false);
}

NoteListPopupView::NoteListPopupView(QWidget* window) : QWidget(window) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setCursor(Qt::PointingHandCursor);
    // Without tracking, move events would come only while a button is down and the highlight would
    // not follow the pointer.
    setMouseTracking(true);
    resize(kSize);
    // Qualified because this class has its own hide(), which does nothing while the pointer is
    // over the list.
    QWidget::hide();
    PopupKeyRouter::instance().setNotePopup(this);
}

void NoteListPopupView::showAt(const QRect& caret, const QList<QJsonObject>& notes, Selected onSelected,
                               std::function<void()> hideCallback) {
    _notes.clear();
    for (const QJsonObject& n : notes) {
        if (!n.value(QStringLiteral("searchStr")).toString().isEmpty()) {
            _notes.append(n);
        }
    }
    _onSelected = std::move(onSelected);
    _hideCallback = std::move(hideCallback);
    // A refresh while open keeps the selection, scroll offset and place, so the list does not jump
    // as the results change.
    if (!isVisible()) {
        _selected = 0;
        _scroll = 0;
        move(popupPositionInWindow(parentWidget(), kSize, caret));
        raise();
        QWidget::show();
    }
    update();
}

void NoteListPopupView::close(bool isClear) {
    _notes.clear();
    _onSelected = nullptr;
    QWidget::hide();
    // The callback runs last, after the list is emptied and hidden, so one that opens the pop-up
    // again is not undone here.
    if (isClear && _hideCallback) {
        _hideCallback();
    }
}

void NoteListPopupView::hide(bool isClear) {
    if (!_hovering) {
        close(isClear);
    }
}

bool NoteListPopupView::keyDown(int key) {
    constexpr int rowH = 56;
    const int last = int(_notes.size()) - 1;
    if (key == Qt::Key_Down || key == Qt::Key_Up) {
        if (_notes.isEmpty()) {
            return true;
        }
        // The selection stops at both ends. With 10 rows in 300 px, row 4 gives 224 - 122 = 102,
        // which draws it from y 122 to 178; row 0 clamps to 0 and row 9 to 560 - 300 = 260.
        _selected = std::clamp(_selected + (key == Qt::Key_Down ? 1 : -1), 0, last);
        // Keep the highlighted row in the middle of the list.
        _scroll = std::clamp(_selected * rowH - (height() - rowH) / 2, 0,
                             std::max(0, int(_notes.size()) * rowH - height()));
        update();
        return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Also covers an empty list, where `last` is -1.
        if (_selected >= 0 && _selected <= last) {
            choose(_selected);
        }
        return true;
    }
    return false;
}

void NoteListPopupView::choose(int index) {
    const QJsonObject note = _notes.value(index);
    // The note and the callback are copied because close() below clears both members.
    const Selected cb = _onSelected;
    const QString id = json::textForm(note.value(QStringLiteral("unique_id")));
    QString title;
    int taken = 0;
    // The title is the first six characters that are not spaces: "ab cd efgh" gives "abcdef>>".
    // With fewer than six, as in "ab cd", the fixed text is used instead.
    for (QChar c : note.value(QStringLiteral("searchStr")).toString()) {
        if (!c.isSpace() && taken < 6) {
            title += c;
            ++taken;
        }
    }
    title = taken < 6 ? QStringLiteral("引用内容>>") : title + QStringLiteral(">>");
    // Closed before the callback, which may then open a pop-up again, and with false because a
    // choice must not run the hide callback.
    close(false);
    if (cb) {
        cb(id, title);
    }
}

int NoteListPopupView::rowAt(QPoint pos) const {
    // The 56 px row height must match keyDown() and paintEvent(). At scroll 102 a press at y 100
    // gives 202 / 56, row 3.
    const int row = (pos.y() + _scroll) / 56;
    return row >= 0 && row < _notes.size() ? row : -1;
}

void NoteListPopupView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintFrame(p, rect());
    // Keeps partly scrolled rows from painting over the frame's border.
    p.setClipRect(rect().adjusted(1, 1, -1, -1));
    // A refresh keeps the selection, which may then lie past the end of a shorter list; the
    // highlight falls on the last row.
    const int hi = std::min(_selected, int(_notes.size()) - 1);
    QFont small = font();
    small.setPixelSize(11);
    QFont body = font();
    body.setPixelSize(13);
    for (int i = 0; i < _notes.size(); ++i) {
        const QRect row(0, i * 56 - _scroll, width(), 56);
        if (row.bottom() < 0 || row.top() > height()) {
            continue;
        }
        p.fillRect(row.adjusted(1, 0, -1, 0), i == hi ? kGreenBg : Theme::current().colors.surface);
        p.setFont(small);
        p.setPen(Theme::current().colors.editorHint);
        p.drawText(row.adjusted(kPad, 4, -kPad, 0), Qt::AlignTop | Qt::AlignLeft,
                   json::textForm(_notes[i].value(QStringLiteral("createTime"))));
        p.setFont(body);
        p.setPen(Theme::current().colors.editorDarkText);
        // Line breaks are folded into spaces so that the text can be elided as one run, to (320 -
        // 20) * 2 - 20 = 580 px, a little under two lines to leave room for word wrap.
        const QString text = _notes[i].value(QStringLiteral("searchStr")).toString().simplified();
        p.drawText(row.adjusted(kPad, 20, -kPad, -2), Qt::AlignLeft | Qt::TextWordWrap,
                   p.fontMetrics().elidedText(text, Qt::ElideRight, (width() - 2 * kPad) * 2 - 20));
    }
}

void NoteListPopupView::mousePressEvent(QMouseEvent* event) {
    const int row = rowAt(event->position().toPoint());
    if (row >= 0) {
        choose(row);
    }
}

void NoteListPopupView::mouseMoveEvent(QMouseEvent* event) {
    const int row = rowAt(event->position().toPoint());
    if (row >= 0 && row != _selected) {
        // The row under the pointer becomes the one Enter chooses. The scroll offset is left
        // alone, so rows do not slide away beneath the pointer.
        _selected = row;
        update();
    }
}

void NoteListPopupView::enterEvent(QEnterEvent*) {
    _hovering = true;
}
void NoteListPopupView::leaveEvent(QEvent*) {
    _hovering = false;
}

PopupKeyRouter& PopupKeyRouter::instance() {
    // Built on first use, which needs an existing QApplication: the filter is installed on it and
    // it is the router's parent.
    static PopupKeyRouter* router = [] {
        auto* r = new PopupKeyRouter;
        qApp->installEventFilter(r);
        return r;
    }();
    return *router;
}

PopupKeyRouter::PopupKeyRouter() : QObject(qApp) {}

bool PopupKeyRouter::anyShown() const {
    return (_tag && _tag->state()->isShown()) || (_note && _note->isShown());
}

// True means the key is consumed. An open tag pop-up comes before an open note list.
bool PopupKeyRouter::routeKey(QKeyEvent* key, bool press) {
    const int k = key->key();
    if (k != Qt::Key_Up && k != Qt::Key_Down && k != Qt::Key_Return && k != Qt::Key_Enter) {
        return false;
    }
    if (_tag && _tag->state()->isShown()) {
        // The pop-up repeats held arrows by its own timer: the system's repeats are swallowed.
        if (!key->isAutoRepeat()) {
            // Enter also yields Down here, but its branch below does not use the value.
            const auto arrow = k == Qt::Key_Up ? TagHeaper::Arrow::Up : TagHeaper::Arrow::Down;
            if (k == Qt::Key_Return || k == Qt::Key_Enter) {
                if (press) {
                    _tag->state()->enter();
                }
            } else if (press) {
                _tag->state()->keyDown(arrow);
            } else {
                _tag->state()->keyUp(arrow);
            }
        }
        return true;
    }
    if (_note && _note->isShown()) {
        // One press moves one row; repeats and releases are swallowed without effect.
        if (press && !key->isAutoRepeat()) {
            _note->keyDown(k);
        }
        return true;
    }
    return false;
}

bool PopupKeyRouter::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            // Each key event reaches the filter once per receiver in the chain: act on the first.
            if (watched->isWidgetType() && anyShown()) {
                return routeKey(static_cast<QKeyEvent*>(event), event->type() == QEvent::KeyPress);
            }
            break;
        case QEvent::MouseButtonPress: {
            // Presses are also delivered to the QWindow, which is not a widget; the cast below
            // relies on this test.
            if (!watched->isWidgetType() || !anyShown()) {
                break;
            }
            auto* w = static_cast<QWidget*>(watched);
            const bool inside = (_tag && (w == _tag || _tag->isAncestorOf(w))) ||
                                (_note && (w == _note || _note->isAncestorOf(w)));
            if (!inside) {
                if (_tag) {
                    _tag->state()->close(true);
                }
                if (_note) {
                    _note->close(true);
                }
            }
            // The press is not consumed, so a click outside closes the pop-ups and still reaches
            // the widget under it.
            break;
        }
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

EmojiHelper& EmojiHelper::instance() {
    static EmojiHelper helper;
    return helper;
}

void EmojiHelper::showEmojiToast(QWidget* panel, QWidget* button, bool showOnIconTop) {
    if (isShown()) {
        hideHoverEmojiToast();
        return;
    }
    QWidget* window = button->window();
    // Makes the window the panel's owner and its coordinates the panel's. Changing the parent also
    // hides a widget, hence the show() below.
    panel->setParent(window);
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    panel->adjustSize();
    const QPoint top = button->mapTo(window, QPoint(button->width() / 2, 0));
    const QPoint bottom = button->mapTo(window, QPoint(button->width() / 2, button->height()));
    // Centred on the button, using the size adjustSize() has just set. For a 40x30 button at (100,
    // 200) and a 200x80 panel this gives (20, 112) above or (20, 238) below.
    const QPoint at = showOnIconTop ? QPoint(top.x() - panel->width() / 2, top.y() - 8 - panel->height())
                                    : QPoint(bottom.x() - panel->width() / 2, bottom.y() + 8);
    panel->move(at);
    panel->installEventFilter(this);
    panel->raise();
    panel->show();
    _panel = panel;
    _hovering = false;
}

void EmojiHelper::hideEmojiToast() {
    if (!_hovering) {
        hideHoverEmojiToast();
    }
}

// Closes whether or not the pointer is over the panel, unlike hideEmojiToast(). The panel is only
// hidden, not deleted, so the caller can show it again.
void EmojiHelper::hideHoverEmojiToast() {
    if (_panel) {
        _panel->hide();
        _panel->removeEventFilter(this);
    }
    _panel = nullptr;
    _hovering = false;
}

bool EmojiHelper::eventFilter(QObject* watched, QEvent* event) {
    // Only watches the pointer; the events go on to the panel.
    if (watched == _panel) {
        if (event->type() == QEvent::Enter) {
            _hovering = true;
        } else if (event->type() == QEvent::Leave) {
            _hovering = false;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace vorlen::editor
