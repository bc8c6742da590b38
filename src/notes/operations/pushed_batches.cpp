/*
 * Wraps batch operations in a handler that holds them through a QPointer, so a push arriving after
 * their destruction is ignored.
 */
#include "notes/operations/pushed_batches.h"

#include <QPointer>

#include "notes/operations/batch_operations.h"

namespace vorlen::notes {

PushedBatchHandler pushedBatchHandler(BatchOperations& batch) {
    QPointer<BatchOperations> target(&batch);
    return [target](const QStringList& uniqueIds, bool archived) {
        if (target) {
            target->onPushedBatch(uniqueIds, archived);
        }
    };
}

}  // namespace vorlen::notes
