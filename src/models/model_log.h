#pragma once

#include <QLoggingCategory>

namespace vorlen {

/// Log lines of the model readers (a field that could not be read and was left out). Lines
/// name keys, ids and sizes only, never note text.
Q_DECLARE_LOGGING_CATEGORY(lcModels)

}  // namespace vorlen
