/*
 * Reserves a fixed height for each media part of a card and fills four of them with a rounded box
 * bearing the part's name. The card asks `height` for the room a part takes, then hands `paint` a
 * rectangle for it. No state is kept between the two calls, so both decide from the part they are
 * given, and a change to one part usually has to be made in both.
 */
#include "notes/ui/card_media_blocks.h"

#include <QPainter>

#include "foundation/theme.h"

namespace vorlen::notes::ui {
namespace {

// A note without an attachment list counts the same as one with an empty list: 0.
int attachmentCount(const ContentBean& note) {
    return note.attachment ? int(note.attachment->size()) : 0;
}

QString partName(MediaPart part) {
    switch (part) {
        case MediaPart::pictures:
            return QStringLiteral("图片");
        case MediaPart::video:
            return QStringLiteral("视频");
        case MediaPart::file:
            return QStringLiteral("文件");
        case MediaPart::voice:
            return QStringLiteral("语音");
        case MediaPart::aiSummary:
            return QStringLiteral("AI总结");
        case MediaPart::extractBox:
            return QStringLiteral("内容提取中...");
        case MediaPart::locationMap:
            return QStringLiteral("地图");
    }
    // Reached only by a value outside the enum, as each part returns above.
    return {};
}

}  // namespace

// Only the picture grid looks at the note: three attachments give 110, none gives 0. The other
// parts have their height whether or not the note holds such media, so the caller has to ask just
// for parts the note has.
int PlaceholderMediaBlocks::height(const ContentBean& note, MediaPart part, int width) const {
    Q_UNUSED(width);
    switch (part) {
        case MediaPart::pictures:
            return attachmentCount(note) > 0 ? 110 : 0;
        case MediaPart::video:
            return 120;
        case MediaPart::file:
            return 56;
        case MediaPart::voice:
            return 44;
        case MediaPart::aiSummary:
            return 48;
        case MediaPart::extractBox:
            return 110;
        case MediaPart::locationMap:
            return 80;
    }
    return 0;
}

void PlaceholderMediaBlocks::paint(QPainter& painter, const QRect& rect, const ContentBean& note,
                                   MediaPart part, const ThemeColors& colors) const {
    Q_UNUSED(note);
    // These parts still have a height above: the space is reserved here and filled by the card.
    if (part == MediaPart::aiSummary || part == MediaPart::extractBox || part == MediaPart::locationMap) {
        return;  // the card draws these rows itself
    }
    // The painter is shared with the rest of the card, so its pen, brush, font and hints are put
    // back at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(part == MediaPart::extractBox ? colors.popoverFill : colors.placeholderFill);
    const QRect box = part == MediaPart::extractBox ? QRect(rect.topLeft(), QSize(160, rect.height())) : rect;
    painter.drawRoundedRect(box, 4, 4);
    painter.setPen(part == MediaPart::extractBox ? colors.brandGreen : colors.tertiaryText);
    painter.setFont(Theme::current().font(Theme::current().fonts.caption));
    painter.drawText(box, Qt::AlignCenter, partName(part));
    painter.restore();
}

}  // namespace vorlen::notes::ui
