#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

namespace vorlen::notes {

/// What storing one pulled page of notes came to.
struct PulledPage {
    int notes = 0;             ///< the notes the reply carried (0: no page, an error code, or unreadable)
    qint64 maxUpdateTime = 0;  ///< the page's "max_update_time": the next pull's align time
    bool stored = false;       ///< every slice was committed (or needed no write)
    bool leftSome = false;     ///< notes changed here after the pull was sent were left as they are
};

/// Stores a pulled page of notes in slices: the reply is decoded on the thread pool, then the notes
/// are written a slice at a time on the store's writer thread (`db::StoreWriter`), each slice its
/// own transaction of the writer's connection, the next handed over once the last has committed.
/// The UI thread only waits between turns, and its own writes wait for one slice at most. A page
/// cut short (the program killed, the owner gone) keeps its committed slices; its align time is
/// not moved, so the same page is pulled again and its notes replace the stored copies of the
/// same time.
class PulledPageStore final {
public:
    PulledPageStore() = delete;

    /// Notes per slice: a write of the UI thread waits for one slice's transaction, and each
    /// transaction also pays for writing the search index's new segment, so much smaller slices
    /// cost more in all.
    static constexpr int kSliceNotes = 60;

    /// Decodes `reply` (a "/v1/pull/block" answer) and stores its notes, leaving the notes
    /// `db::PullGuard` names as written since `sentAt`. Stops, not stored, once `owner` is gone.
    static QCoro::Task<PulledPage> store(QByteArray reply, quint64 sentAt, QPointer<QObject> owner);
};

}  // namespace vorlen::notes
