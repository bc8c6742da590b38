#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace vorlen {
class Clock;
class KeyValueStore;
}  // namespace vorlen

namespace vorlen::notes {

/// The three estimated stages of a recording's summary, then its end.
enum class SummaryProgressStage { organizing, actionItems, deliverable, completed };

/// The summary's estimated duration and the stage a moment falls in.
class SummaryProgressCalculator final {
public:
    static constexpr qint64 kMinSeconds = 20;
    static constexpr qint64 kMaxSeconds = 180;
    /// 1.2 s a minute of recording, 18 s, 0.25 s a megabyte; rounded, kept within 20..180 s.
    [[nodiscard]] static qint64 estimateSeconds(qint64 durationSeconds, qint64 fileSizeBytes);
    /// Below 35 % of the estimate `organizing`, from 75 % on `deliverable`, else `actionItems`;
    /// never `completed`.
    [[nodiscard]] static SummaryProgressStage stageFor(qint64 elapsedMs, qint64 estimatedMs);
};

/// One note's summary progress as stored under "recording_summary_progress_v1_<unique id>".
struct SummaryProgressRecord final {
    QString noteId;
    QDateTime startedAt;
    qint64 durationSeconds = 0;
    qint64 fileSizeBytes = 0;
    qint64 estimatedSeconds = SummaryProgressCalculator::kMinSeconds;
    std::optional<QDateTime> finishedAt;
    std::optional<int> finalStatus;  // 2 done, 3 failed

    [[nodiscard]] bool isFinished() const { return finishedAt.has_value(); }
    [[nodiscard]] SummaryProgressStage stageAt(const QDateTime& at) const;
    [[nodiscard]] SummaryProgressRecord finish(const QDateTime& at, int status) const;
    [[nodiscard]] QJsonObject toJson() const;
    /// None when a required key is missing or of another type.
    [[nodiscard]] static std::optional<SummaryProgressRecord> fromJson(const QJsonObject& json);

    bool operator==(const SummaryProgressRecord&) const = default;
};

/// The stage a view shows; it only moves forward.
class SummaryProgressFlow final {
public:
    explicit SummaryProgressFlow(SummaryProgressStage start = SummaryProgressStage::organizing)
        : _current(start) {}
    [[nodiscard]] SummaryProgressStage currentStage() const { return _current; }
    SummaryProgressStage advanceTo(SummaryProgressStage stage);
    /// The stages after the current one (ending with `completed`), then stands at `completed`.
    QList<SummaryProgressStage> completionStages();

private:
    SummaryProgressStage _current;
};

/// The progress records in the key-value store; records are never deleted.
class SummaryProgressStore final {
public:
    static inline const QString kKeyPrefix = QStringLiteral("recording_summary_progress_v1_");

    /// `store` null: the program's key-value store, looked up at each use.
    SummaryProgressStore(KeyValueStore* store, Clock& clock) : _store(store), _clock(clock) {}

    /// A new unfinished record from now, replacing the note's old one.
    SummaryProgressRecord start(qint64 durationSeconds, qint64 fileSizeBytes, const QString& noteId);
    /// The stored record (finished or not), else `start`.
    SummaryProgressRecord ensureStarted(qint64 durationSeconds, qint64 fileSizeBytes, const QString& noteId);
    /// None for an empty id, no record or an unreadable one (logged).
    [[nodiscard]] std::optional<SummaryProgressRecord> read(const QString& noteId) const;
    /// Closes an unfinished record with now and `status`; the first final status stays.
    void finish(const QString& noteId, int status);

private:
    void write(const SummaryProgressRecord& record);
    [[nodiscard]] QDateTime now() const;
    [[nodiscard]] KeyValueStore& store() const;

    KeyValueStore* _store;
    Clock& _clock;
};

}  // namespace vorlen::notes
