#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QSet>

namespace vorlen::detail {

class NoteDetailLogic;

/// The transcript list's rows: row 0 is the header (outline, toolbar and timeline), row k the
/// segment at position k − 1 of the controller's visible indices. A playback tick re-announces
/// only the rows whose "current" state changed.
class TranscriptListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { segmentIndexRole = Qt::UserRole + 1, isCurrentRole, isHeaderRole };

    explicit TranscriptListModel(NoteDetailLogic* logic, QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

    /// The list row of a segment, or -1 when the filter hides it.
    [[nodiscard]] int rowOfSegment(int segmentIndex) const;
    /// The segment a row shows, or -1 for the header.
    [[nodiscard]] int segmentOfRow(int row) const;
    [[nodiscard]] bool isCurrentSegment(int segmentIndex) const { return _current.contains(segmentIndex); }
    /// Rebuilds the rows from the controller (a new transcript or filter).
    void reload();
    /// Re-announces every segment row (names, switches, hits) without changing the rows.
    void restyle();
    /// Re-announces the header row (its height changed).
    void headerChanged();
    /// Follows the play position: only the rows whose current state changed are announced;
    /// returns how many were.
    int syncCurrent();

private:
    [[nodiscard]] QSet<int> computeCurrent() const;

    QPointer<NoteDetailLogic> _logic;
    QList<int> _visible;
    QList<int> _rowOf;  // by segment index; -1 when hidden
    QSet<int> _current;
};

}  // namespace vorlen::detail
