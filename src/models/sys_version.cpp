/*
 * Turns the server's version answer into a SysVersion. Two further keys are read only for their
 * kind: their values are dropped, but the reader that finish receives has seen them.
 */
#include "models/sys_version.h"

namespace vorlen {

ReadResult<SysVersion> SysVersion::fromJson(const QJsonObject& o) {
    json::Reader r(o);
    SysVersion v;
    v.latestVersion = r.strictString(QStringLiteral("latest_version"));
    v.validVersion = r.strictString(QStringLiteral("valid_version"));
    v.changeBlog = r.strictString(QStringLiteral("change_blog"));
    v.downloadUrl = r.strictString(QStringLiteral("download_url"));
    (void)r.strictInt(QStringLiteral("is_valid"));
    (void)r.strictString(QStringLiteral("date"));
    return model_read::finish(r, std::move(v));
}

}  // namespace vorlen
