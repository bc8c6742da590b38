#pragma once

#include <QString>

#include <memory>

namespace SQLite {
class Database;
}

namespace vorlen::local {

/// Opens (creating it when absent) the service's SQLite data file for one kind of state: mode
/// 0600 before anything is written (its journal files take the same mode), write-ahead logging
/// so that someone reading the file meanwhile never blocks a write, and a busy wait for the
/// other writer. Throws `SQLite::Exception` when it cannot be opened.
[[nodiscard]] std::unique_ptr<SQLite::Database> openDataFile(const QString& file);

}  // namespace vorlen::local
