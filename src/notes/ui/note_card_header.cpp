// A card's header: its date, chips, tags and quick actions measured and drawn, and the batch
// mode's checkbox beside the card.
#include "notes/ui/note_card_painter.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

#include "controls/ui/skin_background_painter.h"
#include "editor/ui/cached_note_documents.h"
#include "foundation/theme.h"
#include "notes/ui/card_body_rows.h"
#include "notes/ui/card_frame.h"
#include "notes/ui/card_paint_parts.h"

namespace vorlen::notes::ui {

using cards::HeaderActionId;

// The model comes first; the row is then filled from both ends: marks, time and folder chip from
// the left, the more button and actions from the right. Nothing here checks whether the two meet:
// paintHeader() leaves out the actions that run into the left group. l.width must be set before
// the call.
void NoteCardPainter::layoutHeader(CardLayout& l, const ContentBean& note, bool batchMode) const {
    const int x0 = kMarginLeft + kPadX;
    const int w = headerWidthForRow(l.width, batchMode);
    l.model = cards::buildHeader(note, w, _deps.showType);
    if (_deps.offers) {
        // "分享" waits for its owner while sharing is not built.
        l.model.actions.removeIf([this](const cards::HeaderAction& a) {
            return a.id == cards::HeaderActionId::share && !_deps.offers(QStringLiteral("share"));
        });
    }
    // A host without header actions gets neither these nor, further down, the more button.
    if (!_deps.headerActions) {
        l.model.actions.clear();
    }
    // The time, chip, more and action rects stay empty for a hidden header, and layout() then
    // starts the body at kPadTop.
    if (l.model.hidden) {
        l.header = QRect(x0, kPadTop, 0, 0);
        return;
    }
    l.header = QRect(x0, kPadTop, w, kHeaderHeight);
    const QFontMetrics fm(card_paint::captionFont());
    int x = x0;
    // 14 for the icon and 4 for the gap. paintHeader() steps by the same 18 before the pin, so the
    // two have to change together.
    if (l.model.toBottomMark) {
        x += 14 + 4;
    }
    if (l.model.pinned) {
        x += 16 + 4;
    }
    // QRect::right() is the last pixel inside, so the next free one is right() + 1: a time at x 20
    // that is 60 wide ends at 79 and the chip starts at 80.
    l.time = QRect(x, l.header.top(), fm.horizontalAdvance(l.model.timeText), kHeaderHeight);
    x = l.time.right() + 1;
    // A missing folder id counts as 0; ids from 1 up are looked up as folders.
    const qint64 folderId = note.folderId.value_or(0);
    if (folderId >= 1) {
        const QString name = _deps.folderName ? _deps.folderName(folderId) : QString();
        l.folderName = cards::folderChipName(name, w);
    } else if (l.model.folderChip && (!_deps.offers || _deps.offers(QStringLiteral("moveToFolder")))) {
        // "未分类" offers the move into a folder: not drawn while that move waits for its owner.
        l.folderName = QStringLiteral("未分类");
    }
    // With no name the chip keeps an empty rect, and paintHeader() measures the room for actions
    // from the time instead.
    if (!l.folderName.isEmpty()) {
        // 8 before the icon, 14 for the icon, 2 between it and the name: paintHeader() draws the
        // name from the same 24. Without a folder the chip is 14 wider, so a name of 40 makes 64
        // with a folder and 78 without.
        const int chipW = 8 + 14 + 2 + fm.horizontalAdvance(l.folderName) + (folderId >= 1 ? 0 : 14);
        l.folderChip = QRect(x, l.header.top(), chipW, kHeaderHeight);
        x = l.folderChip.right() + 1;
    }
    // Quick actions from the right end, the more-menu last.
    int right = l.header.right() + 1;
    if (_deps.headerActions) {
        l.more = QRect(right - card_paint::kMoreWidth, l.header.top(), card_paint::kMoreWidth, kHeaderHeight);
        right = l.more.left() - card_paint::kActionGap;
    }
    QList<CardLayout::Action> placed;
    // Walking backwards puts the model's last action nearest the right end, and prepending brings
    // the list back to the model's order, left to right.
    for (auto it = l.model.actions.crbegin(); it != l.model.actions.crend(); ++it) {
        int aw = 0;
        cards::HeaderAction action = *it;
        if (action.id == HeaderActionId::draftTag) {
            // The draft slot takes room only while the note has a draft.
            if (!_deps.hasDraft || !_deps.hasDraft(note)) {
                // Skipped before `right` moves, so an absent draft leaves no hole in the row.
                continue;
            }
            action.label = QStringLiteral("有草稿");
        }
        // An action without an icon is sized by its label. Resend adds 19 for the error icon of 15
        // and a gap of 4 that paintHeader() draws itself; the others add 12, which is 6 on either
        // side of a centred label.
        if (action.icon.isEmpty()) {
            aw = fm.horizontalAdvance(action.label) + (action.id == HeaderActionId::resend ? 15 + 4 : 12);
        } else {
            aw = card_paint::kIcon + (action.showLabel ? 4 + fm.horizontalAdvance(action.label) : 0);
        }
        const QRect r(right - aw, l.header.top(), aw, kHeaderHeight);
        placed.prepend({action, r});
        right = r.left() - card_paint::kActionGap;
    }
    l.actions = placed;
}

// The box follows l.checkbox, but the tick's points are fixed offsets from its corner, so a
// different kCheckbox needs new points too.
void NoteCardPainter::paintCheckbox(QPainter& p, const CardLayout& l, bool ticked,
                                    const ThemeColors& c) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards puts the middle of the border's 1-wide pen on pixel centres, which
    // keeps the straight edges sharp.
    const QRectF box = QRectF(l.checkbox).adjusted(0.5, 0.5, -0.5, -0.5);
    if (ticked) {
        p.setPen(Qt::NoPen);
        p.setBrush(c.brandGreen);
        p.drawRoundedRect(box, 4, 4);
        p.setPen(QPen(c.onDark, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF o = box.topLeft();
        const QPointF tick[] = {o + QPointF(3.5, 8), o + QPointF(6.5, 11), o + QPointF(11.5, 4.5)};
        p.drawPolyline(tick, 3);
    } else {
        p.setPen(QPen(c.iconGrey, 1));
        p.setBrush(c.surface);
        p.drawRoundedRect(box, 4, 4);
    }
    p.restore();
}

// Draws from the rects layoutHeader() stored; just the two marks before the time have none, so
// their places are worked out again here.
void NoteCardPainter::paintHeader(QPainter& p, const CardLayout& l, const CardState& s,
                                  const ThemeColors& c) const {
    if (l.model.hidden) {
        return;
    }
    p.save();
    if (s.dragged) {
        // Holds until the restore() at the end, so marks, chip, actions and more button fade
        // together.
        p.setOpacity(0.3);
    }
    p.setFont(card_paint::captionFont());
    int x = l.header.left();
    const int iconTop = l.header.top() + (kHeaderHeight - card_paint::kIcon) / 2;
    if (l.model.toBottomMark) {
        card_paint::drawIcon(p, QStringLiteral("assets/svg/ic_to_bottom.svg"),
                             QRect(x, iconTop, 14, card_paint::kIcon), c.brandGreen);
        x += 18;
    }
    // x does not move on after the pin, because the time that follows has its own rect.
    if (l.model.pinned) {
        card_paint::drawIcon(p, QStringLiteral("assets/svg/ic_top.svg"),
                             QRect(x, iconTop, 16, card_paint::kIcon), c.brandGreen);
    }
    p.setPen(c.secondaryText);
    p.drawText(l.time, Qt::AlignVCenter | Qt::AlignLeft, l.model.timeText);
    if (!l.folderChip.isEmpty()) {
        card_paint::drawIcon(p, QStringLiteral("assets/svg/ic_folder.svg"),
                             QRect(l.folderChip.left() + 8, iconTop + 1, 14, 14), c.iconGrey);
        p.setPen(c.iconGrey);
        p.drawText(l.folderChip.adjusted(8 + 14 + 2, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   l.folderName);
    }
    // Both are the last pixel in use, hence the <= below: with the time ending at 120, an action
    // starting at 120 is left out and one starting at 121 is drawn.
    const int leftLimit = l.folderChip.isEmpty() ? l.time.right() : l.folderChip.right();
    for (const CardLayout::Action& a : l.actions) {
        if (a.rect.left() <= leftLimit) {
            continue;  // no room left of the row: it scrolls in the full header
        }
        // Active or hovered turns green, but dimmed is applied last and wins over both, so a
        // dimmed action gives no answer to the pointer.
        QColor colour = a.action.active ? c.brandGreen : c.secondaryText;
        if (s.hoveredAction == a.action.id && !a.action.dimmed) {
            colour = c.brandGreen;
        }
        if (a.action.dimmed) {
            colour = c.secondaryText;
            colour.setAlphaF(0.3);
        }
        // These two are labels on a filled pill, so the colour chosen above does not apply to
        // them. The pill is 8 shorter than the row at the top and at the bottom.
        if (a.action.id == HeaderActionId::waiting || a.action.id == HeaderActionId::draftTag) {
            p.setPen(Qt::NoPen);
            p.setBrush(c.placeholderFill);
            p.drawRoundedRect(a.rect.adjusted(0, 8, 0, -8), 4, 4);
            p.setPen(c.secondaryText);
            p.drawText(a.rect, Qt::AlignCenter, a.action.label);
            continue;
        }
        // Stays red whatever its hover or active state; the 19 before the label is the icon's 15
        // and the gap of 4 from layoutHeader().
        if (a.action.id == HeaderActionId::resend) {
            card_paint::drawIcon(p, card_paint::kErrorIcon, QRect(a.rect.left(), a.rect.top() + 9, 15, 15),
                                 c.dangerRed);
            p.setPen(c.dangerRed);
            p.drawText(a.rect.adjusted(19, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, a.action.label);
            continue;
        }
        card_paint::drawIcon(p, a.action.icon,
                             QRect(a.rect.left(), iconTop, card_paint::kIcon, card_paint::kIcon), colour);
        if (a.action.showLabel) {
            p.setPen(colour);
            p.drawText(a.rect.adjusted(card_paint::kIcon + 4, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                       a.action.label);
        }
    }
    // The more button's ellipsis, green while its menu stands.
    if (!l.more.isEmpty()) {
        // QRect::center() rounds down for even sizes, which the -1 makes up for: in a rect 24 wide
        // from x 0 the centre is 11, and an icon of 16 starts at 11 - 7 = 4, leaving 4 on both
        // sides.
        card_paint::drawIcon(
            p, QStringLiteral("assets/svg/ic_more.svg"),
            QRect(l.more.center() - QPoint(card_paint::kMoreIcon / 2 - 1, card_paint::kMoreIcon / 2 - 1),
                  QSize(card_paint::kMoreIcon, card_paint::kMoreIcon)),
            s.menuOpen ? c.brandGreen : c.menuMutedText);
    }
    p.restore();
}

}  // namespace vorlen::notes::ui
