/*
 * Estimates how long a summary will take, turns elapsed time into a stage to show, and keeps one
 * JSON record per note in the key-value store. A record fixes its start time and estimate when it
 * is started; later stages are computed from those two values, and finish closes the record.
 * SummaryProgressFlow stores nothing: it tracks the stage on display and only moves it forward.
 */
#include "notes/tasks/summary_progress.h"

#include <QJsonValue>

#include <algorithm>
#include <cmath>

#include "foundation/app_storage_util.h"
#include "foundation/clock.h"
#include "foundation/key_value_store.h"
#include "foundation/local_log.h"

namespace vorlen::notes {

// Negative inputs count as 0. For 600 seconds and 20971520 bytes the sum is 10 * 1.2 + 18 + 20 *
// 0.25 = 35 seconds, which is then held between kMinSeconds and kMaxSeconds.
qint64 SummaryProgressCalculator::estimateSeconds(qint64 durationSeconds, qint64 fileSizeBytes) {
    const double minutes = double(std::max<qint64>(0, durationSeconds)) / 60.0;
    const double megabytes = double(std::max<qint64>(0, fileSizeBytes)) / 1048576.0;
    // std::round rounds halves away from zero.
    const auto seconds = qint64(std::round(minutes * 1.2 + 18.0 + megabytes * 0.25));
    return std::clamp(seconds, kMinSeconds, kMaxSeconds);
}

// With an estimate of 100000 ms, 34999 gives organizing, 35000 actionItems and 75000 deliverable.
// Elapsed time is capped at the estimate, so an overrun stays at deliverable; completed never
// comes from here. The minimum of 1 prevents a division by zero and keeps the clamp bounds in
// order.
SummaryProgressStage SummaryProgressCalculator::stageFor(qint64 elapsedMs, qint64 estimatedMs) {
    const qint64 e = std::max<qint64>(1, estimatedMs);
    const double x = double(std::clamp<qint64>(elapsedMs, 0, e)) / double(e);
    if (x < 0.35) {
        return SummaryProgressStage::organizing;
    }
    return x >= 0.75 ? SummaryProgressStage::deliverable : SummaryProgressStage::actionItems;
}

// A time before startedAt gives a negative span, which stageFor treats as 0.
SummaryProgressStage SummaryProgressRecord::stageAt(const QDateTime& at) const {
    return SummaryProgressCalculator::stageFor(startedAt.msecsTo(at), estimatedSeconds * 1000);
}

// Works on a copy; nothing is stored until the caller writes the result.
SummaryProgressRecord SummaryProgressRecord::finish(const QDateTime& at, int status) const {
    SummaryProgressRecord r = *this;
    r.finishedAt = at;
    r.finalStatus = status;
    return r;
}

QJsonObject SummaryProgressRecord::toJson() const {
    QJsonObject o{{"note_id", noteId},
                  {"started_at_ms", startedAt.toMSecsSinceEpoch()},
                  {"duration_seconds", durationSeconds},
                  {"file_size_bytes", fileSizeBytes},
                  {"estimated_seconds", estimatedSeconds}};
    // The two closing fields are left out while unset, and fromJson leaves them unset when they
    // are absent.
    if (finishedAt) {
        o.insert(QStringLiteral("finished_at_ms"), finishedAt->toMSecsSinceEpoch());
    }
    if (finalStatus) {
        o.insert(QStringLiteral("final_status"), *finalStatus);
    }
    return o;
}

std::optional<SummaryProgressRecord> SummaryProgressRecord::fromJson(const QJsonObject& json) {
    const QJsonValue id = json.value(QStringLiteral("note_id"));
    const char* numbers[] = {"started_at_ms", "duration_seconds", "file_size_bytes", "estimated_seconds"};
    if (!id.isString()) {
        return std::nullopt;
    }
    for (const char* key : numbers) {
        // Qt reports whole JSON numbers as doubles too, so this accepts integers. One missing or
        // non-numeric required field rejects the whole record, whereas a bad closing field below
        // is merely ignored.
        if (!json.value(QLatin1String(key)).isDouble()) {
            return std::nullopt;
        }
    }
    SummaryProgressRecord r;
    r.noteId = id.toString();
    r.startedAt = QDateTime::fromMSecsSinceEpoch(json.value(QStringLiteral("started_at_ms")).toInteger());
    r.durationSeconds = json.value(QStringLiteral("duration_seconds")).toInteger();
    r.fileSizeBytes = json.value(QStringLiteral("file_size_bytes")).toInteger();
    r.estimatedSeconds = json.value(QStringLiteral("estimated_seconds")).toInteger();
    const QJsonValue finished = json.value(QStringLiteral("finished_at_ms"));
    if (finished.isDouble()) {
        r.finishedAt = QDateTime::fromMSecsSinceEpoch(finished.toInteger());
    }
    const QJsonValue status = json.value(QStringLiteral("final_status"));
    if (status.isDouble()) {
        r.finalStatus = status.toInt();
    }
    return r;
}

// An earlier stage leaves the current one in place, so the display never steps back. This relies
// on the enumerators being numbered in display order.
SummaryProgressStage SummaryProgressFlow::advanceTo(SummaryProgressStage stage) {
    if (int(stage) > int(_current)) {
        _current = stage;
    }
    return _current;
}

// Returns the stages not yet reached, in order and ending with completed, so the caller can still
// show them one by one. A second call returns an empty list.
QList<SummaryProgressStage> SummaryProgressFlow::completionStages() {
    QList<SummaryProgressStage> out;
    for (int s = int(_current) + 1; s <= int(SummaryProgressStage::completed); ++s) {
        out.append(SummaryProgressStage(s));
    }
    _current = SummaryProgressStage::completed;
    return out;
}

KeyValueStore& SummaryProgressStore::store() const {
    return _store ? *_store : AppStorageUtil::store();
}

QDateTime SummaryProgressStore::now() const {
    return QDateTime::fromMSecsSinceEpoch(_clock.nowMs());
}

// Replaces any stored record of the note, including a finished one. For an empty id the record is
// returned but not stored.
SummaryProgressRecord SummaryProgressStore::start(qint64 durationSeconds, qint64 fileSizeBytes,
                                                  const QString& noteId) {
    SummaryProgressRecord r;
    r.noteId = noteId;
    r.startedAt = now();
    r.durationSeconds = durationSeconds;
    r.fileSizeBytes = fileSizeBytes;
    r.estimatedSeconds = SummaryProgressCalculator::estimateSeconds(durationSeconds, fileSizeBytes);
    write(r);
    return r;
}

SummaryProgressRecord SummaryProgressStore::ensureStarted(qint64 durationSeconds, qint64 fileSizeBytes,
                                                          const QString& noteId) {
    // A stored record wins even when it is finished, and the arguments are then ignored. An
    // unreadable one counts as absent and is overwritten by start.
    if (std::optional<SummaryProgressRecord> stored = read(noteId)) {
        return *stored;
    }
    return start(durationSeconds, fileSizeBytes, noteId);
}

std::optional<SummaryProgressRecord> SummaryProgressStore::read(const QString& noteId) const {
    if (noteId.isEmpty()) {
        return std::nullopt;
    }
    const QJsonValue value = store().get(kKeyPrefix + noteId);
    // A missing key ends here without a log line; the warning below is for an object whose fields
    // do not fit.
    if (!value.isObject()) {
        return std::nullopt;
    }
    std::optional<SummaryProgressRecord> r = SummaryProgressRecord::fromJson(value.toObject());
    if (!r) {
        LogUtils::w(QStringLiteral("总结进度记录无法读取: ") + noteId);
    }
    return r;
}

void SummaryProgressStore::finish(const QString& noteId, int status) {
    const std::optional<SummaryProgressRecord> r = read(noteId);
    // The first finish wins: a later call changes neither time nor status, and a note without a
    // record is ignored.
    if (r && !r->isFinished()) {
        write(r->finish(now(), status));
    }
}

void SummaryProgressStore::write(const SummaryProgressRecord& record) {
    // Without this check, records lacking an id would all share the bare prefix as their key.
    if (record.noteId.isEmpty()) {
        return;
    }
    store().put(kKeyPrefix + record.noteId, record.toJson());
}

}  // namespace vorlen::notes
