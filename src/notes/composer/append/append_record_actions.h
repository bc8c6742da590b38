#pragma once

#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>

#include "models/content_bean.h"

namespace vorlen {
class SocketManagerUtil;
}

namespace vorlen::notes {

class ContentController;
class SafetyBoxNoteList;

struct AppendRecordActionDeps {
    ContentController* mainVM = nullptr;
    SafetyBoxNoteList* safetyBox = nullptr;
    /// The sync socket that carries "update_status"; the process's socket when null.
    SocketManagerUtil* socket = nullptr;
    std::function<bool()> online;
};

/// What a record's card does to it beyond editing: the confirmed delete.
class AppendRecordActions final : public QObject {
    Q_OBJECT

public:
    static inline const QString kOffline = QStringLiteral("网络异常,请稍后重试");
    static inline const QString kFailed = QStringLiteral("操作失败");

    explicit AppendRecordActions(AppendRecordActionDeps deps, QObject* parent = nullptr);

    /// The record leaves `parent` at once and is shown so; its row goes when the server
    /// confirms (at once for a record that never reached it). False offline or when refused.
    QCoro::Task<bool> deleteRecord(ContentBean& parent, ContentBean record);

private:
    /// Shows `parent` in its list (the safety box's for a vault record).
    void showParent(const ContentBean& parent, const ContentBean& record);
    AppendRecordActionDeps _deps;
};

}  // namespace vorlen::notes
