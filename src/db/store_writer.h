#pragma once

#include <QFuture>
#include <QSet>
#include <QString>
#include <QtConcurrent/QtConcurrentRun>

#include <functional>
#include <optional>

#include "db/store_writer_route.h"

namespace vorlen::db {

class DBManager;

/// A writer connection to the note store's file on the process's one writer thread, for bulk
/// writes (a pulled page) that would hold the UI thread longer than a frame. Each piece of work
/// opens the store's file of the moment it is handed over and runs with every call of `store`
/// on that thread routed to that connection, for the user signed in at the hand-over; the row
/// changes it commits are handed to the store's listener on the UI thread after the COMMIT,
/// before the returned future reports. SQLite keeps one writer at a time: a write on the UI
/// thread waits for the piece's transaction, so each piece holds few rows.
class StoreWriter final {
public:
    StoreWriter() = delete;

    /// Runs `work` on the writer thread with `store` (which waits for it before it is
    /// destroyed); `work` must touch nothing of the UI thread but that store's calls and a typed
    /// layer it makes over it. Nothing when the store is closed, its file is gone or does not
    /// open, or `work` throws.
    template <typename R>
    [[nodiscard]] static QFuture<std::optional<R>> write(DBManager& store,
                                                         std::function<R(DBManager&)> work) {
        return QtConcurrent::run(
            &StoreWriterRoute::writers(),
            [handover = handOver(store), store = &store, work = std::move(work)]() -> std::optional<R> {
                std::optional<R> out;
                const bool ran = onConnection(handover, [&] { out = work(*store); });
                return ran ? out : std::nullopt;
            });
    }

private:
    struct Handover {
        QString path;
        QSet<QString> watched;
        QString userId;
        qint64 numericUserId = 0;
    };
    /// Read on the handing thread: the store's file and the signed-in user.
    static Handover handOver(DBManager& store);
    /// Opens the file, runs `body` routed to it and posts the committed changes; false when the
    /// file does not open or `body` throws.
    static bool onConnection(const Handover& handover, const std::function<void()>& body);
};

}  // namespace vorlen::db
