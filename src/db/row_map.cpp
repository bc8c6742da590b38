#include "db/row_map.h"

#include <QStringList>

namespace vorlen::db {

QString RowMap::toString() const {
    QStringList parts;
    for (const auto& e : _entries) {
        parts.append(e.first + QStringLiteral(": ") +
                     (e.second.isNull() ? QStringLiteral("null") : e.second.toString()));
    }
    return QStringLiteral("{") + parts.join(QStringLiteral(", ")) + QStringLiteral("}");
}

}  // namespace vorlen::db
