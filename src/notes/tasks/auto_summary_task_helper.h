#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include "models/content_bean.h"
#include "notes/cards/ocr_task_store.h"
#include "notes/composer/composer_ports.h"
#include "notes/tasks/auto_summary_task.h"

namespace vorlen {
class Clock;
class KeyValueStore;
}  // namespace vorlen

namespace vorlen::notes {

/// What the automatic summaries use.
struct AutoSummaryDeps {
    Clock* clock = nullptr;          // the process clock when unset
    KeyValueStore* store = nullptr;  // "auto_summary_first_time_asked"; the program's when unset
    /// The user's automatic-summary switch (off without a configuration).
    std::function<bool()> enabled;
    /// Starts the text extraction of a picture note's images (the cards' background summary).
    std::function<void(const QString& noteId, const QStringList& fileIds)> startImageOcr;
    /// Starts the transcription of a note's video or audio (the file transcription tracker).
    std::function<void(const ContentBean& note, const Media& media)> startFileParse;
};

/// Decides whether a new attachments-only note is summarised automatically, keeps one task row
/// per note and kind in "TABLE_AUTO_SUMMARY_TASK" and announces each status change.
class AutoSummaryTaskHelper final : public QObject, public AutoSummaryTasks, public cards::OcrTaskStore {
    Q_OBJECT

public:
    static inline const QString kAskedKey = QStringLiteral("auto_summary_first_time_asked");
    static inline const QString kHighlightKey = QStringLiteral("_highlight_auto_summary_");
    static inline const QString kDeleted = QStringLiteral("deleted");

    explicit AutoSummaryTaskHelper(AutoSummaryDeps deps, QObject* parent = nullptr);

    /// The trigger rule: no guide and no trigger for append records, safety-box notes, notes
    /// with text or without attachments, and other types; switch on: trigger; off and never
    /// asked: the guide.
    [[nodiscard]] AutoSummaryCheckResult checkShouldTriggerAutoSummary(
        const ContentBean& note) const override;
    /// The note's task of this type, stored and announced once; the stored one when there is one
    /// (no new row, no event); none for an empty id or a failed insert.
    std::optional<AutoSummaryTask> createTask(const QStringList& mediaIds, const QString& noteId,
                                              AutoSummaryTaskType type);
    /// Newest first; empty on any error.
    [[nodiscard]] QList<AutoSummaryTask> getTasksByNoteId(const QString& noteId) const;
    /// Sets the note's image-text task (created when missing); the old error stays unless a new
    /// one is given. False for an empty id or a failed write.
    bool updateTaskStatus(const QString& noteId, AutoSummaryTaskStatus status,
                          std::optional<QString> errorMsg = std::nullopt);
    /// Removes the note's image-text task and announces it with the error text "deleted".
    bool deleteTask(const QString& noteId);
    void markGuideDialogShown() override;
    /// The image-text task's status of a note, read once and then kept with every change.
    [[nodiscard]] std::optional<AutoSummaryTaskStatus> imageOcrStatus(const QString& noteId) const;

    // AutoSummaryTasks (the composer)
    Result<void> recordTask(const QStringList& fileIds, const QString& uniqueId,
                            AutoSummaryTaskType type) override;
    void startImageOcr(const QString& uniqueId, const QStringList& fileIds) override;
    void startVideoSummary(const ContentBean& note, const Media& media) override;
    // cards::OcrTaskStore (the background text extraction)
    void updateTaskStatus(const QString& noteId, cards::OcrTaskStatus status,
                          const QString& errorMsg) override;

Q_SIGNALS:
    /// Every status change; the views of a note keep those of its `imageOcr` task.
    void statusChanged(const TaskStatusEvent& event);

private:
    void announce(const TaskStatusEvent& event);
    [[nodiscard]] qint64 nowSeconds() const;
    [[nodiscard]] KeyValueStore& store() const;

    AutoSummaryDeps _deps;
    mutable QHash<QString, std::optional<AutoSummaryTaskStatus>> _ocrStatus;
};

}  // namespace vorlen::notes
