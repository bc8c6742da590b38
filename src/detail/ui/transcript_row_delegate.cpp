/*
 * Lays out, measures and paints the segment rows of the transcript list. partsOf places the
 * speaker, time, copy label and text of a row, and both sizeHint and paint go through it, so the
 * height given to the view matches what is drawn. Heights are cached per segment for one row
 * width, which setRowWidth must supply before the view asks for sizes. The cache can't see that
 * texts, names or switches have changed, so invalidate has to be called then. The header row gets
 * its stored height here and no painting.
 */
#include "detail/ui/transcript_row_delegate.h"

#include <QPainter>
#include <QTextLayout>

#include <cmath>

#include "detail/note_detail_logic.h"
#include "detail/transcript_list_model.h"
#include "detail/ui/play_marks.h"
#include "foundation/theme.h"

namespace vorlen::detail::ui {
namespace {

constexpr int kSide = 16;
constexpr int kTop = 10;
constexpr int kBottom = 10;
constexpr int kSpeakerLine = 24;
// Height of the line above segment 0 when speakers are hidden, so that the copy label still has
// room there.
constexpr int kEmptyLine = 20;
constexpr int kAvatar = 20;
constexpr int kMark = 14;  // the play or pause mark after a segment's time
constexpr int kCopyRoom = 80;
const QColor kCurrentHit(0xFF, 0xC5, 0x3D);
const QColor kOtherHit(0xCE, 0xF1, 0xDF);
const QColor kDefaultNamePill(0xF0, 0xF0, 0xF0);
// With an alpha of 26 out of 255 this is a tint of about a tenth, laid down before the text.
const QColor kChapterFlash(0x08, 0xB8, 0x60, 26);

QFont textFont() {
    return Theme::current().font(15);
}

QFont smallFont() {
    return Theme::current().font(13);
}

}  // namespace

TranscriptRowDelegate::TranscriptRowDelegate(NoteDetailLogic* logic, TranscriptListModel* model,
                                             QObject* parent)
    : QStyledItemDelegate(parent), _logic(logic), _model(model) {}

// Returns the height between the row's top padding and its text: 24 with a speaker or time line,
// 20 for segment 0 when speakers are hidden, otherwise 0. partsOf compares the result with
// kSpeakerLine to decide whether speaker and time get boxes at all, so the two heights must stay
// different.
int TranscriptRowDelegate::speakerLineHeight(int segmentIndex) const {
    if (!_logic) {
        return 0;
    }
    const QList<TranscriptSegment> segments = _logic->currentTranscriptSegments();
    if (segmentIndex < 0 || segmentIndex >= segments.size()) {
        return 0;
    }
    if (!_logic->showSpeaker()) {
        if (segmentIndex == 0) {
            return kEmptyLine;
        }
        if (!_logic->showTimestamp() || !segments[segmentIndex].beginTime) {
            return 0;
        }
    }
    return kSpeakerLine;
}

// Needs a live _logic and a valid segmentIndex, which partsOf checks first; nothing is checked
// again here. The base colour spans the whole text and goes into the list first, so that the hits
// appended after it win where they overlap.
std::shared_ptr<QTextLayout> TranscriptRowDelegate::layoutText(int segmentIndex, int width,
                                                               bool current) const {
    const QList<TranscriptSegment> segments = _logic->currentTranscriptSegments();
    const QString text = segments[segmentIndex].text;
    auto layout = std::make_shared<QTextLayout>(text, textFont());
    QList<QTextLayout::FormatRange> formats;
    const QColor base = current ? Theme::current().colors.brandGreen : Theme::current().colors.primaryText;
    QTextLayout::FormatRange all;
    all.start = 0;
    all.length = static_cast<int>(text.size());
    all.format.setForeground(base);
    formats.append(all);
    // The drawn runs use the controller's own hits, so that offsets always agree with them.
    if (!_logic->searchKeyword().isEmpty()) {
        const int length = static_cast<int>(_logic->searchKeyword().size());
        for (const OriginTextSearchMatch& m : _logic->searchMatches()) {
            // A hit that would run past the end of this text is dropped: with 10 characters and a
            // keyword of 3, a start of 8 gives 11 and is skipped, while 7 still fits.
            if (m.segmentIndex != segmentIndex || m.start + length > text.size()) {
                continue;
            }
            QTextLayout::FormatRange hit;
            hit.start = m.start;
            hit.length = length;
            hit.format.setForeground(Theme::current().colors.primaryText);
            hit.format.setBackground(_logic->isCurrentMatch(segmentIndex, m.start) ? kCurrentHit : kOtherHit);
            formats.append(hit);
        }
    }
    layout->setFormats(formats);
    const QFontMetricsF metrics(textFont());
    // Lines are spaced by hand at 1.7 times the font height, with the extra split above and below.
    // A font height of 20 gives a spacing of 34, so the first line sits at y 7 and the second at
    // 41.
    const double lineHeight = metrics.height() * 1.7;
    layout->beginLayout();
    double y = 0;
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y + (lineHeight - metrics.height()) / 2));
        y += lineHeight;
    }
    layout->endLayout();
    return layout;
}

