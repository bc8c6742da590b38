#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

#include "db/row_map.h"
#include "foundation/enums.h"

namespace vorlen {

/// The service's import task status: 1 importing, 2 finished (3 failed is read as a number).
enum class ImportStatus { IN_PROGRESS = 1, SUCCESS = 2 };

enum class ImportTab { importing, completed };

/// One import task as the service lists it, or one row of the local import log.
struct ImportListItem final {
    std::optional<qint64> id;
    std::optional<qint64> userId;
    std::optional<qint64> source;
    std::optional<qint64> client;
    std::optional<QString> name;
    std::optional<QString> hash;
    std::optional<qint64> fileType;
    std::optional<QString> path;
    std::optional<qint64> size;
    std::optional<qint64> total;
    std::optional<qint64> status;
    std::optional<QString> message;
    std::optional<QString> completedAt;
    std::optional<QString> createdAt;
    std::optional<QString> updatedAt;
    std::optional<qint64> completedTotal;
    std::optional<QString> localPath;
    std::optional<QString> fileId;
    std::optional<FileUploadStatus> uploadStatus;

    /// Lenient: a key of the wrong kind is left unset.
    [[nodiscard]] static ImportListItem fromJson(const QJsonObject& o);
    /// A log row (its upload status read by position).
    [[nodiscard]] static ImportListItem fromRow(const db::RowMap& row);
    [[nodiscard]] QJsonObject toJson() const;
    /// The log's row form.
    [[nodiscard]] db::RowMap toDBJson() const;
    /// The upload status, `UPLOAD_SUCCESS` when unset.
    [[nodiscard]] FileUploadStatus uploadState() const {
        return uploadStatus.value_or(FileUploadStatus::UPLOAD_SUCCESS);
    }
    /// The size as "1023 B", "1.00 KB", "1.00 MB", "1.00 GB".
    [[nodiscard]] QString fileSizeFormatted() const;
    /// The import progress bar's value in [0, 1].
    [[nodiscard]] double importProgress() const;
};

/// The list answer: "total" and the tasks.
struct ImportList final {
    qint64 total = 0;
    QList<ImportListItem> data;
    [[nodiscard]] static ImportList fromJson(const QJsonObject& o);
};

/// Whether `path` ends in ".zip" in any case (the text after the last dot).
[[nodiscard]] bool isZipPath(const QString& path);
/// The log's local time text, "2026-01-05 09:03:07".
[[nodiscard]] QString importTimeText(const QDateTime& at);

}  // namespace vorlen
