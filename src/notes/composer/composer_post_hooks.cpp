/*
 * Passes the poster's callbacks on to the home controller and two trackers, each of which may be
 * absent: the call then does nothing or answers no. The summary type crosses this interface as
 * decimal text, written by checkAutoSummary and parsed back by createSummaryTask.
 */
#include "notes/composer/composer_post_hooks.h"

#include "notes/composer/content_bottom_controller.h"
#include "notes/tasks/ai_parse_manager.h"
#include "notes/tasks/auto_summary_task_helper.h"

namespace vorlen::notes {

void ComposerPostHooks::refreshContentList(ContentBean& note, UploadStatusType state) {
    // The QPointer is null once the controller is destroyed, so a late outcome is dropped.
    if (_home) {
        _home->refreshContentList(note, state);
    }
}

void ComposerPostHooks::startFileVoiceParse(const ContentBean& note, const Media& media) {
    if (_parses) {
        _parses->startTask(note, media);
    }
}

NotePostHooks::SummaryCheck ComposerPostHooks::checkAutoSummary(const ContentBean& note) {
    if (!_summaries) {
        return {};
    }
    const AutoSummaryCheckResult r = _summaries->checkShouldTriggerAutoSummary(note);
    SummaryCheck check;
    check.askFirst = r.shouldShowGuide;
    // A trigger without a task type is not due: its empty text would not parse in
    // createSummaryTask.
    check.due = r.shouldTrigger && r.taskType.has_value();
    check.taskType = r.taskType ? QString::number(int(*r.taskType)) : QString();
    check.attachmentIds = r.mediaIds;
    return check;
}

bool ComposerPostHooks::createSummaryTask(const QStringList& fileIds, const QString& uniqueId,
                                          const QString& taskType) {
    bool ok = false;
    const int type = taskType.toInt(&ok);
    // Text that is no number leaves ok false and creates nothing.
    return _summaries && ok &&
           _summaries->createTask(fileIds, uniqueId, autoSummaryTypeFromValue(type)).has_value();
}

void ComposerPostHooks::startAiTask(const ContentBean& note, const Media& media) {
    if (_parses) {
        _parses->startTask(note, media);
    }
}

bool shouldStopContentBottomVoiceInputOnPageChange(bool enableVoiceInput, const QString& tag, int newPage) {
    return enableVoiceInput && tag.isEmpty() && newPage != 0;
}

}  // namespace vorlen::notes
