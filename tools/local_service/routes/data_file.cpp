#include "local_service/routes/data_file.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <SQLiteCpp/SQLiteCpp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlen::local {

std::shared_ptr<SQLite::Database> openDataFile(const QString& file) {
    static QHash<QString, std::weak_ptr<SQLite::Database>> open;
    const QString path = QFileInfo(file).absoluteFilePath();
    if (std::shared_ptr<SQLite::Database> db = open.value(path).lock()) {
        return db;
    }
    // Users' sign-ins, devices and notes: for this user only. No connection of this process
    // exists yet, so this descriptor holds no lock that its close could drop.
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
    auto db = std::make_shared<SQLite::Database>(native.toStdString(),
                                                 SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // A person may hold a write lock with sqlite3: wait a while rather than fail at once.
    db->setBusyTimeout(kBusyTimeoutMs);
    // A folder the service cannot write keeps the log out: refuse rather than lose writes later.
    if (db->execAndGet("PRAGMA journal_mode=WAL").getString() != "wal") {
        throw SQLite::Exception("its folder does not take the write-ahead log");
    }
    // And one that takes no write at all ends the start, not a later write.
    db->exec("BEGIN IMMEDIATE");
    db->exec("COMMIT");
    open.insert(path, db);
    return db;
}

}  // namespace vorlen::local
