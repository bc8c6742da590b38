#pragma once

#include "foundation/enums.h"
#include "models/read_result.h"

#include <QJsonObject>
#include <QStringList>

namespace vorlen {

/// One tag of the user with its pin, delete and rename state and the change still to be sent.
/// `action` holds the pending change: 0 nothing, 1 delete, 2 create, 3 pin or unpin, 4 rename.
struct TagList final {
    std::optional<qint64> id;
    std::optional<QString> name;
    std::optional<QString> userId;
    std::optional<qint64> update_time;  // seconds
    std::optional<qint64> create_time;  // seconds
    std::optional<qint64> status;
    std::optional<qint64> action;
    qint64 is_pinned = 0;
    qint64 is_deleted = 0;
    qint64 sort = 0;
    std::optional<UploadStatusType> sendState = UploadStatusType::uploadSuccess;
    std::optional<QString> original_name;
    std::optional<qint64> block_count;

    /// Reads a tag-table row or a pulled tag. Fails when "id", "name", "userId",
    /// "original_name" or "block_count" holds another kind; numeric keys fall back instead.
    [[nodiscard]] static ReadResult<TagList> fromJson(const QJsonObject& json);
    /// Map form; times, status and user id as their text forms ("null" when unset).
    [[nodiscard]] QJsonObject toJson() const;
    /// Tag-table row; "id" only when `rowId` is given so that an insert lets the table choose.
    [[nodiscard]] QJsonObject toDBJson(std::optional<qint64> rowId = std::nullopt) const;

    /// Flips the pin (0 and 1 only), stamps the time and marks the change to send (action 3).
    void pinnedTagOrCancel();
    /// Marks the tag deleted (action 1).
    void deleteTag();
    /// Keeps the current name as the previous one and takes `newName` (action 4).
    void rename(const QString& newName);

    /// True while the tag still has to be sent (not uploaded, failed upload or failed sync).
    [[nodiscard]] bool needsSending() const;
    /// "original_name" as the list of previous names when it holds the JSON text of a list;
    /// otherwise the single previous name (empty list when there is none).
    [[nodiscard]] QStringList originalNames() const;

    bool operator==(const TagList&) const = default;

private:
    void markChanged(qint64 code);
};

/// One row linking a note to a tag ("action": 1 added, 2 removed).
struct BlockTagModel final {
    std::optional<QString> unique_id;
    std::optional<QString> name;
    std::optional<QString> userId;
    std::optional<QString> status;
    std::optional<qint64> action;

    [[nodiscard]] static ReadResult<BlockTagModel> fromJson(const QJsonObject& json);
    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] QJsonObject toDBJson() const { return toJson(); }

    bool operator==(const BlockTagModel&) const = default;
};

/// One row linking a note to a note it quotes.
struct BlockQuoteBean final {
    std::optional<QString> title;
    std::optional<QString> unique_id;
    std::optional<QString> quote_unique_id;
    std::optional<QString> userId;
    std::optional<qint64> action;

    [[nodiscard]] static ReadResult<BlockQuoteBean> fromJson(const QJsonObject& json);
    [[nodiscard]] QJsonObject toJson() const;

    bool operator==(const BlockQuoteBean&) const = default;
};

}  // namespace vorlen
