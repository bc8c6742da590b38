#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

#include "detail/mind_map_tree.h"
#include "detail/transcript_text.h"
#include "editor/audio_transport.h"
#include "editor/media_hosts.h"
#include "models/chapter_response_model.h"
#include "models/content_bean.h"
#include "models/content_item.h"
#include "models/image_parse_model.h"
#include "models/qa_point_response_model.h"
#include "models/remote_audio_detail_model.h"
#include "models/voice_transcript_model.h"
#include "notes/tasks/summary_progress.h"
#include "writing/government_writing_wire.h"

namespace vorlen {
class Clock;
class DioManager;
class EventBus;
class KeyValueStore;
namespace notes {
class DetailPageSyncManager;
}
}  // namespace vorlen

namespace vorlen::detail {

/// How the note is summarised in the detail view; decides the tabs and the header card.
enum class SummaryType { none, audio, video, audioLink, videoLink, imageLink };

/// The left tabs, in the order they can appear.
enum class DetailTab { summary, original, chapters, qaPoints, mindMap };

/// What the mind-map tab shows.
enum class MindMapLocalStatus { notStarted, generating, success, failed };
/// Which kind of mind-map request failed; decides what the retry repeats.
enum class MindMapFailureSource { passiveLookup, generation };

class MindMapService;

/// What one detail view's controller uses; only `api` is required.
struct NoteDetailDeps {
    DioManager* api = nullptr;
    Clock* clock = nullptr;                       // the process clock when null
    KeyValueStore* store = nullptr;               // the program's key-value store when null
    editor::AudioPlayback* audio = nullptr;       // the window's player, followed for the note's audio
    editor::AudioTransport* transport = nullptr;  // its seeks, resume and speed; none: play and pause only
    EventBus* bus = nullptr;                      // the application's bus when null
    notes::DetailPageSyncManager* detailPages = nullptr;
    /// The note read back from the local store with its append records.
    std::function<std::optional<ContentBean>(const QString& uniqueId)> findNote;
    /// Opens a long note in the long-note editor (in place of the inline edit).
    std::function<void(const ContentBean&)> editLongNote;
    /// The signed address of an object key (the note's audio); none when it cannot be signed.
    std::function<QCoro::Task<std::optional<QString>>(QString key)> signUrl;
};

/// The colours of one speaker: text and background.
struct SpeakerColor {
    QRgb textColor = 0;
    QRgb bgColor = 0;
};

/// The controller of one open note detail view: the note, the left tabs, what they show (loaded
/// from the server), the summary progress, the play state of the note's audio, the edit modes
/// and the split of the two panes. Views read it and call its operations; it owns no widget.
class NoteDetailLogic final : public QObject {
    Q_OBJECT
    Q_PROPERTY(int currentTab READ currentTab WRITE setCurrentTab NOTIFY currentTabChanged)
    Q_PROPERTY(double panelRatio READ panelRatio NOTIFY panelRatioChanged)
    Q_PROPERTY(bool isTranscriptLoading READ isTranscriptLoading NOTIFY contentChanged)
    Q_PROPERTY(bool isQALoading READ isQALoading NOTIFY qaChanged)
    Q_PROPERTY(bool isSummaryProgressVisible READ isSummaryProgressVisible NOTIFY summaryProgressChanged)

public:
    static inline const QString kPanelRatioKey = QStringLiteral("NOTE_DETAIL_PANEL_RATIO");
    static constexpr double kMinRatio = 0.4;
    static constexpr double kMaxRatio = 0.6;
    static constexpr qint64 kTranscriptRetryMs = 8000;
    static constexpr qint64 kChapterRetryMs = 3000;
    static constexpr int kMaxChapterRetries = 5;
    static constexpr qint64 kQAPollMs = 5000;

    NoteDetailLogic(NoteDetailDeps deps, std::optional<ContentBean> note,
                    std::optional<ContentBean> appendNote, QString noteUniqueId,
                    std::optional<int> initialRightTabIndex = std::nullopt, QObject* parent = nullptr);
    ~NoteDetailLogic() override;

    /// Reads the stored split, builds the tabs and starts the loads; once per controller.
    void onInit();
    /// Ends every timer, poll and subscription; asynchronous answers after it change nothing.
    void onClose();
    /// The application went to the background (pause) or came back (resume).
    void pauseSummaryProgress();
    void resumeSummaryProgress();

