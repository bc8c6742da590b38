#include "detail/ui/speaker_timeline_bar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "detail/note_detail_logic.h"

namespace vorlen::detail::ui {
namespace {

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
    _weights.clear();
    _colors.clear();
    _weightSum = 0;
    if (!_logic) {
        return;
    }
    const QList<TranscriptSegment> segments = _logic->currentTranscriptSegments();
    _totalMs = transcript_text::timelineTotalMs(segments, _logic->audioDuration());
    _weights = transcript_text::timelineWeights(segments, _totalMs);
    const std::optional<QString>& selected = _logic->selectedSpeakerKey();
    for (int i = 0; i < segments.size(); ++i) {
        _weightSum += static_cast<double>(_weights[i]);
        const QString key = transcript_text::speakerKey(segments[i]);
        if (selected && key != *selected) {
            _colors.append(kUnselected);
            continue;
        }
        const auto color = _logic->getSpeakerColor(key);
        _colors.append(QColor::fromRgb(
            color ? color->bgColor : transcript_text::speakerPalette()[segments[i].paletteIndex()]));
    }
    update();
}

qint64 SpeakerTimelineBar::millisecondsAt(double ratio) const {
    return _logic ? transcript_text::millisecondsAtTimelineRatio(_logic->currentTranscriptSegments(),
                                                                 _totalMs, _weights, ratio)
                  : 0;
}

void SpeakerTimelineBar::paintEvent(QPaintEvent*) {
    if (_weightSum <= 0 || width() <= 0) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bar(0, (height() - kBarHeight) / 2.0, width(), kBarHeight);
    QPainterPath clip;
    clip.addRoundedRect(bar, kBarHeight / 2.0, kBarHeight / 2.0);
    p.setClipPath(clip);
    double x = 0;
    for (int i = 0; i < _weights.size(); ++i) {
        const double w = static_cast<double>(_weights[i]) / _weightSum * width();
        // Neighbouring shares of one colour are drawn as one run.
        int j = i;
        double run = w;
        while (j + 1 < _weights.size() && _colors[j + 1] == _colors[i]) {
            ++j;
            run += static_cast<double>(_weights[j]) / _weightSum * width();
        }
        p.fillRect(QRectF(x, bar.top(), run, bar.height()), _colors[i]);
        x += run;
        i = j;
    }
}

void SpeakerTimelineBar::mouseReleaseEvent(QMouseEvent* event) {
    if (!_logic || width() <= 0) {
        return;
    }
    const double r = std::clamp(event->position().x() / width(), 0.0, 1.0);
    _logic->playFromTimestamp(std::llround(static_cast<double>(millisecondsAt(r)) / 1000.0));
}

}  // namespace vorlen::detail::ui
