/*
 * Measures, paints and hit-tests the body rows for link extraction, the AI summary and the
 * location map. height(), paint() and target() each derive the row's state afresh from the note,
 * so they agree as long as they get the same note and the same link action flag. Shared helpers
 * return the rectangles of the tappable pieces in coordinates local to the row: painting moves
 * them to the row's place, target() tests them as they are. Ring animation is driven from outside:
 * spins() says whether a row needs redrawing and Look carries the angle. The one thing kept
 * between calls is the cache of map pictures.
 */
#include "notes/ui/card_body_rows.h"

#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <cmath>

#include "foundation/theme.h"
#include "foundation/ui/svg_assets.h"
#include "notes/cards/card_rules.h"

namespace vorlen::notes::ui::body_rows {
namespace {

const QString kCloseIcon = QStringLiteral("assets/svg/ic_closeWindow.svg");
const QString kRefreshIcon = QStringLiteral("assets/svg/ic_refresh.svg");
const QString kArrowIcon = QStringLiteral("assets/images/my_arrowright.png");
const QString kPinIcon = QStringLiteral("assets/svg/menu/ic_location.svg");

// Sizes here are logical pixels; painting and hit-testing both depend on them.
constexpr QSize kExtractBox{160, 110};
constexpr int kExtractRing = 32;
constexpr int kExtractClose = 12;
constexpr int kFailedRowHeight = 20;
constexpr int kFailedClose = 10;
constexpr int kSummaryRing = 16;
constexpr int kSummaryArrow = 20;
constexpr int kMapTop = 2;  // with the card's row gap: 10 under the text

QFont font(int px) {
    return Theme::current().font(px);
}

// A waiting link counts as parsing, so it gets the same box, ring and cancel icon.
bool parsing(const ContentBean& note) {
    const ParseLinkStatus s = note.parseLinkStatus();
    return s == ParseLinkStatus::waiting || s == ParseLinkStatus::parsing;
}

bool parseFailed(const ContentBean& note) {
    return note.parseLinkStatus() == ParseLinkStatus::failed;
}

// A missing attachment list counts as an empty one.
int attachments(const ContentBean& note) {
    return note.attachment ? int(note.attachment->size()) : 0;
}

enum class Summary { running, done, failed, other };
// An absent status is read as 0 and falls to `other`, as does an unknown number. `done` and
// `other` look and react alike here, since the code below tests just for `running` and `failed`.
Summary summaryState(const ContentBean& note) {
    switch (note.shareParseStatus.value_or(0)) {
        case 1:
            return Summary::running;
        case 2:
            return Summary::done;
        case 3:
            return Summary::failed;
        default:
            return Summary::other;
    }
}

void drawIcon(QPainter& p, const QString& asset, const QRect& r, const QColor& colour) {
    // The shorter side sets the size, so the icon stays square in an oblong rectangle.
    const int side = std::min(r.width(), r.height());
    const QPixmap pm = SvgAssets::pixmap(asset, QSize(side, side), p.device()->devicePixelRatioF(), colour);
    p.drawPixmap(r.center() - QPoint(side / 2, side / 2), pm);
}

// A progress ring: three quarters of a circle, turned by `turn` degrees.
void drawRing(QPainter& p, const QRectF& r, const QColor& colour, double stroke, int turn) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, stroke, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock, so `90 -
    // turn` starts at the top and moves clockwise as `turn` grows. At turn 90 the arc starts at
    // three o'clock and runs clockwise to twelve. The inset by `stroke` keeps the pen's outer half
    // inside `r`.
    p.drawArc(r.adjusted(stroke, stroke, -stroke, -stroke), (90 - turn) * 16, -270 * 16);
    p.restore();
}

// The failure row's pieces from its left edge: the text, "点击重新提取" and the close icon.
struct FailedRow {
    QRect text;
    QRect retry;
    QRect close;
};
// Lays the pieces out for both paintExtract() and target(), so the drawn text and the tappable
// area cannot drift apart. Without link actions `retry` and `close` stay null rectangles and must
// not be used. The widths are measured in the 12 px font that paintExtract() draws with; change
// the two together.
FailedRow failedRow(bool linkActions) {
    const QFontMetrics fm(font(12));
    FailedRow r;
    r.text = QRect(0, 0, fm.horizontalAdvance(QStringLiteral("内容提取失败")), kFailedRowHeight);
    if (linkActions) {
        // QRect::right() is the last pixel inside, hence the + 1: a text 72 wide ends at 71, and
        // the retry text starts at 82 after a gap of 10.
        r.retry = QRect(r.text.right() + 1 + 10, 0, fm.horizontalAdvance(QStringLiteral("点击重新提取")),
                        kFailedRowHeight);
        r.close = QRect(r.retry.right() + 1 + 10, (kFailedRowHeight - kFailedClose) / 2, kFailedClose,
                        kFailedClose);
    }
    return r;
}

// Local to the extraction box: 160 - 12 - 6 puts the icon at x 142, 6 from the top and right
// edges.
QRect extractClose() {
    return {kExtractBox.width() - kExtractClose - 6, 6, kExtractClose, kExtractClose};
}

QString summaryTitle(const ContentBean& note, Summary s) {
    switch (s) {
        case Summary::running:
            return QStringLiteral("AI智能总结中...");
        case Summary::failed:
            return QStringLiteral("解析失败，请重新尝试!");
        default:
            return note.title.value_or(QString());
    }
}

// paintSummary() also uses this answer to reserve room beside the title.
bool showsArrow(const ContentBean& note, Summary s) {
    return s != Summary::running && s != Summary::failed && attachments(note) > 0;
}

// At most two lines of `text` in `width`, the second cut with an ellipsis.
QStringList twoLines(const QString& text, const QFont& f, int width) {
    QStringList out;
    QTextLayout layout(text, f);
    layout.beginLayout();
    int start = 0;
    while (out.size() < 2) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        // The line is broken when its width is set, so textLength() must not be read before this.
        line.setLineWidth(width);
        if (out.size() == 1) {
            // The whole remaining text is passed in, not just this line's share, so that anything
            // beyond the second line shows up as an ellipsis.
            out.append(QFontMetrics(f).elidedText(text.mid(start), Qt::ElideRight, width));
        } else {
            out.append(text.mid(start, line.textLength()));
        }
        start += line.textLength();
    }
    layout.endLayout();
    return out;
}

