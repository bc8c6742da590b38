#include "db/note_store_schema.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QStringList>

namespace vorlen::db {

namespace {

QList<NoteStoreSchema::Entry> buildTables() {
    QList<NoteStoreSchema::Entry> t;
    t.append(NoteStoreSchema::Entry{
        "TABLE_NOTE_LIST",
        "CREATE TABLE TABLE_NOTE_LIST (auto_id INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT, "
        "parent_id TEXT, content TEXT, userId TEXT, is_pinned TEXT, type TEXT, unique_id TEXT, "
        "is_collect INTEGER, is_todo INTEGER, is_archive INTEGER DEFAULT 0, tags TEXT, "
        "isUploadSuccess TEXT, isDownloadSuccess TEXT, create_time TEXT, file_duration TEXT, "
        "status INTEGER, update_time INTEGER, searchStr TEXT, attr TEXT, noteStatus INTEGER, "
        "is_toBottom INTEGER, isTranslationText INTEGER, attachment TEXT, isShowParseFail INTEGER, "
        "isParseTag INTEGER, isParse INTEGER, voiceConvertText TEXT, polishState INTEGER, "
        "folder_id INTEGER, book_id INTEGER, secret_content TEXT, secret_attachment TEXT, "
        "nonce TEXT, is_vault INTEGER, number_of_words INTEGER, convert_todo_status INTEGER, "
        "sound_type INTEGER, summary_status INTEGER, collect_summary_type INTEGER, title TEXT, "
        "share_parse_status INTEGER, encipher_status INTEGER, is_top INTEGER DEFAULT 0, "
        "share_parse_task_status INTEGER, card_summary_status INTEGER, polish_status INTEGER, "
        "skin TEXT, file_summary_status INTEGER)"});
    t.append(NoteStoreSchema::Entry{
        "TABLE_SEARCH_LIST",
        "CREATE TABLE TABLE_SEARCH_LIST (id INTEGER PRIMARY KEY AUTOINCREMENT, content TEXT, "
        "userId TEXT, create_time TEXT)"});
    t.append(NoteStoreSchema::Entry{
        "TABLE_SEARCH_VIDEOTHUMNNAIL",
        "CREATE TABLE TABLE_SEARCH_VIDEOTHUMNNAIL (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "userId TEXT, unique_id TEXT, videothumnnail TEXT)"});
    t.append(NoteStoreSchema::Entry{
        "TABLE_USERINFO_CATCH",
        "CREATE TABLE TABLE_USERINFO_CATCH (userId TEXT PRIMARY KEY, blckLastUpdataTime TEXT, "
        "tagLastUpdataTime TEXT, archiveBlockUpdateTime INTEGER, recycleBlockUpdateTime INTEGER, "
        "safetyBoxBlockUpdateTime TEXT)"});
    t.append(NoteStoreSchema::Entry{
        "TABLE_FILE_CACHE",
        "CREATE TABLE TABLE_FILE_CACHE (id INTEGER PRIMARY KEY AUTOINCREMENT, userId TEXT, "
        "fileId TEXT, path TEXT, UNIQUE(userId, fileId))"});
    t.append(NoteStoreSchema::Entry{
        "TABLE_TAG_LIST",
        "CREATE TABLE TABLE_TAG_LIST (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, userId TEXT, "
        "update_time TEXT, create_time TEXT, status TEXT, is_pinned INTEGER, is_deleted INTEGER, "
        "action INTEGER, original_name TEXT, sendState INTEGER, sort INTEGER DEFAULT 0, "
        "UNIQUE(name, userId))"});
    t.append(NoteStoreSchema::Entry{
        "TABLE_BLOCK_TAG",
        "CREATE TABLE TABLE_BLOCK_TAG (id INTEGER PRIMARY KEY AUTOINCREMENT, unique_id TEXT, "
        "name TEXT, userId TEXT, action INTEGER, status TEXT)"});
    t.append(NoteStoreSchema::Entry{
        "TABLE_NOTE_FILE",
        "CREATE TABLE TABLE_NOTE_FILE (id INTEGER PRIMARY KEY AUTOINCREMENT, type TEXT, "
        "unique_id TEXT, name TEXT, path TEXT, duration INTEGER, action INTEGER, sort INTEGER, "
        "size INTEGER DEFAULT 0, userId TEXT, url TEXT, file_id TEXT)"});
    t.append(NoteStoreSchema::Entry{
        "TABLE_NOTE_QUOTE",
        "CREATE TABLE TABLE_NOTE_QUOTE (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT, "
        "unique_id TEXT, quote_unique_id TEXT, userId TEXT, action INTEGER)"});
    t.append(NoteStoreSchema::Entry{
        "TABLE_AI_CHAT_DIALOGUE",
        "CREATE TABLE TABLE_AI_CHAT_DIALOGUE (id INTEGER PRIMARY KEY AUTOINCREMENT, llm_id INTEGER, "
        "user_id TEXT, unique_id TEXT, title TEXT, tokens INTEGER, sync_network_state INTEGER, "
        "real_tokens INTEGER, embedding_tokens INTEGER, is_deleted INTEGER, created_at INTEGER, "
        "updated_at INTEGER, UNIQUE(user_id, unique_id))"});
    t.append(NoteStoreSchema::Entry{
        "TABLE_AI_CHAT",
        "CREATE TABLE TABLE_AI_CHAT (id INTEGER PRIMARY KEY AUTOINCREMENT, ai_chat_id TEXT, "
        "unique_id TEXT, dialogue_id TEXT, user_id TEXT, send_id TEXT, type INTEGER, send_type INTEGER, "
        "action INTEGER, message_index INTEGER, message TEXT, path TEXT, tokens INTEGER, "
        "real_tokens INTEGER, embedding_tokens INTEGER, is_deleted INTEGER, created_at INTEGER, "
        "updated_at INTEGER)"});
    t.append(NoteStoreSchema::Entry{
        "TABLE_AI_CHAT_RELATION_NOTE",
        "CREATE TABLE TABLE_AI_CHAT_RELATION_NOTE (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "user_id TEXT, note_id TEXT, ai_chat_id TEXT, unique_id TEXT, created_at INTEGER, "
        "updated_at INTEGER)"});
    t.append(NoteStoreSchema::Entry{
        "uploadTasks",
        "CREATE TABLE uploadTasks (id TEXT PRIMARY KEY, url TEXT NOT NULL, path TEXT NOT NULL, "
        "blockTypeName TEXT NOT NULL, status INTEGER NOT NULL, progress INTEGER NOT NULL, "
        "total INTEGER NOT NULL, createdAt INTEGER NOT NULL, updatedAt INTEGER NOT NULL, noteId TEXT)"});
    t.append(NoteStoreSchema::Entry{
        "downloadTasks",
        "CREATE TABLE downloadTasks (id TEXT PRIMARY KEY, url TEXT NOT NULL, path TEXT NOT NULL, "
        "blockTypeName TEXT NOT NULL, status INTEGER NOT NULL, progress INTEGER NOT NULL, "
        "total INTEGER NOT NULL, createdAt INTEGER NOT NULL, updatedAt INTEGER NOT NULL)"});
    t.append(NoteStoreSchema::Entry{
        "noteDrafts",
        "CREATE TABLE noteDrafts (autoId INTEGER PRIMARY KEY AUTOINCREMENT, noteId TEXT NOT NULL, "
        "content TEXT NOT NULL, medias TEXT NOT NULL, createdAt INTEGER NOT NULL, "
        "updatedAt INTEGER NOT NULL)"});
    t.append(NoteStoreSchema::Entry{
        "TABLE_NOTE_IMPORT_LOG",
        "CREATE TABLE TABLE_NOTE_IMPORT_LOG (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "file_id TEXT NOT NULL, user_id INTEGER NOT NULL, name TEXT NOT NULL, path TEXT NOT NULL, "
        "localPath TEXT NOT NULL, size INTEGER NOT NULL, hash TEXT NOT NULL, source INTEGER NOT NULL, "
        "uploadStatus INTEGER NOT NULL, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, "
        "UNIQUE (file_id, user_id))"});
    t.append(NoteStoreSchema::Entry{
        "TABLE_BOOK_LIST",
        "CREATE TABLE TABLE_BOOK_LIST (id INTEGER PRIMARY KEY AUTOINCREMENT, book_id INTEGER, "
        "local_book_id TEXT, isbn TEXT, cover TEXT, book_name TEXT, author TEXT, publisher TEXT, "
        "userId TEXT, type INTEGER, created_at TEXT, updated_at TEXT, is_local_data INTEGER, "
        "block_count INTEGER, local_cover_path TEXT, sync_state INTEGER DEFAULT 0, "
        "operation_type INTEGER)"});
    t.append(NoteStoreSchema::Entry{
        "TABLE_NOTE_LOCAL_DATA",
        "CREATE TABLE TABLE_NOTE_LOCAL_DATA (unique_id TEXT PRIMARY KEY, voice_task_model TEXT, "
        "realtime_list TEXT, parseTag INTEGER, created_at TEXT, updated_at TEXT)"});
    t.append(NoteStoreSchema::Entry{
        "themes",
        "CREATE TABLE IF NOT EXISTS themes (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "user_id INTEGER NOT NULL DEFAULT 0, theme_id TEXT NOT NULL UNIQUE, title TEXT NOT NULL, "
        "cover_url TEXT, local_cover_path TEXT, cover_uploaded INTEGER NOT NULL DEFAULT 0, "
        "note_count INTEGER NOT NULL DEFAULT 0, symbol TEXT, tags TEXT, blocks TEXT, remark TEXT, "
        "status INTEGER NOT NULL DEFAULT 0, operation_type INTEGER NOT NULL DEFAULT 0, "
        "sync_state INTEGER NOT NULL DEFAULT 0, "
        "created_at INTEGER NOT NULL DEFAULT (CAST(strftime('%s', 'now') AS INTEGER)), "
        "updated_at INTEGER NOT NULL DEFAULT (CAST(strftime('%s', 'now') AS INTEGER)))"});
    t.append(NoteStoreSchema::Entry{
        "theme_block_relations",
        "CREATE TABLE IF NOT EXISTS theme_block_relations (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "user_id INTEGER NOT NULL DEFAULT 0, theme_id TEXT NOT NULL, block_unique_id TEXT NOT NULL, "
        "status INTEGER NOT NULL DEFAULT 0, operation_type INTEGER NOT NULL DEFAULT 0, "
        "sync_state INTEGER NOT NULL DEFAULT 0, "
        "created_at INTEGER NOT NULL DEFAULT (CAST(strftime('%s', 'now') AS INTEGER)), "
        "updated_at INTEGER NOT NULL DEFAULT (CAST(strftime('%s', 'now') AS INTEGER)), "
        "UNIQUE(theme_id, block_unique_id))"});
    t.append(NoteStoreSchema::Entry{
        "TABLE_AUTO_SUMMARY_TASK",
        "CREATE TABLE TABLE_AUTO_SUMMARY_TASK (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "note_id TEXT NOT NULL, task_type INTEGER NOT NULL, status INTEGER NOT NULL DEFAULT 0, "
        "media_ids TEXT, error_msg TEXT, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, "
        "UNIQUE(note_id, task_type))"});
    return t;
}

QString searchBody(const char* row) {
    const QString r = QString::fromLatin1(row);
    return QStringLiteral(
               "coalesce(%1.searchStr, '') || char(1, 1) || coalesce(%1.attachment, '') || "
               "char(1, 1)")
        .arg(r);
}

// Whether the index holds the row `rowId` names: every row but those still waiting for the fill.
QString searchIndexKeeps(const char* rowId) {
    return QStringLiteral(
               "NOT EXISTS (SELECT 1 FROM note_search_fill f WHERE %1 > f.filled_to AND %1 <= f.fill_to)")
        .arg(QString::fromLatin1(rowId));
}

}  // namespace

QString NoteStoreSchema::searchBodyOf(const char* row) {
    return searchBody(row);
}

const QList<NoteStoreSchema::Entry>& NoteStoreSchema::tableGroup() {
    static const QList<Entry> tables = buildTables();
    return tables;
}

QString NoteStoreSchema::createStatement(const QString& table) {
    for (const auto& e : tableGroup()) {
        if (e.first == table) {
            return e.second;
        }
    }
    return {};
}

QString NoteStoreSchema::uniqueNoteIndex() {
    return QStringLiteral(
        "CREATE UNIQUE INDEX IF NOT EXISTS idx_note_user_unique ON TABLE_NOTE_LIST (userId, unique_id)");
}

bool NoteStoreSchema::dropSearchIndexMissingItsReplaceTrigger(SQLite::Database& db) {
    {
        SQLite::Statement st(
            db,
            "SELECT (SELECT count(*) FROM sqlite_master WHERE name = 'note_search_index'), (SELECT "
            "count(*) FROM sqlite_master WHERE type = 'trigger' AND name = 'note_search_bi')");
        if (!st.executeStep() || st.getColumn(0).getInt() == 0 || st.getColumn(1).getInt() != 0) {
            return false;
        }
    }  // a statement left open would keep the table from being dropped
    // Replaced rows may have left their old texts in it: the index statements make it again.
    for (const char* drop :
         {"DROP TRIGGER IF EXISTS note_search_ai", "DROP TRIGGER IF EXISTS note_search_ad",
          "DROP TRIGGER IF EXISTS note_search_au", "DROP TABLE IF EXISTS note_search_terms",
          "DROP TABLE IF EXISTS note_search_index"}) {
        db.exec(drop);
    }
    return true;
}

void NoteStoreSchema::dropStaleSearchTriggers(SQLite::Database& db) {
    static const QString kCreate = QStringLiteral("CREATE TRIGGER IF NOT EXISTS ");
    for (const QString& statement : indexStatements()) {
        const QString name = statement.mid(kCreate.size()).section(QLatin1Char(' '), 0, 0);
        if (!statement.startsWith(kCreate) || !name.startsWith(QLatin1String("note_search_"))) {
            continue;
        }
        // SQLite keeps the text as written, less the IF NOT EXISTS.
        const QString wanted = QStringLiteral("CREATE TRIGGER ") + statement.mid(kCreate.size());
        bool stale = false;
        {
            SQLite::Statement stored(db, "SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = ?");
            stored.bind(1, name.toStdString());
            stale = stored.executeStep() && QString::fromStdString(stored.getColumn(0).getString()) != wanted;
        }
        if (stale) {
            db.exec(QStringLiteral("DROP TRIGGER \"%1\"").arg(name).toStdString());
        }
    }
}

const QStringList& NoteStoreSchema::indexStatements() {
    static const QStringList statements = {
        uniqueNoteIndex(),
        "CREATE INDEX IF NOT EXISTS idx_note_user_status_parent ON TABLE_NOTE_LIST (userId, status, "
        "parent_id)",
        "CREATE INDEX IF NOT EXISTS idx_note_unique_id ON TABLE_NOTE_LIST (unique_id)",
        "CREATE INDEX IF NOT EXISTS idx_note_parent_id ON TABLE_NOTE_LIST (parent_id)",
        // Walked backwards it gives the list order (pinned, newest, row) of a user's notes.
        "CREATE INDEX IF NOT EXISTS idx_note_list_order ON TABLE_NOTE_LIST (userId, status, is_top, "
        "create_time)",
        "CREATE INDEX IF NOT EXISTS idx_block_tag_unique_id ON TABLE_BLOCK_TAG (unique_id)",
        "CREATE INDEX IF NOT EXISTS idx_block_tag_name ON TABLE_BLOCK_TAG (name)",
        "CREATE INDEX IF NOT EXISTS idx_note_file_unique_id ON TABLE_NOTE_FILE (unique_id)",
        "CREATE INDEX IF NOT EXISTS idx_note_quote_unique_id ON TABLE_NOTE_QUOTE (unique_id)",
        // Walked backwards it gives the search order of one word (newest, row) without a sort.
        "CREATE INDEX IF NOT EXISTS idx_note_user_time ON TABLE_NOTE_LIST (userId, status, create_time)",
        // Covers the left panel's counts, so that they never read the rows themselves.
        "CREATE INDEX IF NOT EXISTS idx_note_type_counts ON TABLE_NOTE_LIST (userId, status, type, "
        "unique_id, parent_id, is_vault, is_archive, is_todo, is_collect, folder_id, create_time)",
        // The folder rows' counts: the live, unarchived top-level notes of each folder, grouped.
        // The filter's columns ride along so that the count never reads the rows themselves.
        "CREATE INDEX IF NOT EXISTS idx_note_folder_counts ON TABLE_NOTE_LIST (userId, folder_id, status, "
        "is_archive, parent_id) "
        "WHERE status = 1 AND is_archive != 1 AND (parent_id IS NULL OR parent_id = '') AND "
        "folder_id > 0",
        // The few notes waiting for their upload, read after every sync connection.
        "CREATE INDEX IF NOT EXISTS idx_note_upload_waiting ON TABLE_NOTE_LIST (userId, noteStatus) "
        "WHERE isUploadSuccess = '0'",
        // The few pending edits, re-sent with the new notes after every sync connection. Keyed on
        // the state too: an index of the user alone ties with the typed layer's (userId, id), and
        // the planner then walked every note of the user for them.
        "DROP INDEX IF EXISTS idx_note_pending_edit",
        "CREATE INDEX IF NOT EXISTS idx_note_pending_edits ON TABLE_NOTE_LIST (userId, noteStatus) "
        "WHERE noteStatus = 2",
        // Ordered by unique id after the user, so that the list's total counts distinct notes in one
        // pass over the index, without sorting them.
        "CREATE INDEX IF NOT EXISTS idx_note_distinct_counts ON TABLE_NOTE_LIST (userId, status, unique_id, "
        "parent_id, is_vault, is_archive, is_todo, is_collect, folder_id, type, create_time)",
        // The few notes holding a link video or a link audio, for the video and voice counts.
        "CREATE INDEX IF NOT EXISTS idx_note_link_video ON TABLE_NOTE_LIST (userId, status, unique_id) "
        "WHERE attachment like '%\"source_type\":4%'",
        "CREATE INDEX IF NOT EXISTS idx_note_link_audio ON TABLE_NOTE_LIST (userId, status, unique_id) "
        "WHERE attachment like '%\"source_type\":3%'",
        // Trigrams of every row's text and attachments (padded so that every one- or two-character
        // piece starts a trigram). It only narrows the rows a search looks at: the search still
        // tests each of them with LIKE, so a stale entry can never change a result.
        "CREATE VIRTUAL TABLE IF NOT EXISTS note_search_index USING fts5(body, tokenize='trigram', "
        "content='')",
        "CREATE VIRTUAL TABLE IF NOT EXISTS note_search_terms USING fts5vocab(note_search_index, "
        "instance)",
        // Which rows a store made before the index still waits to have filled (see SearchIndexFill).
        "CREATE TABLE IF NOT EXISTS note_search_fill (id INTEGER PRIMARY KEY CHECK (id = 1), filled_to "
        "INTEGER NOT NULL, fill_to INTEGER NOT NULL)",
        // The triggers keep every row but those the fill has still to read: it reads their text as
        // it then is, so that each row enters the index once.
        "CREATE TRIGGER IF NOT EXISTS note_search_ai AFTER INSERT ON TABLE_NOTE_LIST BEGIN "
        "INSERT INTO note_search_index(rowid, body) SELECT new.auto_id, " +
            searchBody("new") + " WHERE " + searchIndexKeeps("new.auto_id") + "; END",
        "CREATE TRIGGER IF NOT EXISTS note_search_ad AFTER DELETE ON TABLE_NOTE_LIST BEGIN "
        "INSERT INTO note_search_index(note_search_index, rowid, body) SELECT 'delete', old.auto_id, " +
            searchBody("old") + " WHERE " + searchIndexKeeps("old.auto_id") + "; END",
        "CREATE TRIGGER IF NOT EXISTS note_search_au AFTER UPDATE OF searchStr, attachment, auto_id ON "
        "TABLE_NOTE_LIST BEGIN "
        "INSERT INTO note_search_index(note_search_index, rowid, body) SELECT 'delete', old.auto_id, " +
            searchBody("old") + " WHERE " + searchIndexKeeps("old.auto_id") +
            "; INSERT INTO note_search_index(rowid, body) SELECT new.auto_id, " + searchBody("new") +
            " WHERE " + searchIndexKeeps("new.auto_id") + "; END",
        // An INSERT OR REPLACE over an existing row id (a pulled page's upsert) deletes the old row
        // without its delete trigger: its entry is taken out first, so that the index holds each
        // row's current text only and a match in it is a match in the row.
        "CREATE TRIGGER IF NOT EXISTS note_search_bi BEFORE INSERT ON TABLE_NOTE_LIST WHEN new.auto_id IS "
        "NOT NULL BEGIN INSERT INTO note_search_index(note_search_index, rowid, body) SELECT 'delete', "
        "o.auto_id, " +
            searchBody("o") + " FROM TABLE_NOTE_LIST o WHERE o.auto_id = new.auto_id AND " +
            searchIndexKeeps("o.auto_id") + "; END",
        // A theme's tags to its notes: the tags' rows give the notes' ids in one index walk, and
        // each note (and an append record's parent) is found with what the list order needs.
        "CREATE INDEX IF NOT EXISTS idx_block_tag_name_note ON TABLE_BLOCK_TAG (name, unique_id)",
        "CREATE INDEX IF NOT EXISTS idx_note_tag_lookup ON TABLE_NOTE_LIST (userId, unique_id, status, "
        "parent_id, is_vault, is_top, create_time)",
        // The typed layer's lookups (a note by its id, books, themes and their notes). Made with the
        // store: made at a first write instead, they changed the schema under every other
        // connection, and the next statement of each read the whole schema again.
        "CREATE INDEX IF NOT EXISTS idx_block_user_uid ON TABLE_NOTE_LIST (userId, id)",
        "CREATE INDEX IF NOT EXISTS idx_book_user_bookid ON TABLE_BOOK_LIST (userId, book_id)",
        "CREATE INDEX IF NOT EXISTS idx_book_user_isbn ON TABLE_BOOK_LIST (userId, isbn)",
        "CREATE INDEX IF NOT EXISTS idx_theme_user_id ON themes (user_id)",
        "CREATE INDEX IF NOT EXISTS idx_theme_id ON themes (theme_id)",
        "CREATE INDEX IF NOT EXISTS idx_theme_block_theme_id ON theme_block_relations (theme_id)",
        "CREATE INDEX IF NOT EXISTS idx_theme_block_unique_id ON theme_block_relations (block_unique_id)",
        "CREATE UNIQUE INDEX IF NOT EXISTS idx_theme_block_unique ON theme_block_relations (theme_id, "
        "block_unique_id)",
    };
    return statements;
}

}  // namespace vorlen::db
