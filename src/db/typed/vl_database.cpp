/*
 * Ties one DBManager to the typed DAOs, each built on first request with a reference back to this
 * view and kept as long as the view. Prepared statements are dropped through a close hook on the
 * store. The view that instance() answers is held in a process-wide pointer, which setCurrent()
 * sets and a view's own destructor clears.
 */
#include "db/typed/vl_database.h"

#include "db/db_current_user.h"
#include "db/db_manager.h"
#include "db/sqlite_connection.h"
#include "db/typed/book_dao.h"
#include "db/typed/theme_block_relation_dao.h"
#include "db/typed/theme_dao.h"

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
    // Built only by the first call that finds no current view, then kept for the process.
    static VLDatabase processDatabase(DBManager::processStore());
    return processDatabase;
}

void VLDatabase::setCurrent(VLDatabase* database) {
    currentDatabase() = database;
}

VLDatabase::VLDatabase(DBManager& store) : _store(store), _statements(store) {
    // The hook captures `this`, so the destructor has to unregister it.
    _closeHook = _store.addCloseHook([this] { _statements.clear(); });
}

VLDatabase::~VLDatabase() {
    _store.removeCloseHook(_closeHook);
    // A view that is no longer current leaves its successor in place.
    if (currentDatabase() == this) {
        currentDatabase() = nullptr;
    }
}

bool VLDatabase::ensureOpen(QString* error) {
    DBManager& store = _store;
    if (!store.myDB()) {
        if (error) {
            *error = store.lastOpenError();
        }
        return false;
    }
    // Its indexes are the store's own, made when the store is opened.
    return true;
}

DbResult VLDatabase::transaction(const std::function<DbResult()>& body) {
    QString error;
    if (!ensureOpen(&error)) {
        return dbFailure(error);
    }
    // Lives until the return, so it spans the whole transaction.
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
