/*
 * Folds transcript text to lower case for searching, and works out speaker keys, the copied text,
 * time and speed labels and positions on the timeline. Folding maps one UTF-16 unit to one unit,
 * so lengths and offsets stay those of the original; both search paths depend on that. The search
 * class joins the folded segments into one run and turns each hit back into a segment index and an
 * offset. For the timeline, the total length feeds the weights, and both feed the step from ratio
 * to time, so the three must be worked out from the same segments.
 */
#include "detail/transcript_text.h"

#include <QLocale>
#include <QStringMatcher>

#include <algorithm>
#include <cmath>
#include <memory>

namespace vorlen::detail::transcript_text {

namespace {

/// The lower case of every UTF-16 unit, worked out once: a transcript folds at a table look-up
/// per unit, with the same mapping as `QChar::toLower`.
const char16_t* foldTable() {
    // A function-local static is initialised once, even when threads race for the first call, and
    // then lives until the program ends.
    static const std::unique_ptr<char16_t[]> table = [] {
        auto t = std::make_unique<char16_t[]>(0x10000);
        // The counter is wider than the units it counts: a `char16_t` would wrap from 0xFFFF to 0
        // and the loop would not end.
        for (char32_t u = 0; u < 0x10000; ++u) {
            t[u] = QChar(char16_t(u)).toLower().unicode();
        }
        return t;
    }();
    return table.get();
}

/// `text` case-folded into `to`, which has room for it.
void foldTo(const QString& text, QChar* to) {
    const char16_t* table = foldTable();
    // A 16-bit unit cannot exceed 0xFFFF, so the look-up needs no bounds check. Surrogate halves
    // are looked up singly like other units, which keeps the length unchanged.
    const char16_t* from = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        to[i] = QChar(table[from[i]]);
    }
}

/// Separates the segments in the folded run; a hit that would reach it is dropped.
constexpr char16_t kSeparator = u'\n';

}  // namespace

QString fold(const QString& text) {
    QString out(text.size(), Qt::Uninitialized);
    foldTo(text, out.data());
    return out;
}

// Hits do not overlap: "aa" in "aaaa" gives 0 and 2, in "aaa" just 0. The empty keyword must leave
// early, since it would match without moving `at` forward and the loop would not end.
QList<int> hitsIn(const QString& text, const QString& keyword) {
    QList<int> out;
    if (keyword.isEmpty()) {
        return out;
    }
    const QString t = fold(text);
    const QString k = fold(keyword);
    for (qsizetype at = t.indexOf(k); at >= 0; at = t.indexOf(k, at + k.size())) {
        out.append(static_cast<int>(at));
    }
    return out;
}

// Folds the whole transcript for a single search; for repeated searches over one list, keep a
// `SearchText` instead.
QList<OriginTextSearchMatch> findMatches(const QList<TranscriptSegment>& segments, const QString& keyword) {
    return SearchText(segments).find(keyword);
}

// Measures first, then fills the run in one pass. Segments "Ab" and "c" give the run "ab\nc\n" and
// the starts 0, 3 and 5.
SearchText::SearchText(const QList<TranscriptSegment>& segments) : _source(segments) {
    qsizetype total = 0;
    for (const TranscriptSegment& s : segments) {
        total += s.text.size() + 1;
    }
    _folded = QString(total, Qt::Uninitialized);
    _starts.reserve(segments.size() + 1);
    QChar* to = _folded.data();
    qsizetype at = 0;
    for (const TranscriptSegment& s : segments) {
        _starts.append(at);
        foldTo(s.text, to + at);
        at += s.text.size();
        to[at++] = QChar(kSeparator);
    }
    // The extra last entry is the run's length, so `_starts[segment + 1]` exists for the last
    // segment too.
    _starts.append(at);
}

// Compares the buffers, not the texts, so it costs the same for a long transcript. Because
// `_source` shares the buffer, a change to the caller's list detaches it to a new address, and the
// old address cannot be reused meanwhile.
bool SearchText::isOf(const QList<TranscriptSegment>& segments) const {
    return segments.size() == _source.size() && segments.constData() == _source.constData();
}

QList<OriginTextSearchMatch> SearchText::find(const QString& keyword) const {
    QList<OriginTextSearchMatch> out;
    // A default-made object has no starts and an empty transcript has one; neither has a segment
    // to search.
    if (keyword.isEmpty() || _starts.size() < 2) {
        return out;
    }
    const QString k = fold(keyword);
    // Qt's own scan (built optimised, its skip table made once) over the one folded run.
    const QStringMatcher matcher(k);
    const QStringView run(_folded);
    int segment = 0;
    qsizetype from = 0;
    while (from < run.size()) {
        const qsizetype at = matcher.indexIn(run, from);
        if (at < 0) {
            break;
        }
        // Hits come in rising order, so the segment index only moves forward over the whole
        // search. A hit lies before the run's end, which is the last start, so the walk stops in
        // time.
        while (_starts[segment + 1] <= at) {
            ++segment;
        }
        // The segment's text ends just before its separator.
        const qsizetype segmentEnd = _starts[segment + 1] - 1;
        // In "ab\nc\n" the keyword "b\nc" is found at 1 and would end at 4, past the first
        // segment's end at 2, so the search goes on from 3.
        if (at + k.size() > segmentEnd) {
            // Spans the separator: every later start in this segment would too.
            from = _starts[segment + 1];
            continue;
        }
        out.append({segment, static_cast<int>(at - _starts[segment])});
        from = at + k.size();
    }
    return out;
}

