#include "db/db_current_user.h"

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
    return source() ? source()->userId() : QString();
}

qint64 DbCurrentUser::currentNumericId() {
    return source() ? source()->numericId() : 0;
}

}  // namespace vorlen::db
