#pragma once

#include <QFuture>
#include <QString>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <functional>
#include <optional>

#include "db/db_current_user.h"
#include "db/note_list_action_helper.h"

namespace SQLite {
class Database;
}

namespace vorlen::db {

class DBManager;

/// A read-only connection to the note store's file for the statements that take longer than a
/// frame (a search's total, the left panel's counts under a search): one worker thread runs them
/// in turn, each on the file's last committed state, so the window goes on meanwhile. Each piece
/// of work opens the store's file of that moment (an open costs far less than such a count), so
/// a switched or recreated file is always the one read.
class NoteStoreReader final {
public:
    explicit NoteStoreReader(DBManager& store);
    ~NoteStoreReader();  // waits for the work running
    NoteStoreReader(const NoteStoreReader&) = delete;
    NoteStoreReader& operator=(const NoteStoreReader&) = delete;

    /// The first row's "total"; nothing when the store is closed or the statement fails.
    [[nodiscard]] QFuture<std::optional<qint64>> total(NoteListSql statement);

    /// Runs `work` on the worker with the note list helper's statements on the reader's
    /// connection; `work` must touch nothing of the UI thread. Nothing when the store is closed
    /// or the file does not open.
    /// The store's user of the calling thread is the work's user on the worker.
    template <typename R>
    [[nodiscard]] QFuture<std::optional<R>> read(std::function<R()> work) {
        return QtConcurrent::run(
            &_pool,
            [path = storePath(), user = DbCurrentUser::currentUserId(),
             numeric = DbCurrentUser::currentNumericId(), work = std::move(work)]() -> std::optional<R> {
                std::optional<R> out;
                const DbCurrentUser::ReadingFor reading(user, numeric);
                const bool opened = onConnection(path, [&](SQLite::Database& connection) {
                    const NoteListActionHelper::ReadingOn routed(connection);
                    out = work();
                });
                return opened ? out : std::nullopt;
            });
    }

private:
    /// The store's file when it is open, read on the store's thread.
    [[nodiscard]] QString storePath() const;
    /// Opens `path` read-only and runs `body` on it; false when it does not open or throws.
    static bool onConnection(const QString& path, const std::function<void(SQLite::Database&)>& body);

    DBManager& _store;
    QThreadPool _pool;
};

}  // namespace vorlen::db