// Paints nothing when the link is neither being parsed nor failed, matching the height of 0 given
// for that case.
void paintExtract(QPainter& p, const QRect& rect, const ContentBean& note, const ThemeColors& c,
                  bool linkActions, int turn) {
    if (parsing(note)) {
        const QRect box(rect.topLeft(), kExtractBox);
        p.setPen(Qt::NoPen);
        p.setBrush(c.popoverFill);
        p.drawRoundedRect(QRectF(box), 4, 4);
        p.setFont(font(12));
        const QFontMetrics fm(p.font());
        // Ring, gap of 8 and text are centred as one block: with a text height of 16 that is 56,
        // so it starts 27 below the top of the 110 high box.
        const int contentHeight = kExtractRing + 8 + fm.height();
        const int top = box.top() + (box.height() - contentHeight) / 2;
        drawRing(p, QRectF(box.center().x() - kExtractRing / 2.0, top, kExtractRing, kExtractRing),
                 c.brandGreen, 2.5, turn);
        p.setPen(c.brandGreen);
        p.drawText(QRect(box.left() + 10, top + kExtractRing + 8, box.width() - 20, fm.height()),
                   Qt::AlignCenter, QStringLiteral("内容提取中..."));
        if (linkActions) {
            drawIcon(p, kCloseIcon, extractClose().translated(rect.topLeft()), c.closeIcon);
        }
        return;
    }
    if (!parseFailed(note)) {
        return;
    }
    const FailedRow r = failedRow(linkActions);
    p.setFont(font(12));
    p.setPen(c.dangerRed);
    p.drawText(r.text.translated(rect.topLeft()), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("内容提取失败"));
    if (linkActions) {
        p.setPen(c.brandGreen);
        p.drawText(r.retry.translated(rect.topLeft()), Qt::AlignVCenter | Qt::AlignLeft,
                   QStringLiteral("点击重新提取"));
        drawIcon(p, kCloseIcon, r.close.translated(rect.topLeft()), c.closeIcon);
    }
}

// Scales the picture until it covers the box and lets the excess spill over: 200 x 100 in a 48
// square becomes 96 x 48. The caller must have set a clip and must not pass a null image.
void drawCovering(QPainter& p, const QImage& image, const QRect& box) {
    const QSizeF size = QSizeF(image.size()).scaled(QSizeF(box.size()), Qt::KeepAspectRatioByExpanding);
    const QRectF target(box.center().x() + 0.5 - size.width() / 2, box.center().y() + 0.5 - size.height() / 2,
                        size.width(), size.height());
    p.drawImage(target, image);
}

