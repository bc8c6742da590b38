#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

#include "db/note_count_model.h"
#include "db/note_list_action_helper.h"
#include "foundation/clock.h"
#include "foundation/event_bus.h"
#include "models/search_result.h"
#include "notes/content_controller.h"

namespace vorlen::left_panel {

/// What the left panel's controller uses.
struct ContentLeftDeps {
    notes::ContentController& page;
    EventBus& bus;
    Clock& clock;
    std::function<QString()> userId;
    /// The count query; the note list helper's `countNoteAllType` when empty.
    std::function<std::optional<db::NoteCountModel>(const db::NoteListFilter&, const QString&)> count;
    /// The search's no-tag and no-folder conditions; the page's own when empty.
    std::function<std::pair<bool, bool>()> searchConditions;
    /// The store's reader: with it (and the helper's count) the counts run off the UI thread and
    /// are applied when they come; the answer of an older request is dropped.
    db::NoteStoreReader* reader = nullptr;
};

/// The counts of the notes page's current filter for the left panel's menu rows and the list
/// sub-menu, refreshed at most once per 500 ms burst of requests (note-table changes, page
/// loads), and the folder the page is filtered by.
class ContentLeftController final : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 kDebounceMs = 500;
    static inline const QString kRegistryName = QStringLiteral("ContentLeftController");

    explicit ContentLeftController(ContentLeftDeps deps, QObject* parent = nullptr);
    ~ContentLeftController() override;

    [[nodiscard]] const db::NoteCountModel& noteCounts() const { return _counts; }

    /// Counts the store at once, then listens to "dbDataChange" and to the page's list reloads.
    void start();
    /// Stops listening and drops a pending refresh.
    void close();

    /// Asks for a refresh: a pending one is replaced, so a burst runs once, with the last
    /// request's search statistics.
    void initDBLen(std::optional<TypeStats> typeStats = std::nullopt);
    /// A change record of the note store: a change of the note table asks for a refresh.
    void listenerDB(const QVariantMap& change);

    /// The id of the folder the page is filtered by (0 when none): new notes go there.
    [[nodiscard]] qint64 selectedFolderId() const { return _deps.page.getCurrentFolderId(); }
    [[nodiscard]] bool isFolderSelected() const { return _deps.page.shouldFilterByFolder(); }

Q_SIGNALS:
    void noteCountsChanged();

private:
    void runCount(const std::optional<TypeStats>& typeStats);
    void applyCount(const std::optional<db::NoteCountModel>& counted,
                    const std::optional<TypeStats>& typeStats);

    ContentLeftDeps _deps;
    bool _helperCount = false;  // the count is the helper's own, so it may run on the reader
    quint64 _generation = 0;    // each run: a count from the reader for an older run is dropped
    db::NoteCountModel _counts;
    std::optional<Clock::TimerId> _timer;
    EventBus::ListenerId _dbListener = 0;
    QMetaObject::Connection _pageListener;
    QMetaObject::Connection _countListener;
};

}  // namespace vorlen::left_panel
