/*
 * Turns a note into a card in two steps: layout() measures it into a CardLayout of rects, and the
 * paint methods draw from those rects without measuring the card again. The same layout feeds
 * hitTest(), so what is drawn and what can be pressed come from one set of numbers. Painting is
 * split into a still half (frame, header) and a moving half (media, status rows, mask, theme
 * icon); text and records go to one or the other, as the CardStillLayers flags say. The text's
 * document is not kept in the layout but asked for again from the shared document cache by key,
 * version and width. Optional callbacks in _deps are tested before use, and a missing one mostly
 * drops its element.
 */
#include "notes/ui/note_card_painter.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

#include "controls/read_only_text.h"
#include "controls/ui/skin_background_painter.h"
#include "editor/government_document_policy.h"
#include "editor/ui/cached_note_documents.h"
#include "editor/ui/government_document_styles.h"
#include "foundation/theme.h"
#include "foundation/ui/svg_assets.h"
#include "notes/composer/append/append_record_list_rules.h"
#include "notes/ui/card_body_rows.h"
#include "notes/ui/card_frame.h"
#include "notes/ui/card_paint_parts.h"

namespace vorlen::notes::ui {

NoteCardPainter::NoteCardPainter(Deps deps) : _deps(std::move(deps)) {}

// The header and the body rows both take their width from here, which keeps their edges in line.
// Batch mode gives up room at the right for the checkbox, and a row narrower than its margins
// yields 0 instead of a negative width.
int NoteCardPainter::headerWidthForRow(int rowWidth, bool batchMode) {
    const int right = batchMode ? kBatchMarginRight + kCheckbox + kCheckboxGap : kMarginRight;
    return std::max(0, rowWidth - kMarginLeft - right - 2 * kPadX);
}

// No skin store, no skin on the note, a missing or 0 id and an unresolved skin all give none, and
// the card is then painted plain. The system's dark or light scheme goes into the result, so a
// layout made before a scheme change still holds the old one.
std::optional<controls::SkinBackground> NoteCardPainter::skinOf(const ContentBean& note) const {
    if (!_deps.skins || !note.skin || !note.skin->skinId || *note.skin->skinId == 0) {
        return std::nullopt;
    }
    const bool dark = Theme::systemScheme() == ColorScheme::dark;
    controls::SkinBackground b = controls::skin_background::resolve(
        *_deps.skins, QString::number(*note.skin->skinId), note.skin->mode.value_or(1), dark);
    if (!b.scope.hasSkin) {
        return std::nullopt;  // not in the cache: the plain card
    }
    return b;
}

// The pointer is borrowed from the shared styles; callers must not delete it.
const editor::MirrorStyle* NoteCardPainter::textStyle() const {
    return _deps.governmentDocument ? &editor::governmentDocumentStyles() : nullptr;
}

// layout() and document() both take the colours from here, so the two requests for one card's text
// agree.
editor::EmbedSkinColors NoteCardPainter::embedSkin(const CardLayout& l) {
    editor::EmbedSkinColors colors;
    if (l.skin) {
        colors.hasSkin = true;
        colors.color = l.skin->scope.baseColor;
        colors.darkened = l.skin->scope.accentColor;
    }
    return colors;
}

// Runs a cursor `y` down the card: each row that is shown takes its height plus kRowGap, and the
// gap after the last is taken back before the records and the frame are placed. batchMode,
// expanded, fileRetrying and revealed enter the result, so a card needs a new layout when one of
// them changes.
CardLayout NoteCardPainter::layout(const ContentBean& note, int rowWidth, const CardState& state) const {
    CardLayout l;
    l.width = rowWidth;
    l.skin = skinOf(note);
    layoutHeader(l, note, state.batchMode);
    const int x0 = kMarginLeft + kPadX;
    const int cw = headerWidthForRow(rowWidth, state.batchMode);
    const int frameWidth = cw + 2 * kPadX;
    // bottom() is the header's last pixel: + 1 steps past it and the 2 is the space before the
    // body.
    int y = l.model.hidden ? kPadTop : l.header.bottom() + 1 + 2;
    const int bodyTop = y;
    const cards::BodyParts parts = cards::bodyPartsFor(note);
    auto addPart = [&](MediaPart part) {
        // body_rows measures the parts it draws itself, and the media blocks measure the rest. A
        // height of 0 adds no entry and no gap, so such a part is neither painted nor hit.
        const int h = body_rows::drawsPart(part) ? body_rows::height(note, part, cw)
                      : _deps.media              ? _deps.media->height(note, part, cw)
                                                 : 0;
        if (h > 0) {
            l.parts.append({part, QRect(x0, y, cw, h)});
            y += h + kRowGap;
        }
    };
    if (parts.ocrStatus && _deps.ocrTask) {
        const auto status = _deps.ocrTask(note.unique_id.value_or(QString()));
        // Other statuses take no room at all.
        if (status == cards::OcrTaskStatus::processing || status == cards::OcrTaskStatus::failed) {
            l.ocrStatus = status;
            l.ocrRow = QRect(x0, y, cw, kStatusRowHeight);
            const QFontMetrics fm(card_paint::captionFont());
            const QString text = status == cards::OcrTaskStatus::processing
                                     ? QStringLiteral("提取图片文字中...")
                                     : QStringLiteral("文字提取失败");
            // 18 comes before the text and 8 after it. With x0 at 20 and a failed text 72 wide,
            // the retry starts at 118; if it is 66 wide, the cross follows at 118 + 66 + 8 = 192.
            int x = x0 + 18 + fm.horizontalAdvance(text) + 8;
            if (status == cards::OcrTaskStatus::failed) {
                const int rw = 14 + 4 + fm.horizontalAdvance(QStringLiteral("点击重试"));
                l.ocrRetry = QRect(x, y, rw, kStatusRowHeight);
                x += rw + 8;
            }
            // 5 down from the row's top, the same as the file row's cross.
            l.ocrCancel = QRect(x, y + 5, 10, 10);
            y += kStatusRowHeight + kRowGap;
        }
    }
    // A voice note's transcript hides while its body's toggle says so.
    const bool textHidden = parts.voice && _deps.media && _deps.media->hidesText(note);
    // Hidden or empty content leaves l.text empty, which paintText() and hitTest() take as no
    // text.
    const bool hasText = parts.text && !textHidden && note.content && !note.content->isEmpty();
    std::optional<ContentList> shownContent = note.content;
    if (parts.location) {
        // Replaces the note's own content with two lines, the first in bold. The note itself is
        // not changed.
        if (const auto lines = cards::locationLabelLines(note)) {
            ContentItem first;
            first.insert = lines->first;
            first.attributes.bold = true;
            ContentItem br;
            br.insert = QStringLiteral("\n");
            ContentItem last;
            last.insert = lines->second + QStringLiteral("\n");
            shownContent = ContentList{first, br, last};
        }
    }
    // A location's lines are enough even if the note has no text of its own. Without a document
    // cache nothing can be measured, so the text is left out.
    if ((hasText || (parts.location && shownContent && !shownContent->isEmpty())) && _deps.documents) {
        l.documentKey = card_paint::noteKey(note);
        editor::Delta shown = controls::read_only_text::displayDelta(shownContent);
        if (_deps.governmentDocument) {
            shown = editor::GovernmentDocumentPolicy::forReadOnlyDisplay(shown);
        }
        // The shown text is part of the version: a search's marks or a renamed tag keep the time.
        l.documentVersion = qint64(
            qHashMulti(0, note.update_time.value_or(0), editor::CachedNoteDocuments::fingerprint(shown)));
        // Moved only after the fingerprint was taken from it. The layout keeps the delta so that
        // document() can later ask with the same contents.
        l.delta = std::make_shared<const editor::Delta>(std::move(shown));
        QTextDocument* doc = _deps.documents->document(l.documentKey, l.documentVersion, *l.delta, cw,
                                                       embedSkin(l), textStyle());
        // Without a document the height counts as 0, and the layout still goes on.
        const double textHeight = doc ? doc->size().height() : 0;
        const bool expandable = !parts.location;
        // A location gets no button and a limit of 1e9, so its lines are never cut off; other text
        // collapses at kMaxCollapsedHeight unless expanded.
        l.textGeometry = controls::ExpandableTextGeometry::layout(
            cw, textHeight,
            expandable ? std::optional<QSizeF>(card_paint::expandButtonSize(state.expanded)) : std::nullopt,
            state.expanded, expandable ? controls::ExpandableTextGeometry::kMaxCollapsedHeight : 1e9);
        // Rounded up so that the last line keeps its lowest pixels: 40.2 becomes 41.
        l.text = QRect(x0, y, cw, int(std::ceil(l.textGeometry.height)));
        y += l.text.height() + kRowGap;
    }
    // The voice body under its transcript.
    if (parts.voice) {
        addPart(MediaPart::voice);
        // A transcription running now takes precedence over the state stored in the note; with
        // neither, the state is unTransText and no row appears.
        const TransTexting trans =
            _deps.transcribing && _deps.transcribing(note.unique_id.value_or(QString()))
                ? TransTexting::transTexting
                : note.isTranslationText.value_or(TransTexting::unTransText);
        // A vault note (isVault 1) gets no row even while transcribing; a missing flag counts as
        // 0.
        if (note.isVault.value_or(0) != 1 &&
            (trans == TransTexting::transTexting || trans == TransTexting::transTextFail)) {
            l.transState = trans;
            l.transRow = QRect(x0, y, cw, kStatusRowHeight);
            if (trans == TransTexting::transTextFail) {
                const QFontMetrics fm(card_paint::captionFont());
                const int x = x0 + 18 + fm.horizontalAdvance(QStringLiteral("转换失败")) + 8;
                l.transRetry =
                    QRect(x, y, fm.horizontalAdvance(QStringLiteral("重新转换")), kStatusRowHeight);
            }
            y += kStatusRowHeight + kRowGap;
        }
    }
    // From here on, the order of these calls is the order of the parts from top to bottom.
    if (parts.extractBox) {
        addPart(MediaPart::extractBox);
    }
    if (parts.pictures) {
        addPart(MediaPart::pictures);
    }
    if (parts.aiSummary) {
        addPart(MediaPart::aiSummary);
    }
    if (parts.video) {
        addPart(MediaPart::video);
    }
    if (parts.fileSummary) {
        l.fileLook = cards::fileSummaryLook(note.fileSummaryStatus);
        // A status without a look gets no row, and the retry and close rects stay empty.
        if (l.fileLook) {
            const QFontMetrics fm(card_paint::captionFont());
            l.fileRow = QRect(x0, y, cw, kStatusRowHeight);
            int x = x0 + 18 + fm.horizontalAdvance(l.fileLook->text) + 8;
            if (l.fileLook->retry) {
                // Measured with the label that is shown now, so the cross after it moves when a
                // retry starts or ends.
                const int rw = 14 + 4 +
                               fm.horizontalAdvance(state.fileRetrying ? QStringLiteral("重试中...")
                                                                       : QStringLiteral("点击重试"));
                l.fileRetry = QRect(x, y, rw, kStatusRowHeight);
                x += rw + 8;
            }
            if (l.fileLook->close) {
                l.fileClose = QRect(x, y + 5, 10, 10);
            }
            y += kStatusRowHeight + kRowGap;
        }
    }
    if (parts.file) {
        addPart(MediaPart::file);
    }
    if (parts.location) {
        addPart(MediaPart::locationMap);
    }
    // Takes back the gap after the last row. The test keeps an empty body at height 0, since it
    // has no gap to give up.
    if (y > bodyTop) {
        y -= kRowGap;
    }
    // As wide as the frame, including the side padding the rows leave free, so the mask reaches
    // from edge to edge.
    l.body = QRect(kMarginLeft, bodyTop, frameWidth, std::max(0, y - bodyTop));
    // Placed after the body was closed, which leaves the records outside the mask.
    layoutRecords(l, note, x0, cw, y, state);
    if (!l.recordsBlock.isEmpty()) {
        y = l.recordsBlock.bottom() + 1;
    }
    // The rows under a mask are laid out as usual, so their rects do not depend on it; the flag
    // makes hitTest() answer `mask` and paintMoving() cover the body. A quote dialog never masks.
    l.masked = note.encipherStatus == 1 && _deps.showType != NoteShowType::quoteDialog && !state.revealed;
    if (_deps.themeSymbol && _deps.showType != NoteShowType::detailPage) {
        // Over the body's lower right corner: 3 of space above, 6 to its right; takes no room.
        if (const std::optional<QString> symbol = _deps.themeSymbol(note)) {
            l.themeSymbol = *symbol;
            // `y` is the end of the content, records included. On a short card the max() stops the
            // icon 3 below the body's top instead of letting it climb into the header.
            l.themeIcon = QRect(x0 + cw - 6 - kThemeIcon, std::max(bodyTop + 3, y - kThemeIcon), kThemeIcon,
                                kThemeIcon);
        }
    }
    const int frameBottom = y + kPadBottom;
    l.frame = QRect(kMarginLeft, 0, frameWidth, frameBottom);
    if (state.batchMode) {
        // Beside the frame at the right and centred on its height: a frame 100 high with a box of
        // 16 would put it at 42.
        l.checkbox = QRect(l.frame.right() + 1 + kBatchMarginRight, (frameBottom - kCheckbox) / 2, kCheckbox,
                           kCheckbox);
    }
    l.height = frameBottom + kMarginBottom;
    return l;
}

// Asks with the key, version, delta and style that layout() used; l.text.width() is the width it
// measured at. Any other width would break the lines differently from the stored geometry. Null
// when the card has no text or there is no cache, so callers have to test it.
QTextDocument* NoteCardPainter::document(const CardLayout& l) const {
    if (!l.delta || !_deps.documents) {
        return nullptr;
    }
    return _deps.documents->document(l.documentKey, l.documentVersion, *l.delta, l.text.width(), embedSkin(l),
                                     textStyle());
}

namespace {

bool holdsEmbeds(const std::shared_ptr<const editor::Delta>& delta) {
    if (!delta) {
        return false;
    }
    const QList<editor::DeltaOp>& ops = delta->ops();
    return std::any_of(ops.begin(), ops.end(), [](const editor::DeltaOp& op) { return op.isEmbed(); });
}

}  // namespace

// Tells which layers stay the same between repaints; no value means the card cannot be split. The
// flags must go unchanged to both paintStill() and paintMoving(), or text and records would be
// drawn twice or not at all.
std::optional<CardStillLayers> NoteCardPainter::stillLayers(const CardLayout& l, const CardState& s) const {
    // A skin's picture arrives later and a dragged header fades: those cards are drawn as they are.
    if (l.skin || s.dragged) {
        return std::nullopt;
    }
    CardStillLayers still;
    // Embeds (pictures, tables, chips) and a selection change the text without a new layout.
    still.text = l.text.isEmpty() ||
                 (!holdsEmbeds(l.delta) && !(s.selection && s.selection->first != s.selection->second));
    // Media or embeds in a single record move the whole list to the moving half. A card without
    // records counts as still.
    still.records = std::all_of(l.records.begin(), l.records.end(), [](const RecordLayout& r) {
        return r.parts.isEmpty() && !holdsEmbeds(r.delta);
    });
    return still;
}

// Both halves get the same flags, so text and records are drawn exactly once, whichever half takes
// them.
void NoteCardPainter::paint(QPainter& p, const CardLayout& l, const ContentBean& note, const CardState& s,
                            const ThemeColors& c) const {
    paintStill(p, l, s, c, {});
    paintMoving(p, l, note, s, c, {});
}

// Called from either half. The button is drawn even if the document could not be had, since it
// depends on the geometry alone.
void NoteCardPainter::paintText(QPainter& p, const CardLayout& l, const CardState& s,
                                const ThemeColors& c) const {
    if (l.text.isEmpty()) {
        return;
    }
    if (QTextDocument* doc = document(l)) {
        const QRectF clip = l.textGeometry.textClip;
        if (_deps.documents) {
            _deps.documents->paint(p, doc, l.text.topLeft(), clip);
        }
        // Two equal ends are just a caret and draw nothing. The highlight goes on after the text,
        // so it lies over the letters.
        if (s.selection && s.selection->first != s.selection->second) {
            paintSelection(p, l, doc, *s.selection, c);
        }
    }
    if (l.textGeometry.buttonShown) {
        p.save();
        p.setFont(Theme::current().font(int(card_paint::kExpandFontPx)));
        p.setPen(c.brandGreen);
        // The offset counts from the text's corner. The collapsed label sits 8 lower than the
        // expanded one.
        const QPointF at = QPointF(l.text.topLeft()) + l.textGeometry.buttonOffset;
        p.drawText(QRectF(at.x(), at.y() + (s.expanded ? 0 : 8), l.textGeometry.buttonWidth, 20),
                   Qt::AlignLeft | Qt::AlignTop,
                   s.expanded ? QStringLiteral("收起") : QStringLiteral("展开"));
        p.restore();
    }
}

// Goes from back to front: frame, skin, checkbox, header, text, records. Later layers cover
// earlier ones, so the frame has to come first.
void NoteCardPainter::paintStill(QPainter& p, const CardLayout& l, const CardState& s, const ThemeColors& c,
                                 CardStillLayers still) const {
    // The frame and its shadow: a soft one at rest, a deeper one under the pointer; a ticked card of
    // a batch selection is light green with a green border.
    const bool ticked = s.batchMode && s.batchSelected;
    CardFrameLook look;
    look.hovered = s.hovered;
    look.shadow = c.black;
    look.shadow.setAlphaF(s.hovered ? 0.02 : 0.012);
    look.fill = ticked ? c.batchSelectedCard : c.notePlainBackground;
    if (ticked) {
        look.border = c.brandGreen;
    }
    paintCardFrame(p, l.frame, look);
    // A ticked card leaves its skin out, because the picture would hide the light green fill that
    // marks the selection.
    if (!ticked && l.skin) {
        // The skin under the card's rounded clip.
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF frame(l.frame);
        QPainterPath clip;
        clip.addRoundedRect(frame, 8, 8);
        // Intersecting keeps a clip the caller has set; replacing it would let the skin paint
        // outside the area being redrawn.
        p.setClipPath(clip, Qt::IntersectClip);
        controls::paintSkinBackground(p, frame, *l.skin, _deps.skinPictures);
        p.restore();
    }
    if (s.batchMode) {
        paintCheckbox(p, l, ticked, c);
    }

    paintHeader(p, l, s, c);
    if (still.text) {
        paintText(p, l, s, c);
    }
    if (still.records) {
        paintRecords(p, l, s, c);
    }
}

// Comes after paintStill() on the same card: the mask has to cover the body's text, media and
// status rows, and the theme icon goes on last, over the mask.
void NoteCardPainter::paintMoving(QPainter& p, const CardLayout& l, const ContentBean& note,
                                  const CardState& s, const ThemeColors& c, CardStillLayers still) const {
    if (!still.text) {
        paintText(p, l, s, c);
    }
    for (const CardLayout::Part& part : l.parts) {
        paintPart(p, part.rect, note, part.part, c);
    }
    paintStatusRows(p, l, s, c);
    if (!still.records) {
        paintRecords(p, l, s, c);
    }
    if (l.masked && !l.body.isEmpty()) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        QColor veil = c.brandGreen;
        veil.setAlphaF(0.08);
        p.setPen(Qt::NoPen);
        // The plain fill does the hiding. The green veil at 0.08 on its own would leave the text
        // below readable.
        p.setBrush(c.notePlainBackground);
        p.drawRoundedRect(l.body, 8, 8);
        p.setBrush(veil);
        p.drawRoundedRect(l.body, 8, 8);
        // The lock is a picture (the icon font's lock glyph is not shipped), in the brand green:
        // the veil lies over the plain card, not over a blurred body, so white would not show.
        const bool tall = l.body.height() >= 50;
        // From a body height of 50 the lock is 32 and centred, with the hint on its own line
        // below; a lower body gets a lock of 20 with the hint beside it.
        const int lockSize = tall ? 32 : 20;
        const QPixmap lock =
            SvgAssets::pixmap(QStringLiteral("assets/app_icon/e632.svg"), QSize(lockSize, lockSize),
                              p.device()->devicePixelRatioF(), c.brandGreen);
        const QString hint = QStringLiteral("点击查看加密内容");
        p.setPen(c.brandGreen);
        p.setFont(card_paint::captionFont());
        const QFontMetrics fm(p.font());
        const QPointF middle = QRectF(l.body).center();
        if (tall) {
            // The pixmap is made for the device's pixel ratio, so its own rect is given as the
            // source and the target stays in logical pixels.
            p.drawPixmap(QRectF(middle.x() - lockSize / 2.0, middle.y() - lockSize / 2.0, lockSize, lockSize),
                         lock, QRectF(lock.rect()));
            if (s.hovered) {
                const QRectF line(l.body.left(), middle.y() + 48 - fm.height() / 2.0, l.body.width(),
                                  fm.height());
                p.drawText(line, Qt::AlignCenter, hint);
            }
        } else {
            // Without the hint the width is 0 and the lock stands alone in the middle. A hint 112
            // wide makes 120 with its gap, so the lock moves to 70 left of the middle and the hint
            // starts 42 left of it.
            const qreal textWidth = s.hovered ? 8 + fm.horizontalAdvance(hint) : 0;
            const qreal left = middle.x() - (lockSize + textWidth) / 2.0;
            p.drawPixmap(QRectF(left, middle.y() - lockSize / 2.0, lockSize, lockSize), lock,
                         QRectF(lock.rect()));
            if (s.hovered) {
                p.drawText(QRectF(left + lockSize + 8, l.body.top(), textWidth, l.body.height()),
                           Qt::AlignLeft | Qt::AlignVCenter, hint);
            }
        }
        p.restore();
    }
    if (!l.themeIcon.isEmpty()) {
        const QImage symbol = _deps.symbolImage ? _deps.symbolImage(l.themeSymbol) : QImage();
        p.save();
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Without a picture from symbolImage, a rounded block holds the icon's place.
        if (symbol.isNull()) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(c.placeholderFill);
            p.drawRoundedRect(QRectF(l.themeIcon), 4, 4);
        } else {
            p.drawImage(QRectF(l.themeIcon), symbol);
        }
        p.restore();
    }
}

