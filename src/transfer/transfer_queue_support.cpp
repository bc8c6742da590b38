/*
 * Holds the transfer queues' non-template helpers, which cancel running transfers and turn a
 * stored task path into a usable one.
 */
#include "transfer/transfer_queue_support.h"

#include "foundation/data_paths.h"
#include "foundation/http/cancel_token.h"
#include "models/current_user_provider.h"
#include "transfer/transfer_file_path.h"

namespace vorlen {

void cancelAllTransfers(const QHash<QString, std::shared_ptr<CancelToken>>& cancels) {
    for (const auto& token : cancels) {
        token->cancel();
    }
}

// The user id is read on each call, so a relative path follows whoever is signed in at that
// moment.
QString transferMediaPath(const QString& taskPath) {
    return TransferFilePath::resolveTaskPath(taskPath,
                                             DataPaths::mediaRoot(CurrentUserProvider::currentUserId()));
}

}  // namespace vorlen