    [[nodiscard]] const QString& noteUniqueId() const { return _noteUniqueId; }
    [[nodiscard]] const std::optional<ContentBean>& contentBean() const { return _note; }
    void setContentBean(const std::optional<ContentBean>& note);
    [[nodiscard]] const std::optional<ContentBean>& appendBean() const { return _append; }
    [[nodiscard]] std::optional<int> initialRightTabIndex() const { return _initialRightTab; }
    [[nodiscard]] bool isDisposed() const { return _disposed; }

    // Tabs.
    [[nodiscard]] static SummaryType getSummaryType(const ContentBean& note);
    [[nodiscard]] SummaryType summaryType() const { return _summaryType; }
    [[nodiscard]] QList<DetailTab> tabs() const;
    [[nodiscard]] int tabCount() const { return static_cast<int>(tabs().size()); }
    [[nodiscard]] QStringList tabLabels() const;
    [[nodiscard]] QString contentTabLabel() const;
    [[nodiscard]] int currentTab() const { return _currentTab; }
    void setCurrentTab(int index);
    /// A tap on a left tab: selects it and reacts as the tab bar's listener does.
    void onTabTapped(int index);
    [[nodiscard]] bool hasChapters() const { return _hasChapters; }
    [[nodiscard]] bool hasQATab() const { return _hasQATab; }
    [[nodiscard]] int qaTabIndex() const;
    [[nodiscard]] int mindMapTabIndex() const { return tabCount() - 1; }
    [[nodiscard]] bool supportsQAPoints() const;
    /// The header's search field: on the transcript tab of a summarised note with segments.
    [[nodiscard]] bool showSearchBar() const;
    [[nodiscard]] bool usesMediaDetailSummary() const { return _usesMediaDetailSummary; }
    [[nodiscard]] QString pageTitle() const { return _pageTitle; }
    /// An AI voice note (sound type 4): its untitled detail is named after the polish.
    [[nodiscard]] bool isAIVoice() const { return _note && _note->soundType == 4; }
    [[nodiscard]] double audioSizeKB() const { return _audioSizeKB; }
    [[nodiscard]] qint64 audioDuration() const { return _audioDuration; }

    // Content.
    [[nodiscard]] const std::optional<VoiceTranscriptModel>& transcriptData() const { return _transcript; }
    [[nodiscard]] QList<TranscriptSegment> currentTranscriptSegments() const;
    [[nodiscard]] const QStringList& speakerKeys() const { return _speakerKeys; }
    /// The official-document record the note was generated from (looked up by onInit).
    [[nodiscard]] const std::optional<writing::GovernmentWritingRecord>& governmentWritingRecord() const {
        return _governmentWritingRecord;
    }
    [[nodiscard]] bool isGovernmentWritingNote() const { return _governmentWritingRecord.has_value(); }
    /// Waits for the record's look-up when it still runs, then tells whether the note has one.
    QCoro::Task<bool> resolveGovernmentWritingType();
    void updateSpeakerNames();
    /// The speaker names and the ordered speaker keys of the current segments, worked out
    /// beside a transcript's decode (thousands of segments) so the UI thread only takes them.
    struct SpeakerLists {
        QStringList names;
        QStringList orderedKeys;
    };
    [[nodiscard]] static SpeakerLists speakerListsOf(const QList<TranscriptSegment>& segments);
    [[nodiscard]] bool isTranscriptLoading() const { return _transcriptLoading; }
    [[nodiscard]] const std::optional<RemoteAudioDetailModel>& remoteMediaDetail() const {
        return _mediaDetail;
    }
    [[nodiscard]] const std::optional<QString>& summaryMarkdown() const { return _summaryMarkdown; }
    [[nodiscard]] const ContentList& summaryContentOps() const { return _summaryOps; }
    [[nodiscard]] const ContentList& polishContentOps() const { return _polishOps; }
    /// The media detail carries a polished text: "原文" offers it beside the transcript.
    [[nodiscard]] bool hasPolishContent() const;
    /// The shown part of "原文": 0 the transcript, 1 the polished text.
    [[nodiscard]] int originalTabSubIndex() const { return _originalSubIndex; }
    void switchOriginalTabSubIndex(int index);
    [[nodiscard]] const std::optional<ImageParseModel>& imageParseResult() const { return _imageParse; }
    [[nodiscard]] const std::optional<ChapterResponseModel>& chapterData() const { return _chapters; }
    [[nodiscard]] bool isChaptersLoading() const { return _chaptersLoading; }
    [[nodiscard]] int chapterRetryCount() const { return _chapterRetries; }
    [[nodiscard]] std::optional<int> chapterIndexByTime(qint64 ms) const;

