#include "local_service/routes/data_file.h"

#include <QFile>

#include <SQLiteCpp/SQLiteCpp.h>

namespace vorlen::local {

std::unique_ptr<SQLite::Database> openDataFile(const QString& file) {
    // Users' sign-ins, devices and notes: for this user only.
    QFile f(file);
    if (f.open(QIODevice::ReadWrite)) {
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    auto db =
        std::make_unique<SQLite::Database>(file.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // The notes and the accounts are two connections of this process to the one file, and a
    // person may hold a write lock with sqlite3: wait a while rather than fail at once.
    db->setBusyTimeout(3000);
    db->exec("PRAGMA journal_mode=WAL");
    return db;
}

}  // namespace vorlen::local
