#pragma once

#include <QString>

#include <functional>

namespace vorlen::db {

/// One row changed through the shared connection, as the "dbDataChange" event carries it.
struct DbChange {
    enum class Kind { Insert, Update, Delete };
    Kind kind = Kind::Insert;
    QString table;
    qint64 rowId = 0;

    bool operator==(const DbChange&) const = default;
};

/// Where changes of note and draft rows go; the shell wires this to the event bus.
using DbChangeListener = std::function<void(const DbChange&)>;

/// The outcome of a write: callers must look at it.
struct DbResult {
    bool ok = true;
    QString error;

    static DbResult success() { return {}; }
    static DbResult failure(QString message) { return {false, std::move(message)}; }
    explicit operator bool() const { return ok; }
};

}  // namespace vorlen::db
