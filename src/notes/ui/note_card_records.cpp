// The append records under a card: measured from the parent's shown records, their documents,
// and drawn with their time, state, text, media and actions.
#include "notes/ui/note_card_painter.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QTextDocument>

#include <algorithm>

#include "controls/read_only_text.h"
#include "controls/ui/skin_background_painter.h"
#include "editor/ui/cached_note_documents.h"
#include "foundation/theme.h"
#include "notes/composer/append/append_record_list_rules.h"
#include "notes/ui/card_body_rows.h"
#include "notes/ui/card_frame.h"
#include "notes/ui/card_paint_parts.h"

namespace vorlen::notes::ui {

// Stacks append records under a note card and draws them from the stored rectangles. layoutRecords
// moves one y cursor down from `top`, giving each built record its header, text and media boxes,
// then takes the block, button and fade from the total height. It must run before paintRecords,
// which measures no record again and reads just the hovered keys from CardState. Both passes ask
// the document cache with the same key, version, delta and width, so the text drawn is the text
// measured. Without shown records the layout keeps its empty rectangles and painting returns at
// once.
void NoteCardPainter::layoutRecords(CardLayout& l, const ContentBean& note, int x0, int width, int top,
                                    const CardState& state) const {
    const QList<ContentBean> shown = AppendRecordListRules::shownRecords(note);
    if (shown.isEmpty()) {
        return;
    }
    using Rules = AppendRecordCardRules;
    l.recordsExpanded = state.recordsExpanded;
    // `count` may be smaller than the shown list while collapsed, so the content height below
    // covers the built records, not every shown one.
    const int count = AppendRecordListRules::builtCount(int(shown.size()), l.recordsExpanded);
    const QFontMetrics fm(card_paint::captionFont());
    // Clamped at zero so that a very narrow card gives no negative widths; a width of 400 leaves
    // 380 inside the padding.
    const int inner = std::max(0, width - 2 * kRecordPadX);
    const int ix = x0 + kRecordPadX;
    int y = top;
    for (int i = 0; i < count; ++i) {
        RecordLayout r;
        r.record = shown[i];
        // The key both finds the record's document in the cache and is compared with
        // CardState::hoveredRecord when painting.
        r.key = card_paint::noteKey(r.record);
        y += 8;  // the space above each record
        const int boxTop = y;
        y += kRecordPadY;
        r.header = QRect(ix, y, inner, kRecordHeader);
        r.timeText = r.record.getCreateTime();
        r.compact = Rules::compact(inner);
        // The actions from the right end, the state tag left of them while they show.
        int right = r.header.right() + 1;
        const QList<Rules::Action> actions = Rules::actions(r.record);
        // Walked backwards because the boxes are placed from the right edge, while prepend keeps
        // the list in its original order. With the edge at 380 and two boxes 44 wide, the last
        // spans 336 to 380, the one before it 284 to 328, and `right` ends at 276, where the
        // hovered state tag ends.
        for (auto it = actions.crbegin(); it != actions.crend(); ++it) {
            const int aw = card_paint::kIcon + (r.compact ? 0 : 4 + fm.horizontalAdvance(it->label));
            r.actions.prepend({*it, QRect(right - aw, y, aw, kRecordHeader)});
            right -= aw + 8;
        }
        r.state = Rules::stateOf(r.record);
        if (r.state != Rules::State::none) {
            const QString label =
                r.state == Rules::State::waiting ? QStringLiteral("待同步") : QStringLiteral("上传失败");
            // A failed tag needs 15 for its icon and 4 of gap, the same 19 that paintRecords skips
            // before the text. A waiting tag gets 12 of padding, 6 on either side of its centred
            // label.
            const int sw = fm.horizontalAdvance(label) + (r.state == Rules::State::failed ? 15 + 4 : 12);
            r.stateRect = QRect(r.header.right() + 1 - sw, y, sw, kRecordHeader);
            r.stateRectHovered = QRect(right - sw, y, sw, kRecordHeader);
        }
        y += kRecordHeader + kRecordGap;
        const cards::BodyParts parts = cards::bodyPartsFor(r.record);
        // Adds a media block at the cursor and moves past it. A part with no height, or one that
        // needs the media blocks when there are none, leaves neither a box nor a gap. The calls
        // below fix the order from top to bottom, with the text between voice and pictures.
        auto addPart = [&](MediaPart part) {
            const int h = body_rows::drawsPart(part) ? body_rows::height(r.record, part, inner)
                          : _deps.media              ? _deps.media->height(r.record, part, inner)
                                                     : 0;
            if (h > 0) {
                r.parts.append({part, QRect(ix, y, inner, h)});
                y += h + kRowGap;
            }
        };
        if (parts.voice) {
            addPart(MediaPart::voice);
        }
        if (parts.text && r.record.content && !r.record.content->isEmpty() && _deps.documents) {
            r.delta = std::make_shared<const editor::Delta>(
                controls::read_only_text::displayDelta(r.record.content));
            // Mixes the update time with the content's fingerprint, so an edit that leaves the
            // time unchanged still gives the cache a new version.
            r.documentVersion = qint64(qHashMulti(0, r.record.update_time.value_or(0),
                                                  editor::CachedNoteDocuments::fingerprint(*r.delta)));
            QTextDocument* doc = _deps.documents->document(r.key, r.documentVersion, *r.delta, inner);
            // Rounded up so that a fractional document height does not cut the last line. Without
            // a document the height is 0 and paintRecords skips the text.
            const int h = doc ? int(std::ceil(doc->size().height())) : 0;
            r.text = QRect(ix, y, inner, h);
            y += h + kRowGap;
        }
        if (parts.pictures) {
            addPart(MediaPart::pictures);
        }
        if (parts.video) {
            addPart(MediaPart::video);
        }
        if (parts.file) {
            addPart(MediaPart::file);
        }
        // Takes back the gap after the last part. A record with no parts would then end inside its
        // header, so the max holds it at the header's end: the box is 8 + 18 + 8 = 34 high. A
        // single part 40 high gives 8 + 18 + 6 + 40 + 8 = 80.
        y -= kRowGap;
        y = std::max(y, r.header.bottom() + 1) + kRecordPadY;
        r.box = QRect(x0, boxTop, width, y - boxTop);
        l.records.append(std::move(r));
    }
    // Includes the space of 8 above each record, so two bare records of 34 make 84.
    l.recordsContentHeight = y - top;
    const double line = AppendRecordListRules::lineHeight(1.0);
    const AppendRecordListRules::Geometry g =
        AppendRecordListRules::geometry(l.recordsContentHeight, l.recordsExpanded, line);
    // The geometry's offsets count from the block's top, hence `top` is added. A button or fade
    // that is not shown keeps an empty rectangle, which paintRecords tests.
    l.recordsBlock = QRect(x0, top, width, g.height);
    if (g.buttonShown) {
        l.recordsButton = QRect(x0, top + g.buttonTop, width, g.buttonHeight);
    }
    if (g.fadeHeight > 0) {
        l.recordsFade = QRect(x0, top + g.fadeTop, width, g.fadeHeight);
    }
}

QTextDocument* NoteCardPainter::document(const RecordLayout& r) const {
    // Null for a record without text, so callers must check the result.
    if (!r.delta || !_deps.documents) {
        return nullptr;
    }
    return _deps.documents->document(r.key, r.documentVersion, *r.delta, r.text.width());
}

void NoteCardPainter::paintRecords(QPainter& p, const CardLayout& l, const CardState& s,
                                   const ThemeColors& c) const {
    if (l.recordsBlock.isEmpty()) {
        return;
    }
    using Rules = AppendRecordCardRules;
    p.save();
    p.setClipRect(l.recordsBlock, Qt::IntersectClip);  // the cut of a collapsed list
    // Only the records in view: a long expanded list paints the part the viewport shows.
    const QRectF visible = p.clipBoundingRect();
    const QFont caption = card_paint::captionFont();
    for (const RecordLayout& r : l.records) {
        // The boxes run from top to bottom, so the first one below the view ends the loop, while
        // one above it is merely skipped.
        if (r.box.top() > visible.bottom()) {
            break;
        }
        if (r.box.bottom() < visible.top()) {
            continue;
        }
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(c.appendCardBackground);
        p.drawRoundedRect(QRectF(r.box), 6, 6);
        p.restore();
        p.setFont(caption);
        p.setPen(c.appendCardText);
        const QString head = QStringLiteral("追记");
        const int headW = QFontMetrics(caption).horizontalAdvance(head);
        p.drawText(r.header, Qt::AlignVCenter | Qt::AlignLeft, head);
        p.drawText(r.header.adjusted(headW + 4, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, r.timeText);
        const bool hovered = s.hoveredRecord == r.key;
        // The tag gives way to the actions on hover; for a record without actions both rectangles
        // are the same.
        const QRect stateRect = hovered ? r.stateRectHovered : r.stateRect;
        if (r.state == Rules::State::waiting) {
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(c.placeholderFill);
            p.drawRoundedRect(stateRect, 4, 4);
            p.restore();
            p.setPen(c.secondaryText);
            p.drawText(stateRect, Qt::AlignCenter, QStringLiteral("待同步"));
        } else if (r.state == Rules::State::failed) {
            card_paint::drawIcon(p, card_paint::kErrorIcon,
                                 QRect(stateRect.left(), stateRect.top() + 1, 15, 15), c.dangerRed);
            p.setPen(c.dangerRed);
            p.drawText(stateRect.adjusted(19, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                       QStringLiteral("上传失败"));
        }
        if (hovered) {
            for (const RecordLayout::Action& a : r.actions) {
                QColor colour = c.closeIcon;
                // An unset hoveredRecordAction equals no kind, so the icons then keep the neutral
                // colour.
                if (s.hoveredRecordAction == a.action.kind) {
                    colour = a.action.kind == Rules::ActionKind::remove ? c.appendDeleteHover : c.brandGreen;
                }
                card_paint::drawIcon(
                    p, a.action.icon,
                    QRect(a.rect.left(), a.rect.top() + 1, card_paint::kIcon, card_paint::kIcon), colour);
                // Must follow the same flag as the layout, which reserved no label width for
                // compact actions.
                if (!r.compact) {
                    p.setPen(colour);
                    p.drawText(a.rect.adjusted(card_paint::kIcon + 4, 0, 0, 0),
                               Qt::AlignVCenter | Qt::AlignLeft, a.action.label);
                }
            }
        }
        if (!r.text.isEmpty() && _deps.documents) {
            if (QTextDocument* doc = document(r)) {
                _deps.documents->paint(p, doc, r.text.topLeft(),
                                       QRectF(0, 0, r.text.width(), r.text.height()));
            }
        }
        for (const RecordLayout::Part& part : r.parts) {
            paintPart(p, part.rect, r.record, part.part, c);
        }
    }
    // Drawn after the records so that it covers them, and before the button so that the button
    // stays clear.
    if (!l.recordsFade.isEmpty()) {
        QLinearGradient g(l.recordsFade.topLeft(), l.recordsFade.bottomLeft());
        g.setColorAt(0, ThemeColors::withAlpha(c.notePlainBackground, 0.1));
        g.setColorAt(1, ThemeColors::withAlpha(c.notePlainBackground, 0.9));
        p.fillRect(l.recordsFade, g);
    }
    if (!l.recordsButton.isEmpty()) {
        const QString text = l.recordsExpanded ? QStringLiteral("  收起追记") : QStringLiteral("  全部追记");
        const QFont f = Theme::current().font(AppendRecordListRules::kFontSize);
        const int tw = QFontMetrics(f).horizontalAdvance(text);
        // Centres the arrow's 10 and the text as one group. With the centre at 200 and a text 70
        // wide, x is 160, the arrow spans 161 to 169 and the text starts at 170.
        const int x = l.recordsButton.center().x() - (10 + tw) / 2;
        const int cy = l.recordsButton.center().y();
        // The arrow: down while collapsed, turned half a turn while expanded.
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(c.closeIcon, 1.4));
        const double dir = l.recordsExpanded ? -1 : 1;
        const QPointF arrow[] = {QPointF(x + 1, cy - 2 * dir), QPointF(x + 5, cy + 2 * dir),
                                 QPointF(x + 9, cy - 2 * dir)};
        p.drawPolyline(arrow, 3);
        p.restore();
        p.setFont(f);
        p.setPen(c.closeIcon);
        p.drawText(QRect(x + 10, l.recordsButton.top(), tw + 2, l.recordsButton.height()),
                   Qt::AlignVCenter | Qt::AlignLeft, text);
    }
    // Also lifts the block's clip, which would otherwise cut whatever is painted next.
    p.restore();
}

}  // namespace vorlen::notes::ui
