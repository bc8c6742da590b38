/*
 * Keeps one process-wide session pointer and falls back to a static signed-out object while it is
 * null, so callers of instance() need no null check.
 */
#include "foundation/user_session.h"

namespace vorlen {
namespace {

class SignedOut final : public UserSession {
public:
    QString token() const override { return {}; }
    std::optional<QJsonObject> userInfo() const override { return std::nullopt; }
    QCoro::Task<> exitLogin() override { co_return; }
};

UserSession* g_session = nullptr;

}  // namespace

UserSession& UserSession::instance() {
    static SignedOut signedOut;
    return g_session ? *g_session : signedOut;
}

void UserSession::setInstance(UserSession* session) {
    g_session = session;
}

}  // namespace vorlen
