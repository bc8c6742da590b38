#pragma once

#include <QList>

#include <qcoro/qcorotask.h>

#include <functional>

#include "models/tag_list.h"

namespace vl_user_tag {
class VlUserTag;
}

namespace vorlen {

class DioManager;
class TagOfflineSync;

/// Pulls the user's whole tag list ("/v1/pull/tag", every page until "total"), reconciles it
/// with the local rows (a pending local change is never lost), then replays pending changes.
class TagSyncUtil final {
public:
    static constexpr int kPageSize = 299;
    static constexpr qint64 kPullAlignTime = 1711334255;
    /// Upper bound on pages whatever "total" claims (a million tags at the page size).
    static constexpr qint64 kMaxPagesBound = 3400;
    /// Pages one pull may ask for: ceil(total / page size) + 1, the last to notice a shift.
    [[nodiscard]] static int maxTagPages(qint64 total);

    static TagSyncUtil& instance();
    TagSyncUtil(DioManager& dio, TagOfflineSync& replay, std::function<bool()> reachable);

    /// Starting at `page`; `onDone` runs after a stored reconciliation. A call while a pull
    /// runs, or offline, does nothing.
    QCoro::Task<> initTagList(int page, const std::function<void()>& onDone);
    /// Where the last pull time of tags goes (the notes page's pull-time store).
    void setPullTimeRecorder(std::function<void(qint64)> recorder) { _recordPullTime = std::move(recorder); }
    [[nodiscard]] bool isRunning() const { return _running; }

    /// The rows to delete (by name) and to write (with the id they replace, if any).
    struct Plan {
        QStringList deletions;
        QList<TagList> writes;
    };
    [[nodiscard]] static Plan reconcile(const QList<TagList>& local, const QList<TagList>& pulled);
    /// Deletions first, then the writes, in one transaction; nothing when `userId` is no longer
    /// the signed-in user.
    static bool applyPlan(const Plan& plan, const QString& userId);

private:
    QCoro::Task<bool> pullAll(int page, QList<TagList>& pulled, qint64& maxUpdateTime);

    DioManager& _dio;
    TagOfflineSync& _replay;
    std::function<bool()> _reachable;
    std::function<void(qint64)> _recordPullTime;
    bool _running = false;
};

}  // namespace vorlen
