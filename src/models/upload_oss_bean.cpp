/*
 * Carries the server's signed upload form between JSON and a struct of optional fields, reading
 * strictly and writing nulls for what is unset. The values are passed through as received: nothing
 * here checks the expiry or that the fields needed for an upload are present, so that is up to the
 * caller.
 */
#include "models/upload_oss_bean.h"

namespace vorlen {

ReadResult<UploadOssBean> UploadOssBean::fromJson(const QJsonObject& o) {
    json::Reader r(o);
    UploadOssBean b;
    b.expire = r.strictInt(QStringLiteral("expire"));
    b.policy = r.strictString(QStringLiteral("policy"));
    b.host = r.strictString(QStringLiteral("host"));
    b.path = r.strictString(QStringLiteral("path"));
    b.mime = r.strictString(QStringLiteral("mime"));
    b.dir = r.strictString(QStringLiteral("dir"));
    b.accessKey = r.strictString(QStringLiteral("access_key"));
    b.signature = r.strictString(QStringLiteral("signature"));
    b.callback = r.strictString(QStringLiteral("callback"));
    // Hands over the reader together with the filled fields, so a wrong kind met in any read above
    // is judged once, at the end.
    return model_read::finish(r, std::move(b));
}

QJsonObject UploadOssBean::toJson() const {
    using model_read::orNull;
    return {{QStringLiteral("expire"), orNull(expire)},
            {QStringLiteral("policy"), orNull(policy)},
            {QStringLiteral("host"), orNull(host)},
            {QStringLiteral("path"), orNull(path)},
            {QStringLiteral("mime"), orNull(mime)},
            {QStringLiteral("dir"), orNull(dir)},
            {QStringLiteral("access_key"), orNull(accessKey)},
            {QStringLiteral("signature"), orNull(signature)},
            {QStringLiteral("callback"), orNull(callback)}};
}

}  // namespace vorlen