    // Question-and-answer points.
    [[nodiscard]] const std::optional<QAPointResponseModel>& qaPoints() const { return _qa; }
    [[nodiscard]] bool isQALoading() const { return _qaLoading; }
    [[nodiscard]] bool qaLoadFailed() const { return _qaLoadFailed; }
    [[nodiscard]] const ContentList& qaContentOps() const { return _qaOps; }
    /// The first selection of the points tab loads them, once per controller.
    void ensureQAPointsLoaded();
    /// The points tab's "点击获取": checks the status, or creates the points after -1 or 3.
    QCoro::Task<> retryLoadQAPoints();
    /// The overview or Markdown of the points, for the clipboard; empty when there is none.
    [[nodiscard]] QString qaMarkdownText() const;

    // Summary progress.
    [[nodiscard]] bool isSummaryProgressVisible() const { return _progressVisible; }
    [[nodiscard]] notes::SummaryProgressStage summaryProgressStage() const { return _progressStage; }
    [[nodiscard]] bool isCompletingSummaryProgress() const { return _completingProgress; }
    [[nodiscard]] static bool isRecordingSummaryProcessing(const ContentBean& note);

    // Playback of the note's audio.
    [[nodiscard]] bool isPlaying() const { return _isPlaying; }
    [[nodiscard]] qint64 currentPlaySeconds() const { return _playSeconds; }
    [[nodiscard]] QString audioId() const;
    /// A seek in flight: reports below the target do not move the shown position.
    void setPendingSeekSeconds(std::optional<qint64> seconds) { _pendingSeek = seconds; }

    [[nodiscard]] bool hasAudio() const { return !firstFileId().isEmpty(); }
    /// The audio's download share is never reported here, so this stays false.
    [[nodiscard]] bool isDownloading() const { return false; }
    [[nodiscard]] bool isAudioPaused() const;
    [[nodiscard]] double playbackSpeed() const { return _playbackSpeed; }
    /// Play, pause or resume the note's audio.
    QCoro::Task<> togglePlayPause();
    void setPlaybackSpeed(double speed);
    /// Seeks to a second; playback starts there when the audio was not playing.
    void playFromTimestamp(qint64 seconds);
    void seekToSecond(qint64 seconds);
    /// A seek to a share of the duration, 300 ms after the last of a burst.
    void seekToProgress(double fraction);
    void seekRelativeSeconds(qint64 delta);
    /// The slider moved: the shown position follows at once, the seek after the debounce.
    void setCurrentPlaySeconds(qint64 seconds);
    [[nodiscard]] bool isSeekPending() const { return _seekTimer.has_value(); }
    /// Reloads the transcript (or the media detail or image parse) after a pause of 2 s.
    QCoro::Task<> refreshTranscriptData();

    // Speakers and copying.
    [[nodiscard]] const QStringList& orderedTranscriptSpeakerKeys() const { return _orderedSpeakerKeys; }
    [[nodiscard]] std::optional<SpeakerColor> getSpeakerColor(const QString& name) const;
    /// The segments of the tapped segment's speaker (same name, or same id when unnamed).
    [[nodiscard]] int countSameSpeaker(const TranscriptSegment& segment) const;
    /// Renames the segment's speaker at the service, for it alone or for all its segments;
    /// true when the transcript changed. An empty name is refused with a toast.
    QCoro::Task<bool> updateSpeakerName(TranscriptSegment segment, QString name, bool applyToAll);
    [[nodiscard]] QString buildFullTranscriptPlainText() const;
    void copyTranscriptText() const;
    /// The polished Markdown to the clipboard ("暂无内容可复制" when there is none).
    void copyPolishText() const;
    [[nodiscard]] bool showSpeakerTimeline() const { return _showTimeline; }
    [[nodiscard]] bool showSpeaker() const { return _showSpeaker; }
    [[nodiscard]] bool showTimestamp() const { return _showTimestamp; }
    void setShowSpeakerTimeline(bool on);
    void setShowSpeaker(bool on);
    void setShowTimestamp(bool on);
    [[nodiscard]] const std::optional<QString>& selectedSpeakerKey() const { return _selectedSpeaker; }
    void setSelectedSpeakerKey(const std::optional<QString>& key);
    [[nodiscard]] QList<int> visibleTranscriptSegmentIndices() const;

