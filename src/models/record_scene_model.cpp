/*
 * Reads and writes a recording's scene and the viewpoints it offers. Both readers go through the
 * strict helpers below, which return a default and leave any mismatch in the shared json::Reader
 * until finish() turns it into the result. The scene reads its viewpoints as a nested list, and
 * needViewpointSelection() combines that list with the show flag.
 */
#include "models/record_scene_model.h"

namespace vorlen {

namespace {

qint64 integer(json::Reader& r, const char* key) {
    // 0 comes back both for a missing key and for a wrong kind; only r tells them apart, so
    // callers must end with finish().
    return r.strictInt(QLatin1String(key)).value_or(0);
}

QString text(json::Reader& r, const char* key) {
    return model_read::text(r, QLatin1String(key));
}

}  // namespace

ReadResult<ViewpointModel> ViewpointModel::fromJson(const QJsonObject& o) {
    json::Reader r(o);
    ViewpointModel v;
    v.id = integer(r, "id");
    v.name = text(r, "name");
    v.sceneId = integer(r, "scene_id");
    v.iconPath = text(r, "icon_path");
    v.llmHandlerId = integer(r, "llm_handler_id");
    v.status = integer(r, "status");
    v.isDefault = integer(r, "is_default");
    v.createdAt = text(r, "created_at");
    v.updatedAt = text(r, "updated_at");
    return model_read::finish(r, std::move(v));
}

QJsonObject ViewpointModel::toJson() const {
    // Missing keys were read as 0 or "", so they are written that way and not as null.
    return {{QStringLiteral("id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("scene_id"), sceneId},
            {QStringLiteral("icon_path"), iconPath},
            {QStringLiteral("llm_handler_id"), llmHandlerId},
            {QStringLiteral("status"), status},
            {QStringLiteral("is_default"), isDefault},
            {QStringLiteral("created_at"), createdAt},
            {QStringLiteral("updated_at"), updatedAt}};
}

ReadResult<RecordSceneModel> RecordSceneModel::fromJson(const QJsonObject& o) {
    json::Reader r(o);
    RecordSceneModel s;
    s.id = integer(r, "id");
    s.name = text(r, "name");
    s.iconPath = text(r, "icon_path");
    s.status = integer(r, "status");
    s.isShow = integer(r, "is_show");
    s.createdAt = text(r, "created_at");
    s.updatedAt = text(r, "updated_at");
    // The list stays optional: unset and empty are written differently, though
    // needViewpointSelection() treats them alike.
    s.perspectiveList = model_read::objectList<ViewpointModel>(r, QStringLiteral("perspective_list"));
    return model_read::finish(r, std::move(s));
}

QJsonObject RecordSceneModel::toJson() const {
    return {{QStringLiteral("id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("icon_path"), iconPath},
            {QStringLiteral("status"), status},
            {QStringLiteral("is_show"), isShow},
            {QStringLiteral("created_at"), createdAt},
            {QStringLiteral("updated_at"), updatedAt},
            {QStringLiteral("perspective_list"), model_read::toArrayOrNull(perspectiveList)}};
}

bool RecordSceneModel::needViewpointSelection() const {
    // Only the exact value 1 counts, so 2 means no selection. The list is tested for presence
    // before it is dereferenced.
    return isShow == 1 && perspectiveList && !perspectiveList->isEmpty();
}

}  // namespace vorlen
