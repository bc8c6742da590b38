-- A note store as schema version 32 wrote it.
PRAGMA user_version = 32;
CREATE TABLE TABLE_NOTE_LIST (auto_id INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT, content TEXT, userId TEXT, is_pinned TEXT, type TEXT, unique_id TEXT, is_collect INTEGER, is_todo INTEGER, tags TEXT, isUploadSuccess TEXT, isDownloadSuccess TEXT, create_time TEXT, file_duration TEXT, status INTEGER, update_time INTEGER, searchStr TEXT, attr TEXT, noteStatus INTEGER, is_toBottom INTEGER, attachment TEXT, isTranslationText INTEGER, isParse INTEGER, isShowParseFail INTEGER, voiceConvertText TEXT, polishState INTEGER, parent_id TEXT, isParseTag INTEGER, is_archive INTEGER DEFAULT 0, folder_id INTEGER, number_of_words INTEGER, secret_content TEXT, secret_attachment TEXT, nonce TEXT, is_vault INTEGER);
INSERT INTO TABLE_NOTE_LIST (id, unique_id, userId, type, content, searchStr, status, create_time, update_time, noteStatus, isUploadSuccess) VALUES ('n1', 'n1', 'u1', '1', '[{"insert":"it''s; DROP TABLE x"}]', 'hello', 1, '1690000000', 1700000000123, 0, '2');
INSERT INTO TABLE_NOTE_LIST (id, unique_id, userId, type, content, searchStr, status, create_time, update_time, noteStatus, isUploadSuccess) VALUES ('n2', 'n2', 'u1', '2', '[]', 'world', 1, '1690000001', 1700000000, 0, '2');
CREATE TABLE TABLE_TAG_LIST (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, userId TEXT, update_time TEXT, create_time TEXT, status TEXT, is_pinned INTEGER DEFAULT 0, is_deleted INTEGER DEFAULT 0, action INTEGER, original_name TEXT, sendState INTEGER, UNIQUE(name, userId));
INSERT INTO TABLE_TAG_LIST (id, name, userId, update_time, create_time, status, action, original_name, is_pinned, is_deleted, sendState) VALUES (1, 'work', 'u1', '1700000000', '1690000000', '1', 3, 'job', 1, 0, 2);
INSERT INTO TABLE_TAG_LIST (id, name, userId, update_time, create_time, status, action, original_name, is_pinned, is_deleted, sendState) VALUES (2, 'home', 'u1', '1700000001', '1690000001', '1', 2, NULL, 0, 1, 0);
CREATE TABLE TABLE_BLOCK_TAG (id INTEGER PRIMARY KEY AUTOINCREMENT, unique_id TEXT, name TEXT, userId TEXT, action INTEGER, status TEXT);
INSERT INTO TABLE_BLOCK_TAG (unique_id, name, userId, action, status) VALUES ('n1', 'work', 'u1', 0, '1');
CREATE TABLE TABLE_FILE_CACHE (id INTEGER PRIMARY KEY AUTOINCREMENT, userId TEXT, fileId TEXT, path TEXT, UNIQUE(userId, fileId));
INSERT INTO TABLE_FILE_CACHE (userId, fileId, path) VALUES ('u1', 'f1', '/tmp/f1');
CREATE TABLE TABLE_NOTE_FILE (id INTEGER PRIMARY KEY AUTOINCREMENT, type TEXT, unique_id TEXT, name TEXT, path TEXT, duration INTEGER, action INTEGER, userId TEXT, url TEXT, file_id TEXT, size INTEGER DEFAULT 0);
INSERT INTO TABLE_NOTE_FILE (type, unique_id, name, path, action, userId, url, file_id) VALUES ('2', 'n2', 'a.png', '/p/a.png', 0, 'u1', 'http://x/a.png', 'f1');
CREATE TABLE TABLE_USERINFO_CATCH (userId TEXT PRIMARY KEY, blckLastUpdataTime TEXT, tagLastUpdataTime TEXT, archiveBlockUpdateTime INTEGER, recycleBlockUpdateTime INTEGER, safetyBoxBlockUpdateTime TEXT);
INSERT INTO TABLE_USERINFO_CATCH (userId, blckLastUpdataTime, tagLastUpdataTime) VALUES ('u1', '1700000000', '1700000000');
CREATE TABLE TABLE_NOTE_LOCAL_DATA (unique_id TEXT PRIMARY KEY, voice_task_model TEXT, realtime_list TEXT, created_at TEXT, updated_at TEXT);
INSERT INTO TABLE_NOTE_LOCAL_DATA (unique_id, voice_task_model) VALUES ('n1', '{}');
