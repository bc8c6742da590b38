/*
 * Defines the logging category the model readers write to.
 */
#include "models/model_log.h"

namespace vorlen {

Q_LOGGING_CATEGORY(lcModels, "vorlen.models")

}  // namespace vorlen