    // Chapters and the reading position.
    [[nodiscard]] std::optional<int> getSegmentIndexByChapterStart(qint64 startMs) const;
    void scrollToChapter(const ChapterDataItem& chapter);
    [[nodiscard]] bool highlightChapterSegment() const { return _highlightChapter; }
    [[nodiscard]] std::optional<int> currentChapterIndex() const { return _currentChapter; }
    [[nodiscard]] bool showFloatingChapterHeader() const { return _showFloatingChapter; }
    [[nodiscard]] bool isChapterListExpanded() const { return _chapterListExpanded; }
    void setChapterListExpanded(bool on);
    [[nodiscard]] bool isFloatingChapterListOpen() const { return _floatingListOpen; }
    void setFloatingChapterListOpen(bool on);
    /// The transcript list's first visible segment rows changed: `topRowPastTenth` is the first
    /// row whose bottom lies over 10 % down, `rowPastFifth` the first past 20 % (row 0 = header).
    void onOriginalTabItemChange(int topRowPastTenth, int rowPastFifth);
    /// Copies the chapters' headlines and summaries ("全文复制" of the chapters tab).
    void copyChapters() const;

    // Search.
    [[nodiscard]] const QString& searchKeyword() const { return _searchKeyword; }
    [[nodiscard]] const QList<OriginTextSearchMatch>& searchMatches() const { return _matches; }
    [[nodiscard]] int currentMatchIndex() const { return _matchIndex; }
    [[nodiscard]] bool isSearchActive() const { return _searchActive; }
    void setSearchActive(bool on);
    void performSearch(const QString& keyword);
    void goToNextMatch();
    void goToPreviousMatch();
    [[nodiscard]] QString getCurrentMatchInfo() const;
    void clearCurrentSearch();
    void exitSearch();
    [[nodiscard]] bool isCurrentMatch(int segmentIndex, int start) const;
    /// Set by the transcript list: scrolls to a segment (by its index in the full list).
    std::function<void(int segmentIndex)> scrollToSegmentHandler;

    // Edit modes and the split.
    [[nodiscard]] bool isNoteEditMode() const { return _noteEdit; }
    [[nodiscard]] bool isAppendEditMode() const { return _appendEdit; }
    [[nodiscard]] const std::optional<ContentBean>& editingAppendBean() const { return _editingAppend; }
    [[nodiscard]] bool isRelatedNoteEditMode() const { return _relatedEdit; }
    [[nodiscard]] const std::optional<ContentBean>& editingRelatedNote() const { return _editingRelated; }
    [[nodiscard]] bool isAnyEditMode() const { return _noteEdit || _appendEdit || _relatedEdit; }
    void enterNoteEditMode();
    void enterAppendEditMode(const ContentBean& record);
    void enterRelatedNoteEditMode(const ContentBean& note);
    void exitEditMode();
    /// The edited note was saved: shown here, in the other detail pages and in the lists.
    void onNoteSaved(const ContentBean& note);
    /// Reloads the note from the store after an append record was saved.
    void refreshAfterAppendAdded();
    /// A related note edited here was saved: announced to every open view (its related list
    /// among them), then the edit mode ends.
    void onRelatedNoteSaved(const ContentBean& note);
    [[nodiscard]] double panelRatio() const { return _panelRatio; }
    void updatePanelRatio(double ratio);
    void savePanelRatio();

