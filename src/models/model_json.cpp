#include "models/model_json.h"

#include "foundation/clock.h"

namespace vorlen::model_json {

qint64 nowMilliseconds() {
    return Clock::instance().nowMs();
}

qint64 nowSeconds() {
    return nowMilliseconds() / 1000;
}

}  // namespace vorlen::model_json
