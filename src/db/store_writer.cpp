#include "db/store_writer.h"

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>

#include <exception>

#include "db/db_current_user.h"
#include "db/db_manager.h"
#include "db/sqlite_connection.h"
#include "foundation/local_log.h"

namespace vorlen::db {

StoreWriter::Handover StoreWriter::handOver(DBManager& store) {
    Handover h;
    if (store.myDB()) {
        h.path = store.filePath();
        h.watched = store.connection().watchedTables();
    }
    h.userId = DbCurrentUser::currentUserId();
    h.numericUserId = DbCurrentUser::currentNumericId();
    return h;
}

bool StoreWriter::onConnection(const Handover& handover, const std::function<void()>& body) {
    // A store closed or removed since the hand-over is not made again here.
    if (handover.path.isEmpty() || !QFileInfo::exists(handover.path)) {
        return false;
    }
    QList<DbChange> changes;
    bool ran = false;
    {
        SqliteConnection connection(handover.path);
        connection.setWatchedTables(handover.watched);
        connection.setChangeListener([&changes](const DbChange& c) { changes.append(c); });
        const Result<void> opened = connection.open([](SQLite::Database& db, bool) {
            // As the store's own connection: its schema is the store's to make.
            db.exec("PRAGMA synchronous = NORMAL;");
            db.exec("PRAGMA temp_store = MEMORY;");
            return Result<void>::success();
        });
        if (!opened.ok()) {
            LogUtils::w(QStringLiteral("store writer: ") + opened.error().message);
            return false;
        }
        StoreWriterRoute route;
        route.connection = &connection;
        route.userId = handover.userId;
        route.numericUserId = handover.numericUserId;
        try {
            const StoreWriterRoute::On on(route);
            body();
            ran = true;
            // The pages written are copied into the file here, as far as readers allow, so that
            // the UI thread's next commit seldom finds the log over its checkpoint mark.
            sqlite3_wal_checkpoint_v2(connection.database()->getHandle(), nullptr, SQLITE_CHECKPOINT_PASSIVE,
                                      nullptr, nullptr);
        } catch (const std::exception& e) {
            LogUtils::w(QStringLiteral("store writer: ") + QString::fromUtf8(e.what()));
        }
    }
    // Posted before the work's future reports, so the listener hears of the rows first.
    if (!changes.isEmpty() && QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [path = handover.path, changes] {
                DBManager& store = DBManager::instance();
                if (store.isOpen() && store.filePath() == path) {
                    store.connection().announce(changes);
                }
            },
            Qt::QueuedConnection);
    }
    return ran;
}

}  // namespace vorlen::db
