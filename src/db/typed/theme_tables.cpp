#include "db/typed/theme_tables.h"

namespace vorlen::db {

namespace {

ColumnSpec col(const char* name, ColumnKind kind, bool nullable = true, bool hasDefault = false,
               int minLen = 0, int maxLen = 0) {
    return ColumnSpec{QString::fromLatin1(name), kind, nullable, hasDefault, minLen, maxLen};
}

std::optional<QString> optText(const RowMap& r, const char* k) {
    const QVariant v = r.value(QString::fromLatin1(k));
    return v.isNull() ? std::nullopt : std::optional<QString>(v.toString());
}

std::optional<qint64> optInt(const RowMap& r, const char* k) {
    const QVariant v = r.value(QString::fromLatin1(k));
    return v.isNull() ? std::nullopt : std::optional<qint64>(v.toLongLong());
}

qint64 intOf(const RowMap& r, const char* k) {
    return r.value(QString::fromLatin1(k)).toLongLong();
}

QJsonValue optJson(const std::optional<QString>& v) {
    return v ? QJsonValue(*v) : QJsonValue();
}

}  // namespace

DbTheme DbTheme::fromRow(const RowMap& r) {
    DbTheme t;
    t.id = intOf(r, "id");
    t.userId = intOf(r, "user_id");
    t.themeId = r.value("theme_id").toString();
    t.title = r.value("title").toString();
    t.coverUrl = optText(r, "cover_url");
    t.localCoverPath = optText(r, "local_cover_path");
    t.coverUploaded = intOf(r, "cover_uploaded");
    t.noteCount = intOf(r, "note_count");
    t.symbol = optText(r, "symbol");
    t.tags = optText(r, "tags");
    t.blocks = optText(r, "blocks");
    t.remark = optText(r, "remark");
    t.status = intOf(r, "status");
    t.operationType = intOf(r, "operation_type");
    t.syncState = intOf(r, "sync_state");
    t.createdAt = r.value("created_at").toDateTime();
    t.updatedAt = r.value("updated_at").toDateTime();
    return t;
}

QJsonObject DbTheme::toJson() const {
    return {{"id", id},
            {"userId", userId},
            {"themeId", themeId},
            {"title", title},
            {"coverUrl", optJson(coverUrl)},
            {"localCoverPath", optJson(localCoverPath)},
            {"coverUploaded", coverUploaded},
            {"noteCount", noteCount},
            {"symbol", optJson(symbol)},
            {"tags", optJson(tags)},
            {"blocks", optJson(blocks)},
            {"remark", optJson(remark)},
            {"status", status},
            {"operationType", operationType},
            {"syncState", syncState},
            {"createdAt", createdAt.toMSecsSinceEpoch()},
            {"updatedAt", updatedAt.toMSecsSinceEpoch()}};
}

DbThemeBlockRelation DbThemeBlockRelation::fromRow(const RowMap& r) {
    DbThemeBlockRelation t;
    t.id = intOf(r, "id");
    t.userId = intOf(r, "user_id");
    t.themeId = r.value("theme_id").toString();
    t.blockUniqueId = r.value("block_unique_id").toString();
    t.status = intOf(r, "status");
    t.operationType = intOf(r, "operation_type");
    t.syncState = intOf(r, "sync_state");
    t.createdAt = r.value("created_at").toDateTime();
    t.updatedAt = r.value("updated_at").toDateTime();
    return t;
}

QJsonObject DbThemeBlockRelation::toJson() const {
    return {{"id", id},
            {"userId", userId},
            {"themeId", themeId},
            {"blockUniqueId", blockUniqueId},
            {"status", status},
            {"operationType", operationType},
            {"syncState", syncState},
            {"createdAt", createdAt.toMSecsSinceEpoch()},
            {"updatedAt", updatedAt.toMSecsSinceEpoch()}};
}

BookListData BookListData::fromRow(const RowMap& r) {
    BookListData b;
    b.id = intOf(r, "id");
    b.bookId = optInt(r, "book_id");
    b.localBookId = optText(r, "local_book_id");
    b.isbn = optText(r, "isbn");
    b.cover = optText(r, "cover");
    b.bookName = optText(r, "book_name");
    b.author = optText(r, "author");
    b.publisher = optText(r, "publisher");
    b.userId = optText(r, "userId");
    b.type = optInt(r, "type");
    b.createdAt = optText(r, "created_at");
    b.updatedAt = optText(r, "updated_at");
    b.isLocalData = optInt(r, "is_local_data");
    b.blockCount = optInt(r, "block_count");
    b.localCoverPath = optText(r, "local_cover_path");
    b.syncState = intOf(r, "sync_state");
    b.operationType = intOf(r, "operation_type");
    return b;
}

const TableSpec& ThemeTables::themes() {
    static const TableSpec spec{
        QStringLiteral("themes"),
        QStringLiteral("id"),
        {col("id", ColumnKind::Int, false, true), col("user_id", ColumnKind::Int, false, true),
         col("theme_id", ColumnKind::Text, false, false, 1, 64),
         col("title", ColumnKind::Text, false, false, 1, 128), col("cover_url", ColumnKind::Text),
         col("local_cover_path", ColumnKind::Text), col("cover_uploaded", ColumnKind::Int, false, true),
         col("note_count", ColumnKind::Int, false, true), col("symbol", ColumnKind::Text),
         col("tags", ColumnKind::Text), col("blocks", ColumnKind::Text), col("remark", ColumnKind::Text),
         col("status", ColumnKind::Int, false, true), col("operation_type", ColumnKind::Int, false, true),
         col("sync_state", ColumnKind::Int, false, true),
         col("created_at", ColumnKind::DateTime, false, true),
         col("updated_at", ColumnKind::DateTime, false, true)},
        {QStringLiteral("theme_id"), QStringLiteral("title")}};
    return spec;
}

const TableSpec& ThemeTables::themeBlockRelations() {
    static const TableSpec spec{
        QStringLiteral("theme_block_relations"),
        QStringLiteral("id"),
        {col("id", ColumnKind::Int, false, true), col("user_id", ColumnKind::Int, false, true),
         col("theme_id", ColumnKind::Text, false, false, 1, 64),
         col("block_unique_id", ColumnKind::Text, false, false, 1, 64),
         col("status", ColumnKind::Int, false, true), col("operation_type", ColumnKind::Int, false, true),
         col("sync_state", ColumnKind::Int, false, true),
         col("created_at", ColumnKind::DateTime, false, true),
         col("updated_at", ColumnKind::DateTime, false, true)},
        {QStringLiteral("theme_id"), QStringLiteral("block_unique_id")}};
    return spec;
}

const TableSpec& ThemeTables::bookList() {
    static const TableSpec spec{
        QStringLiteral("TABLE_BOOK_LIST"),
        QStringLiteral("id"),
        {col("id", ColumnKind::Int, false, true), col("book_id", ColumnKind::Int),
         col("local_book_id", ColumnKind::Text), col("isbn", ColumnKind::Text),
         col("cover", ColumnKind::Text), col("book_name", ColumnKind::Text), col("author", ColumnKind::Text),
         col("publisher", ColumnKind::Text), col("userId", ColumnKind::Text), col("type", ColumnKind::Int),
         col("created_at", ColumnKind::Text), col("updated_at", ColumnKind::Text),
         col("is_local_data", ColumnKind::Int), col("block_count", ColumnKind::Int),
         col("local_cover_path", ColumnKind::Text), col("sync_state", ColumnKind::Int, false, true),
         col("operation_type", ColumnKind::Int, false, true)},
        {}};
    return spec;
}

}  // namespace vorlen::db