// The range counts document positions and leaves its end out. It is cut to each line: 3 to 8 over
// a line holding 0 to 5 fills 3 to 5 there and 5 to 8 on the next.
void NoteCardPainter::paintSelection(QPainter& p, const CardLayout& l, QTextDocument* doc,
                                     std::pair<int, int> range, const ThemeColors& c) const {
    // A selection dragged backwards has its ends swapped, so they are put in order first.
    const int from = std::min(range.first, range.second);
    const int to = std::max(range.first, range.second);
    p.save();
    p.translate(l.text.topLeft());
    // Has to follow the translate(), as the clip counts from the text's corner. It keeps the
    // highlight out of the lines a collapsed text hides.
    p.setClipRect(l.textGeometry.textClip);
    p.setPen(Qt::NoPen);
    p.setBrush(c.editorSelection);
    // A start past the document's end finds no valid block, and the loop does not run.
    for (QTextBlock block = doc->findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        const QTextLayout* layout = block.layout();
        if (!layout) {
            continue;
        }
        // A line's y counts from its block, so the block's own place is added when the rect is
        // drawn.
        const QPointF origin = doc->documentLayout()->blockBoundingRect(block).topLeft();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const int lineStart = block.position() + line.textStart();
            const int lineEnd = lineStart + line.textLength();
            const int a = std::max(from, lineStart);
            const int b = std::min(to, lineEnd);
            // Skips lines outside the range and empty lines, which have no width to fill.
            if (a >= b) {
                continue;
            }
            // cursorToX() wants a position within the block, so the block's start is taken off. In
            // right-to-left text x2 can be left of x1, hence the min() and abs() below.
            const double x1 = line.cursorToX(a - block.position());
            const double x2 = line.cursorToX(b - block.position());
            p.drawRect(QRectF(origin.x() + std::min(x1, x2), origin.y() + line.y(), std::abs(x2 - x1),
                              line.height()));
        }
    }
    p.restore();
}

// The media blocks are called for every part, even one that body_rows draws; body_rows then paints
// its own over that.
void NoteCardPainter::paintPart(QPainter& p, const QRect& rect, const ContentBean& note, MediaPart part,
                                const ThemeColors& c) const {
    if (_deps.media) {
        // The blocks draw their own parts (and learn which surface shows them).
        _deps.media->paint(p, rect, note, part, c);
    }
    if (body_rows::drawsPart(part)) {
        body_rows::Look look;
        look.linkActions = _deps.linkActions;
        // Without a turn source the ring stands at 0.
        look.ringTurn = _deps.ringTurn ? _deps.ringTurn() : 0;
        if (part == MediaPart::aiSummary && _deps.media) {
            look.summaryPicture = _deps.media->summaryPicture(note);
        }
        body_rows::paint(p, rect, note, part, c, look);
    }
}

}  // namespace vorlen::notes::ui
