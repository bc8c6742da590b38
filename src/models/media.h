#pragma once

#include "models/read_result.h"
#include "models/res_iframe_content_model.h"
#include "models/upload_oss_bean.h"

#include <QJsonObject>
#include <QList>
#include <QString>

namespace vorlen {

/// One attachment of a note (image, video, audio or file) as the program holds it: inside the
/// note's forms, in the editor's embeds, in uploads and downloads.
struct Media final {
    std::optional<QString> id;
    std::optional<QString> path;
    std::optional<QString> url;
    std::optional<QString> locationThumbPath;
    std::optional<QString> locationPath;
    std::optional<QString> name;
    std::optional<QString> type;        // block-type name of the kind; never serialised
    std::optional<QString> createTime;  // seconds as decimal text
    std::optional<qint64> isTranslationText = 0;
    std::optional<QString> translationText;
    std::optional<qint64> size;
    std::optional<qint64> duration;
    std::optional<qint64> action = 0;  // 0 unchanged, 1 added, 2 removed within an edit
    std::optional<QJsonObject> metaInfo;
    std::optional<qint64> width;
    std::optional<qint64> height;
    std::optional<QString> style;
    std::optional<UploadOssBean> uploadOssBean;
    std::optional<qint64> embeddingStatus;
    std::optional<qint64> isIframe;
    std::optional<ResIframeContentModel> iframeContent;
    std::optional<qint64> sourceType;
    std::optional<qint64> sort;

    /// Fails when a text key ("file_id", "path", "name", "locationThumbPath", "locationPath",
    /// "url", "translationText", "style") holds another kind, "isTranslationText" is not a whole
    /// number, or "meta_info"/"uploadOssBean" is present and not an object.
    [[nodiscard]] static ReadResult<Media> fromJson(const QJsonObject& json);
    /// Every present field; the id under both "id" and "file_id", the duration as "file_duration".
    [[nodiscard]] QJsonObject toJson() const;
    /// The data of a long note's media embed: "file_id", "path", "duration" (not when 0), "size",
    /// "action", "width", "height", "style", each only when present.
    [[nodiscard]] QJsonObject toLongNoteJson() const;

    struct CopyArgs {
        std::optional<qint64> action;
        std::optional<QString> id;
        std::optional<QString> path;
        std::optional<QString> url;
    };
    /// A copy with the given fields replaced; the copy carries no creation time and no type.
    [[nodiscard]] Media copyWith(const CopyArgs& args) const;

    bool operator==(const Media&) const = default;
};

using MediaList = QList<Media>;

/// The short form of an attachment in a new or edited note's payload.
struct UpdateMedia final {
    std::optional<QString> file_id;
    std::optional<qint64> action;
    std::optional<QString> url;
    std::optional<QString> name;
    std::optional<qint64> size;
    std::optional<QString> path;
    std::optional<qint64> create_time;  // seconds
    std::optional<qint64> duration;

    /// Every key, absent values as null.
    [[nodiscard]] QJsonObject toJson() const;

    bool operator==(const UpdateMedia&) const = default;
};

/// Reads a list of attachment objects; the first element that is not an object or fails wins.
[[nodiscard]] ReadResult<MediaList> mediaListFromJson(const QJsonArray& array);
[[nodiscard]] QJsonArray mediaListToJson(const MediaList& list);

}  // namespace vorlen
