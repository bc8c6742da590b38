#include "db/typed/vl_database.h"

#include "db/db_current_user.h"
#include "db/db_manager.h"
#include "db/sqlite_connection.h"
#include "db/typed/book_dao.h"
#include "db/typed/theme_block_relation_dao.h"
#include "db/typed/theme_dao.h"
#include "foundation/local_log.h"

namespace vorlen::db {

namespace {

VLDatabase*& currentDatabase() {
    static VLDatabase* database = nullptr;
    return database;
}

}  // namespace

VLDatabase& VLDatabase::instance() {
    if (VLDatabase* database = currentDatabase()) {
        return *database;
    }
    static VLDatabase processDatabase(DBManager::processStore());
    return processDatabase;
}

void VLDatabase::setCurrent(VLDatabase* database) {
    currentDatabase() = database;
}

VLDatabase::VLDatabase(DBManager& store) : _store(store), _statements(store) {
    _closeHook = _store.addCloseHook([this] {
        _statements.clear();
        _indexesReady = false;
    });
}

VLDatabase::~VLDatabase() {
    _store.removeCloseHook(_closeHook);
    if (currentDatabase() == this) {
        currentDatabase() = nullptr;
    }
}

const QStringList& VLDatabase::indexStatements() {
    static const QStringList statements = {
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

bool VLDatabase::ensureOpen(QString* error) {
    DBManager& store = _store;
    if (!store.myDB()) {
        if (error) {
            *error = store.lastOpenError();
        }
        return false;
    }
    if (!_indexesReady) {
        // The connection's path: on a writer thread the store's own fields are the UI thread's.
        LogUtils::d("打开vl数据库连接：路径=" + store.connection().path());
        for (const QString& index : indexStatements()) {
            const DbResult r = store.execute(index);
            if (!r.ok()) {
                LogUtils::e("VLDatabase index: " + r.error().message);
            }
        }
        _indexesReady = true;
    }
    return true;
}

DbResult VLDatabase::transaction(const std::function<DbResult()>& body) {
    QString error;
    if (!ensureOpen(&error)) {
        return dbFailure(error);
    }
    DBManager::ChangeSilence silence(_store);
    return _store.transaction(body);
}

QString VLDatabase::getCurrentUserId() {
    return DbCurrentUser::currentUserId();
}

qint64 VLDatabase::getCurrentNumericUserId() {
    return DbCurrentUser::currentNumericId();
}

BookDao& VLDatabase::bookDao() {
    if (!_bookDao) {
        _bookDao = std::make_unique<BookDao>(*this);
    }
    return *_bookDao;
}

ThemeDao& VLDatabase::themeDao() {
    if (!_themeDao) {
        _themeDao = std::make_unique<ThemeDao>(*this);
    }
    return *_themeDao;
}

ThemeBlockRelationDao& VLDatabase::themeBlockRelationDao() {
    if (!_relationDao) {
        _relationDao = std::make_unique<ThemeBlockRelationDao>(*this);
    }
    return *_relationDao;
}

}  // namespace vorlen::db
