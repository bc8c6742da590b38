/*
 * Holds the state behind the detail view of one note and reports changes through signals. onInit
 * restores the pane ratio, then initializeData derives the kind of summary from the note, and from
 * that the tabs, the title and the requests to start. Tab positions follow from _summaryType,
 * _hasChapters and _hasQATab, so code that changes one of them must also announce the tabs. Later
 * input comes from the audio player, the event bus and the edit methods. onClose sets _disposed,
 * which the coroutines test when they resume, and the destructor calls it too.
 */
#include "detail/note_detail_logic.h"

#include <QDateTime>

#include <QJsonObject>
#include <QSet>

#include <qcoro/qcorosignal.h>
#include <algorithm>

#include "detail/mind_map_service.h"
#include "detail/transcript_text.h"
#include "foundation/app_storage_util.h"
#include "foundation/clock.h"
#include "foundation/date_format_util.h"
#include "foundation/event_bus.h"
#include "foundation/event_names.h"
#include "foundation/key_value_store.h"
#include "foundation/local_log.h"
#include "foundation/remote_log/user_action_manager.h"
#include "notes/tasks/detail_page_sync_manager.h"
#include "writing/government_writing_service.h"

namespace vorlen::detail {

// The enum's value is the index into names, so the table must keep the enum's order and length:
// value 3 gives "SummaryType.audioLink". A new type needs its name at the same position.
QString toString(SummaryType type) {
    static const char* const names[] = {"none", "audio", "video", "audioLink", "videoLink", "imageLink"};
    return QStringLiteral("SummaryType.") + QString::fromLatin1(names[static_cast<int>(type)]);
}

NoteDetailLogic::NoteDetailLogic(NoteDetailDeps deps, std::optional<ContentBean> note,
                                 std::optional<ContentBean> appendNote, QString noteUniqueId,
                                 std::optional<int> initialRightTabIndex, QObject* parent)
    : QObject(parent),
      _deps(std::move(deps)),
      _note(std::move(note)),
      _append(std::move(appendNote)),
      _noteUniqueId(std::move(noteUniqueId)),
      _initialRightTab(initialRightTabIndex) {}

// onClose returns at once if the view has closed the controller already. Otherwise it still uses
// the clock and the bus, so injected ones must live at least as long as this object.
NoteDetailLogic::~NoteDetailLogic() {
    onClose();
}

// An injected clock wins over the shared instance; store() and bus() follow the same pattern.
Clock& NoteDetailLogic::clock() const {
    return _deps.clock ? *_deps.clock : Clock::instance();
}

KeyValueStore& NoteDetailLogic::store() const {
    return _deps.store ? *_deps.store : AppStorageUtil::store();
}

EventBus& NoteDetailLogic::bus() const {
    return _deps.bus ? *_deps.bus : eventBus();
}

// Works once per controller. _inited is set before the note is checked, so a controller without a
// note stays empty even if this is called again.
void NoteDetailLogic::onInit() {
    if (_inited || _disposed) {
        return;
    }
    _inited = true;
    if (!_note) {
        LogUtils::e(QStringLiteral("NoteDetailLogic: no note to show"));
        return;
    }
    // Only a number within the bounds is taken (no integer lies within them); anything else
    // opens with the widest left pane.
    const QJsonValue stored = store().get(kPanelRatioKey, kMaxRatio);
    // A stored value that is not a number reads as -1, and the isDouble test below rejects it as
    // well.
    const double ratio = stored.toDouble(-1.0);
    _panelRatio = stored.isDouble() && ratio >= kMinRatio && ratio <= kMaxRatio ? ratio : kMaxRatio;
    (void)loadGovernmentWritingRecord();
    initializeData();
    QPointer<NoteDetailLogic> self(this);
    // The listener goes through self and drops a payload that is not a JSON object or does not
    // read as a note. onClose removes it with the handle kept here.
    _busListener = bus().on(bus::relatePageUpdate.key(), this, [self](const QVariant& payload) {
        if (!self || !payload.canConvert<QJsonObject>()) {
            return;
        }
        auto read = ContentBean::fromJson(payload.toJsonObject());
        if (read.ok()) {
            self->onNoteUpdated(read.value());
        }
    });
}

// Looks up whether a writing record belongs to this note. Without a unique id or an api it returns
// before raising the loading flag, so resolveGovernmentWritingType does not wait for a signal that
// would not come.
QCoro::Task<> NoteDetailLogic::loadGovernmentWritingRecord() {
    const QString uniqueId = _note ? _note->unique_id.value_or(QString()) : QString();
    if (uniqueId.isEmpty() || !_deps.api) {
        co_return;
    }
    QPointer<NoteDetailLogic> self(this);
    _governmentWritingLoading = true;
    // A local of the coroutine, so the service stays alive until its request has finished.
    const writing::GovernmentWritingService service(*_deps.api);
    auto asking = service.findRecordByNote(uniqueId);
    writing::WritingResult<std::optional<writing::GovernmentWritingRecord>> found = co_await asking;
    if (!self) {
        co_return;
    }
    _governmentWritingLoading = false;
    // A closed controller drops the result but still reaches the signal below.
    if (!_disposed) {
        if (found.ok()) {
            _governmentWritingRecord = found.value();
        } else {
            LogUtils::e(QStringLiteral("NoteDetailLogic: 查询公文生成来源失败 ") + uniqueId +
                        QStringLiteral(" code ") + QString::number(found.error().exception.code));
        }
    }
    // Sent after success, failure and closing alike, with the flag already down, because
    // resolveGovernmentWritingType may be suspended on it.
    Q_EMIT governmentWritingLoaded();
}

QCoro::Task<bool> NoteDetailLogic::resolveGovernmentWritingType() {
    QPointer<NoteDetailLogic> self(this);
    // The signal comes once per lookup, so it is awaited only while one is running; after that the
    // stored record is enough.
    if (_governmentWritingLoading) {
        co_await qCoro(this, &NoteDetailLogic::governmentWritingLoaded);
        if (!self) {
            co_return false;
        }
    }
    co_return isGovernmentWritingNote();
}

void NoteDetailLogic::onClose() {
    if (_disposed) {
        return;
    }
    // Set before the cleanup, so that a repeated call returns early and resumed coroutines see the
    // controller as closed.
    _disposed = true;
    cancelProgressTimer();
    if (_seekTimer) {
        clock().cancel(*_seekTimer);
        _seekTimer.reset();
    }
    scrollToSegmentHandler = nullptr;
    ++_progressGeneration;
    QObject::disconnect(_audioConnection);
    if (_busListener) {
        bus().off(bus::relatePageUpdate.key(), *_busListener);
        _busListener.reset();
    }
}

// Replaces the note alone. The summary type, the tabs and the title keep the values that
// initializeData gave them.
void NoteDetailLogic::setContentBean(const std::optional<ContentBean>& note) {
    _note = note;
    Q_EMIT noteChanged();
}

// The first attachment decides before the note's type does: source type 4 gives videoLink even
// when the type is "video". Source type 1 with "textAndVideo" falls through to video, and what
// matches nothing is audio.
SummaryType NoteDetailLogic::getSummaryType(const ContentBean& note) {
    if (!note.isSummaryCompleted()) {
        return SummaryType::none;
    }
    if (note.attachment && !note.attachment->isEmpty()) {
        const Media& first = note.attachment->first();
        if (first.sourceType == 3) {
            return SummaryType::audioLink;
        }
        if (first.sourceType == 4) {
            return SummaryType::videoLink;
        }
        // A pulled attachment carries no "source_type" 0: the server's zeros are left out.
        if (first.sourceType.value_or(0) == 0 && note.collectSummaryType == 1) {
            return SummaryType::imageLink;
        }
    }
    const QString type = note.type.value_or(QString());
    if (type == QStringLiteral("video") || type == QStringLiteral("textAndVideo")) {
        return SummaryType::video;
    }
    return SummaryType::audio;
}

bool NoteDetailLogic::isRecordingSummaryProcessing(const ContentBean& note) {
    return (note.soundType == 2 || note.soundType == 3) && note.summaryStatus == 1;
}

bool NoteDetailLogic::supportsQAPoints() const {
    return _note && _note->isSummaryCompleted();
}

// Defines the order of the tabs. With a summary, chapters and points it gives summary 0, original
// 1, chapters 2, points 3, mind map 4; with none of them, original 0 and mind map 1. qaTabIndex
// counts the same order by hand, so both must change together.
QList<DetailTab> NoteDetailLogic::tabs() const {
    QList<DetailTab> out;
    if (_summaryType != SummaryType::none) {
        out.append(DetailTab::summary);
    }
    out.append(DetailTab::original);
    if (_hasChapters) {
        out.append(DetailTab::chapters);
    }
    if (_hasQATab) {
        out.append(DetailTab::qaPoints);
    }
    out.append(DetailTab::mindMap);
    return out;
}

QString NoteDetailLogic::contentTabLabel() const {
    // The polish label remains only for the audio type, with a sound type other than 2 or 3, no
    // media detail in use and a note type other than "file".
    const bool summary = _summaryType != SummaryType::audio ||
                         (_note && (_note->soundType == 2 || _note->soundType == 3)) ||
                         _usesMediaDetailSummary || (_note && _note->type == QStringLiteral("file"));
    return summary ? QStringLiteral("总结") : QStringLiteral("润色");
}

QStringList NoteDetailLogic::tabLabels() const {
    QStringList out;
    for (const DetailTab tab : tabs()) {
        switch (tab) {
            case DetailTab::summary:
                out.append(contentTabLabel());
                break;
            case DetailTab::original:
                out.append(QStringLiteral("原文"));
                break;
            case DetailTab::chapters:
                out.append(QStringLiteral("章节"));
                break;
            case DetailTab::qaPoints:
                out.append(QStringLiteral("要点"));
                break;
            case DetailTab::mindMap:
                out.append(QStringLiteral("思维导图"));
                break;
        }
    }
    return out;
}

int NoteDetailLogic::qaTabIndex() const {
    if (!_hasQATab) {
        return -1;
    }
    // The 1 stands for the original tab, which is present in every case. With a summary and
    // chapters the result is 1 + 1 + 1 = 3.
    return 1 + (_summaryType != SummaryType::none ? 1 : 0) + (_hasChapters ? 1 : 0);
}

void NoteDetailLogic::setCurrentTab(int index) {
    if (index < 0 || index >= tabCount() || index == _currentTab) {
        return;
    }
    // Stored before onTabChanged, which reads it; the signal goes last, so listeners find the
    // search state already updated.
    _currentTab = index;
    onTabChanged();
    Q_EMIT currentTabChanged(index);
}

void NoteDetailLogic::onTabTapped(int index) {
    // Sent before setCurrentTab, so a tap on the points tab is recorded even when that tab is
    // already selected.
    if (_hasQATab && index == qaTabIndex()) {
        (void)UserActionManager::instance().sendAction(QStringLiteral("1172"));
    }
    setCurrentTab(index);
}

// Index 1 is the original tab here, because the test for a summary type other than none guarantees
// a summary tab at 0.
bool NoteDetailLogic::showSearchBar() const {
    return _summaryType != SummaryType::none && _summaryType != SummaryType::imageLink && _currentTab == 1 &&
           _transcript && _transcript->segments && !_transcript->segments->isEmpty();
}

void NoteDetailLogic::onTabChanged() {
    _showSearchBar = showSearchBar();
    // Away from the transcript the pill goes; the keyword and its hits stay.
    if (!_showSearchBar) {
        setSearchActive(false);
    }
    // The points are not requested when the note opens but on the first visit to their tab.
    if (_hasQATab && _currentTab == qaTabIndex()) {
        ensureQAPointsLoaded();
    }
    if (_currentTab == mindMapTabIndex()) {
        (void)ensureMindMapDisplayed();
    } else {
        resetMindMapGraphInteraction();
    }
}

void NoteDetailLogic::updateTabControllerLength() {
    // The selected tab stays when it still exists, else the first one is selected.
    if (_currentTab >= tabCount()) {
        _currentTab = 0;
        Q_EMIT currentTabChanged(0);
    }
    Q_EMIT tabsChanged();
}

// Returns an empty string when the note, its attachments or the first one's id is missing; the
// loaders take that as having nothing to ask for.
QString NoteDetailLogic::firstFileId() const {
    if (!_note || !_note->attachment || _note->attachment->isEmpty()) {
        return {};
    }
    return _note->attachment->first().id.value_or(QString());
}

QString NoteDetailLogic::audioId() const {
    const QString fileId = firstFileId();
    return fileId.isEmpty() && _note ? _note->unique_id.value_or(QString()) : fileId;
}

void NoteDetailLogic::initializeData() {
    if (!_note) {
        return;
    }
    // A copy, so that the steps below keep reading the same note even if a slot or a started task
    // replaces _note.
    const ContentBean note = *_note;
    _summaryType = getSummaryType(note);
    if (isRecordingSummaryProcessing(note)) {
        // Overrides what getSummaryType returned, so that tabs() includes the summary tab while
        // the recording's summary is still in progress.
        _summaryType = SummaryType::audio;
        startSummaryProgress(note);
    } else if ((note.soundType == 2 || note.soundType == 3) &&
               (note.summaryStatus == 2 || note.summaryStatus == 3)) {
        // Reached only with status 2 or 3, so the optional holds a value and can be dereferenced.
        notes::SummaryProgressStore(&store(), clock())
            .finish(note.unique_id.value_or(QString()), static_cast<int>(*note.summaryStatus));
    }
    // Must be set before tabsChanged goes out, since tabs() reads it.
    _hasQATab = supportsQAPoints();
    _currentTab = 0;
    initializeTitle();
    Q_EMIT tabsChanged();
    Q_EMIT currentTabChanged(0);
    (void)ensureMindMapDisplayed();
    // A note without a summary has just its original text and the mind map, so neither the audio
    // listener nor the tab requests are started.
    if (_summaryType == SummaryType::none) {
        return;
    }
    setupAudioListener();
    loadTabContents(false);
}

// Starts the requests without awaiting them, so they run side by side and each reports through its
// own signals. withQA is false on opening, where the points wait for their tab.
void NoteDetailLogic::loadTabContents(bool withQA) {
    if (!_note) {
        return;
    }
    const bool embedded =
        _note->attachment && !_note->attachment->isEmpty() && _note->attachment->first().embeddingStatus == 2;
    switch (_summaryType) {
        case SummaryType::audio:
        case SummaryType::video:
            if (embedded) {
                // Raised before the request, because contentTabLabel reads it: an audio note then
                // shows the summary label instead of the polish one.
                _usesMediaDetailSummary = true;
                (void)loadVideoDetail();
            } else {
                (void)loadTranscriptData(false);
            }
            break;
        case SummaryType::audioLink:
        case SummaryType::videoLink:
            (void)loadVideoDetail();
            break;
        case SummaryType::imageLink:
            (void)loadImageData();
            break;
        case SummaryType::none:
            break;
    }
    if (_summaryType != SummaryType::imageLink) {
        (void)loadChaptersData();
    }
    if (withQA) {
        (void)loadQAPointsData();
    }
}

// Runs once, so a later initializeData keeps the title, size and duration of the first run. The
// note's own title comes first, then the dated names, then the first attachment's name.
void NoteDetailLogic::initializeTitle() {
    if (_titleSet) {
        return;
    }
    _titleSet = true;
    if (!_note) {
        _pageTitle = QStringLiteral("AI语音笔记");
        return;
    }
    const ContentBean& note = *_note;
    // A note without a creation time is dated as second 0, the start of the Unix epoch.
    const QString date =
        DateFormatUtil::formatYMDHMS(QDateTime::fromSecsSinceEpoch(note.create_time.value_or(0)));
    const bool hasMedia = note.attachment && !note.attachment->isEmpty();
    if (note.title && !note.title->isEmpty()) {
        _pageTitle = *note.title;
    } else if (isAIVoice()) {
        _pageTitle = date + QStringLiteral(" AI语音润色");
    } else if (note.soundType == 1) {
        _pageTitle = date + QStringLiteral(" Vorlen录音");
    } else if (note.soundType == 2 || note.soundType == 3) {
        _pageTitle = date + QStringLiteral(" Vorlen录音 ");
    } else {
        _pageTitle = hasMedia ? note.attachment->first().name.value_or(QString()) : QStringLiteral("详情");
    }
    if (hasMedia) {
        // Bytes to kilobytes with the fraction kept: 1536 becomes 1.5.
        _audioSizeKB = static_cast<double>(note.attachment->first().size.value_or(0)) / 1024.0;
        _audioDuration = note.attachment->first().duration.value_or(0);
    }
}

void NoteDetailLogic::setupAudioListener() {
    // Drops an earlier connection first, so that calling this again does not handle each player
    // event twice.
    QObject::disconnect(_audioConnection);
    const QString id = firstFileId();
    if (id.isEmpty() || !_deps.audio) {
        return;
    }
    _audioConnection = connect(_deps.audio, &editor::AudioPlayback::audioStateChanged, this,
                               [this, id](const editor::AudioPlayInfo& info) {
                                   if (info.audioId == id) {
                                       onAudioState(info);
                                   }
                               });
    // The signal reports later changes only, so audio that was already known to the player is read
    // once here.
    if (const auto info = _deps.audio->audioInfo(id)) {
        onAudioState(*info);
    }
}

void NoteDetailLogic::onAudioState(const editor::AudioPlayInfo& info) {
    _isPlaying = info.state == editor::AudioPlayState::playing;
    // While a seek is pending, reports from before the target change the play state but not the
    // position. After a seek to 40 a report of 12 leaves _playSeconds alone; 40 or more ends the
    // wait and is taken.
    if (_pendingSeek && info.progress < *_pendingSeek) {
        Q_EMIT playStateChanged();
        return;
    }
    _pendingSeek.reset();
    _playSeconds = info.progress;
    Q_EMIT playStateChanged();
}

QList<TranscriptSegment> NoteDetailLogic::currentTranscriptSegments() const {
    return _transcript && _transcript->segments ? *_transcript->segments : QList<TranscriptSegment>();
}

// Uses no members, because decodeTranscript calls it on a pool thread. Names keep the order of
// first appearance and a missing name counts as an empty one: A, B, A and a missing name give A, B
// and "".
NoteDetailLogic::SpeakerLists NoteDetailLogic::speakerListsOf(const QList<TranscriptSegment>& segments) {
    SpeakerLists out;
    QSet<QString> seen;
    for (const TranscriptSegment& s : segments) {
        const QString name = s.userName.value_or(QString());
        if (!seen.contains(name)) {
            seen.insert(name);
            out.names.append(name);
        }
    }
    out.orderedKeys = transcript_text::orderedSpeakerKeys(segments);
    return out;
}

// Must be called after _transcript changes without ready-made lists; otherwise the speaker keys
// still describe the old segments.
void NoteDetailLogic::updateSpeakerNames() {
    SpeakerLists lists = speakerListsOf(currentTranscriptSegments());
    _speakerKeys = std::move(lists.names);
    _orderedSpeakerKeys = std::move(lists.orderedKeys);
}

std::optional<int> NoteDetailLogic::chapterIndexByTime(qint64 ms) const {
    if (!_chapters || _chapters->chaptersData.isEmpty()) {
        return std::nullopt;
    }
    const QList<ChapterDataItem>& list = _chapters->chaptersData;
    for (int i = 0; i < list.size(); ++i) {
        // The start belongs to a chapter and the end does not. With 0 to 1000 and 1000 to 2000, a
        // time of 1000 gives index 1 and 2500 also gives 1. A time in a gap between two chapters
        // gives none.
        if (ms >= list[i].start && ms < list[i].end) {
            return i;
        }
    }
    // Past the last chapter's end the reading still belongs to it; before the first, to none.
    if (ms >= list.last().end) {
        return static_cast<int>(list.size()) - 1;
    }
    return std::nullopt;
}

void NoteDetailLogic::onNoteUpdated(const ContentBean& changed) {
    // An update without an id is ignored. This also matters for the comparisons below, where two
    // missing ids would count as equal.
    if (_disposed || !_note || !changed.unique_id) {
        return;
    }
    if (changed.unique_id == _note->unique_id) {
        _note = changed;
        syncSummaryProgressState(changed);
        Q_EMIT noteChanged();
        Q_EMIT rebuild();
        return;
    }
    if (changed.parentId && changed.parentId == _note->unique_id) {
        // Works on a copy of the records, puts the changed one in its place and rebuilds the note
        // around the list. A record that is not in the list yet is not added.
        QList<ContentBean> records = _note->appendRecords;
        for (ContentBean& r : records) {
            if (r.unique_id == changed.unique_id) {
                r = changed;
                ContentBean::CopyArgs args;
                args.appendRecords = records;
                _note = _note->copyWith(args);
                Q_EMIT noteChanged();
                return;
            }
        }
    }
}

void NoteDetailLogic::enterNoteEditMode() {
    if (!_note) {
        return;
    }
    // Long notes are edited through the injected callback, so the edit flags here stay as they
    // are.
    if (_note->type == QStringLiteral("longNote")) {
        if (_deps.editLongNote) {
            _deps.editLongNote(*_note);
        }
        return;
    }
    // Leaves the other modes first, so that only one is active. Switching from another mode
    // therefore signals twice, once for leaving and once for entering.
    exitEditMode();
    _noteEdit = true;
    Q_EMIT editModeChanged();
}

void NoteDetailLogic::enterAppendEditMode(const ContentBean& record) {
    exitEditMode();
    // Assigned after exitEditMode, which clears it; the related note below follows the same order.
    _editingAppend = record;
    _appendEdit = true;
    Q_EMIT editModeChanged();
}

void NoteDetailLogic::enterRelatedNoteEditMode(const ContentBean& note) {
    exitEditMode();
    _editingRelated = note;
    _relatedEdit = true;
    Q_EMIT editModeChanged();
}

void NoteDetailLogic::exitEditMode() {
    // Read before the flags are cleared, so that the signal goes out only when a mode was really
    // left.
    const bool was = isAnyEditMode();
    _appendEdit = false;
    _editingAppend.reset();
    _noteEdit = false;
    _relatedEdit = false;
    _editingRelated.reset();
    if (was) {
        Q_EMIT editModeChanged();
    }
}

void NoteDetailLogic::onNoteSaved(const ContentBean& note) {
    _note = note;
    exitEditMode();
    Q_EMIT noteChanged();
    Q_EMIT rebuild();
    // Other open pages are told last, when this controller already holds the saved note and has
    // left edit mode.
    if (_deps.detailPages) {
        _deps.detailPages->syncNoteToAllDetailPages(note);
    }
}

void NoteDetailLogic::refreshAfterAppendAdded() {
    if (!_note || !_note->unique_id || !_deps.findNote) {
        return;
    }
    // When the lookup finds nothing, the note on show is kept and only the log tells of it.
    if (auto fresh = _deps.findNote(*_note->unique_id)) {
        _note = std::move(fresh);
        Q_EMIT noteChanged();
    } else {
        LogUtils::w(QStringLiteral("刷新追记列表失败: ") + *_note->unique_id);
    }
}

void NoteDetailLogic::onRelatedNoteSaved(const ContentBean& note) {
    // Sent over the bus instead of being applied directly; the listener from onInit passes it to
    // onNoteUpdated, which takes it only for this note or one of its append records.
    emitEvent(bus::relatePageUpdate, note.toJson(), bus());
    exitEditMode();
}

// Keeps the ratio within the bounds and stays silent when the clamped value is the current one, as
// when a drag goes on past the limit. Nothing is stored until savePanelRatio is called.
void NoteDetailLogic::updatePanelRatio(double ratio) {
    const double clamped = std::clamp(ratio, kMinRatio, kMaxRatio);
    if (clamped == _panelRatio) {
        return;
    }
    _panelRatio = clamped;
    Q_EMIT panelRatioChanged(clamped);
}

void NoteDetailLogic::savePanelRatio() {
    // Written under the key that onInit reads. The value is within the bounds already, since both
    // places that set _panelRatio keep it there.
    store().put(kPanelRatioKey, _panelRatio);
}

}  // namespace vorlen::detail
