/*
 * Chooses which viewpoint a recording scene starts with and records the user's choice. confirm
 * caches the chosen id per user and scene, then binds it to the note on the server; preselect
 * takes such a cached id and looks it up in the scene's list.
 */
#include "voice/select_viewpoint_logic.h"

#include <qcoro/qcorotask.h>

#include "foundation/http/note_service.h"
#include "foundation/key_value_store.h"
#include "foundation/local_log.h"

namespace vorlen {
namespace {

// confirm does not await this, so the id is taken by value and a failure is only logged.
QCoro::Task<> bind(QString noteId, qint64 viewpointId, qint64 sceneId) {
    const APIResponse<QJsonObject> answer =
        co_await NoteService::bindPerspective(noteId, viewpointId, sceneId);
    if (answer.code == 200 || answer.status) {
        LogUtils::i(QStringLiteral("视角绑定成功: ") + noteId);
    } else {
        LogUtils::w(QStringLiteral("视角绑定失败: code %1 %2").arg(answer.code).arg(answer.msg));
    }
}

}  // namespace

QString SelectViewpointLogic::cacheKey(const QString& userId, const RecordSceneModel& scene) {
    return QStringLiteral("viewpoint_cache_") + userId + QLatin1Char('_') + QString::number(scene.id);
}

std::optional<ViewpointModel> SelectViewpointLogic::preselect(const RecordSceneModel& scene,
                                                              const QString& cached) {
    const QList<ViewpointModel> list = scene.perspectiveList.value_or(QList<ViewpointModel>{});
    if (list.isEmpty()) {
        return std::nullopt;
    }
    // With nothing cached, the viewpoint marked as default wins, or the first one if none is
    // marked.
    if (cached.isEmpty()) {
        for (const ViewpointModel& v : list) {
            if (v.isDefault == 1) {
                return v;
            }
        }
        return list.first();
    }
    bool ok = false;
    const qint64 id = cached.toLongLong(&ok);
    if (ok) {
        for (const ViewpointModel& v : list) {
            if (v.id == id) {
                LogUtils::d(QStringLiteral("恢复上次选择的视角: ") + v.name);
                return v;
            }
        }
    }
    // A cached text that is no number, or an id no longer in the list, leads to the first entry,
    // not to the default.
    return list.first();
}

void SelectViewpointLogic::confirm(KeyValueStore* store, const QString& userId, const RecordSceneModel& scene,
                                   const ViewpointModel& viewpoint, const QString& noteId) {
    // Cached before the server answers, so the choice is remembered even if binding fails.
    if (store) {
        store->put(cacheKey(userId, scene), QString::number(viewpoint.id));
    } else {
        LogUtils::w(QStringLiteral("视角缓存失败: no store"));
    }
    (void)bind(noteId, viewpoint.id, scene.id);
    LogUtils::i(QStringLiteral("选择视角: %1 / %2 / %3").arg(scene.name, viewpoint.name, noteId));
}

}  // namespace vorlen
