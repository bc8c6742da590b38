#pragma once

#include <QHash>
#include <QSet>
#include <QString>

class QThreadPool;

namespace vorlen::db {

class SqliteConnection;

/// What a store call on a writer thread runs on: while a route is installed on a thread, every
/// `DBManager` call of that thread (and the typed layer over it) uses the route's connection in
/// place of the store's own, and the store's user is the one the work was handed over for.
struct StoreWriterRoute {
    SqliteConnection* connection = nullptr;
    QString userId;
    qint64 numericUserId = 0;
    QHash<QString, QSet<QString>> columns;  ///< the table columns the routed store has looked up

    /// The route of the calling thread, or nullptr (every thread but a writer's).
    [[nodiscard]] static StoreWriterRoute* current();

    /// The one writer thread of the process (one writer at a time); never destroyed, so that a
    /// store closing at exit can still wait for it.
    [[nodiscard]] static QThreadPool& writers();
    /// Waits for the work on the writer thread: a store is not destroyed under it.
    static void waitForWriters();

    /// Installs `route` on the calling thread while alive; routes nest.
    class On final {
    public:
        explicit On(StoreWriterRoute& route);
        ~On();
        On(const On&) = delete;
        On& operator=(const On&) = delete;

    private:
        StoreWriterRoute* _outer;
    };
};

}  // namespace vorlen::db
