#include "db/offline/offline_poster.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "foundation/http/dio_manager.h"

namespace vorlen::db {

QCoro::Task<OfflinePostAnswer> DioOfflinePoster::post(QString path, QByteArray jsonBody) {
    const QJsonValue body = QJsonDocument::fromJson(jsonBody).object();
    const HttpResponse r = co_await DioManager::getInstance().post(path, body);
    OfflinePostAnswer a;
    a.httpStatus = r.status;
    a.body = r.bytes;
    a.transportError = !r.status.has_value();
    const QJsonObject o = r.json.toObject();
    if (o.contains(QStringLiteral("code"))) {
        a.code = o.value(QStringLiteral("code")).toInt();
    } else if (r.status) {
        a.code = *r.status;
    }
    co_return a;
}

}  // namespace vorlen::db
