/*
 * Draws list markers, check boxes and quote bars beside a laid-out text document, and finds and
 * flips the check boxes. The functions work from the raw line attributes that the mirror gives for
 * a block format, and painting and hit testing share markerRect, so the clickable place follows
 * the drawn one. The line-break offset from checkBoxAt is what toggleCheckBox expects; it changes
 * the attribute through the controller, and the document itself is just read here.
 */
#include "editor/ui/block_decorations.h"

#include "editor/rich_text_controller.h"
#include "editor/ui/mirror_formats.h"
#include "editor/ui/text_document_mirror.h"
#include "foundation/theme.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace vorlen::editor {

namespace {

const QColor kMarkerColor = Theme::current().colors.editorText;
const QColor kCheckedColor = Theme::current().colors.editorGreen;

struct LineInfo {
    QString list;
    int indent = 0;
    bool quote = false;
};

LineInfo lineInfo(const QTextBlock& b) {
    const QJsonObject raw = TextDocumentMirror::rawAttributes(b.blockFormat());
    return {raw.value(QStringLiteral("list")).toString(), raw.value(QStringLiteral("indent")).toInt(),
            raw.contains(QStringLiteral("blockquote"))};
}

// The marker box of a list line: left of its text, on its first line.
QRectF markerRect(const QTextDocument* doc, const QTextBlock& b) {
    const QRectF br = doc->documentLayout()->blockBoundingRect(b);
    const QTextLayout* layout = b.layout();
    // Without a laid-out line there is no first-line height to take, so the block's height stands
    // in.
    const double lineHeight = layout && layout->lineCount() > 0 ? layout->lineAt(0).height() : br.height();
    const double left = br.left() + b.blockFormat().leftMargin() - MirrorFormats::kListMarkerWidth;
    return {left, br.top(), double(MirrorFormats::kListMarkerWidth), lineHeight};
}

void paintCheckBox(QPainter& p, const QRectF& marker, bool checked) {
    const double side = 14;
    const QRectF box(marker.center().x() - side / 2 - 2, marker.center().y() - side / 2, side, side);
    p.setPen(QPen(checked ? kCheckedColor : Theme::current().colors.editorHint, 1.2));
    p.setBrush(checked ? kCheckedColor : Theme::current().colors.clear);
    p.drawRoundedRect(box, 3, 3);
    if (checked) {
        QPainterPath tick;
        tick.moveTo(box.left() + 3, box.center().y());
        tick.lineTo(box.left() + 6, box.bottom() - 3.5);
        tick.lineTo(box.right() - 3, box.top() + 3.5);
        p.setPen(QPen(Theme::current().colors.onDark, 1.8));
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    }
}

}  // namespace

void paintBlockDecorations(QPainter& p, const QTextDocument* doc, const QRectF& clip) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QHash<int, int> counters;  // ordered-list numbers per indent level
    // The walk starts at the first block even when the clip lies far below, because an ordered
    // item's number depends on the items before it; counting therefore precedes both clip tests.
    // Ordered lines at indents 0, 1, 1, 0, 1 are numbered 1, 1, 2, 2, 1.
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        const LineInfo info = lineInfo(b);
        if (info.list != QLatin1String("ordered")) {
            // Among lines that are not ordered, just one outside a list resets the numbering:
            // ordered, bullet, ordered at one indent gives 1, a dot, then 2.
            if (info.list.isEmpty()) {
                counters.clear();
            }
        } else {
            // A shallower item ends the deeper lists under it.
            for (auto it = counters.begin(); it != counters.end();) {
                // erase returns the next entry, so an erased iterator is not advanced.
                it = it.key() > info.indent ? counters.erase(it) : std::next(it);
            }
            counters[info.indent] += 1;
        }
        const QRectF br = doc->documentLayout()->blockBoundingRect(b);
        // Blocks run downwards, so nothing after this one can reach the clip.
        if (br.top() > clip.bottom()) {
            break;
        }
        if (br.bottom() < clip.top() || (info.list.isEmpty() && !info.quote)) {
            continue;
        }
        if (info.quote) {
            // With a left margin of 20 the bar covers 8 to 11 from the block's left edge.
            p.fillRect(QRectF(br.left() + b.blockFormat().leftMargin() - 12, br.top(), 3, br.height()),
                       Theme::current().colors.editorLightLine);
        }
        const QRectF m = markerRect(doc, b);
        if (info.list == QLatin1String("bullet")) {
            p.setPen(QPen(kMarkerColor, 1.2));
            p.setBrush(info.indent == 0 ? QBrush(kMarkerColor) : QBrush(Theme::current().colors.clear));
            p.drawEllipse(m.center() - QPointF(2, 0), 2.8, 2.8);
        } else if (info.list == QLatin1String("ordered")) {
            p.setPen(kMarkerColor);
            QFont f = p.font();
            MirrorFormats::setPixelSize(f, MirrorFormats::baseFontSize());
            p.setFont(f);
            p.drawText(m.adjusted(-6, 0, -4, 0),
                       (info.indent == 0 ? Qt::AlignHCenter : Qt::AlignRight) | Qt::AlignVCenter,
                       QString::number(counters.value(info.indent, 1)) + QLatin1Char('.'));
        } else if (info.list == QLatin1String("checked") || info.list == QLatin1String("unchecked")) {
            paintCheckBox(p, m, info.list == QLatin1String("checked"));
        }
    }
    p.restore();
}

std::optional<int> checkBoxAt(const QTextDocument* doc, QPointF docPos) {
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        const QRectF br = doc->documentLayout()->blockBoundingRect(b);
        if (br.top() > docPos.y()) {
            break;
        }
        // Both comparisons are strict, so a point on the edge shared by two blocks belongs to the
        // upper one.
        if (br.bottom() < docPos.y()) {
            continue;
        }
        const LineInfo info = lineInfo(b);
        // The whole marker box, widened by 4 on the left and 2 on the right, takes the click, not
        // just the 14 wide square.
        if ((info.list == QLatin1String("checked") || info.list == QLatin1String("unchecked")) &&
            markerRect(doc, b).adjusted(-4, 0, 2, 0).contains(docPos)) {
            // A block at 10 holding "abc" has length 4 with its separator, so its break is at 13.
            return b.position() + b.length() - 1;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

void toggleCheckBox(RichTextController* controller, const QTextDocument* doc, int lineBreak) {
    const QTextBlock b = doc->findBlock(lineBreak);
    // Whatever is not "checked" becomes "checked", even a plain line, so the offset should come
    // from checkBoxAt.
    const bool checked = lineInfo(b).list == QLatin1String("checked");
    controller->formatText(lineBreak, 0, QStringLiteral("list"),
                           checked ? QStringLiteral("unchecked") : QStringLiteral("checked"));
}

}  // namespace vorlen::editor
