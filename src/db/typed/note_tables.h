/*
 * Declares the row structs and specs of the note tables around one column list.
 * VORLEN_NOTE_LIST_COLUMNS applies a given macro to each column's field, name, kind and
 * nullability; NoteListData, its fromRow and the noteList spec are all expansions of it, so a new
 * column is added in that one place. FieldType turns kind and nullability into the member type.
 * The smaller structs are written by hand, and their member types have to agree with the nullable
 * flags in the matching spec, because fromRow converts by member type.
 */
#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

#include "db/row_map.h"
#include "db/typed/typed_table.h"

namespace vorlen::db {

// Column list of TABLE_NOTE_LIST in declaration order: field, column, kind, nullable.
#define VORLEN_NOTE_LIST_COLUMNS(X)                               \
    X(autoId, "auto_id", Int, false)                              \
    X(id, "id", Text, true)                                       \
    X(uniqueId, "unique_id", Text, true)                          \
    X(parentId, "parent_id", Text, true)                          \
    X(content, "content", Text, true)                             \
    X(isCollect, "is_collect", Int, true)                         \
    X(isTodo, "is_todo", Int, true)                               \
    X(noteStatus, "noteStatus", Int, true)                        \
    X(isToBottom, "is_toBottom", Int, true)                       \
    X(isTranslationText, "isTranslationText", Int, true)          \
    X(isShowParseFail, "isShowParseFail", Int, true)              \
    X(isParseTag, "isParseTag", Int, true)                        \
    X(isParse, "isParse", Int, true)                              \
    X(polishState, "polishState", Int, true)                      \
    X(folderId, "folder_id", Int, true)                           \
    X(isVault, "is_vault", Int, true)                             \
    X(isArchive, "is_archive", Int, false)                        \
    X(updateTime, "update_time", Int, true)                       \
    X(userId, "userId", Text, true)                               \
    X(nonce, "nonce", Text, true)                                 \
    X(secretAttachment, "secret_attachment", Text, true)          \
    X(secretContent, "secret_content", Text, true)                \
    X(voiceConvertText, "voiceConvertText", Text, true)           \
    X(attr, "attr", Text, true)                                   \
    X(fileDuration, "file_duration", Text, true)                  \
    X(searchStr, "searchStr", Text, true)                         \
    X(isUploadSuccess, "isUploadSuccess", Text, true)             \
    X(isDownloadSuccess, "isDownloadSuccess", Text, true)         \
    X(type, "type", Text, true)                                   \
    X(tags, "tags", Text, true)                                   \
    X(createTime, "create_time", Text, true)                      \
    X(status, "status", Int, true)                                \
    X(attachment, "attachment", Text, true)                       \
    X(numberOfWords, "number_of_words", Int, true)                \
    X(soundType, "sound_type", Int, true)                         \
    X(summaryStatus, "summary_status", Int, true)                 \
    X(isPinned, "is_pinned", Int, true)                           \
    X(convertTodoStatus, "convert_todo_status", Int, true)        \
    X(collectSummaryType, "collect_summary_type", Int, true)      \
    X(title, "title", Text, true)                                 \
    X(shareParseStatus, "share_parse_status", Int, true)          \
    X(bookId, "book_id", Int, true)                               \
    X(encipherStatus, "encipher_status", Int, true)               \
    X(isTop, "is_top", Int, false)                                \
    X(shareParseTaskStatus, "share_parse_task_status", Int, true) \
    X(cardSummaryStatus, "card_summary_status", Int, true)        \
    X(polishStatus, "polish_status", Int, true)                   \
    X(skin, "skin", Text, true)                                   \
    X(fileSummaryStatus, "file_summary_status", Int, true)

namespace typed_detail {
// Declared without a body, so a pair of kind and nullability that has no specialisation below
// stops the build at the column that uses it. A nullable DateTime is such a pair.
template <ColumnKind K, bool Nullable>
struct FieldType;
// Nullable columns become optionals so that a null stays apart from a real 0: a null folder_id
// reads as nullopt, a stored 0 as an optional holding 0.
template <>
struct FieldType<ColumnKind::Int, true> {
    using type = std::optional<qint64>;
};
// This type has no room for a null, so a null value read into it comes out as 0.
template <>
struct FieldType<ColumnKind::Int, false> {
    using type = qint64;
};
template <>
struct FieldType<ColumnKind::Text, true> {
    using type = std::optional<QString>;
};
template <>
struct FieldType<ColumnKind::Text, false> {
    using type = QString;
};
template <>
struct FieldType<ColumnKind::DateTime, false> {
    using type = QDateTime;
};
}  // namespace typed_detail

/// One row of TABLE_NOTE_LIST (any user's).
struct NoteListData {
// Makes one member per column: X(folderId, "folder_id", Int, true) gives an optional qint64 named
// folderId, and X(isTop, "is_top", Int, false) a plain qint64 named isTop. The braces
// value-initialise, so a default-made row holds 0 in its plain members and nullopt in the rest;
// without them the plain integers would be indeterminate.
#define VORLEN_FIELD(field, column, kind, nullable) \
    typename typed_detail::FieldType<ColumnKind::kind, nullable>::type field{};
    VORLEN_NOTE_LIST_COLUMNS(VORLEN_FIELD)
#undef VORLEN_FIELD

    /// From a row read by the table's kinds (see readTyped).
    [[nodiscard]] static NoteListData fromRow(const RowMap& row);
};

/// One quote of another note.
struct NoteQuoteData {
    qint64 id = 0;
    // Plain to match the spec, where title may not be null, unlike the title of NoteListData,
    // which is optional.
    QString title;
    std::optional<QString> uniqueId;
    std::optional<QString> quoteUniqueId;
    std::optional<QString> userId;
    std::optional<qint64> action;
    [[nodiscard]] static NoteQuoteData fromRow(const RowMap& row);
};

/// One attachment row of a note.
struct NoteFileData {
    qint64 id = 0;
    std::optional<QString> type;
    std::optional<QString> uniqueId;
    std::optional<QString> name;
    std::optional<QString> path;
    std::optional<qint64> duration;
    std::optional<qint64> action;
    // Plain like id, since the size column is not nullable and has a default. duration is
    // optional, so there a null differs from 0.
    qint64 size = 0;
    std::optional<QString> userId;
    std::optional<QString> url;
    std::optional<QString> fileId;
    std::optional<qint64> sort;
    [[nodiscard]] static NoteFileData fromRow(const RowMap& row);
};

/// One tag on a note.
struct BlockTag {
    qint64 id = 0;
    std::optional<QString> uniqueId;
    std::optional<QString> name;
    std::optional<QString> userId;
    std::optional<qint64> action;
    // Text here, while status in TABLE_NOTE_LIST is an integer, so the two cannot be compared
    // directly.
    std::optional<QString> status;
    [[nodiscard]] static BlockTag fromRow(const RowMap& row);
};

/// The typed declarations of the note tables.
struct NoteTables {
    // The specs are static objects that live until the program ends, so the returned references
    // may be kept.
    [[nodiscard]] static const TableSpec& noteList();
    [[nodiscard]] static const TableSpec& noteQuote();
    [[nodiscard]] static const TableSpec& noteFile();
    [[nodiscard]] static const TableSpec& blockTags();
    [[nodiscard]] static const TableSpec& tagLists();
};

}  // namespace vorlen::db
