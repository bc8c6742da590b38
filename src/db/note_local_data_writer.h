#pragma once

#include <QString>

#include <optional>

#include "db/db_change.h"

namespace vorlen::db {

/// Writes the per-note data kept only on this device (TABLE_NOTE_LOCAL_DATA). Only the
/// columns given are written, so one caller's update never clears another's data.
class NoteLocalDataWriter final {
public:
    struct Fields {
        std::optional<qint64> parseTag;
        std::optional<QString> realtimeList;    // JSON list text
        std::optional<QString> voiceTaskModel;  // JSON text
    };
    static DbResult upsert(const QString& uniqueId, const Fields& fields);
};

/// Where a downloaded file of a note lies on disk (TABLE_FILE_CACHE), one row per user and file.
class FileCatchHelper final {
public:
    static DbResult insertOrUpdateNote(const QString& userId, const QString& fileId, const QString& path);
};

}  // namespace vorlen::db
