#pragma once

#include "db/offline/offline_data.h"

namespace vorlen {

/// The offline re-send's uploader of local-only attachments: the upload queue through
/// UploadOSSHelper::getOssPaths.
class OssOfflineMediaUploader final : public db::OfflineMediaUploader {
public:
    QCoro::Task<std::optional<MediaList>> upload(MediaList media, QString uniqueId, QString storageKind,
                                                 Progress progress) override;

    /// Makes this the offline re-send's uploader (once per window, at start).
    static void install();
};

}  // namespace vorlen