    // Mind map.
    static constexpr qint64 kMindMapDeadlineMs = 180000;
    static constexpr qint64 kMindMapPollMs = 5000;
    static constexpr qint64 kMindMapMinGeneratingMs = 400;
    [[nodiscard]] const std::shared_ptr<const MindMapTreeNode>& mindMapRoot() const { return _mindMapRoot; }
    [[nodiscard]] MindMapLocalStatus mindMapStatus() const { return _mindMapStatus; }
    [[nodiscard]] const QString& mindMapErrorMessage() const { return _mindMapError; }
    [[nodiscard]] std::optional<MindMapFailureSource> mindMapFailureSource() const { return _mindMapSource; }
    [[nodiscard]] bool isMindMapGenerating() const { return _mindMapGenerating; }
    [[nodiscard]] bool isMindMapGraphActive() const { return _mindMapGraphActive; }
    /// The look-up in flight (its revision), shared by the callers of an unforced look-up.
    [[nodiscard]] std::optional<int> mindMapDisplayFuture() const { return _mindMapDisplayFuture; }
    [[nodiscard]] int mindMapRevision() const { return _mindMapRevision; }
    /// Looks the map up (polling while the server generates it), unless one is held or pending.
    QCoro::Task<> ensureMindMapDisplayed(bool force = false);
    /// Asks the server to generate the map (again, with `regenerate`), polling up to 180 s.
    QCoro::Task<> generateMindMap(bool regenerate = false);
    QCoro::Task<> regenerateMindMap();
    /// Repeats what failed: the look-up or the generation.
    QCoro::Task<> retryMindMap();
    /// Nothing when the title changed, else the message to show.
    QCoro::Task<std::optional<QString>> editMindMapNode(MindMapTreeNode node, QString title);
    [[nodiscard]] bool canGenerateMindMapByContent() const;
    void setMindMapGraphActive(bool on);
    void resetMindMapGraphInteraction() { setMindMapGraphActive(false); }

Q_SIGNALS:
    void noteChanged();
    /// The official-document look-up ended (found or not).
    void governmentWritingLoaded();
    void tabsChanged();
    void currentTabChanged(int index);
    void contentChanged();
    void originalTabSubIndexChanged(int index);
    void chaptersChanged();
    void qaChanged();
    void summaryProgressChanged();
    void playStateChanged();
    void playbackSpeedChanged(double speed);
    /// The speakers, their names or the display switches changed.
    void transcriptDisplayChanged();
    void chapterStateChanged();
    void searchChanged();
    /// The header's search field empties itself; `unfocus` when the search ended.
    void searchFieldReset(bool unfocus);
    void editModeChanged();
    void panelRatioChanged(double ratio);
    /// A named part of the view rebuilds ("MarkdownWidget", "PolishWidget", "QAMarkdownWidget",
    /// "image_original_text").
    void refreshed(const QString& part);
    /// The whole view rebuilds.
    void rebuild();
    /// The mind map's tree, status, message or generating flag changed.
    void mindMapChanged();
    void mindMapGraphActiveChanged(bool active);

private:
    void initializeData();
    void initializeTitle();
    QCoro::Task<> loadGovernmentWritingRecord();
    void setupAudioListener();
    void onAudioState(const editor::AudioPlayInfo& info);
    void onNoteUpdated(const ContentBean& note);
    void onTabChanged();
    void updateTabControllerLength();
    void loadTabContents(bool withQA);
    [[nodiscard]] QString firstFileId() const;
    QCoro::Task<> performSeek(double fraction);
    QCoro::Task<std::optional<QString>> playAddress();
    void scrollToMatch(int n);
    void scrollToSegment(int segmentIndex);
    [[nodiscard]] Clock& clock() const;
    [[nodiscard]] KeyValueStore& store() const;
    [[nodiscard]] EventBus& bus() const;

    // Requests.
    QCoro::Task<> loadTranscriptData(bool isRetry);
    QCoro::Task<> loadVideoDetail();
    QCoro::Task<> loadImageData();
    QCoro::Task<> loadChaptersData();
    QCoro::Task<> loadQAPointsData();
    QCoro::Task<> retryQAPointsTask();
    QCoro::Task<> buildQAMarkdown();
    void setTranscriptLoading(bool on);
    void setQALoading(bool on);

    // Mind map.
    QCoro::Task<> lookUpMindMap(bool force, int revision);
    QCoro::Task<> runMindMapGeneration(bool regenerate, int revision);
    void setMindMapState(MindMapLocalStatus status, std::shared_ptr<const MindMapTreeNode> root,
                         QString message, std::optional<MindMapFailureSource> source);
    [[nodiscard]] MindMapService& mindMapService();

