#pragma once

#include <QJsonObject>

#include "db/row_map.h"
#include "models/content_bean.h"

namespace vorlen::db {

/// Reads a note row of the local store. The store keeps the tag list as JSON text while the
/// note model reads it as a list, so the text is decoded first; other columns pass unchanged.
/// A value that is already a list (a server payload) is read as it is.
[[nodiscard]] ReadResult<ContentBean> noteFromRow(const QJsonObject& row);
[[nodiscard]] ReadResult<ContentBean> noteFromRow(const RowMap& row);

}  // namespace vorlen::db
