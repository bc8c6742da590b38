#include "db/db_current_user.h"

#include "db/store_writer_route.h"
#include "models/current_user_provider.h"

namespace vorlen::db {

namespace {
std::shared_ptr<DbCurrentUser>& source() {
    static std::shared_ptr<DbCurrentUser> s;
    return s;
}

thread_local const DbCurrentUser::ReadingFor* tReadingFor = nullptr;
}  // namespace

DbCurrentUser::ReadingFor::ReadingFor(QString userId, qint64 numericId)
    : _userId(std::move(userId)), _numericId(numericId), _outer(tReadingFor) {
    tReadingFor = this;
}

DbCurrentUser::ReadingFor::~ReadingFor() {
    tReadingFor = _outer;
}

void DbCurrentUser::install(std::shared_ptr<DbCurrentUser> s) {
    source() = std::move(s);
}

QString DbCurrentUser::currentUserId() {
    // A writer thread writes for the user its work was handed over for.
    if (const StoreWriterRoute* route = StoreWriterRoute::current()) {
        return route->userId;
    }
    if (tReadingFor) {
        return tReadingFor->_userId;
    }
    return source() ? source()->userId() : CurrentUserProvider::currentUserId();
}

qint64 DbCurrentUser::currentNumericId() {
    if (const StoreWriterRoute* route = StoreWriterRoute::current()) {
        return route->numericUserId;
    }
    if (tReadingFor) {
        return tReadingFor->_numericId;
    }
    // Without a source of its own the store reads the models' user, whose id is numeric text.
    return source() ? source()->numericId() : CurrentUserProvider::currentUserId().toLongLong();
}

}  // namespace vorlen::db
