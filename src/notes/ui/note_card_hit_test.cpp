// What lies under a point of a card: header actions, chips, the text, media parts, records,
// status rows and the expand button.
#include "notes/ui/note_card_painter.h"

#include <algorithm>

#include "notes/ui/card_body_rows.h"

namespace vorlen::notes::ui {

// The first match wins, so the order of the tests decides which of two overlapping things is hit.
// `pos` uses the layout's coordinates, with the card's top at 0; a point off the frame gives a
// default hit. `state` may be null: no record then counts as hovered and no record action is
// found.
CardHit NoteCardPainter::hitTest(const CardLayout& l, QPoint pos, const CardState* state) const {
    CardHit hit;
    if (!l.frame.contains(pos)) {
        return hit;
    }
    // Every path in this block returns, so the tests further down never see a point inside the
    // records.
    if (!l.recordsBlock.isEmpty() && l.recordsBlock.contains(pos)) {
        if (l.recordsButton.contains(pos)) {
            hit.kind = CardHitKind::recordExpand;
            return hit;
        }
        hit.kind = CardHitKind::body;  // between the records: the note's own body
        for (int i = 0; i < l.records.size(); ++i) {
            const RecordLayout& r = l.records[i];
            if (!r.box.contains(pos)) {
                continue;
            }
            // The record itself is the fallback; the tests below narrow it to an action, the
            // retry, or a media part.
            hit.record = i;
            hit.kind = CardHitKind::record;
            const bool hovered = state && state->hoveredRecord == r.key;
            // A record's actions can be hit just while that record is hovered, so a press at their
            // place otherwise falls through to the record.
            if (hovered) {
                for (const RecordLayout::Action& a : r.actions) {
                    if (a.rect.contains(pos)) {
                        hit.kind = CardHitKind::recordAction;
                        hit.recordAction = a.action.kind;
                        return hit;
                    }
                }
            }
            // The state has a second place for the hovered record, and the retry has to be looked
            // for where the state stands now.
            const QRect stateRect = hovered ? r.stateRectHovered : r.stateRect;
            if (r.state == AppendRecordCardRules::State::failed && stateRect.contains(pos)) {
                hit.kind = CardHitKind::recordRetry;
                return hit;
            }
            for (const RecordLayout::Part& part : r.parts) {
                if (part.rect.contains(pos)) {
                    hit.kind = CardHitKind::recordMedia;
                    hit.part = part.part;
                    hit.local = pos - part.rect.topLeft();
                    return hit;
                }
            }
            // Over the text the kind stays `record`; what changes is `local`, which then counts
            // from the text's corner.
            if (r.text.contains(pos)) {
                hit.local = pos - r.text.topLeft();
            }
            return hit;
        }
        return hit;
    }
    // Comes before the mask, header and body, since the icon lies over the body's corner and would
    // otherwise be taken for what is beneath it.
    if (!l.themeIcon.isEmpty() && l.themeIcon.contains(pos)) {
        hit.kind = CardHitKind::themeIcon;
        return hit;
    }
    // While masked, the text, media and status rows of the body all answer as the mask. The header
    // lies outside the body and stays usable.
    if (l.masked && l.body.contains(pos)) {
        hit.kind = CardHitKind::mask;
        return hit;
    }
    if (!l.model.hidden && l.header.contains(pos)) {
        if (l.more.contains(pos)) {
            hit.kind = CardHitKind::more;
            return hit;
        }
        for (const CardLayout::Action& a : l.actions) {
            if (a.rect.contains(pos)) {
                hit.kind = CardHitKind::action;
                hit.action = a.action.id;
                return hit;
            }
        }
        hit.kind = l.folderChip.contains(pos) ? CardHitKind::folderChip : CardHitKind::header;
        return hit;
    }
    auto in = [&](const QRect& r) { return !r.isEmpty() && r.contains(pos); };
    // Status row controls come before text and media. A shown close or cancel cross is 10 by 10
    // and takes 4 more on each side, so it answers in 18 by 18.
    if (in(l.fileRetry)) {
        hit.kind = CardHitKind::fileRetry;
    } else if (in(l.fileClose.adjusted(-4, -4, 4, 4))) {
        hit.kind = CardHitKind::fileClose;
    } else if (in(l.ocrRetry)) {
        hit.kind = CardHitKind::ocrRetry;
    } else if (in(l.ocrCancel.adjusted(-4, -4, 4, 4))) {
        hit.kind = CardHitKind::ocrCancel;
    } else if (in(l.transRetry)) {
        hit.kind = CardHitKind::transRetry;
    } else if (in(l.text)) {
        const QPoint local = pos - l.text.topLeft();
        // The geometry works in the text's own coordinates, so the corner is taken off first. A
        // point in the text's rect that is on neither the words nor the button counts as body, yet
        // still carries `local`.
        const auto h = l.textGeometry.hitTest(local);
        hit.kind = h == controls::ExpandableTextGeometry::Hit::button ? CardHitKind::expandButton
                   : h == controls::ExpandableTextGeometry::Hit::text ? CardHitKind::text
                                                                      : CardHitKind::body;
        hit.local = local;
    } else {
        // Gaps between the rows and the card's padding match no part and end up as body.
        for (const CardLayout::Part& part : l.parts) {
            if (part.rect.contains(pos)) {
                hit.kind = CardHitKind::media;
                hit.part = part.part;
                hit.local = pos - part.rect.topLeft();
                return hit;
            }
        }
        hit.kind = CardHitKind::body;
    }
    return hit;
}

}  // namespace vorlen::notes::ui
