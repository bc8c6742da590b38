// The note list's painting: the cards' still-layer pictures, prepared ahead between frames, the
// frame itself, the empty list and the invitation to drop files.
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
#include "notes/ui/note_list_view_parts.h"

namespace vorlen::notes::ui {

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
    // A new list's cards in view come first; their measuring's paint asks for this again.
    if (_rows.isEmpty() || _measuringNewList) {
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
        if (slice.elapsed() >= list_rows::kPrefetchSliceMs) {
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
    // While a new list's cards in view are measured a slice per turn, it is not drawn on screen:
    // laying them out here would make one long turn after all, and their first drawing (glyphs
    // drawn for the first time) is a turn's work of its own once they are measured. A picture
    // taken of the list (a grab) is asked for now, and gets them all.
    const QPaintDevice* device = p.paintEngine() ? p.paintEngine()->paintDevice() : nullptr;
    if (_measuringNewList && !(device && device->devType() == QInternal::Pixmap)) {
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

}  // namespace vorlen::notes::ui