// Without a logic, or for an index out of range, the parts come back empty and `layout` is null,
// so a caller that draws must check the index first, as paint does.
SegmentRowParts TranscriptRowDelegate::partsOf(int segmentIndex, const QRect& given) const {
    // Every row is laid out at the list's width, whatever width the view gives its item.
    const QRect rect(given.left(), given.top(), _rowWidth, given.height());
    SegmentRowParts parts;
    if (!_logic) {
        return parts;
    }
    const QList<TranscriptSegment> segments = _logic->currentTranscriptSegments();
    if (segmentIndex < 0 || segmentIndex >= segments.size()) {
        return parts;
    }
    const TranscriptSegment& s = segments[segmentIndex];
    const int lineHeight = speakerLineHeight(segmentIndex);
    const int top = rect.top() + kTop;
    const QFontMetrics small(smallFont());
    int x = rect.left() + kSide;
    if (lineHeight == kSpeakerLine) {
        if (_logic->showSpeaker()) {
            // Avatar, a gap of 6, the name and 12 of padding. A name 40 wide gives 78, so in a row
            // starting at 0 the speaker box begins at 16 and the time box at 102.
            const int w = kAvatar + 6 + small.horizontalAdvance(s.speakerInfo()) + 12;
            parts.speaker = QRect(x, top, w, kSpeakerLine);
            x += w + 8;
        }
        if (_logic->showTimestamp() && s.beginTime) {
            // The extra 24 holds the play mark that paint adds: a gap of 4 and a mark of 14, with
            // 6 left over.
            const int w = small.horizontalAdvance(s.beginTimeText()) + 24;
            parts.time = QRect(x, top, w, kSpeakerLine);
        }
    }
    if (segmentIndex == 0) {
        parts.copy = QRect(rect.right() - kSide - kCopyRoom, top, kCopyRoom, kSpeakerLine);
    }
    const int width = std::max(40, rect.width() - 2 * kSide);
    // Being current changes the text's colour and not its font, so cached heights need no update
    // when playback moves to another segment.
    const bool current = _model && _model->isCurrentSegment(segmentIndex);
    parts.layout = layoutText(segmentIndex, width, current);
    // Rounded up so that a fractional height such as 33.4 gets 34 whole pixels.
    const int textHeight = static_cast<int>(std::ceil(parts.layout->boundingRect().height()));
    parts.text = QRect(rect.left() + kSide, top + lineHeight, width, textHeight);
    return parts;
}

QSize TranscriptRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (index.data(TranscriptListModel::isHeaderRole).toBool()) {
        return QSize(_rowWidth, _headerHeight);
    }
    const int segment = index.data(TranscriptListModel::segmentIndexRole).toInt();
    (void)option;
    const int width = _rowWidth;
    // The cache is keyed by segment alone, so heights made for another width must go before the
    // lookup. The initial -1 matches no row width.
    if (width != _heightsWidth) {
        _heights.clear();
        _heightsWidth = width;
    }
    if (const auto it = _heights.constFind(segment); it != _heights.cend()) {
        return QSize(width, *it);
    }
    // Laid out at the origin, the text's bottom edge gives the height directly. With a speaker
    // line of 24 and text 50 high, the text spans 34 to 83, and 83 + 1 + 10 makes 94. Empty parts
    // have a bottom of -1 and give 10.
    const SegmentRowParts parts = partsOf(segment, QRect(0, 0, width, 0));
    const int height = parts.text.bottom() + 1 + kBottom;
    _heights.insert(segment, height);
    return QSize(width, height);
}

void TranscriptRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    if (!_logic || index.data(TranscriptListModel::isHeaderRole).toBool()) {
        return;
    }
    const int segmentIndex = index.data(TranscriptListModel::segmentIndexRole).toInt();
    const QList<TranscriptSegment> segments = _logic->currentTranscriptSegments();
    if (segmentIndex < 0 || segmentIndex >= segments.size()) {
        return;
    }
    const TranscriptSegment& s = segments[segmentIndex];
    const ThemeColors& colors = Theme::current().colors;
    const bool current = index.data(TranscriptListModel::isCurrentRole).toBool();
    // All early returns come before this save, so it is matched by the restore at the end and no
    // pen, brush or font leaks into the next row.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The chapter flash of a jump: the segments inside the current chapter.
    const auto& chapters = _logic->chapterData();
    const auto chapter = _logic->currentChapterIndex();
    if (_logic->highlightChapterSegment() && chapters && chapter &&
        *chapter < chapters->chaptersData.size() && s.beginTime && s.endTime) {
        const ChapterDataItem& c = chapters->chaptersData[*chapter];
        // The segment must lie wholly inside the chapter, ends included: for a chapter from 60 to
        // 120, a segment from 59 to 61 stays untinted.
        if (*s.beginTime >= c.start && *s.endTime <= c.end) {
            painter->fillRect(option.rect, kChapterFlash);
        }
    }
    const SegmentRowParts parts = partsOf(segmentIndex, option.rect);
    // The font partsOf measured the labels with; another one here would not fit their boxes.
    painter->setFont(smallFont());
    if (!parts.speaker.isEmpty()) {
        // The colour is looked up by user name. Without one, the avatar falls back to the
        // segment's palette entry and the name to the secondary text colour.
        const auto color = _logic->getSpeakerColor(s.userName.value_or(QString()));
        const QColor avatarFill =
            QColor::fromRgb(color ? color->bgColor : transcript_text::speakerPalette()[s.paletteIndex()]);
        const QRect avatar(parts.speaker.left(), parts.speaker.center().y() - kAvatar / 2, kAvatar, kAvatar);
        painter->setPen(Qt::NoPen);
        painter->setBrush(avatarFill);
        painter->drawEllipse(avatar);
        painter->setPen(colors.onDark);
        painter->drawText(avatar, Qt::AlignCenter, s.avatarText());
        // What remains beside the avatar is the name's width plus 12, so the centred name has 6 on
        // either side inside the pill.
        const QRect label = parts.speaker.adjusted(kAvatar + 6, 2, 0, -2);
        if (s.isDefaultName()) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(kDefaultNamePill);
            painter->drawRoundedRect(label, 4, 4);
            painter->setPen(colors.secondaryText);
        } else {
            painter->setPen(color ? QColor::fromRgb(color->textColor) : colors.secondaryText);
        }
        painter->drawText(label, Qt::AlignCenter, s.speakerInfo());
    }
    if (!parts.time.isEmpty()) {
        painter->setPen(current ? colors.brandGreen : colors.secondaryText);
        const QString label = s.beginTimeText();
        painter->drawText(parts.time, Qt::AlignVCenter | Qt::AlignLeft, label);
        if (_logic->summaryType() == SummaryType::audio) {
            // The grey mark after the time: pause for the segment that plays, else play.
            const int advance = painter->fontMetrics().horizontalAdvance(label);
            const QRect mark(parts.time.left() + advance + 4, parts.time.center().y() - kMark / 2, kMark,
                             kMark);
            const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
            painter->drawPixmap(mark,
                                playMark(current && _logic->isPlaying(), kMark, colors.secondaryText, dpr));
        }
    }
    if (!parts.copy.isEmpty()) {
        painter->setPen(colors.secondaryText);
        painter->drawText(parts.copy, Qt::AlignVCenter | Qt::AlignRight, QStringLiteral("全文复制"));
    }
    // Line positions inside the layout are relative to the text box, so its top left corner is the
    // drawing origin.
    parts.layout->draw(painter, parts.text.topLeft());
    painter->setPen(colors.divider);
    painter->drawLine(option.rect.left() + kSide, option.rect.bottom(), option.rect.right() - kSide,
                      option.rect.bottom());
    painter->restore();
}

}  // namespace vorlen::detail::ui
