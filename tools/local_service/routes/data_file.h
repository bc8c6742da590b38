#pragma once

#include <QString>

#include <memory>

namespace SQLite {
class Database;
}

namespace vorlen::local {

/// The service's one connection to its SQLite data file, shared by every kind of state kept in
/// it: opened (and created when absent, mode 0600 before anything is written; its journal files
/// take the same mode) on the first call for the file and handed out again while someone holds
/// it. The file is never opened or closed by other means once the connection exists: closing
/// any other descriptor of it would drop the locks SQLite holds through this one. Write-ahead
/// logging, so that someone reading the file meanwhile never blocks a write, and a busy wait for
/// another writer (a person with sqlite3). Throws `SQLite::Exception` when it cannot be opened.
[[nodiscard]] std::shared_ptr<SQLite::Database> openDataFile(const QString& file);

/// How long a write waits for another writer of the data file.
inline constexpr int kBusyTimeoutMs = 3000;

}  // namespace vorlen::local
