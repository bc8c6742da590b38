/*
 * Checks the controller behind the note detail without any widgets: which tabs a note gets, what
 * is loaded and when it is asked for again, how notes are named, and how edits and announced
 * changes reach it. A test scripts the local service's answers first, then opens a note, because
 * the loads begin with the opening. Waiting runs the event loop until an answer has arrived, and
 * only then is the fake clock moved, as retry timers start after an answer. Counts of requests per
 * route show both that a retry came and that no further one did.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QSignalSpy>

#include "detail/detail_fixture.h"
#include "foundation/date_format_util.h"
#include "local_service/routes/government_writing_state.h"
#include "notes/tasks/detail_page_sync_manager.h"

#include <qcoro/qcorotask.h>

namespace vorlen::test {
namespace {

using detail::SummaryType;

const QString kTaskInfo = QStringLiteral("/v1/nls/get-task-info");
const QString kChapters = QStringLiteral("/v1/nls/get-task-chapters");
const QString kQA = QStringLiteral("/v1/question-answer");
const QString kQACreate = QStringLiteral("/v1/question-answer/create-async");

QJsonObject transcript(qint64 status, QJsonArray segments = {}) {
    return {{"task_id", "f1"}, {"status", status}, {"original_text", segments}};
}

QJsonObject chapters(qint64 status, QJsonArray items = {}) {
    return {{"status", status}, {"chapters_data", items}};
}

// The id, headline and summary are the same for every chapter made here, so only the times tell
// two chapters apart.
QJsonObject chapter(qint64 start, qint64 end) {
    return {{"id", 1}, {"start", start}, {"end", end}, {"headline", "第一章"}, {"summary", "…"}};
}

TEST_F(DetailTest, NoteWithoutSummaryHasOriginalTextAndMindMapAndLoadsNothing) {
    detail::NoteDetailLogic& l = open(detailNote("n1", 0, std::nullopt, "text"));
    EXPECT_EQ(l.summaryType(), SummaryType::none);
    EXPECT_EQ(l.tabLabels(), QStringList({"原文", "思维导图"}));
    EXPECT_EQ(l.mindMapTabIndex(), 1);
    // A tab the note does not have is reported as index -1.
    EXPECT_EQ(l.qaTabIndex(), -1);
    EXPECT_EQ(asked(kTaskInfo), 0);
    EXPECT_EQ(asked(kChapters), 0);
}

TEST_F(DetailTest, AudioNoteWithChaptersAndPointsHasFiveTabs) {
    state().taskInfo["f1"] = {transcript(2, {segment(0, QStringLiteral("A"))})};
    state().chapters["f1"] = {chapters(2, {chapter(0, 60000), chapter(60000, 120000)})};
    detail::NoteDetailLogic& l = open(detailNote("n1", 2, 2));
    ASSERT_TRUE(waitFor([&] { return l.hasChapters(); }));
    EXPECT_EQ(l.tabLabels(), QStringList({"总结", "原文", "章节", "要点", "思维导图"}));
    EXPECT_EQ(l.qaTabIndex(), 3);
    // The reading position's chapter: inside, past the last one, before the first.
    EXPECT_EQ(l.chapterIndexByTime(65000), 1);
    // 130000 lies past the last chapter's end at 120000 and still belongs to that chapter, index
    // 1.
    EXPECT_EQ(l.chapterIndexByTime(130000), 1);
    // The count of 0 below says something only once the other loads have had their time to run.
    ASSERT_TRUE(waitFor([&] { return !l.isTranscriptLoading(); }));
    EXPECT_EQ(asked(kQA), 0) << "the points wait for their tab";
}

TEST_F(DetailTest, SummaryTabLabel) {
    struct Case {
        const char* name;
        qint64 soundType;
        QString type;
        std::optional<qint64> embedding;
        QString label;
    };
    // The first case alone gets 润色. Each of the others changes one of its three fields, soundType,
    // type or embedding, and that one change is enough for 总结.
    const Case cases[] = {
        {"plain voice note", 1, "audio", std::nullopt, "润色"},
        {"file note", 1, "file", std::nullopt, "总结"},
        {"recording", 2, "audio", std::nullopt, "总结"},
        {"processed file detail", 1, "audio", 2, "总结"},
        {"video", 1, "video", std::nullopt, "总结"},
    };
    for (const Case& c : cases) {
        ContentBean note = detailNote("n-" + QString::fromLatin1(c.name), c.soundType, 2, c.type);
        (*note.attachment)[0].embeddingStatus = c.embedding;
        detail::NoteDetailLogic& l = open(note);
        EXPECT_EQ(l.contentTabLabel(), c.label) << c.name;
    }
}

TEST_F(DetailTest, UntitledNotesAreNamedByTheirKindOfRecording) {
    // Formatted here instead of written out, so the expected text follows the time zone of the
    // machine that runs the test.
    const QString date = DateFormatUtil::formatYMDHMS(QDateTime::fromSecsSinceEpoch(1'700'000'000));
    struct Case {
        const char* name;
        std::optional<qint64> soundType;
        std::optional<QString> title;
        bool attachment;
        QString expected;
        bool aiVoice;
    };
    // A title of the note's own comes first, as 周会 does with soundType 4, which still counts as an
    // AI voice. An empty title is no title: the file case falls back to its attachment's name, and
    // without an attachment only 详情 is left. The label for soundType 2 ends in a space, which is
    // part of the expected title.
    const Case cases[] = {
        {"ai voice", 4, std::nullopt, true, date + QStringLiteral(" AI语音润色"), true},
        {"plain recording", 1, std::nullopt, true, date + QStringLiteral(" Vorlen录音"), false},
        {"summarised recording", 2, std::nullopt, true, date + QStringLiteral(" Vorlen录音 "), false},
        {"titled", 4, QStringLiteral("周会"), true, QStringLiteral("周会"), true},
        {"file", std::nullopt, QString(), true, QStringLiteral("录音.mp3"), false},
        {"nothing", std::nullopt, std::nullopt, false, QStringLiteral("详情"), false},
    };
    for (const Case& c : cases) {
        ContentBean note = detailNote("t-" + QString::fromLatin1(c.name), c.soundType, 1, "file");
        note.title = c.title;
        if (!c.attachment) {
            note.attachment.reset();
        }
        detail::NoteDetailLogic& l = open(note);
        EXPECT_EQ(l.pageTitle(), c.expected) << c.name;
        EXPECT_EQ(l.isAIVoice(), c.aiVoice) << c.name;
    }
}

TEST_F(DetailTest, StoredPanelRatioOutsideTheBoundsOpensWithTheWidestLeftPane) {
    struct Case {
        QJsonValue stored;
        double ratio;
    };
    // Within 0.4 to 0.6, ends included, a stored ratio is kept. Outside, 0.35 and 0.65 both become
    // 0.6, not the nearer bound, and so does the text "0.5", because only a number counts.
    const Case cases[] = {{0.35, 0.6}, {0.65, 0.6}, {1, 0.6},  {QStringLiteral("0.5"), 0.6},
                          {0.5, 0.5},  {0.4, 0.4},  {0.6, 0.6}};
    for (const Case& c : cases) {
        store->put(detail::NoteDetailLogic::kPanelRatioKey, c.stored);
        detail::NoteDetailLogic& l = open(detailNote("n1", 0, std::nullopt, "text"));
        EXPECT_DOUBLE_EQ(l.panelRatio(), c.ratio) << c.stored.toVariant().toString().toStdString();
    }
    detail::NoteDetailLogic& l = open(detailNote("n1", 0, std::nullopt, "text"));
    // An update is treated differently from a stored value: it goes to the nearer bound, so 0.1
    // gives 0.4 and 0.9 gives 0.6.
    l.updatePanelRatio(0.1);
    EXPECT_DOUBLE_EQ(l.panelRatio(), 0.4);
    l.updatePanelRatio(0.9);
    EXPECT_DOUBLE_EQ(l.panelRatio(), 0.6);
    l.savePanelRatio();
    EXPECT_DOUBLE_EQ(store->get(detail::NoteDetailLogic::kPanelRatioKey).toDouble(), 0.6);
}

TEST_F(DetailTest, TranscriptStillRunningIsAskedOnceMoreAfterEightSeconds) {
    state().taskInfo["f1"] = {transcript(1), transcript(1)};
    state().chapters["f1"] = {chapters(2)};
    detail::NoteDetailLogic& l = open(detailNote("n1", 2, 2));
    // The mind map's look-up (none exists) ends first; its bound is a timer too.
    ASSERT_TRUE(waitFor([&] { return !l.mindMapDisplayFuture(); }));
    // With the retry as the only timer left, moving the clock can fire nothing else.
    ASSERT_TRUE(waitFor([&] { return clock.pendingTimers() == 1; }));
    clock.advance(7999);
    EXPECT_EQ(asked(kTaskInfo), 1);
    clock.advance(1);
    ASSERT_TRUE(waitAsked(kTaskInfo, 2));
    ASSERT_TRUE(waitFor([&] { return !l.isTranscriptLoading(); }));
    clock.advance(60000);
    EXPECT_EQ(asked(kTaskInfo), 2) << "a retry that still sees status 1 does not ask again";
    EXPECT_FALSE(l.transcriptData().has_value());
}

TEST_F(DetailTest, SpeakersInOrderOfFirstAppearanceWithTheEmptyName) {
    // A, no name, A again: the repeated A adds no key and the missing name becomes the empty
    // string, while all three segments are kept.
    state().taskInfo["f1"] = {transcript(2, {segment(0, QStringLiteral("A")), segment(1000, std::nullopt),
                                             segment(2000, QStringLiteral("A"))})};
    detail::NoteDetailLogic& l = open(detailNote("n1", 2, 2));
    ASSERT_TRUE(waitFor([&] { return l.transcriptData().has_value(); }));
    EXPECT_EQ(l.speakerKeys(), QStringList({"A", ""}));
    EXPECT_EQ(l.currentTranscriptSegments().size(), 3);
}

// The official-document record is looked up as the detail opens: a note the writing feature
// generated has one; another note, or a look-up the service refuses (logged only), has none.
TEST_F(DetailTest, TheOfficialDocumentRecordIsLookedUpAsTheDetailOpens) {
    // n1 has a record and n2 is marked as not generated. The third case below refuses the look-up
    // for n1 although its record is there, and the refusal has to win.
    service->state<local::GovernmentWritingState>().records["n1"] =
        QJsonObject{{"generated", true}, {"generation_id", "g1"}, {"template_code", "notice"}};
    service->state<local::GovernmentWritingState>().records["n2"] = QJsonObject{{"generated", false}};
    const QString kRecord = QStringLiteral("/v1/government-writing/record");
    // The detail's other loads succeed, so any toast would be the look-up's.
    state().taskInfo["f1"] = {transcript(2, {segment(0, QStringLiteral("A"))})};
    state().chapters["f1"] = {chapters(2)};
    struct Case {
        const char* uid;
        bool refused;
        bool expected;
    };
    for (const Case& c : {Case{"n1", false, true}, Case{"n2", false, false}, Case{"n1", true, false}}) {
        SCOPED_TRACE(std::string(c.uid) + (c.refused ? " refused" : ""));
        service->clearBehaviours();
        if (c.refused) {
            local::Behaviour refused;
            refused.envelopeCode = 500;
            service->setBehaviour(kRecord, refused);
        }
        // The recorder gathers toasts over all three cases, so each case compares with its own
        // starting count.
        const qsizetype toastsBefore = toasts.calls.size();
        detail::NoteDetailLogic& l = open(detailNote(QString::fromLatin1(c.uid), 2, 2));
        EXPECT_FALSE(l.isGovernmentWritingNote()) << "not known before the answer";
        EXPECT_EQ(QCoro::waitFor(l.resolveGovernmentWritingType()), c.expected);
        EXPECT_EQ(l.isGovernmentWritingNote(), c.expected);
        EXPECT_EQ(QCoro::waitFor(l.resolveGovernmentWritingType()), c.expected)
            << "a second ask answers at once";
        EXPECT_EQ(service->requestsTo(kRecord).back().queryValue("note_unique_id"),
                  QString::fromLatin1(c.uid));
        EXPECT_EQ(l.governmentWritingRecord().has_value() ? l.governmentWritingRecord()->generationId
                                                          : std::nullopt,
                  c.expected ? std::optional<QString>(QStringLiteral("g1")) : std::nullopt);
        if (c.refused) {
            // Waits for the transcript load too, so that a toast raised meanwhile is still
            // counted.
            ASSERT_TRUE(waitFor([&] { return l.transcriptData().has_value() && !l.isTranscriptLoading(); }));
            EXPECT_EQ(toasts.calls.size(), toastsBefore) << "a refused look-up shows nothing";
        }
    }
}

TEST_F(DetailTest, RefusedTranscriptShowsOneToast) {
    local::Behaviour refused;
    refused.envelopeCode = 500;
    service->setBehaviour(kTaskInfo, refused);
    detail::NoteDetailLogic& l = open(detailNote("n1", 2, 2));
    ASSERT_TRUE(waitAsked(kTaskInfo, 1));
    ASSERT_TRUE(waitFor([&] { return !l.isTranscriptLoading(); }));
    // Each recorded call starts with its kind of toast; only those of kind top are counted, so
    // toasts of another kind do not disturb the number.
    const auto shown = std::count_if(toasts.calls.begin(), toasts.calls.end(),
                                     [](const QString& c) { return c.startsWith("top|"); });
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(toasts.calls.front().startsWith(QStringLiteral("top|获取音频详情失败")));
}

TEST_F(DetailTest, ChaptersNotReadyAreAskedSixTimesThreeSecondsApart) {
    state().taskInfo["f1"] = {transcript(2)};
    state().chapters["f1"] = {chapters(1)};
    detail::NoteDetailLogic& l = open(detailNote("n1", 2, 2));
    // One first request and five retries make six, which is why the retry count ends at 5. Every
    // pass waits for the answer before it moves the clock: the 3 s run from the answer, and an
    // earlier move would be over before the timer exists.
    for (int n = 1; n <= 6; ++n) {
        ASSERT_TRUE(waitAsked(kChapters, n)) << n;
        ASSERT_TRUE(waitFor([&] { return !l.isChaptersLoading(); }));
        clock.advance(2999);
        EXPECT_EQ(asked(kChapters), n);
        clock.advance(1);
    }
    // The last pass already moved the clock a full 3 s after the sixth answer; 30 s more make sure
    // that no seventh request follows.
    clock.advance(30000);
    EXPECT_EQ(asked(kChapters), 6);
    EXPECT_EQ(l.chapterRetryCount(), 5);
    EXPECT_FALSE(l.hasChapters());
}

TEST_F(DetailTest, ChapterAnswersThatAddNoTab) {
    struct Case {
        const char* name;
        QJsonObject answer;
    };
    // Status 2 with no chapters is a finished answer, and an id given as text makes the load fail.
    // Neither leads to another request.
    const Case cases[] = {
        {"ready and empty", chapters(2)},
        {"an id that is text fails the load", chapters(2, {QJsonObject{{"id", "7"}, {"start", 0}}})},
    };
    for (const Case& c : cases) {
        // The expected count is 1 in each case, so the earlier case's requests are cleared, and
        // with them the record of answers taken.
        service->clearRequests();
        state().chapters["f1"] = {c.answer};
        state().taken.clear();
        detail::NoteDetailLogic& l = open(detailNote("n1", 2, 2));
        ASSERT_TRUE(waitAsked(kChapters, 1)) << c.name;
        ASSERT_TRUE(waitFor([&] { return !l.isChaptersLoading(); })) << c.name;
        // 10 s is more than three times the retry interval, so a retry would show up in the count.
        clock.advance(10000);
        EXPECT_EQ(asked(kChapters), 1) << c.name;
        EXPECT_FALSE(l.hasChapters()) << c.name;
        EXPECT_EQ(l.tabCount(), 4) << c.name;
    }
}

TEST_F(DetailTest, PointsWithoutTaskAreCreatedOnceAndASecondNoTaskStops) {
    state().taskInfo["f1"] = {transcript(2)};
    state().chapters["f1"] = {chapters(2)};
    // Status -1 says there is no task for the points. It is the only answer scripted, so it comes
    // again after the creation.
    state().qaPoints["n1"] = {QJsonObject{{"status", -1}}};
    detail::NoteDetailLogic& l = open(detailNote("n1", 2, 2));
    l.onTabTapped(l.qaTabIndex());
    ASSERT_TRUE(waitFor([&] { return state().qaCreates == 1; }));
    ASSERT_TRUE(waitFor([&] { return l.qaPoints() && l.qaPoints()->status == 1; })) << "generating";
    // The second request follows 5 s after the creation and gets -1 again. The controller must
    // stop there: a new creation for each -1 would loop without end.
    clock.advance(5000);
    ASSERT_TRUE(waitAsked(kQA, 2));
    ASSERT_TRUE(waitFor([&] { return l.qaPoints() && l.qaPoints()->status == -1 && !l.isQALoading(); }));
    clock.advance(60000);
    EXPECT_EQ(state().qaCreates, 1);
    EXPECT_EQ(asked(kQA), 2);
    // Selecting the tab again loads nothing more.
    l.onTabTapped(0);
    l.onTabTapped(l.qaTabIndex());
    EXPECT_EQ(asked(kQA), 2);
}

TEST_F(DetailTest, AnnouncedChangesReachTheNoteItsAppendRecordOrNothing) {
    ContentBean note = detailNote("n1", 0, std::nullopt, "text");
    ContentBean record = detailNote("r1", 0, std::nullopt, "text");
    record.parentId = QStringLiteral("n1");
    record.title = QStringLiteral("旧");
    note.appendRecords = {record};
    detail::NoteDetailLogic& l = open(note);
    // Set up after the opening, so only changes announced on the bus are counted.
    QSignalSpy changed(&l, &detail::NoteDetailLogic::noteChanged);

    ContentBean edited = record;
    edited.title = QStringLiteral("新");
    // r1 names n1 as its parent and n1 holds it in appendRecords, so the message replaces that
    // record in place.
    bus.emit(bus::relatePageUpdate.key(), QVariant(edited.toJson()));
    ASSERT_EQ(l.contentBean()->appendRecords.size(), 1);
    EXPECT_EQ(l.contentBean()->appendRecords[0].title, QStringLiteral("新"));

    // Three messages that must change nothing: a note under another parent, a record of n1 that n1
    // does not hold, and a payload that is no note at all.
    ContentBean stranger = detailNote("x1", 0, std::nullopt, "text");
    stranger.parentId = QStringLiteral("other");
    bus.emit(bus::relatePageUpdate.key(), QVariant(stranger.toJson()));
    ContentBean unknownRecord = detailNote("r9", 0, std::nullopt, "text");
    unknownRecord.parentId = QStringLiteral("n1");
    bus.emit(bus::relatePageUpdate.key(), QVariant(unknownRecord.toJson()));
    bus.emit(bus::relatePageUpdate.key(), QVariant(QStringLiteral("not a note")));
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(l.contentBean()->appendRecords.size(), 1);
}

TEST_F(DetailTest, SavedNoteIsShownAndAnnouncedToTheOtherViews) {
    notes::DetailPageSyncDeps syncDeps;
    syncDeps.bus = &bus;
    notes::DetailPageSyncManager sync(syncDeps);
    // The controller that saves is given the manager set up here, which shares the fixture's bus.
    detail::NoteDetailDeps d = deps();
    d.detailPages = &sync;
    ContentBean note = detailNote("n1", 0, std::nullopt, "text");
    logic = std::make_unique<detail::NoteDetailLogic>(d, note, std::nullopt, "n1");
    logic->onInit();
    // A second view of the same note follows the save.
    detail::NoteDetailLogic other(deps(), note, std::nullopt, "n1");
    other.onInit();
    logic->enterNoteEditMode();
    ASSERT_TRUE(logic->isNoteEditMode());
    ContentBean saved = note;
    saved.title = QStringLiteral("改过的");
    // Three things follow from one call: edit mode ends, this view shows the saved note, and the
    // second view receives it.
    logic->onNoteSaved(saved);
    EXPECT_FALSE(logic->isAnyEditMode());
    EXPECT_EQ(logic->contentBean()->title, QStringLiteral("改过的"));
    EXPECT_EQ(other.contentBean()->title, QStringLiteral("改过的"));
}

TEST_F(DetailTest, EditModesExcludeEachOtherAndALongNoteOpensItsEditor) {
    QList<QString> longNotes;
    detail::NoteDetailDeps d = deps();
    d.editLongNote = [&longNotes](const ContentBean& n) { longNotes << n.unique_id.value_or(""); };
    logic = std::make_unique<detail::NoteDetailLogic>(d, detailNote("n1", 0, std::nullopt, "longNote"),
                                                      std::nullopt, "n1");
    logic->onInit();
    logic->enterAppendEditMode(detailNote("r1", 0, std::nullopt, "text"));
    EXPECT_TRUE(logic->isAppendEditMode());
    // Entering one mode ends the other and drops the note held for it, so no append bean is left
    // behind.
    logic->enterRelatedNoteEditMode(detailNote("x1", 0, std::nullopt, "text"));
    EXPECT_FALSE(logic->isAppendEditMode());
    EXPECT_FALSE(logic->editingAppendBean().has_value());
    EXPECT_TRUE(logic->isRelatedNoteEditMode());
    // For a note of type longNote this calls editLongNote instead of switching modes, so the
    // related-note mode set above must survive.
    logic->enterNoteEditMode();
    EXPECT_EQ(longNotes, QList<QString>{"n1"});
    EXPECT_TRUE(logic->isRelatedNoteEditMode()) << "the long-note editor leaves the modes as they are";
}

}  // namespace
}  // namespace vorlen::test
