/*
 * Adapts the upload queue to the interface the offline re-send calls: upload hands its list,
 * storage kind, id and progress callback to UploadOSSHelper and returns that result unchanged, an
 * empty optional included, once install has registered an instance.
 */
#include "transfer/oss_offline_media_uploader.h"

#include "transfer/upload_oss_helper.h"

namespace vorlen {

QCoro::Task<std::optional<MediaList>> OssOfflineMediaUploader::upload(MediaList media, QString uniqueId,
                                                                      QString storageKind,
                                                                      Progress progress) {
    const MediaList list = media;
    UploadOSSHelper::Options options;
    options.uniqueId = uniqueId;
    options.fileUploadProgress = std::move(progress);
    const QString kind = storageKind;
    std::optional<MediaList> uploaded = co_await UploadOSSHelper::getOssPaths(list, kind, options);
    co_return uploaded;
}

void OssOfflineMediaUploader::install() {
    db::OfflineData::setMediaUploader(std::make_shared<OssOfflineMediaUploader>());
}

}  // namespace vorlen
