#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

#include "models/content_bean.h"
#include "notes/ui/card_media_blocks.h"

class QPainter;

namespace vorlen {
struct ThemeColors;
}

namespace vorlen::notes::ui {

/// The body rows a card draws itself: the state of a link being collected ("内容提取中..." /
/// "内容提取失败"), the AI summary row of a collected link and a location's map picture.
namespace body_rows {

/// True for the parts drawn here rather than by the media blocks.
[[nodiscard]] bool drawsPart(MediaPart part);

/// What a point of a body row reaches.
enum class Target {
    none,           // the row's empty room: the card's own tap
    extractCancel,  // the close icon of the extraction box or failure row
    extractRetry,   // "点击重新提取"
    summaryRetry,   // "重新总结" of a failed summary
    summaryVideo,   // the video picture leading a summary, which takes its own taps
    summaryRow,     // anywhere else on the summary row
};

struct Look {
    /// The link collection's retry and cancel are offered (else they are left out).
    bool linkActions = false;
    /// The first attachment's picture for the summary row; a null image while it loads.
    QImage summaryPicture;
    /// How far the progress rings have turned, in degrees.
    int ringTurn = 0;
};

/// The row shows a turning progress ring (a link being extracted or summarised): the list draws
/// it again while it is in view.
[[nodiscard]] bool spins(const ContentBean& note, MediaPart part);
/// The rings' turn at `ms`: once a second.
[[nodiscard]] inline int ringTurnAt(qint64 ms) {
    return int((ms % 1000) * 360 / 1000);
}

/// The row's height at `width`; 0 when the note shows nothing there.
[[nodiscard]] int height(const ContentBean& note, MediaPart part, int width);
void paint(QPainter& p, const QRect& rect, const ContentBean& note, MediaPart part, const ThemeColors& c,
           const Look& look);
[[nodiscard]] Target target(const ContentBean& note, MediaPart part, int width, QPoint local,
                            bool linkActions);

/// The summary row's leading box inside its part (48 square at the left).
[[nodiscard]] QRect summaryLeadingBox(const QRect& rect);
/// The row is at most this wide.
inline constexpr int kSummaryMaxWidth = 500;
inline constexpr int kSummaryHeight = 48;
/// The map picture.
inline constexpr QSize kMapSize{260, 80};

/// The picture a location note shows above its place (drawn once, shared by every card).
[[nodiscard]] const QImage& mapPicture(qreal devicePixelRatio);

}  // namespace body_rows
}  // namespace vorlen::notes::ui
