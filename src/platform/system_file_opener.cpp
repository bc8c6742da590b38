/*
 * Picks the installed opener, which is not owned here, or else a default one built at first need
 * and kept until the process ends.
 */
#include "platform/system_file_opener.h"

namespace vorlen::platform {

namespace {
SystemFileOpener*& installed() {
    static SystemFileOpener* opener = nullptr;
    return opener;
}
}  // namespace

SystemFileOpener& SystemFileOpener::instance() {
    if (installed()) {
        return *installed();
    }
    static const std::unique_ptr<SystemFileOpener> own = makeDefault();
    return *own;
}

void SystemFileOpener::setInstance(SystemFileOpener* opener) {
    installed() = opener;
}

}  // namespace vorlen::platform
