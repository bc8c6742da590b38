/*
 * Draws the transcript as one strip, each segment as wide as its weight and coloured by its
 * speaker, and turns a released click into a playback position. A rebuild only marks the shares
 * stale; painting or asking for a time works them out and caches them. Painting blends the shares
 * into a one-pixel-high image, kept until the width in device pixels changes or a rebuild drops
 * it. The cached weights match the logic's segments only if rebuild is called whenever those
 * change.
 */
#include "detail/ui/speaker_timeline_bar.h"

#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <cmath>

#include "detail/note_detail_logic.h"

namespace vorlen::detail::ui {
namespace {

// Used for segments of speakers other than the selected one, and for columns no share covers.
const QColor kUnselected(0xE3, 0xE4, 0xE5);
constexpr int kBarHeight = 8;

}  // namespace

SpeakerTimelineBar::SpeakerTimelineBar(NoteDetailLogic* logic, QWidget* parent)
    : QWidget(parent), _logic(logic) {
    setObjectName(QStringLiteral("speakerTimeline"));
    setFixedHeight(10);
    setCursor(Qt::PointingHandCursor);
    rebuild();
}

void SpeakerTimelineBar::rebuild() {
    // Worked out when the bar is next drawn or pressed: a hidden transcript tab rebuilt as its
    // data arrives does not pay for thousands of shares in the same turn.
    _stale = true;
    // paintEvent redraws the row when its width differs, so without this a bar of unchanged width
    // would keep its old colours.
    _row = QImage();
    update();
}

void SpeakerTimelineBar::ensureShares() const {
    if (!_stale) {
        return;
    }
    // Cleared even when the logic is gone: the weights are then empty with a sum of 0, and
    // paintEvent draws nothing.
    _stale = false;
    _weights.clear();
    _colors.clear();
    _weightSum = 0;
    _row = QImage();
    if (!_logic) {
        return;
    }
    const QList<TranscriptSegment> segments = _logic->currentTranscriptSegments();
    _totalMs = transcript_text::timelineTotalMs(segments, _logic->audioDuration());
    _weights = transcript_text::timelineWeights(segments, _totalMs);
    const std::optional<QString>& selected = _logic->selectedSpeakerKey();
    // A few speakers over thousands of segments: each speaker's colour is looked up once.
    QHash<QString, std::optional<QRgb>> known;
    _colors.reserve(segments.size());
    for (int i = 0; i < segments.size(); ++i) {
        _weightSum += static_cast<double>(_weights[i]);
        const QString key = transcript_text::speakerKey(segments[i]);
        // With no speaker selected, all segments keep their speaker's colour.
        if (selected && key != *selected) {
            _colors.append(kUnselected);
            continue;
        }
        auto at = known.find(key);
        if (at == known.end()) {
            const auto color = _logic->getSpeakerColor(key);
            // A speaker without a colour is stored as none, so that answer isn't looked up again
            // either. The fallback below is taken per segment, from its own palette index.
            at = known.insert(key, color ? std::optional<QRgb>(color->bgColor) : std::nullopt);
        }
        _colors.append(
            QColor::fromRgb(at->value_or(transcript_text::speakerPalette()[segments[i].paletteIndex()])));
    }
}

qint64 SpeakerTimelineBar::millisecondsAt(double ratio) const {
    ensureShares();
    return _logic ? transcript_text::millisecondsAtTimelineRatio(_logic->currentTranscriptSegments(),
                                                                 _totalMs, _weights, ratio)
                  : 0;
}

// Needs `pixels` and `_weightSum` above 0, which paintEvent checks before the call.
QImage SpeakerTimelineBar::drawRow(int pixels) const {
    QImage row(pixels, 1, QImage::Format_RGB32);
    auto* line = reinterpret_cast<QRgb*>(row.scanLine(0));
    // Thousands of shares over a few hundred pixels: one pass over both, each column taking the
    // colours of its shares by their covered widths.
    const double scale = pixels / _weightSum;
    double start = 0;
    int share = 0;
    for (int column = 0; column < pixels; ++column) {
        double r = 0, g = 0, b = 0, covered = 0;
        while (share < _weights.size()) {
            const double end = start + static_cast<double>(_weights[share]) * scale;
            const double part = std::min<double>(end, column + 1) - std::max<double>(start, column);
            if (part > 0) {
                const QColor& c = _colors[share];
                r += c.red() * part;
                g += c.green() * part;
                b += c.blue() * part;
                covered += part;
            }
            // The share reaches into the next column, so `share` and `start` stay for it to go on
            // from.
            if (end > column + 1) {
                break;
            }
            start = end;
            ++share;
        }
        // Divided by the covered width and not by 1, so a partly covered column, as rounding may
        // leave at the end, isn't darkened.
        line[column] = covered > 0 ? qRgb(static_cast<int>(std::lround(r / covered)),
                                          static_cast<int>(std::lround(g / covered)),
                                          static_cast<int>(std::lround(b / covered)))
                                   : kUnselected.rgb();
    }
    return row;
}

void SpeakerTimelineBar::paintEvent(QPaintEvent*) {
    ensureShares();
    if (_weightSum <= 0 || width() <= 0) {
        return;
    }
    // Rounded up to whole device pixels: a width of 301 at ratio 1.5 is 451.5, so 452.
    const int pixels = std::max(1, static_cast<int>(std::ceil(width() * devicePixelRatioF())));
    if (_row.width() != pixels) {
        _row = drawRow(pixels);
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const QRectF bar(0, (height() - kBarHeight) / 2.0, width(), kBarHeight);
    // The row stretched over the bar's height, filling its rounded shape in one pass.
    QBrush brush(QPixmap::fromImage(_row));
    // Fits the row to the logical width, 452 columns into 301 in that example. Vertically the
    // brush repeats its single row, which fills the bar's height.
    brush.setTransform(QTransform::fromScale(static_cast<double>(width()) / pixels, 1.0));
    p.setPen(Qt::NoPen);
    p.setBrush(brush);
    p.drawRoundedRect(bar, kBarHeight / 2.0, kBarHeight / 2.0);
}

void SpeakerTimelineBar::mouseReleaseEvent(QMouseEvent* event) {
    if (!_logic || width() <= 0) {
        return;
    }
    // A drag may end outside the widget, so the ratio is held between 0 and 1.
    const double r = std::clamp(event->position().x() / width(), 0.0, 1.0);
    // Milliseconds become the nearest whole second: 1499 gives 1 and 1500 gives 2.
    _logic->playFromTimestamp(std::llround(static_cast<double>(millisecondsAt(r)) / 1000.0));
}

}  // namespace vorlen::detail::ui
