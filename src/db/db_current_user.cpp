#include "db/db_current_user.h"

#include "db/store_writer_route.h"
#include "models/current_user_provider.h"

namespace vorlen::db {

namespace {
std::shared_ptr<DbCurrentUser>& source() {
    static std::shared_ptr<DbCurrentUser> s;
    return s;
}
}  // namespace

void DbCurrentUser::install(std::shared_ptr<DbCurrentUser> s) {
    source() = std::move(s);
}

QString DbCurrentUser::currentUserId() {
    // A writer thread writes for the user its work was handed over for.
    if (const StoreWriterRoute* route = StoreWriterRoute::current()) {
        return route->userId;
    }
    return source() ? source()->userId() : CurrentUserProvider::currentUserId();
}

qint64 DbCurrentUser::currentNumericId() {
    if (const StoreWriterRoute* route = StoreWriterRoute::current()) {
        return route->numericUserId;
    }
    // Without a source of its own the store reads the models' user, whose id is numeric text.
    return source() ? source()->numericId() : CurrentUserProvider::currentUserId().toLongLong();
}

}  // namespace vorlen::db