// A missing name and an empty one are treated alike.
QString speakerKey(const TranscriptSegment& segment) {
    const QString name = segment.userName.value_or(QString());
    return name.isEmpty() ? segment.speakerInfo() : name;
}

QStringList orderedSpeakerKeys(const QList<TranscriptSegment>& segments) {
    QStringList out;
    for (const TranscriptSegment& s : segments) {
        const QString key = speakerKey(s);
        if (!key.isEmpty() && !out.contains(key)) {
            out.append(key);
        }
    }
    return out;
}

const QList<QRgb>& speakerPalette() {
    static const QList<QRgb> palette{0xFF58CEFF, 0xFFFFB876, 0xFFEFC62E, 0xFF6BEACA,
                                     0xFF81B1F2, 0xFFB9A6F2, 0xFFEA94CF, 0xFFF89D92};
    return palette;
}

// A segment with empty text still adds its block, so it shows as an empty line or a header with
// nothing under it. A start of 0 counts as present, as the test is whether `beginTime` holds a
// value.
QString plainText(const QList<TranscriptSegment>& segments, bool showSpeaker, bool showTimestamp) {
    QStringList blocks;
    blocks.reserve(segments.size());
    for (const TranscriptSegment& s : segments) {
        QStringList header;
        if (showSpeaker && !s.speakerInfo().isEmpty()) {
            header.append(s.speakerInfo());
        }
        if (showTimestamp && s.beginTime) {
            header.append(s.beginTimeText());
        }
        QString block;
        if (!header.isEmpty()) {
            block = header.join(u' ') + u'\n';
        }
        block += s.text;
        blocks.append(block);
    }
    return blocks.join(u'\n');
}

QString formatPlayTime(qint64 seconds) {
    // Negative positions show as "00:00", and the upper bound shows as "16666:39".
    const qint64 v = std::clamp<qint64>(seconds, 0, 999999);
    return QStringLiteral("%1:%2").arg(v / 60, 2, 10, QLatin1Char('0')).arg(v % 60, 2, 10, QLatin1Char('0'));
}

QString formatSpeed(double speed) {
    if (speed == 1.0) {
        return QStringLiteral("1X");
    }
    // 1.5 becomes "1.5X", while 2 prints as "2" and needs the ".0" added. Exponent forms are left
    // alone, since ".0" after an exponent would not be a number.
    QString text = QString::number(speed, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(u'.') && !text.contains(u'e')) {
        text += QStringLiteral(".0");
    }
    return text + u'X';
}

// With 10 seconds of audio and an end at 10400, the total is 10400. Every end is looked at, so the
// segments need not be sorted.
qint64 timelineTotalMs(const QList<TranscriptSegment>& segments, qint64 durationSeconds) {
    qint64 total = durationSeconds * 1000;
    for (const TranscriptSegment& s : segments) {
        if (s.endTime) {
            total = std::max(total, *s.endTime);
        }
    }
    return std::max<qint64>(total, 1);
}

QList<qint64> timelineWeights(const QList<TranscriptSegment>& segments, qint64 totalMs) {
    QList<qint64> out;
    out.reserve(segments.size());
    // An empty list must not reach the division. The floor of 1 keeps a segment's weight above
    // zero when there are more segments than milliseconds.
    const qint64 even = segments.isEmpty() ? 1 : std::max<qint64>(1, totalMs / segments.size());
    for (const TranscriptSegment& s : segments) {
        const bool timed = s.beginTime && s.endTime && *s.beginTime < *s.endTime;
        out.append(timed ? *s.endTime - *s.beginTime : even);
    }
    return out;
}

// Finds the segment whose share of the weights holds the target, then interpolates inside it. Take
// a segment timed 1000 to 3000 and an untimed one, with a total of 10000: the weights are 2000 and
// 5000. Ratio 0.1 targets 700, 35% into the first, giving 1700; ratio 0.5 targets 3500, 30% into
// the second, between 2857 and 10000, giving 5000.
qint64 millisecondsAtTimelineRatio(const QList<TranscriptSegment>& segments, qint64 totalMs,
                                   const QList<qint64>& weights, double ratio) {
    if (segments.isEmpty() || weights.size() != segments.size()) {
        return 0;
    }
    double sum = 0;
    for (const qint64 w : weights) {
        sum += static_cast<double>(w);
    }
    if (sum <= 0) {
        return 0;
    }
    const double target = std::clamp(ratio, 0.0, 1.0) * sum;
    double before = 0;
    for (int i = 0; i < segments.size(); ++i) {
        const double w = static_cast<double>(weights[i]);
        // A target exactly on a border belongs to the earlier segment and gives its end, not the
        // next one's beginning.
        if (target > before + w) {
            before += w;
            continue;
        }
        // The weights come from the caller and may hold a zero, which must not become the divisor.
        const double d = std::max(w, 1.0);
        const double f = std::clamp(target - before, 0.0, d) / d;
        const TranscriptSegment& s = segments[i];
        if (s.beginTime && s.endTime && *s.beginTime < *s.endTime) {
            return std::llround(static_cast<double>(*s.beginTime) +
                                f * static_cast<double>(*s.endTime - *s.beginTime));
        }
        const double a = std::round(before / sum * static_cast<double>(totalMs));
        const double b = std::round((before + w) / sum * static_cast<double>(totalMs));
        return std::llround(a + f * (b - a));
    }
    return totalMs;
}

}  // namespace vorlen::detail::transcript_text
