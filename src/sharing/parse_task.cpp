/*
 * Builds the JSON body of a parse request, writing an absent folder as null.
 */
#include "sharing/parse_task.h"

#include <QJsonArray>

namespace vorlen::sharing {

QJsonObject ParseTask::toJson() const {
    QJsonObject o{
        {QStringLiteral("unique_id"), uniqueId},
        {QStringLiteral("folder_id"), folderId ? QJsonValue(*folderId) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("content"), contentListToJson(content)}};
    if (bookId && *bookId > 0) {
        o.insert(QStringLiteral("book_id"), *bookId);
    }
    // Tests presence, not value: a time of 0 is sent, whereas a book id of 0 is left out.
    if (createTime) {
        o.insert(QStringLiteral("create_time"), *createTime);
    }
    return o;
}

}  // namespace vorlen::sharing
