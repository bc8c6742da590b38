// A card's status rows: the file upload's and the image-text task's progress, failure, retry
// and close.
#include "notes/ui/note_card_painter.h"

#include <QPainter>

#include <algorithm>

#include "controls/ui/skin_background_painter.h"
#include "editor/ui/cached_note_documents.h"
#include "foundation/theme.h"
#include "notes/ui/card_body_rows.h"
#include "notes/ui/card_frame.h"
#include "notes/ui/card_paint_parts.h"

namespace vorlen::notes::ui {

// Draws up to three independent status rows of a card: the file row, the image-text row and the
// voice conversion row. A row appears when its optional in the layout is set, and its rectangles
// must already be measured, since nothing is placed here. Progress shows as a ring with green
// text, failure as an error icon with red text. CardState matters to the file row alone, where it
// changes the retry wording and the close icon.
void NoteCardPainter::paintStatusRows(QPainter& p, const CardLayout& l, const CardState& s,
                                      const ThemeColors& c) const {
    p.save();
    p.setFont(card_paint::captionFont());
    if (l.fileLook) {
        // The icon of 14 starts 3 down, which centres it in a row 20 high; the text starts at 18,
        // leaving a gap of 4.
        const QRect icon(l.fileRow.left(), l.fileRow.top() + 3, 14, 14);
        if (l.fileLook->running) {
            card_paint::drawRing(p, icon, c.checkedGreen);
            p.setPen(c.checkedGreen);
        } else {
            card_paint::drawIcon(p, card_paint::kErrorIcon, icon, c.dangerRed);
            p.setPen(c.dangerRed);
        }
        p.drawText(l.fileRow.adjusted(18, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, l.fileLook->text);
        // An empty rectangle means that the layout offers no retry, so nothing is drawn for it.
        if (!l.fileRetry.isEmpty()) {
            card_paint::drawRing(p, QRect(l.fileRetry.left(), l.fileRetry.top() + 3, 14, 14), c.brandGreen);
            // Set again because the row's text may have left the pen red.
            p.setPen(c.brandGreen);
            p.drawText(l.fileRetry.adjusted(18, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                       s.fileRetrying ? QStringLiteral("重试中...") : QStringLiteral("点击重试"));
        }
        if (!l.fileClose.isEmpty()) {
            // While closing, the ring takes the icon's place in the same box, so nothing in the
            // row shifts.
            if (s.fileClosing) {
                card_paint::drawRing(p, l.fileClose, c.closeIcon);
            } else {
                card_paint::drawIcon(p, card_paint::kCloseIcon, l.fileClose, c.closeIcon);
            }
        }
    }
    if (l.ocrStatus) {
        // Any stored status other than processing is drawn as a failure.
        const bool running = *l.ocrStatus == cards::OcrTaskStatus::processing;
        const QRect icon(l.ocrRow.left(), l.ocrRow.top() + 3, 14, 14);
        running ? card_paint::drawRing(p, icon, c.brandGreen)
                : card_paint::drawIcon(p, card_paint::kErrorIcon, icon, c.dangerRed);
        p.setPen(running ? c.brandGreen : c.dangerRed);
        p.drawText(l.ocrRow.adjusted(18, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   running ? QStringLiteral("提取图片文字中...") : QStringLiteral("文字提取失败"));
        if (!l.ocrRetry.isEmpty()) {
            card_paint::drawRing(p, QRect(l.ocrRetry.left(), l.ocrRetry.top() + 3, 14, 14), c.brandGreen);
            p.setPen(c.brandGreen);
            p.drawText(l.ocrRetry.adjusted(18, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                       QStringLiteral("点击重试"));
        }
        // Outside the retry test, so the cancel icon shows both while the task runs and after it
        // failed.
        card_paint::drawIcon(p, card_paint::kCloseIcon, l.ocrCancel, c.closeIcon);
    }
    if (l.transState) {
        // Here too any other value reads as failed, so the layout must leave transState unset for
        // a note with nothing to report.
        const bool running = *l.transState == TransTexting::transTexting;
        const QRect icon(l.transRow.left(), l.transRow.top() + 3, 14, 14);
        running ? card_paint::drawRing(p, icon, c.brandGreen)
                : card_paint::drawIcon(p, card_paint::kErrorIcon, icon, c.dangerRed);
        p.setPen(running ? c.brandGreen : c.dangerRed);
        p.drawText(l.transRow.adjusted(18, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   running ? QStringLiteral("转换中") : QStringLiteral("转换失败"));
        // This retry has no ring before it, so its text starts at the box's left edge instead of
        // 18 in.
        if (!l.transRetry.isEmpty()) {
            p.setPen(c.brandGreen);
            p.drawText(l.transRetry, Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("重新转换"));
        }
    }
    // Gives the caller back its own font and pen.
    p.restore();
}

}  // namespace vorlen::notes::ui
