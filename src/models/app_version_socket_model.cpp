/*
 * Converts the upgrade notice between JSON and optional fields, using one reader whose state
 * model_read::finish() turns into the result.
 */
#include "models/app_version_socket_model.h"

namespace vorlen {

ReadResult<APPVersionSocketModel> APPVersionSocketModel::fromJson(const QJsonObject& o) {
    json::Reader r(o);
    APPVersionSocketModel m;
    m.version = r.strictString(QStringLiteral("version"));
    m.releaseContent = r.strictString(QStringLiteral("release_content"));
    // Kept as a number, not a bool: forced() holds only for 1, so an absent value or a 2 means no
    // forced upgrade.
    m.isRequired = r.strictInt(QStringLiteral("is_required"));
    m.downloadUrl = r.strictString(QStringLiteral("download_url"));
    return model_read::finish(r, std::move(m));
}

QJsonObject APPVersionSocketModel::toJson() const {
    using model_read::orNull;
    return {{QStringLiteral("version"), orNull(version)},
            {QStringLiteral("release_content"), orNull(releaseContent)},
            {QStringLiteral("is_required"), orNull(isRequired)},
            {QStringLiteral("download_url"), orNull(downloadUrl)}};
}

}  // namespace vorlen
