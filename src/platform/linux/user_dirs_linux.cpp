/*
 * Offers two views of the user's home folder: the one recorded in the account database, whatever
 * the environment says, and the one named by HOME.
 */
#include "platform/user_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace vorlen::platform {

std::optional<QString> accountHomeDir() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system states no limit; 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A zero return with a null result means that the user has no entry.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
        return std::nullopt;
    }
    return QString::fromLocal8Bit(found->pw_dir);
}

std::optional<QString> userProfileDir() {
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty()) {
        return std::nullopt;
    }
    return home;
}

}  // namespace vorlen::platform
