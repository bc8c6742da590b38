/*
 * Presents the visible transcript segments as a flat list with a header in row 0, and tracks which
 * segments are being played. The logic object supplies the visible indices, segments and playback
 * state; this model caches the mapping between rows and segments and the set of current ones. Call
 * reload() when the segments or their visibility change, since the cached mapping is rebuilt only
 * there, and syncCurrent() as playback moves.
 */
#include "detail/transcript_list_model.h"

#include "detail/note_detail_logic.h"

namespace vorlen::detail {

TranscriptListModel::TranscriptListModel(NoteDetailLogic* logic, QObject* parent)
    : QAbstractListModel(parent), _logic(logic) {
    reload();
}

int TranscriptListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(_visible.size()) + 1;
}

QVariant TranscriptListModel::data(const QModelIndex& index, int role) const {
    // The header shifts the segments by one, so a row equal to the number of visible segments is
    // still valid.
    if (!index.isValid() || index.row() > _visible.size()) {
        return {};
    }
    const int segment = segmentOfRow(index.row());
    switch (role) {
        case segmentIndexRole:
            return segment;
        case isCurrentRole:
            return _current.contains(segment);
        case isHeaderRole:
            return index.row() == 0;
        default:
            return {};
    }
}

// Gives -1 for a hidden segment as well as for an index out of range.
int TranscriptListModel::rowOfSegment(int segmentIndex) const {
    return segmentIndex >= 0 && segmentIndex < _rowOf.size() ? _rowOf[segmentIndex] : -1;
}

int TranscriptListModel::segmentOfRow(int row) const {
    return row >= 1 && row <= _visible.size() ? _visible[row - 1] : -1;
}

void TranscriptListModel::reload() {
    beginResetModel();
    _visible = _logic ? _logic->visibleTranscriptSegmentIndices() : QList<int>();
    const qsizetype total = _logic ? _logic->currentTranscriptSegments().size() : 0;
    // Segments start as hidden and the visible ones then get their row. With 0 and 2 visible out
    // of 3, the result is 1, -1, 2.
    _rowOf = QList<int>(total, -1);
    for (int row = 0; row < _visible.size(); ++row) {
        _rowOf[_visible[row]] = row + 1;
    }
    _current = computeCurrent();
    endResetModel();
}

void TranscriptListModel::restyle() {
    if (!_visible.isEmpty()) {
        Q_EMIT dataChanged(index(1), index(static_cast<int>(_visible.size())));
    }
}

void TranscriptListModel::headerChanged() {
    Q_EMIT dataChanged(index(0), index(0));
}

QSet<int> TranscriptListModel::computeCurrent() const {
    QSet<int> out;
    if (!_logic) {
        return out;
    }
    const SummaryType type = _logic->summaryType();
    if (type != SummaryType::audio && type != SummaryType::audioLink) {
        return out;
    }
    qint64 p = _logic->isDownloading() ? 0 : _logic->currentPlaySeconds();
    // A position at the very end while playing is taken as the start.
    if (p == _logic->audioDuration() && _logic->isPlaying()) {
        p = 0;
    }
    // Position 0 without playback marks nothing, so the first segment is not highlighted before
    // playing begins.
    if (p == 0 && !_logic->isPlaying()) {
        return out;
    }
    const auto& transcript = _logic->transcriptData();
    if (!transcript || !transcript->segments) {
        return out;
    }
    const QList<TranscriptSegment>& segments = *transcript->segments;
    const double at = static_cast<double>(p);
    for (int i = 0; i < segments.size(); ++i) {
        const TranscriptSegment& s = segments[i];
        // Segment times are milliseconds, the position whole seconds. A segment from 1500 to 4000
        // is current at 2, 3 and 4. Both ends count, so two segments that meet at 4000 are both
        // current at 4.
        if (s.beginTime && s.endTime && static_cast<double>(*s.beginTime) / 1000.0 <= at &&
            at <= static_cast<double>(*s.endTime) / 1000.0) {
            out.insert(i);
        }
    }
    return out;
}

int TranscriptListModel::syncCurrent() {
    const QSet<int> next = computeCurrent();
    if (next == _current) {
        return 0;
    }
    // Keeps only the segments whose state differs: going from {1, 2} to {2, 3} leaves 1 and 3.
    QSet<int> changed = next;
    changed.unite(_current);
    changed.subtract(next & _current);
    // Stored before the signals, because views answer them by reading the new state through
    // data().
    _current = next;
    int announced = 0;
    for (const int segment : changed) {
        const int row = rowOfSegment(segment);
        // Hidden segments have no row, so they are neither announced nor counted in the result.
        if (row > 0) {
            Q_EMIT dataChanged(index(row), index(row), {isCurrentRole});
            ++announced;
        }
    }
    return announced;
}

}  // namespace vorlen::detail
