// The transcript in the detail view: speakers and their renaming at the service, the display
// switches and the speaker filter, copying, chapters with the reading position, and the search.
#include <QClipboard>
#include <QGuiApplication>
#include <QJsonObject>
#include <QTimer>

#include <algorithm>

#include "detail/note_detail_logic.h"
#include "foundation/clock.h"
#include "foundation/http/dio_manager.h"
#include "foundation/local_log.h"
#include "foundation/toast_util.h"

namespace vorlen::detail {
namespace {

// The highlight comes on 300 ms after the jump and goes off 1500 ms later, 1800 ms after the jump
// in all.
constexpr qint64 kHighlightOnMs = 300;
constexpr qint64 kHighlightOffMs = 1500;
constexpr qsizetype kMaxSpeakerName = 10;

// The first argument is the reference: if it has a name, names decide; if not, user ids do.
// Swapping the arguments can change the answer, when only one of the two has a name.
bool sameSpeaker(const TranscriptSegment& a, const TranscriptSegment& b) {
    const QString name = a.userName.value_or(QString());
    if (!name.isEmpty()) {
        return b.userName.value_or(QString()) == name;
    }
    return b.userId == a.userId;
}

/// The rename's body; QJsonObject writes its keys sorted, as the server asks. (Built outside
/// the coroutine: GCC 12 miscompiles conditional temporaries inside one.)
QJsonObject renameBody(const QString& fileId, const TranscriptSegment& segment, const QString& name,
                       bool applyToAll) {
    // Missing values are sent as JSON null, not left out, so these three keys are present in every
    // request.
    QJsonObject body{
        {QStringLiteral("file_id"), fileId.isEmpty() ? QJsonValue() : QJsonValue(fileId)},
        {QStringLiteral("origin_speaker_name"),
         segment.userName ? QJsonValue(*segment.userName) : QJsonValue()},
        {QStringLiteral("speaker_name"), name},
    };
    // The segment id goes along only when a single segment is renamed; without it the request
    // names just the speaker.
    if (!applyToAll) {
        body.insert(QStringLiteral("id"), segment.id ? QJsonValue(*segment.id) : QJsonValue());
    }
    return body;
}

}  // namespace

// Speakers.

std::optional<SpeakerColor> NoteDetailLogic::getSpeakerColor(const QString& name) const {
    // The colour follows the speaker's position in _speakerKeys, so it changes if that order does.
    // An unknown name has no colour.
    const qsizetype at = _speakerKeys.indexOf(name);
    if (at < 0) {
        return std::nullopt;
    }
    // Wraps round when there are more speakers than colours: with a palette of 8, the speaker at
    // position 9 would get colour 1.
    const QRgb c = transcript_text::speakerPalette()[at % transcript_text::speakerPalette().size()];
    return SpeakerColor{c, c};
}

// The segment counts itself when it is part of the transcript, so a speaker with one segment gives
// 1, not 0.
int NoteDetailLogic::countSameSpeaker(const TranscriptSegment& segment) const {
    const QList<TranscriptSegment> segments = currentTranscriptSegments();
    return static_cast<int>(
        std::count_if(segments.cbegin(), segments.cend(),
                      [&](const TranscriptSegment& s) { return sameSpeaker(segment, s); }));
}

// The service is asked first and the transcript changed only once it has answered with data, so a
// refused rename leaves the view as it was. The arguments are taken by value because they must
// outlive the wait for the answer.
QCoro::Task<bool> NoteDetailLogic::updateSpeakerName(TranscriptSegment segment, QString name,
                                                     bool applyToAll) {
    name = name.trimmed();
    if (name.isEmpty()) {
        ToastUtil::showWaringToast(QStringLiteral("请输入发言人名称"));
        co_return false;
    }
    // Cut after trimming, so outer spaces don't use up the limit. It counts UTF-16 units:
    // "Alexandrovna" becomes "Alexandrov".
    name.truncate(kMaxSpeakerName);
    QPointer<NoteDetailLogic> self(this);
    const QString fileId = firstFileId();
    const QJsonObject body = renameBody(fileId, segment, name, applyToAll);
    auto failed = std::make_shared<bool>(false);
    auto sending = _deps.api->execute(QStringLiteral("/v1/nls/modify-segment-speaker"), body,
                                      [failed](int, const QString&) { *failed = true; });
    const std::optional<QJsonValue> data = co_await sending;
    if (!self || self->_disposed) {
        co_return false;
    }
    // An answer without data counts as a failure too, not just a missing answer.
    if (!data || data->isNull() || data->isUndefined()) {
        ToastUtil::showWaringToast(QStringLiteral("修改失败，请稍后重试"));
        co_return false;
    }
    // Looked at only after the wait, as the transcript can change or go while the request runs.
    if (!_transcript || !_transcript->segments) {
        LogUtils::w(QStringLiteral("修改发言人: 没有转写数据 ") + fileId);
        co_return false;
    }
    QList<TranscriptSegment> segments = *_transcript->segments;
    for (TranscriptSegment& s : segments) {
        // The comparison uses the caller's copy of the segment, which keeps the old name; names
        // changed earlier in the loop therefore don't affect later matches.
        if (applyToAll ? sameSpeaker(segment, s) : s.id == segment.id) {
            s.userName = name;
        }
    }
    _transcript->segments = segments;
    // Done after the new segments are stored and before the signals, so listeners don't run ahead
    // of the update.
    updateSpeakerNames();
    LogUtils::i(QStringLiteral("修改发言人成功: %1, all %2").arg(fileId).arg(applyToAll));
    Q_EMIT contentChanged();
    Q_EMIT transcriptDisplayChanged();
    co_return true;
}

// Follows the speaker and timestamp switches but not the speaker filter: segments hidden by the
// filter are copied as well.
QString NoteDetailLogic::buildFullTranscriptPlainText() const {
    return transcript_text::plainText(currentTranscriptSegments(), _showSpeaker, _showTimestamp);
}

void NoteDetailLogic::copyTranscriptText() const {
    QGuiApplication::clipboard()->setText(buildFullTranscriptPlainText());
    ToastUtil::showSuccessToast(QStringLiteral("已复制全文"));
}

bool NoteDetailLogic::hasPolishContent() const {
    return _mediaDetail && _mediaDetail->textPolish && !_mediaDetail->textPolish->isEmpty();
}

void NoteDetailLogic::copyPolishText() const {
    // This check also covers the two dereferences below, which need both the media detail and its
    // polished text.
    if (!hasPolishContent()) {
        ToastUtil::showToast(QStringLiteral("暂无内容可复制"));
        return;
    }
    QGuiApplication::clipboard()->setText(*_mediaDetail->textPolish);
    ToastUtil::showToast(QStringLiteral("已复制全文"));
}

void NoteDetailLogic::switchOriginalTabSubIndex(int index) {
    if (_originalSubIndex != index) {
        _originalSubIndex = index;
        Q_EMIT originalTabSubIndexChanged(index);
    }
}

void NoteDetailLogic::setShowSpeakerTimeline(bool on) {
    if (_showTimeline == on) {
        return;
    }
    _showTimeline = on;
    // The speaker filter works only with the timeline, so it goes when the timeline does. It is
    // reset directly, not through setSelectedSpeakerKey, so that one signal covers both changes.
    if (!on) {
        _selectedSpeaker.reset();
    }
    Q_EMIT transcriptDisplayChanged();
}

void NoteDetailLogic::setShowSpeaker(bool on) {
    if (_showSpeaker != on) {
        _showSpeaker = on;
        Q_EMIT transcriptDisplayChanged();
    }
}

void NoteDetailLogic::setShowTimestamp(bool on) {
    if (_showTimestamp != on) {
        _showTimestamp = on;
        Q_EMIT transcriptDisplayChanged();
    }
}

void NoteDetailLogic::setSelectedSpeakerKey(const std::optional<QString>& key) {
    // An empty key means no filter, the same as no key at all.
    const std::optional<QString> next = key && !key->isEmpty() ? key : std::nullopt;
    if (_selectedSpeaker != next) {
        _selectedSpeaker = next;
        Q_EMIT transcriptDisplayChanged();
    }
}

QList<int> NoteDetailLogic::visibleTranscriptSegmentIndices() const {
    const QList<TranscriptSegment> segments = currentTranscriptSegments();
    QList<int> out;
    out.reserve(segments.size());
    // A selected speaker has no effect while the timeline is hidden.
    const bool filtered = _showTimeline && _selectedSpeaker;
    for (int i = 0; i < segments.size(); ++i) {
        if (!filtered || transcript_text::speakerKey(segments[i]) == *_selectedSpeaker) {
            // These are indices into the full transcript, not row numbers: for speakers A, B, A
            // with A selected the result is 0 and 2.
            out.append(i);
        }
    }
    return out;
}

// Chapters.

std::optional<int> NoteDetailLogic::getSegmentIndexByChapterStart(qint64 startMs) const {
    const QList<TranscriptSegment> segments = currentTranscriptSegments();
    if (segments.isEmpty()) {
        return std::nullopt;
    }
    // Takes the first segment that begins at or after the chapter, which relies on the segments
    // being in time order; those without a begin time are passed over. With begins at 0, 4000 and
    // 9000 ms, a chapter at 5000 gives index 2. A chapter at 12000 is past them all and gets the
    // last segment, also 2.
    for (int i = 0; i < segments.size(); ++i) {
        if (segments[i].beginTime && *segments[i].beginTime >= startMs) {
            return i;
        }
    }
    return static_cast<int>(segments.size()) - 1;
}

void NoteDetailLogic::scrollToChapter(const ChapterDataItem& chapter) {
    const std::optional<int> index = getSegmentIndexByChapterStart(chapter.start);
    if (!index) {
        return;
    }
    // As a search hit does: a filter that hides the chapter's segment is cleared first.
    scrollToSegment(*index);
    // Switched off at first, so a highlight left from an earlier jump goes out before the new one
    // comes on.
    _highlightChapter = false;
    Q_EMIT chapterStateChanged();
    QPointer<NoteDetailLogic> self(this);
    clock().schedule(kHighlightOnMs, this, [self] {
        if (!self || self->_disposed) {
            return;
        }
        self->_highlightChapter = true;
        Q_EMIT self->chapterStateChanged();
        // Scheduled from inside the first callback, so the off step cannot come before its own on
        // step. Both callbacks check self, as the view may close in between.
        self->clock().schedule(kHighlightOffMs, self, [self] {
            if (self && !self->_disposed) {
                self->_highlightChapter = false;
                Q_EMIT self->chapterStateChanged();
            }
        });
    });
}

void NoteDetailLogic::setChapterListExpanded(bool on) {
    if (_chapterListExpanded != on) {
        _chapterListExpanded = on;
        Q_EMIT chapterStateChanged();
    }
}

void NoteDetailLogic::setFloatingChapterListOpen(bool on) {
    if (_floatingListOpen != on) {
        _floatingListOpen = on;
        Q_EMIT chapterStateChanged();
    }
}

void NoteDetailLogic::onOriginalTabItemChange(int topRowPastTenth, int rowPastFifth) {
    const bool floating = topRowPastTenth != 0;
    std::optional<int> chapter;
    const QList<TranscriptSegment> segments = currentTranscriptSegments();
    // One less than the given row, but not below 0: rows 0 and 1 both give segment 0, and row 5
    // gives segment 4. Past the last segment there is no current chapter.
    const int index = std::max(0, rowPastFifth - 1);
    if (index < segments.size()) {
        chapter = chapterIndexByTime(segments[index].beginTime.value_or(0));
    }
    // Both values are compared together, so a scroll that changes neither sends nothing and one
    // that changes both sends a single signal.
    if (floating != _showFloatingChapter || chapter != _currentChapter) {
        _showFloatingChapter = floating;
        _currentChapter = chapter;
        Q_EMIT chapterStateChanged();
    }
}

void NoteDetailLogic::copyChapters() const {
    QStringList blocks;
    if (_chapters) {
        for (const ChapterDataItem& c : _chapters->chaptersData) {
            // Headline and summary take a line each, with an empty line between chapters.
            blocks.append(c.headline + u'\n' + c.summary);
        }
    }
    QGuiApplication::clipboard()->setText(blocks.join(QStringLiteral("\n\n")));
    ToastUtil::showToast(QStringLiteral("已复制"));
}

// Search.

void NoteDetailLogic::setSearchActive(bool on) {
    if (_searchActive != on) {
        _searchActive = on;
        Q_EMIT searchChanged();
    }
}

// An empty keyword ends the search. Otherwise the search becomes active even when there is no
// transcript yet, with zero matches.
void NoteDetailLogic::performSearch(const QString& keyword) {
    if (keyword.isEmpty()) {
        exitSearch();
        return;
    }
    _searchActive = true;
    _searchKeyword = keyword;
    if (!_transcript || !_transcript->segments) {
        _matches.clear();
        Q_EMIT searchChanged();
        return;
    }
    // The prepared text is kept between searches and rebuilt only when it does not belong to the
    // current segments, so a further keyword on the same transcript reuses it.
    if (!_searchText.isOf(*_transcript->segments)) {
        _searchText = transcript_text::SearchText(*_transcript->segments);
    }
    _matches = _searchText.find(keyword);
    // Set back before the signal, so listeners that ask for the match info read 1/n for the new
    // hits and not an old position.
    _matchIndex = 0;
    LogUtils::i(QStringLiteral("原文搜索: %1 hits").arg(_matches.size()));
    Q_EMIT searchChanged();
    if (_matches.isEmpty()) {
        ToastUtil::showWaringToast(QStringLiteral("未找到搜索词"));
        return;
    }
    scrollToMatch(0);
}

void NoteDetailLogic::goToNextMatch() {
    if (_matches.isEmpty()) {
        return;
    }
    // Wraps to the first hit: with 3 matches, index 2 becomes 3 % 3 = 0.
    _matchIndex = (_matchIndex + 1) % static_cast<int>(_matches.size());
    Q_EMIT searchChanged();
    scrollToMatch(_matchIndex);
}

void NoteDetailLogic::goToPreviousMatch() {
    if (_matches.isEmpty()) {
        return;
    }
    // Index 0 is handled apart because -1 % 3 is -1 in C++, not 2; with 3 matches it goes to index
    // 2.
    _matchIndex = _matchIndex == 0 ? static_cast<int>(_matches.size()) - 1 : _matchIndex - 1;
    Q_EMIT searchChanged();
    scrollToMatch(_matchIndex);
}

// Counted from 1 for display: index 0 of 3 matches reads 1/3.
QString NoteDetailLogic::getCurrentMatchInfo() const {
    if (_matches.isEmpty()) {
        return QStringLiteral("0/0");
    }
    return QStringLiteral("%1/%2").arg(_matchIndex + 1).arg(_matches.size());
}

// Empties the keyword and hits but leaves the search active; exitSearch also ends it, and the flag
// sent with searchFieldReset tells the two apart.
void NoteDetailLogic::clearCurrentSearch() {
    _searchKeyword.clear();
    _matches.clear();
    _matchIndex = 0;
    Q_EMIT searchChanged();
    Q_EMIT searchFieldReset(false);
}

void NoteDetailLogic::exitSearch() {
    _searchKeyword.clear();
    _matches.clear();
    _matchIndex = 0;
    _searchActive = false;
    Q_EMIT searchChanged();
    Q_EMIT searchFieldReset(true);
}

// A segment can hold several hits, so the start position is compared as well as the segment.
bool NoteDetailLogic::isCurrentMatch(int segmentIndex, int start) const {
    if (_matches.isEmpty() || _matchIndex >= _matches.size()) {
        return false;
    }
    const OriginTextSearchMatch& m = _matches[_matchIndex];
    return m.segmentIndex == segmentIndex && m.start == start;
}

void NoteDetailLogic::scrollToMatch(int n) {
    if (n < 0 || n >= _matches.size()) {
        return;
    }
    scrollToSegment(_matches[n].segmentIndex);
}

// The shared way to a segment for search hits and chapters. The filter is cleared first because it
// could hide the target row; the index refers to the full transcript, which matches the rows only
// without a filter.
void NoteDetailLogic::scrollToSegment(int segmentIndex) {
    setSelectedSpeakerKey(std::nullopt);
    // After the list has rebuilt its rows without the filter.
    QPointer<NoteDetailLogic> self(this);
    // A zero timer runs once control is back in the event loop. The view may be gone by then and
    // the handler may be unset, so both are tested.
    QTimer::singleShot(0, this, [self, segmentIndex] {
        if (self && !self->_disposed && self->scrollToSegmentHandler) {
            self->scrollToSegmentHandler(segmentIndex);
        }
    });
}

}  // namespace vorlen::detail
