#include "db/db_current_user.h"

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
    return source() ? source()->userId() : CurrentUserProvider::currentUserId();
}

qint64 DbCurrentUser::currentNumericId() {
    // Without a source of its own the store reads the models' user, whose id is numeric text.
    return source() ? source()->numericId() : CurrentUserProvider::currentUserId().toLongLong();
}

}  // namespace vorlen::db
