#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

#include "db/row_map.h"

namespace vorlen {

/// Stored as the position.
enum class UploadStatus { waiting = 0, uploading = 1, paused = 2, completed = 3, error = 4 };
enum class DownloadStatus { waiting = 0, downloading = 1, paused = 2, completed = 3, error = 4 };

/// "UploadStatus.waiting" and so on.
[[nodiscard]] QString statusText(UploadStatus s);
[[nodiscard]] QString statusText(DownloadStatus s);

/// Copies the fields every task record shares (all but the status, whose type differs).
template <class To, class From>
void copyCommonTaskFields(To& to, const From& from) {
    to.id = from.id;
    to.url = from.url;
    to.path = from.path;
    to.progress = from.progress;
    to.total = from.total;
    to.createdAt = from.createdAt;
    to.updatedAt = from.updatedAt;
    to.blockTypeName = from.blockTypeName;
}

/// One upload of a media file to object storage; changes are made by copying.
struct UploadTask final {
    QString id;    // the attachment's file id
    QString url;   // object key
    QString path;  // absolute, or relative to the user's data folder (starting with a separator)
    UploadStatus status = UploadStatus::waiting;
    qint64 progress = 0;
    qint64 total = 0;
    qint64 createdAt = 0;
    qint64 updatedAt = 0;
    QString blockTypeName;
    std::optional<QString> noteId;
    /// Runs instead of posting a note when the upload completes; memory only.
    std::function<void()> completionCallback;

    struct Changes {
        std::optional<qint64> createdAt;
        std::optional<qint64> progress;
        std::optional<UploadStatus> status;
        std::optional<qint64> total;
        std::optional<qint64> updatedAt;
    };
    [[nodiscard]] UploadTask copyWith(const Changes& c) const;

    /// Columns in the order id, url, path, status, progress, total, createdAt, updatedAt,
    /// blockTypeName, and noteId only when set.
    [[nodiscard]] db::RowMap toJson() const;
    /// Absent when a required column is missing, of the wrong kind, or the status is unknown.
    [[nodiscard]] static std::optional<UploadTask> fromMap(const db::RowMap& row);
    [[nodiscard]] QString toString() const;
    [[nodiscard]] bool isSettled() const {
        return status == UploadStatus::completed || status == UploadStatus::paused ||
               status == UploadStatus::error;
    }
};

/// One download of a media file into a local file.
struct DownloadTask final {
    QString id;
    QString url;   // absolute http(s) address, or an object key to sign
    QString path;  // destination, absolute or relative to the user's data folder
    DownloadStatus status = DownloadStatus::waiting;
    qint64 progress = 0;
    qint64 total = 0;
    qint64 createdAt = 0;
    qint64 updatedAt = 0;
    QString blockTypeName;

    struct Changes {
        std::optional<qint64> createdAt;
        std::optional<QString> path;
        std::optional<qint64> progress;
        std::optional<DownloadStatus> status;
        std::optional<qint64> total;
        std::optional<qint64> updatedAt;
    };
    [[nodiscard]] DownloadTask copyWith(const Changes& c) const;
    [[nodiscard]] db::RowMap toJson() const;
    [[nodiscard]] static std::optional<DownloadTask> fromMap(const db::RowMap& row);
    [[nodiscard]] QString toString() const;
};

}  // namespace vorlen

Q_DECLARE_METATYPE(vorlen::UploadTask)
Q_DECLARE_METATYPE(vorlen::DownloadTask)
