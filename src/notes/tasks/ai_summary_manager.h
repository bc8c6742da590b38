#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>

#include "foundation/clock.h"
#include "models/content_bean.h"

namespace vorlen {
class DioManager;
}

namespace vorlen::notes {

class SummaryProgressStore;

/// What the summary tracker uses.
struct AiSummaryDeps {
    Clock* clock = nullptr;                    // the process clock when unset
    DioManager* api = nullptr;                 // the shared client when unset
    SummaryProgressStore* progress = nullptr;  // closes the notes' progress records
    /// Shows a finished note on the notes page, when the page is there.
    std::function<void(const ContentBean&)> showNote;
    /// Unique ids of the notes whose summary was still processing at start-up.
    std::function<QStringList()> startupScan;
};

/// Follows the notes whose summary the server is still producing: every 10 s it drops the ones
/// the store already shows finished (or gone), asks the server for the rest in one request, and
/// closes each finished one (progress record, stored row, list card). One timer while any note is
/// followed.
class AiSummaryManager final : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 kPeriodMs = 10'000;
    static constexpr qint64 kMinGapMs = 3'000;
    static constexpr int kRetryLimit = 18;

    explicit AiSummaryManager(AiSummaryDeps deps, QObject* parent = nullptr);
    ~AiSummaryManager() override;

    /// Starts following the note (an id already followed keeps its place and restarts its count).
    void addProcessingNote(const QString& uniqueId);
    /// Runs the start-up scan once.
    void initialize();

    [[nodiscard]] const QStringList& processingNoteIds() const { return _ids; }
    [[nodiscard]] int retryCount(const QString& uniqueId) const { return _retries.value(uniqueId, 0); }
    [[nodiscard]] bool isChecking() const { return _timer != 0; }

Q_SIGNALS:
    /// A server pass applied its answer (tests await it).
    void refreshed();

private:
    void startPeriodicCheck();
    void stopPeriodicCheck();
    void scheduleTick();
    void performRefreshCheck();
    void cleanupCompletedTasks();
    QCoro::Task<> refreshNoteList();
    QCoro::Task<QList<ContentBean>> fetchNoteDetailsByIds(QStringList ids);
    void removeIds(const QStringList& done);
    void closeProgress(const QString& uniqueId, int status);
    [[nodiscard]] Clock& clock() const;

    AiSummaryDeps _deps;
    QStringList _ids;
    QHash<QString, int> _retries;
    Clock::TimerId _timer = 0;
    qint64 _lastRefreshTime = 0;
    bool _initialized = false;
};

}  // namespace vorlen::notes
