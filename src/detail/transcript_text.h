#pragma once

#include <QList>
#include <QRgb>
#include <QString>
#include <QStringList>

#include "models/transcript_segment.h"

namespace vorlen::detail {

/// One hit of a transcript search: the segment's index and the hit's offset in its text.
struct OriginTextSearchMatch {
    int segmentIndex = 0;
    int start = 0;
    bool operator==(const OriginTextSearchMatch&) const = default;
};

/// The transcript's text rules shared by the controller and the views.
namespace transcript_text {

/// Lower case one UTF-16 unit at a time, so every offset of the folded text is an offset of the
/// original: the search and the drawn runs agree.
[[nodiscard]] QString fold(const QString& text);
/// The starts of `keyword` in `text` (both folded), each search going on after the previous hit.
[[nodiscard]] QList<int> hitsIn(const QString& text, const QString& keyword);
/// Every hit in transcript order, by segment and then by offset.
[[nodiscard]] QList<OriginTextSearchMatch> findMatches(const QList<TranscriptSegment>& segments,
                                                       const QString& keyword);

/// A transcript's text folded once (as `fold` does) into one run, so that each search is a
/// single substring scan; hits never span two segments and are the ones `findMatches` gives.
class SearchText final {
public:
    SearchText() = default;
    explicit SearchText(const QList<TranscriptSegment>& segments);

    /// Whether this was built from `segments` (the very list, not a copy that changed since).
    [[nodiscard]] bool isOf(const QList<TranscriptSegment>& segments) const;
    [[nodiscard]] QList<OriginTextSearchMatch> find(const QString& keyword) const;

private:
    QList<TranscriptSegment> _source;  // held, so the list it came from cannot be mistaken
    QString _folded;                   // the segments' folded texts, each followed by a separator
    QList<qsizetype> _starts;          // where each segment's text starts in `_folded`
};

/// The speaker key: the name when not empty, else "发言人 " and the id, else empty.
[[nodiscard]] QString speakerKey(const TranscriptSegment& segment);
/// The distinct non-empty speaker keys in order of first appearance.
[[nodiscard]] QStringList orderedSpeakerKeys(const QList<TranscriptSegment>& segments);
/// The eight speaker colours (text and background alike).
[[nodiscard]] const QList<QRgb>& speakerPalette();

/// The transcript as copied: a header line per segment (speaker and start, each when switched on
/// and not empty), then its text; segments joined by line breaks.
[[nodiscard]] QString plainText(const QList<TranscriptSegment>& segments, bool showSpeaker,
                                bool showTimestamp);

/// A play position: minutes (not limited to 59) and seconds, two digits each ("122:05").
[[nodiscard]] QString formatPlayTime(qint64 seconds);
/// A speed label: "1X" for exactly 1, else the shortest decimal with a fraction ("2.0X").
[[nodiscard]] QString formatSpeed(double speed);

/// The timeline's length in milliseconds: the audio's and every end, at least 1.
[[nodiscard]] qint64 timelineTotalMs(const QList<TranscriptSegment>& segments, qint64 durationSeconds);
/// Each segment's share of the timeline: its own length, else an even part of `totalMs`.
[[nodiscard]] QList<qint64> timelineWeights(const QList<TranscriptSegment>& segments, qint64 totalMs);
/// The audio time under a point `ratio` (0..1) along the timeline.
[[nodiscard]] qint64 millisecondsAtTimelineRatio(const QList<TranscriptSegment>& segments, qint64 totalMs,
                                                 const QList<qint64>& weights, double ratio);

}  // namespace transcript_text
}  // namespace vorlen::detail
