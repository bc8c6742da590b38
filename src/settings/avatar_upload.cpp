/*
 * Turns one local picture into a one-item media list, passes it to the OSS upload and returns the
 * stored path of the first result, folding a failed upload and a missing path into the same empty
 * answer.
 */
#include "settings/avatar_upload.h"

#include <QFileInfo>

#include "foundation/local_log.h"
#include "models/model_creator.h"
#include "transfer/upload_oss_helper.h"

namespace vorlen {

QCoro::Task<std::optional<QString>> uploadAvatar(QString path) {
    Media media = ModelCreator::CreateMedia(path);
    // The record names the file by its address; the upload reads it by its path.
    media.path = path;
    media.size = QFileInfo(path).size();
    UploadOSSHelper::Options options;
    options.type = QStringLiteral("avatar-upload");
    auto uploading = UploadOSSHelper::getOssPaths({media}, QStringLiteral("image"), options);
    const std::optional<MediaList> uploaded = co_await std::move(uploading);
    // The order of the tests matters: `first()` needs a non-empty list.
    if (!uploaded || uploaded->isEmpty() || !uploaded->first().path || uploaded->first().path->isEmpty()) {
        LogUtils::w(QStringLiteral("avatar upload gave no stored path"));
        co_return std::nullopt;
    }
    LogUtils::d(QStringLiteral("pathUrl=====>") + *uploaded->first().path);
    co_return *uploaded->first().path;
}

}  // namespace vorlen
