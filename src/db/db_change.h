#pragma once

#include <QString>

#include <functional>

#include "foundation/result.h"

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

/// The outcome of a store operation: callers must look at it.
using DbResult = Result<void>;

/// A store operation that failed, with SQLite's or the store's message.
[[nodiscard]] inline DbResult dbFailure(QString message) {
    return DbResult::failure(ErrorCode::kStorage, std::move(message));
}

}  // namespace vorlen::db
