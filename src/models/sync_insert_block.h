#pragma once

#include "models/media.h"
#include "models/read_result.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>

namespace vorlen {

/// One tag link of a pushed note: 1 the note gained the tag, 2 it lost it.
struct BlockTags final {
    std::optional<QString> name;
    std::optional<qint64> action = 0;

    /// Fails when "name" is not a text; "action" is read from its text form (0 when absent).
    [[nodiscard]] static ReadResult<BlockTags> fromJson(const QJsonObject& json);
    [[nodiscard]] QJsonObject toJson() const;

    bool operator==(const BlockTags&) const = default;
};

/// A note as the sync socket pushes it when it changed on another device. The handlers use
/// its tag links, attachments and quotes, then read the same object again as a full note.
struct SyncInsertBlock final {
    std::optional<QString> unique_id;
    std::optional<QString> type;  // block-type name of the pushed number
    std::optional<QJsonArray> content;
    std::optional<QJsonObject> attr;
    std::optional<qint64> status;
    std::optional<qint64> is_collect;
    std::optional<qint64> is_todo;
    std::optional<QString> todo_time;
    std::optional<qint64> share_parse_task_status;
    std::optional<QString> folder_id;  // the pushed value's text form
    std::optional<qint64> is_top;
    std::optional<QList<QJsonObject>> quotes;
    std::optional<MediaList> attachment;
    std::optional<QList<BlockTags>> block_tags;
    std::optional<qint64> number_of_words;
    std::optional<qint64> is_imported = 0;

    /// Fails on a missing or non-integer "type", a "content" that is not a list (or its JSON
    /// text), and list entries of "quotes", "attachment" or "block_tags" that are not maps.
    /// An "attr" that is not a map is logged and left unset.
    [[nodiscard]] static ReadResult<SyncInsertBlock> fromJson(const QJsonObject& json);
    [[nodiscard]] QJsonObject toJson() const;

    bool operator==(const SyncInsertBlock&) const = default;
};

}  // namespace vorlen
