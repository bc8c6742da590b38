#include "db/row_map.h"

#include <QStringList>

namespace vorlen::db {

QString RowMap::toString() const {
    // Log lines carry ids and column names only, never note text.
    QStringList parts;
    for (const auto& e : _entries) {
        if (e.first == QLatin1String("id") || e.first == QLatin1String("unique_id") ||
            e.first == QLatin1String("auto_id")) {
            parts.append(e.first + QStringLiteral(": ") + e.second.toString());
        } else {
            parts.append(e.first);
        }
    }
    return QStringLiteral("{") + parts.join(QStringLiteral(", ")) + QStringLiteral("}");
}

}  // namespace vorlen::db
