/*
 * Compares strictly: with extent 1000 and threshold 50, the button towards the end shows at 949,
 * not at 950.
 */
#include "controls/scroll_controls.h"

namespace vorlen::controls::back_to_top {

bool shown(std::optional<double> offset, std::optional<double> maxExtent, bool towardsEnd, double threshold) {
    if (!offset) {
        return false;
    }
    if (towardsEnd) {
        return *offset < maxExtent.value_or(0) - threshold;
    }
    return *offset > threshold;
}

}  // namespace vorlen::controls::back_to_top
