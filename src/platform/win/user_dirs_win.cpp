/*
 * Looks up the user's home folder in two ways, through Qt and from the UserProfile environment
 * variable, and turns an empty answer into nullopt.
 */
#include "platform/user_dirs.h"

#include <QStandardPaths>

namespace vorlen::platform {

std::optional<QString> accountHomeDir() {
    const QString profile = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    if (profile.isEmpty()) {
        return std::nullopt;
    }
    return profile;
}

std::optional<QString> userProfileDir() {
    const QString profile = qEnvironmentVariable("UserProfile");
    if (profile.isEmpty()) {
        return std::nullopt;
    }
    return profile;
}

}  // namespace vorlen::platform
