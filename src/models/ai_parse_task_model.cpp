/*
 * Builds the request body, leaving out "file_id" when unset instead of sending null.
 */
#include "models/ai_parse_task_model.h"

namespace vorlen {

QJsonObject AiParseTaskModel::toSplayJson() const {
    QJsonObject o{{QStringLiteral("file_long"), fileLong}};
    if (fileId) {
        o.insert(QStringLiteral("file_id"), *fileId);
    }
    return o;
}

}  // namespace vorlen
