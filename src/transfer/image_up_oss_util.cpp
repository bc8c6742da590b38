/*
 * Copies a picture into the data folder, uploads the copy through UploadManager and yields the
 * object key, but only after the upload has completed.
 */
#include "transfer/image_up_oss_util.h"

#include <QFileInfo>

#include "foundation/clock.h"
#include "foundation/ulid.h"
#include "models/current_user_provider.h"
#include "transfer/upload_manager.h"
#include "transfer/upload_oss_helper.h"

namespace vorlen {

ImageUpOssUtil& ImageUpOssUtil::instance() {
    static ImageUpOssUtil util;
    return util;
}

QCoro::Task<std::optional<QString>> ImageUpOssUtil::uploadCover(const QString& localPath) {
    const QString path = localPath;
    // The same id goes into the object key, the local copy and the task, tying the three together.
    const QString fileId = Ulid::generate() + CurrentUserProvider::currentNameSpace();
    const QFileInfo info(path);
    const QString key = UploadOSSHelper::objectKey(info.fileName(), fileId, false);
    const QString copied = UploadOSSHelper::copyIntoDataFolder(path, QStringLiteral("image"), fileId);
    // Stops before anything is queued when the copy failed or the source does not exist.
    if (copied.isEmpty() || !info.exists()) {
        co_return std::nullopt;
    }
    UploadTask task;
    task.id = fileId;
    task.url = key;
    task.path = copied;
    task.status = UploadStatus::waiting;
    task.total = info.size();
    task.createdAt = Clock::instance().nowMs();
    task.updatedAt = task.createdAt;
    task.blockTypeName = QStringLiteral("image");
    const UploadTask done = co_await UploadManager::instance().startTask(task);
    if (done.status != UploadStatus::completed) {
        co_return std::nullopt;
    }
    co_return key;
}

}  // namespace vorlen
