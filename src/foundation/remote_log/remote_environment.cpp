/*
 * Reads the current environment and session anew on each call, so a sign-in or sign-out shows in
 * the next record.
 */
#include "foundation/remote_log/remote_environment.h"

#include "foundation/environment.h"
#include "foundation/json_util.h"
#include "foundation/user_session.h"

namespace vorlen {

QString remoteEnvironmentName() {
    return Environment::name(Environment::instance().current());
}

qint64 remoteUserIdNumber() {
    const auto user = UserSession::instance().userInfo();
    if (!user) {
        return 0;
    }
    // An id that yields no whole number gives 0, the same as no user.
    return json::wholeNumber(user->value(QStringLiteral("user_id_number"))).value_or(0);
}

}  // namespace vorlen