    // Summary progress.
    void startSummaryProgress(const ContentBean& note);
    void refreshSummaryProgress();
    void armProgressTimer();
    void cancelProgressTimer();
    void syncSummaryProgressState(const ContentBean& note);
    void promoteToSummaryDetail();
    QCoro::Task<> completeSummaryProgress();
    void setProgressStage(notes::SummaryProgressStage stage);

    NoteDetailDeps _deps;
    std::optional<ContentBean> _note;
    std::optional<ContentBean> _append;
    QString _noteUniqueId;
    std::optional<int> _initialRightTab;
    bool _inited = false;
    bool _disposed = false;

    SummaryType _summaryType = SummaryType::none;
    int _currentTab = 0;
    bool _hasChapters = false;
    bool _hasQATab = false;
    bool _showSearchBar = false;
    bool _usesMediaDetailSummary = false;
    bool _titleSet = false;
    QString _pageTitle;
    double _audioSizeKB = 0.0;
    qint64 _audioDuration = 0;

    std::optional<VoiceTranscriptModel> _transcript;
    QStringList _speakerKeys;
    QStringList _orderedSpeakerKeys;
    std::optional<writing::GovernmentWritingRecord> _governmentWritingRecord;
    bool _governmentWritingLoading = false;
    bool _transcriptLoading = false;
    int _transcriptGeneration = 0;
    std::optional<RemoteAudioDetailModel> _mediaDetail;
    std::optional<QString> _summaryMarkdown;
    ContentList _summaryOps;
    ContentList _polishOps;
    int _originalSubIndex = 0;
    std::optional<ImageParseModel> _imageParse;
    std::optional<ChapterResponseModel> _chapters;
    bool _chaptersLoading = false;
    int _chapterRetries = 0;

    std::optional<QAPointResponseModel> _qa;
    bool _qaLoading = false;
    bool _qaLoadFailed = false;
    bool _qaLoadRequested = false;
    bool _qaStatusRequesting = false;
    bool _qaCreateRequesting = false;
    int _qaAutoCreates = 0;
    ContentList _qaOps;

    bool _progressVisible = false;
    notes::SummaryProgressStage _progressStage = notes::SummaryProgressStage::organizing;
    std::optional<notes::SummaryProgressFlow> _progressFlow;
    std::optional<quint64> _progressTimer;
    bool _completingProgress = false;
    int _progressGeneration = 0;

    bool _isPlaying = false;
    qint64 _playSeconds = 0;
    std::optional<qint64> _pendingSeek;
    QMetaObject::Connection _audioConnection;
    double _playbackSpeed = 1.0;
    std::optional<quint64> _seekTimer;
    double _seekFraction = 0.0;

    bool _showTimeline = true;
    bool _showSpeaker = true;
    bool _showTimestamp = true;
    std::optional<QString> _selectedSpeaker;
    bool _highlightChapter = false;
    std::optional<int> _currentChapter;
    bool _showFloatingChapter = false;
    bool _chapterListExpanded = false;
    bool _floatingListOpen = false;

    QString _searchKeyword;
    QList<OriginTextSearchMatch> _matches;
    /// The shown transcript folded once for its searches.
    transcript_text::SearchText _searchText;
    int _matchIndex = 0;
    bool _searchActive = false;

    bool _noteEdit = false;
    bool _appendEdit = false;
    bool _relatedEdit = false;
    std::optional<ContentBean> _editingAppend;
    std::optional<ContentBean> _editingRelated;
    double _panelRatio = kMaxRatio;
    std::optional<quint64> _busListener;

    std::unique_ptr<MindMapService> _mindMapService;
    std::shared_ptr<const MindMapTreeNode> _mindMapRoot;
    MindMapLocalStatus _mindMapStatus = MindMapLocalStatus::notStarted;
    QString _mindMapError;
    std::optional<MindMapFailureSource> _mindMapSource;
    bool _mindMapGenerating = false;
    bool _mindMapGraphActive = false;
    std::optional<int> _mindMapDisplayFuture;
    int _mindMapRevision = 0;
};

[[nodiscard]] QString toString(SummaryType type);

}  // namespace vorlen::detail
