/*
 * Merges recognised Markdown into a stored note. The row is looked up by note id and user, parsed
 * into a bean, extended with the converted operations and updated under the same two keys. A
 * failure before the update returns early with nothing written, and the callback runs only once
 * the update has succeeded. The merge itself is a static function that needs no store.
 */
#include "notes/cards/ocr_result_writer.h"

#include "db/db_manager.h"
#include "db/raw_store_access.h"
#include "editor/markdown_to_delta.h"
#include "editor/note_content_delta.h"
#include "foundation/local_log.h"

namespace vorlen::notes::cards {
namespace {

const QString kNoteTable = QStringLiteral("TABLE_NOTE_LIST");

// Walks back over items whose text is missing or empty, so "a\n" followed by an empty insert still
// counts as ended. The first item with text decides; an embed there gives false, as does content
// without text.
bool endsWithLineBreak(const ContentList& content) {
    for (auto it = content.crbegin(); it != content.crend(); ++it) {
        if (it->insert && !it->insert->isEmpty()) {
            return !it->isEmbed() && it->insert->endsWith(QLatin1Char('\n'));
        }
    }
    return false;
}

}  // namespace

StoreOcrResultWriter::StoreOcrResultWriter(db::DBManager& store, QString userId, NoteWrittenCallback written)
    : _store(store), _userId(std::move(userId)), _written(std::move(written)) {}

ContentList StoreOcrResultWriter::appendMarkdown(const ContentList& content, const QString& markdown) {
    ContentList out = content;
    const ContentList added =
        editor::NoteContentDelta::toContent(editor::MarkdownToDelta::markdownToDeltaIsolate(markdown));
    // Without the separator the first added line would join the note's last paragraph: "abc" plus
    // "def\n" becomes "abc", "\n", "def\n".
    if (!out.isEmpty() && !endsWithLineBreak(out)) {
        ContentItem lineBreak;
        lineBreak.insert = QStringLiteral("\n");
        out.append(lineBreak);
    }
    out.append(added);
    // A picture note without text holds a lone line break: the text starts at the top, not below it.
    if (out.size() > 1 && out.first().insert == QStringLiteral("\n") && !out.first().isEmbed()) {
        // ["\n"] plus ["Hi\n"] becomes ["Hi\n"]. The size check keeps the lone line break when the
        // Markdown yields no operations, so the note does not end up with empty content.
        out.removeFirst();
    }
    return out;
}

Result<ContentBean> StoreOcrResultWriter::writeOcrResult(const QString& uniqueId, const QString& markdown) {
    if (uniqueId.isEmpty()) {
        return Result<ContentBean>::failure(ErrorCode::kInvalid, QStringLiteral("note id empty"));
    }
    const std::optional<db::Rows> rows =
        _store.findOne(kNoteTable, db::RowMap{{"unique_id", uniqueId}, {"userId", _userId}});
    // No value means the query itself failed; an empty row list, handled next, means that this
    // user has no such note.
    if (!rows) {
        return Result<ContentBean>::failure(ErrorCode::kStorage, QStringLiteral("note store unreadable"));
    }
    if (rows->isEmpty()) {
        LogUtils::w(QStringLiteral("[AutoSummary] 无法找到笔记处理OCR结果: ") + uniqueId);
        return Result<ContentBean>::failure(ErrorCode::kStorage, QStringLiteral("note not found"));
    }
    ReadResult<ContentBean> read = ContentBean::fromJson(db::RawStoreAccess::toJson(rows->first()));
    if (!read) {
        return Result<ContentBean>::failure(ErrorCode::kBadAnswer, QStringLiteral("stored note unreadable"));
    }
    ContentBean note = read.value();
    note.content = appendMarkdown(note.content.value_or(ContentList()), markdown);
    note.type = QStringLiteral("textAndImage");
    // Only the columns this write changes: the rest of the row stays as another writer left it.
    const db::RowMap full = db::RawStoreAccess::fromJson(note.toDBJson());
    db::RowMap changed;
    for (const char* column : {"content", "type", "searchStr"}) {
        changed.set(QString::fromLatin1(column), full.value(QString::fromLatin1(column)));
    }
    const db::DbResult stored =
        _store.updateByFields(kNoteTable, db::RowMap{{"unique_id", uniqueId}, {"userId", _userId}}, changed);
    if (!stored.ok()) {
        return Result<ContentBean>::failure(ErrorCode::kStorage, stored.error().message);
    }
    LogUtils::i(QStringLiteral("[AutoSummary] OCR结果已添加到笔记: ") + uniqueId);
    // The listener gets the bean merged in memory; the row is not read again after the update.
    if (_written) {
        _written(note);
    }
    return Result<ContentBean>::success(note);
}

}  // namespace vorlen::notes::cards
