/*
 * Keeps one process-wide pointer to the installed share sheet, null until set, and does not own
 * it.
 */
#include "platform/system_share.h"

namespace vorlen::platform {
namespace {

SystemShare*& installed() {
    static SystemShare* share = nullptr;
    return share;
}

}  // namespace

SystemShare* SystemShare::instance() {
    return installed();
}

void SystemShare::setInstance(SystemShare* share) {
    installed() = share;
}

}  // namespace vorlen::platform
