#pragma once

#include "account/session_teardown.h"

namespace vorlen {

/// What a sign-out stops or forgets in the other subsystems of this window. The safety box,
/// mind-map export and book-cover caches do not exist in this build, so those steps have
/// nothing to forget yet.
class AppSessionTeardown final : public SessionTeardown {
public:
    void lockSafetyBox() override {}
    void cancelMindMapExports() override {}
    void clearStorageCredentials() override;
    void forgetUserConfig() override;
    void forgetBookCovers() override {}
    void resetQuestionnaireShown() override;
    void closeSockets() override;
};

}  // namespace vorlen
