#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "foundation/http/api_response.h"
#include "models/content_item.h"
#include "models/perspective_summary_model.h"

namespace vorlen {
class CentrifugeManager;
class DioManager;
}  // namespace vorlen

namespace vorlen::detail {

/// The two requests of the viewpoint summaries.
class PerspectiveSummaryService final {
public:
    explicit PerspectiveSummaryService(DioManager& api) : _api(api) {}

    /// The note's viewpoint summaries: success with code 200 only for HTTP 200 and code 200.
    QCoro::Task<APIResponse<QList<PerspectiveSummaryModel>>> getPerspectiveSummaryList(QString noteUniqueId);

    struct StreamCallbacks {
        std::function<void(const QJsonObject&)> onData;
        std::function<void(int code, const QString& message)> onError;
        std::function<void()> onDone;
    };
    /// Streams one viewpoint's summary as the server writes it; ends with exactly one of onDone
    /// and onError, also when the stream cannot open (code -1 or the HTTP status).
    QCoro::Task<> generatePerspectiveSummary(QString noteUniqueId, qint64 perspectiveId,
                                             StreamCallbacks callbacks);

private:
    DioManager& _api;
};

/// What the summary tab uses.
struct SummaryTabDeps {
    DioManager* api = nullptr;
    /// The shown note's unique id (empty: nothing is asked).
    std::function<QString()> noteUniqueId;
    /// The notification client; without one the list is not refreshed by notifications.
    CentrifugeManager* notify = nullptr;
    /// Stores and sends a new note with these operations; true once it is stored.
    std::function<QCoro::Task<bool>(ContentList operations)> saveNote;
};

/// The state of the summary tab: the note's viewpoint summaries as chips, the one selected, the
/// text streamed while one is generated, the finished ones converted for display.
class SummaryTabLogic final : public QObject {
    Q_OBJECT
public:
    static inline const QString kPerspectiveSubtype = QStringLiteral("ws_publish_subtype_for_perspective");

    explicit SummaryTabLogic(SummaryTabDeps deps, QObject* parent = nullptr);
    ~SummaryTabLogic() override;

    /// Fetches the list and follows the notifications of the note's viewpoints.
    void start();
    QCoro::Task<> fetchPerspectiveSummaries();
    /// A tap on chip `index`: selects it; a viewpoint not generated yet (status 0) starts.
    void selectChip(int index);
    /// Starts one viewpoint's generation (also "重试"); one at a time per viewpoint.
    QCoro::Task<> generatePerspectiveSummary(qint64 perspectiveId);
    /// "存为新笔记": the summary as a new note (tags as tag embeds, a final line break).
    QCoro::Task<> saveAsNewNote(qint64 perspectiveId);
    /// The summary's Markdown for "复制全文"; empty (after the warning) when there is none.
    [[nodiscard]] QString copyText(qint64 perspectiveId) const;
    /// The operations "存为新笔记" stores for a Markdown summary.
    [[nodiscard]] static ContentList newNoteOperations(const QString& markdown);

    [[nodiscard]] const QList<PerspectiveSummaryModel>& perspectives() const { return _perspectives; }
    [[nodiscard]] bool hasChips() const { return !_perspectives.isEmpty(); }
    /// Whether "存为新笔记" is offered (a note saver was given).
    [[nodiscard]] bool canSaveAsNote() const { return static_cast<bool>(_deps.saveNote); }
    [[nodiscard]] int selectedIndex() const { return _selected; }
    [[nodiscard]] std::optional<QString> generatingText(qint64 perspectiveId) const;
    [[nodiscard]] std::optional<ContentList> parsed(qint64 perspectiveId) const;
    [[nodiscard]] std::optional<PerspectiveSummaryModel> perspective(qint64 perspectiveId) const;

Q_SIGNALS:
    void changed();
    void streamed(qint64 perspectiveId);

private:
    void setStatus(qint64 perspectiveId, qint64 status);
    QCoro::Task<> parsePerspective(PerspectiveSummaryModel perspective);

    SummaryTabDeps _deps;
    QList<PerspectiveSummaryModel> _perspectives;
    int _selected = 0;
    QHash<qint64, QString> _generating;
    QHash<qint64, ContentList> _parsed;
    QMetaObject::Connection _notifications;
    bool _closed = false;
};

}  // namespace vorlen::detail
