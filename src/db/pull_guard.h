#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

namespace vorlen::db {

/// Changes the service accepted that this program writes without a time of the service's (a
/// batch move to the recycle bin, to the archive or to a folder: their answers carry none). A
/// pull sent before such a write can bring the note's older copy at the very time the row still
/// carries, and storing it would undo the change; the pull leaves those notes and pulls again.
/// A change is named before it is written, and the pulled-page writer reads the names inside the
/// transaction that stores its slice: whichever of the two takes the file's write lock first, the
/// older copy never lands after the change. Any thread.
class PullGuard final {
public:
    PullGuard() = delete;

    /// Taken before a pull is sent: the answer leaves the notes written after it.
    [[nodiscard]] static quint64 mark();
    /// Before the local write of an accepted change of these notes (a write that then fails only
    /// has a pull leave them and ask again).
    static void written(const QStringList& uniqueIds);
    /// The notes written since `mark`.
    [[nodiscard]] static QSet<QString> writtenSince(quint64 mark);

    /// How many notes are remembered; the oldest half goes beyond it (a pull that old is over).
    static constexpr int kKept = 4096;
};

}  // namespace vorlen::db
