#pragma once

#include <QStringList>

#include <functional>

namespace vorlen::notes {

class BatchOperations;

/// What the session does with a batch change the server pushed (archived or deleted notes, or
/// notes taken out of the archive).
using PushedBatchHandler = std::function<void(const QStringList& uniqueIds, bool archived)>;

/// The session's handler of pushed batch changes, carried out by a list's batch operations; once
/// they are gone it does nothing (the store has the change already).
[[nodiscard]] PushedBatchHandler pushedBatchHandler(BatchOperations& batch);

}  // namespace vorlen::notes
