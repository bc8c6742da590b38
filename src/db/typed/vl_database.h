#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "db/db_change.h"
#include "db/typed/typed_table.h"

namespace vorlen::db {

class BookDao;
class DBManager;
class ThemeDao;
class ThemeBlockRelationDao;

/// The typed view of the note store: the same file and the same connection as DBManager
/// (which owns the schema and opens it first). Statements are synchronous; a transaction runs
/// to its end without yielding. Its writes announce no "dbDataChange".
class VLDatabase final {
public:
    /// The typed store of the current services object, else the one over the process's store.
    static VLDatabase& instance();
    /// Makes `database` the one `instance()` answers (nullptr: the process's own again).
    static void setCurrent(VLDatabase* database);

    /// The typed view of `store` (which must outlive it).
    explicit VLDatabase(DBManager& store);
    ~VLDatabase();

    static constexpr int kSchemaVersion = 52;
    /// Opens the store when needed; false with the error when it cannot be opened.
    bool ensureOpen(QString* error = nullptr);
    [[nodiscard]] TypedStatements& statements() { return _statements; }
    [[nodiscard]] DBManager& store() { return _store; }
    /// Runs `body` as one transaction (a savepoint inside an open one); rolled back on failure.
    DbResult transaction(const std::function<DbResult()>& body);

    /// The signed-in user's id as text (empty when nobody is signed in) and as a number (0).
    [[nodiscard]] static QString getCurrentUserId();
    [[nodiscard]] static qint64 getCurrentNumericUserId();

    BookDao& bookDao();
    ThemeDao& themeDao();
    ThemeBlockRelationDao& themeBlockRelationDao();

    VLDatabase(const VLDatabase&) = delete;
    VLDatabase& operator=(const VLDatabase&) = delete;

private:
    DBManager& _store;
    int _closeHook = 0;
    TypedStatements _statements;
    std::unique_ptr<BookDao> _bookDao;
    std::unique_ptr<ThemeDao> _themeDao;
    std::unique_ptr<ThemeBlockRelationDao> _relationDao;
};

}  // namespace vorlen::db
