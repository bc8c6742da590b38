/*
 * Writes a menu entry's label, value and icon as JSON, an unset icon as null.
 */
#include "models/operate_group.h"

namespace vorlen {

QJsonObject OperateItem::toJson() const {
    return {{QStringLiteral("label"), label},
            {QStringLiteral("value"), value},
            {QStringLiteral("icon"), icon ? QJsonValue(*icon) : QJsonValue(QJsonValue::Null)}};
}

}  // namespace vorlen