// Paints the tinted row, then the leading box under its own clip, then the title and arrow. The
// leading box shows a ring, a retry prompt or the attachment's picture, depending on the state.
void paintSummary(QPainter& p, const QRect& rect, const ContentBean& note, const ThemeColors& c,
                  const Look& look) {
    const Summary s = summaryState(note);
    const QRect row(rect.topLeft(), QSize(std::min(rect.width(), kSummaryMaxWidth), kSummaryHeight));
    const QColor fill = ThemeColors::withAlpha(c.brandGreen, 13.0 / 255.0);
    QPainterPath rowPath;
    rowPath.addRoundedRect(QRectF(row), 6, 6);
    p.fillPath(rowPath, fill);
    const QRect lead = summaryLeadingBox(rect);
    p.save();
    QPainterPath leadPath;
    leadPath.addRoundedRect(QRectF(lead), 6, 6);
    // Intersecting keeps the clip the painter came with, so a partly visible row does not paint
    // outside it.
    p.setClipPath(leadPath, Qt::IntersectClip);
    // The box is tinted a second time over the row's fill, which makes it stand out slightly.
    p.fillPath(leadPath, fill);
    if (s == Summary::running) {
        drawRing(p,
                 QRectF(lead.center().x() - kSummaryRing / 2.0 + 0.5,
                        lead.center().y() - kSummaryRing / 2.0 + 0.5, kSummaryRing, kSummaryRing),
                 c.brandGreen, 1.5, look.ringTurn);
    } else if (s == Summary::failed) {
        // Without link actions a failed summary leaves this box empty, and target() then treats it
        // as part of the row.
        if (look.linkActions) {
            const QFont f = font(10);  // 9.6 rounds to the nearest pixel size
            const QFontMetrics fm(f);
            // Icon of 18, gap of 2 and text are centred together: with a text height of 12 that is
            // 32 of 48, so the icon starts at 8 and the text at 28.
            const int top = lead.top() + (lead.height() - 18 - 2 - fm.height()) / 2;
            drawIcon(p, kRefreshIcon, QRect(lead.center().x() - 9, top, 18, 18), c.brandGreen);
            p.setFont(f);
            p.setPen(c.brandGreen);
            p.drawText(QRect(lead.left(), top + 20, lead.width(), fm.height()), Qt::AlignCenter,
                       QStringLiteral("重新总结"));
        }
    } else if (attachments(note) > 0) {
        // While the picture is missing the tint stays visible, and the video mark or the count is
        // still drawn on it.
        if (!look.summaryPicture.isNull()) {
            drawCovering(p, look.summaryPicture, lead);
        }
        if (cards::summaryVideoOpen(note).videoPicture) {
            // A white play mark in a shadowed round frame.
            p.setRenderHint(QPainter::Antialiasing);
            // QRectF gives the exact middle, 24 in a 48 box, where QRect::center() would round
            // down to 23.
            const QPointF centre = QRectF(lead).center();
            p.setPen(Qt::NoPen);
            p.setBrush(Theme::current().colors.cardVideoMarkShadow);
            p.drawEllipse(centre, 12, 12);
            p.setPen(QPen(Theme::current().colors.onDark, 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(centre, 10, 10);
            p.setPen(Qt::NoPen);
            p.setBrush(Theme::current().colors.onDark);
            // The corners average to about x = -0.2, so the triangle's centre of mass sits close
            // to the middle of the ring.
            const QPointF tri[] = {centre + QPointF(-3, -5), centre + QPointF(-3, 5),
                                   centre + QPointF(5.5, 0)};
            p.drawPolygon(tri, 3);
        } else if (attachments(note) > 1) {
            const QString count = QString::number(attachments(note));
            const QFont f = font(12);
            const QFontMetrics fm(f);
            // One digit 7 wide gives 15 and is raised to 16; two digits 14 wide give 22. The badge
            // sits flush in the bottom right corner, where the clip rounds it.
            const QSize badge(std::max(16, fm.horizontalAdvance(count) + 8), fm.height());
            const QRect b(lead.right() + 1 - badge.width(), lead.bottom() + 1 - badge.height(), badge.width(),
                          badge.height());
            // Only its top-left corner is curved.
            QPainterPath path;
            path.moveTo(b.right() + 1, b.top());
            path.lineTo(b.left() + 6, b.top());
            path.quadTo(b.left(), b.top(), b.left(), b.top() + 6);
            path.lineTo(b.left(), b.bottom() + 1);
            path.lineTo(b.right() + 1, b.bottom() + 1);
            path.closeSubpath();
            p.setRenderHint(QPainter::Antialiasing);
            p.fillPath(path, Theme::current().colors.surface);
            p.setFont(f);
            p.setPen(c.secondaryText);
            p.drawText(b, Qt::AlignCenter, count);
        }
    }
    // Drops the leading box's clip; without this the title and arrow would be cut away.
    p.restore();

    const bool arrow = showsArrow(note, s);
    const int titleLeft = lead.right() + 1 + 10;
    // In a row 400 wide the title runs from 58 to 364 with an arrow, whose icon rectangle starts
    // at 372, and to 390 without one.
    const int titleRight = row.right() + 1 - (arrow ? kSummaryArrow + 16 : 10);
    const QFont f = font(14);
    const QFontMetrics fm(f);
    // The lower limit of 10 keeps the layout width positive in a very narrow row.
    const QStringList lines = twoLines(summaryTitle(note, s), f, std::max(10, titleRight - titleLeft));
    p.setFont(f);
    p.setPen(s == Summary::running ? c.brandGreen : s == Summary::failed ? c.dangerRed : c.primaryText);
    int y = row.top() + (row.height() - fm.height() * int(lines.size())) / 2;
    for (const QString& line : lines) {
        p.drawText(QRect(titleLeft, y, titleRight - titleLeft, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   line);
        y += fm.height();
    }
    if (arrow) {
        drawIcon(p, kArrowIcon,
                 QRect(row.right() + 1 - 8 - kSummaryArrow, row.center().y() - kSummaryArrow / 2 + 1,
                       kSummaryArrow, kSummaryArrow),
                 c.closeIcon);
    }
}

// Draws a fixed, invented street map. Nothing in it comes from a note, which is why a single
// picture can serve every location.
QImage drawMap(qreal dpr) {
    // Rounded up so a fractional ratio loses no edge: at 1.33 the picture is 346 x 107 pixels. The
    // coordinates below remain logical, within 260 x 80.
    QImage image(QSize(int(std::ceil(kMapSize.width() * dpr)), int(std::ceil(kMapSize.height() * dpr))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF all(QPointF(0, 0), QSizeF(kMapSize));
    p.fillRect(all, Theme::current().colors.mapGround);
    // Blocks, a park and a river under the streets.
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::current().colors.mapBlock);
    for (const QRectF& r : {QRectF(14, 8, 60, 26), QRectF(92, 6, 48, 30), QRectF(160, 44, 70, 28),
                            QRectF(18, 50, 44, 24), QRectF(206, 6, 44, 26)}) {
        p.drawRoundedRect(r, 2, 2);
    }
    // The order matters from here on, as later shapes cover earlier ones: park, river, streets,
    // main road, pin.
    p.setBrush(Theme::current().colors.mapPark);
    p.drawRoundedRect(QRectF(84, 48, 58, 26), 6, 6);
    QPainterPath river;
    river.moveTo(0, 66);
    river.cubicTo(60, 40, 120, 92, 180, 60);
    river.cubicTo(210, 44, 240, 40, 260, 30);
    p.setPen(QPen(Theme::current().colors.mapRiver, 7, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(river);
    p.setPen(QPen(Theme::current().colors.mapStreet, 6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(0, 42), QPointF(260, 40));
    p.drawLine(QPointF(82, 0), QPointF(86, 80));
    p.drawLine(QPointF(150, 0), QPointF(152, 80));
    p.setPen(QPen(Theme::current().colors.mapMainRoad, 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(0, 18), QPointF(260, 76));
    // The place: a pin in the middle.
    const QPixmap pin = SvgAssets::pixmap(kPinIcon, QSize(26, 26), dpr, Theme::current().colors.dangerRed);
    // The 26 px pin is placed at (117, 18), so the map's centre at (130, 40) falls near its lower
    // end.
    p.drawPixmap(QPointF(all.center().x() - 13, all.center().y() - 22), pin);
    p.end();
    return image;
}

}  // namespace

// Must name the states in which paint() draws a ring; a state left out here would show a ring that
// stands still.
bool spins(const ContentBean& note, MediaPart part) {
    return (part == MediaPart::extractBox && parsing(note)) ||
           (part == MediaPart::aiSummary && summaryState(note) == Summary::running);
}

// A part added here also needs its case in height(), paint() and target(), whose defaults give 0,
// nothing and `none`.
bool drawsPart(MediaPart part) {
    return part == MediaPart::aiSummary || part == MediaPart::extractBox || part == MediaPart::locationMap;
}

QRect summaryLeadingBox(const QRect& rect) {
    return {rect.topLeft(), QSize(kSummaryHeight, kSummaryHeight)};
}

// Draws the picture on the first request for a ratio and hands out the cached one afterwards. The
// reference points into the hash, so use it before asking for another ratio, which may move the
// entries. The cache has no lock, so calls must not overlap on several threads.
const QImage& mapPicture(qreal devicePixelRatio) {
    static QHash<int, QImage> pictures;
    // Hundredths make a whole-number key from the ratio: 1.25 becomes 125.
    const int key = int(std::lround(devicePixelRatio * 100));
    auto it = pictures.find(key);
    if (it == pictures.end()) {
        it = pictures.insert(key, drawMap(devicePixelRatio));
    }
    return *it;
}

// The width has no effect because the boxes are fixed and the summary title is held to two lines.
// The results are 110 or 20 for a link being parsed or failed, 48 for the summary and 82 for the
// map.
int height(const ContentBean& note, MediaPart part, int width) {
    Q_UNUSED(width);
    switch (part) {
        case MediaPart::extractBox:
            return parsing(note) ? kExtractBox.height() : parseFailed(note) ? kFailedRowHeight : 0;
        case MediaPart::aiSummary:
            return kSummaryHeight;
        case MediaPart::locationMap:
            return kMapTop + kMapSize.height();
        default:
            return 0;
    }
}

void paint(QPainter& p, const QRect& rect, const ContentBean& note, MediaPart part, const ThemeColors& c,
           const Look& look) {
    // Pen, brush, clip and hints changed below are undone at the end, so the caller's painter
    // comes back as it was.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    switch (part) {
        case MediaPart::extractBox:
            paintExtract(p, rect, note, c, look.linkActions, look.ringTurn);
            break;
        case MediaPart::aiSummary:
            paintSummary(p, rect, note, c, look);
            break;
        case MediaPart::locationMap: {
            const QRect box(rect.left(), rect.top() + kMapTop, kMapSize.width(), kMapSize.height());
            QPainterPath path;
            path.addRoundedRect(QRectF(box), 4, 4);
            p.setClipPath(path, Qt::IntersectClip);
            // The picture is scaled into the logical box, so one of 520 x 160 pixels at ratio 2
            // fills 260 x 80.
            p.drawImage(box, mapPicture(p.device()->devicePixelRatioF()));
            break;
        }
        default:
            break;
    }
    p.restore();
}

// `local` is measured from the row's top left corner. `linkActions` must match the flag given to
// paint(), otherwise taps would reach icons that are not drawn or miss those that are.
Target target(const ContentBean& note, MediaPart part, int width, QPoint local, bool linkActions) {
    // Small icons get 4 extra pixels on each side, so the 10 px close icon reacts over 18.
    auto near = [&](const QRect& r) { return r.adjusted(-4, -4, 4, 4).contains(local); };
    switch (part) {
        case MediaPart::extractBox:
            if (!linkActions) {
                return Target::none;
            }
            if (parsing(note)) {
                return near(extractClose()) ? Target::extractCancel : Target::none;
            }
            if (parseFailed(note)) {
                const FailedRow r = failedRow(true);
                // The gap of 10 before the icon is wider than the extra 4, so this area does not
                // reach into the retry text.
                if (near(r.close)) {
                    return Target::extractCancel;
                }
                return r.retry.contains(local) ? Target::extractRetry : Target::none;
            }
            return Target::none;
        case MediaPart::aiSummary: {
            // Room to the right of the drawn row is not part of it: in a wide card x = 499 still
            // hits the row, x = 500 does not.
            if (local.x() >= std::min(width, kSummaryMaxWidth)) {
                return Target::none;
            }
            const Summary s = summaryState(note);
            const bool inLead = summaryLeadingBox(QRect(0, 0, width, kSummaryHeight)).contains(local);
            // A failed summary without link actions falls through to the plain row, as does a tap
            // on the ring of a running one.
            if (inLead && s == Summary::failed && linkActions) {
                return Target::summaryRetry;
            }
            if (inLead && s != Summary::running && s != Summary::failed &&
                cards::summaryVideoOpen(note).videoPicture) {
                return Target::summaryVideo;
            }
            return Target::summaryRow;
        }
        default:
            return Target::none;
    }
}

}  // namespace vorlen::notes::ui::body_rows
