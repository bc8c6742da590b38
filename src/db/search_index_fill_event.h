#pragma once

#include <QVariantMap>

#include "foundation/event_names.h"

namespace vorlen::db {

/// The store's search-index fill announced on the process's bus: {"filled", "total"} (in row ids,
/// see SearchIndexFill::Progress) as it goes, {"done": true} at its end.
inline constexpr BusEvent<QVariantMap> searchIndexFillEvent{"searchIndexFill"};

}  // namespace vorlen::db
