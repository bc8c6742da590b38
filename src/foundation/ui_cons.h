#pragma once

#include <QList>
#include <QString>

#include <utility>

namespace vorlen {

/// The map between a note's type name (as JSON and the database carry it) and its number.
class UICons final {
public:
    /// The table in its declared order.
    [[nodiscard]] static const QList<std::pair<QString, int>>& blockTypes();
    /// The type number; 1 (text) for a name that is not in the table (names are case-sensitive).
    [[nodiscard]] static int getBlockTypeInt(const QString& name);
    /// The type name; "text" for a number that is not in the table.
    [[nodiscard]] static QString getBlockTypeString(qint64 number);
};

}  // namespace vorlen
