/*
 * Turns stored rows into typed note structs and describes the columns of the note tables. Each
 * fromRow hands its fields to readField, which picks the conversion from the field's C++ type, so
 * the struct declaration decides how a null is kept. The table specs are built on first use and
 * handed out by reference. For TABLE_NOTE_LIST, reader and spec both expand the header's column
 * list; the other tables spell their columns out by hand, so a change there has to be repeated
 * wherever the column is named.
 */
#include "db/typed/note_tables.h"

namespace vorlen::db {

namespace {

// The type of out selects the branch at compile time. Optional fields keep a null as nullopt,
// apart from a stored 0 or empty text, while plain fields turn a null into 0 or an empty string.
template <class T>
void readField(const RowMap& row, const char* column, T& out) {
    const QVariant v = row.value(QString::fromLatin1(column));
    if constexpr (std::is_same_v<T, std::optional<qint64>>) {
        out = v.isNull() ? std::nullopt : std::optional<qint64>(v.toLongLong());
    } else if constexpr (std::is_same_v<T, std::optional<QString>>) {
        out = v.isNull() ? std::nullopt : std::optional<QString>(v.toString());
    } else if constexpr (std::is_same_v<T, qint64>) {
        out = v.toLongLong();
    } else {
        out = v.toString();
    }
}

// The two flags default to nullable without a default value, so col("action", ColumnKind::Int) is
// the same as passing true, false.
ColumnSpec col(const char* name, ColumnKind kind, bool nullable = true, bool hasDefault = false) {
    return ColumnSpec{QString::fromLatin1(name), kind, nullable, hasDefault};
}

}  // namespace

NoteListData NoteListData::fromRow(const RowMap& row) {
    NoteListData d;
// kind and nullable go unused here because they already fixed the type of d.field, from which
// readField takes its conversion.
#define VORLEN_READ(field, column, kind, nullable) readField(row, column, d.field);
    VORLEN_NOTE_LIST_COLUMNS(VORLEN_READ)
#undef VORLEN_READ
    return d;
}

NoteQuoteData NoteQuoteData::fromRow(const RowMap& r) {
    NoteQuoteData d;
    readField(r, "id", d.id);
    readField(r, "title", d.title);
    readField(r, "unique_id", d.uniqueId);
    readField(r, "quote_unique_id", d.quoteUniqueId);
    readField(r, "userId", d.userId);
    readField(r, "action", d.action);
    return d;
}

NoteFileData NoteFileData::fromRow(const RowMap& r) {
    NoteFileData d;
    readField(r, "id", d.id);
    readField(r, "type", d.type);
    readField(r, "unique_id", d.uniqueId);
    readField(r, "name", d.name);
    readField(r, "path", d.path);
    readField(r, "duration", d.duration);
    readField(r, "action", d.action);
    readField(r, "size", d.size);
    readField(r, "userId", d.userId);
    readField(r, "url", d.url);
    readField(r, "file_id", d.fileId);
    readField(r, "sort", d.sort);
    return d;
}

BlockTag BlockTag::fromRow(const RowMap& r) {
    BlockTag d;
    readField(r, "id", d.id);
    readField(r, "unique_id", d.uniqueId);
    readField(r, "name", d.name);
    readField(r, "userId", d.userId);
    readField(r, "action", d.action);
    readField(r, "status", d.status);
    return d;
}

const TableSpec& NoteTables::noteList() {
    static const TableSpec spec = [] {
        TableSpec s{QStringLiteral("TABLE_NOTE_LIST"), QStringLiteral("auto_id"), {}, {}};
// A column gets the default flag exactly when it is not nullable: is_top (Int, false) becomes
// col("is_top", ColumnKind::Int, false, true), and title (Text, true) becomes col("title",
// ColumnKind::Text, true, false).
#define VORLEN_SPEC(field, column, kind, nullable) \
    s.columns.append(col(column, ColumnKind::kind, nullable, !(nullable)));
        VORLEN_NOTE_LIST_COLUMNS(VORLEN_SPEC)
#undef VORLEN_SPEC
        return s;
    }();
    return spec;
}

const TableSpec& NoteTables::noteQuote() {
    // title is the one column here that is neither nullable nor has a default, so an insert has to
    // supply it.
    static const TableSpec spec{
        QStringLiteral("TABLE_NOTE_QUOTE"),
        QStringLiteral("id"),
        {col("id", ColumnKind::Int, false, true), col("title", ColumnKind::Text, false),
         col("unique_id", ColumnKind::Text), col("quote_unique_id", ColumnKind::Text),
         col("userId", ColumnKind::Text), col("action", ColumnKind::Int)},
        {QStringLiteral("title")}};
    return spec;
}

const TableSpec& NoteTables::noteFile() {
    static const TableSpec spec{
        QStringLiteral("TABLE_NOTE_FILE"),
        QStringLiteral("id"),
        {col("id", ColumnKind::Int, false, true), col("type", ColumnKind::Text),
         col("unique_id", ColumnKind::Text), col("name", ColumnKind::Text), col("path", ColumnKind::Text),
         col("duration", ColumnKind::Int), col("action", ColumnKind::Int),
         col("size", ColumnKind::Int, false, true), col("userId", ColumnKind::Text),
         col("url", ColumnKind::Text), col("file_id", ColumnKind::Text), col("sort", ColumnKind::Int)},
        {}};
    return spec;
}

const TableSpec& NoteTables::blockTags() {
    static const TableSpec spec{QStringLiteral("TABLE_BLOCK_TAG"),
                                QStringLiteral("id"),
                                {col("id", ColumnKind::Int, false, true), col("unique_id", ColumnKind::Text),
                                 col("name", ColumnKind::Text), col("userId", ColumnKind::Text),
                                 col("action", ColumnKind::Int), col("status", ColumnKind::Text)},
                                {}};
    return spec;
}

const TableSpec& NoteTables::tagLists() {
    // sort is the only column besides id that is not nullable, and it carries a default, so an
    // insert may leave it out.
    static const TableSpec spec{
        QStringLiteral("TABLE_TAG_LIST"),
        QStringLiteral("id"),
        {col("id", ColumnKind::Int, false, true), col("name", ColumnKind::Text),
         col("userId", ColumnKind::Text), col("update_time", ColumnKind::Text),
         col("create_time", ColumnKind::Text), col("status", ColumnKind::Text),
         col("is_pinned", ColumnKind::Int), col("is_deleted", ColumnKind::Int),
         col("action", ColumnKind::Int), col("original_name", ColumnKind::Text),
         col("sendState", ColumnKind::Int), col("sort", ColumnKind::Int, false, true)},
        {}};
    return spec;
}

}  // namespace vorlen::db
