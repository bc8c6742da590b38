// The detail view's player, transcript, search and speakers pressed in the composed window: the
// window's real player over a scripted sound output, the local service behind every request.
#include <gtest/gtest.h>

#include <cmath>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTransform>

#include "app/notes_page_fixture.h"
#include "app/notes_page_media.h"
#include "controls/ui/build_text.h"
#include "controls/ui/expand_dropdown_button.h"
#include "detail/note_detail_logic.h"
#include "detail/transcript_list_model.h"
#include "detail/ui/note_detail_dialog.h"
#include "detail/ui/note_detail_page.h"
#include "detail/ui/note_header_search_bar.h"
#include "detail/ui/original_text_tab.h"
#include "detail/ui/transcript_row_delegate.h"
#include "detail/ui/voice_header_card.h"
#include "foundation/app_storage_util.h"
#include "foundation/connectivity/connectivity_manager.h"
#include "foundation/key_value_store.h"
#include "local_service/routes/detail_state.h"
#include "local_service/routes/transfer_state.h"
#include "notes/tasks/summary_progress.h"
#include "notes/ui/content_page.h"
#include "notes/ui/note_list_view.h"
#include "support/recording_toast_notifier.h"
#include "support/screenshot_checks.h"
#include "support/scripted_audio_player.h"
#include "support/test_support.h"
#include "voice/player_util.h"

using namespace vorlen;
using namespace vorlen::test;

namespace {

// Composed windows on a loaded machine: generous bounds, each awaited, never slept.
constexpr int kBound = 15000;

// Times are in milliseconds: the fixture's last segment ends at 100000 and its audio lasts 100 s.
// `user_name` is left out when empty, so a segment built without a name has no such key at all;
// the tests then expect the label "发言人 1" or "发言人 2", matching its `user_id`.
QJsonObject segmentJson(qint64 begin, qint64 end, const QString& text, const QString& userId,
                        const QString& userName = {}, qint64 id = 0) {
    QJsonObject o{{"begin_time", begin}, {"end_time", end}, {"text", text}, {"user_id", userId}, {"id", id}};
    if (!userName.isEmpty()) {
        o.insert("user_name", userName);
    }
    return o;
}

// Waits up to kBound for a visible descendant of type T with this object name. A timeout gives a
// null pointer, not a failure, so callers check the result before they use it.
template <typename T>
T* shown(QWidget* root, const QString& name) {
    T* found = nullptr;
    test::waitUntil(
        [&] {
            // The search starts afresh at each poll, so a widget created or replaced during the
            // wait is still found, and a hidden widget of the same name does not hide a visible
            // one.
            for (T* w : root->findChildren<T*>(name)) {
                if (w->isVisible()) {
                    found = w;
                    return true;
                }
            }
            return false;
        },
        kBound);
    return found;
}

/// Types `text` into `field` as the input method commits it (Chinese has no key of its own).
void commitText(QWidget* field, const QString& text) {
    // sendEvent delivers the event before it returns, so the caller can read the field's text on
    // the next line. An input method commit also inserts the whole string in one go, unlike
    // keyClicks, which types it character by character.
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(field, &commit);
}

}  // namespace

// Fixture for one note opened in the composed window. A test first puts its note into the service
// with serveRecording or serveVideoLink, then calls openDetail, which starts the window and fills
// `media`, `player`, `toasts`, `dialog` and `logic`. The order matters: the list and the detail
// are read from what the service holds by then.
class NotesPageTranscriptTest : public NotesPageWiringTest {
protected:
    /// A summarised recording of 100 s with three speakers' segments, its audio in the storage.
    void serveRecording(int chapters = 0) {
        // The storage is built over the base fixture's service and must stay alive while the
        // window fetches audio; TearDown releases it last.
        storage = std::make_unique<ServedStorage>(*service);
        QByteArray mp3(24'000, '\0');
        // Filler, not sound: the bytes run 0, 5, 10 and on, modulo 251, so none reaches 255 and no
        // MPEG frame header can occur in them. That is enough because the output is scripted and
        // the tests look at the calls it receives.
        for (qsizetype i = 0; i < mp3.size(); ++i) {
            mp3[i] = char(i * 5 % 251);
        }
        // One id ties the pieces together: the object's key, the attachment, the task info and the
        // chapters are all filed under it, and progress() asks the player for it.
        fileId = QStringLiteral("f1");
        const QString key = QStringLiteral("test/7/file/%1.mp3").arg(fileId);
        service->state<local::TransferState>().objects.insert(key, mp3);
        PulledItem recording = servedNote("n1", "周会", 1720000000);
        recording.set_sound_type(2);
        // This is the finished state. TheSummaryStepsMarkersAreDrawn sets it to 1 on the stored
        // note, before the window opens, to get a recording whose summary is still running.
        recording.set_summary_status(2);
        auto* audio = recording.add_attachment();
        audio->set_file_id(fileId.toStdString());
        audio->set_name("周会.mp3");
        audio->set_path(key.toStdString());
        audio->set_url(key.toStdString());
        audio->set_size(mp3.size());
        // Counted in seconds, unlike the segments: 100 here matches the last segment's end at
        // 100000 ms and appears on the card as 01:40.
        audio->set_duration(100);
        served().pullStore.push_back(recording);
        auto& detail = service->state<local::DetailState>();
        // The texts are chosen for the search tests: "ab", "Ab" and "aB" stand in segments 0, 1
        // and 2 and nothing similar in segment 3, so a search that ignores case has three hits.
        // The user ids alternate 1, 2, 1, 2, so filtering or renaming one speaker touches two
        // segments that are not neighbours.
        detail.taskInfo[fileId] = {
            QJsonObject{{"task_id", fileId},
                        {"status", 2},
                        {"original_text", QJsonArray{segmentJson(0, 20000, "ab 开场", "1", {}, 1),
                                                     segmentJson(20000, 60000, "说到 Ab", "2", {}, 2),
                                                     segmentJson(60000, 90000, "补充 aB", "1", {}, 3),
                                                     segmentJson(90000, 100000, "总结", "2", {}, 4)}}}};
        QJsonArray list;
        for (int i = 0; i < chapters; ++i) {
            // Chapter i starts at i × 20000 ms, except the second, which starts at 65900. With
            // four chapters the starts are 0, 65900, 40000 and 60000. The odd value separates
            // rounding to seconds (66) from cutting (65), which the timeline test relies on.
            list.append(QJsonObject{{"start", i == 1 ? 65900 : i * 20000},
                                    {"end", i == 1 ? 90000 : i * 20000 + 19999},
                                    {"headline", QStringLiteral("第%1章").arg(i + 1)},
                                    {"summary", QStringLiteral("摘要%1").arg(i + 1)}});
        }
        // Without chapters the service still answers, with status 0 and an empty list, so the
        // detail gets a reply in both cases.
        detail.chapters[fileId] = {QJsonObject{{"status", chapters > 0 ? 2 : 0}, {"chapters_data", list}}};
    }
    /// A collected video link whose media detail holds two segments and `polish` as its
    /// polished text (none: the detail has no such field).
    void serveVideoLink(const std::optional<QString>& polish) {
        fileId = QStringLiteral("v1");
        PulledItem link = servedNote("n1", "讲座", 1720000000);
        link.set_share_parse_status(2);
        link.set_collect_summary_type(1);
        auto* video = link.add_attachment();
        video->set_file_id(fileId.toStdString());
        video->set_name("讲座");
        video->set_source_type(4);
        served().pullStore.push_back(link);
        // The link's transcript comes inside its media detail, not from `taskInfo` as for a
        // recording, so nothing is put into the transfer storage here.
        QJsonObject detail{{"file_id", fileId},
                           {"task_status", 2},
                           {"original_text", QJsonArray{segmentJson(0, 20000, "开场白", "1", {}, 1),
                                                        segmentJson(20000, 40000, "正文", "2", {}, 2)}}};
        if (polish) {
            // An empty string would still be inserted; the field is missing just for nullopt. That
            // keeps "absent" and "blank" apart as two different answers of the service.
            detail.insert("text_polish", *polish);
        }
        service->state<local::DetailState>().videoDetail[fileId] = detail;
    }
    /// Starts the window with the real player over a scripted output, opens the note's detail.
    void openDetail() {
        // Must exist before start(), whose callback asks it for the shell's extras.
        media = std::make_unique<NotesPageMedia>(NotesPageMedia::Deps{
            nullptr, {}, runtime.path() + "/pictures", [this]() -> std::unique_ptr<AudioPlayer> {
                auto p = std::make_unique<test::ScriptedAudioPlayer>();
                // The raw pointer is taken before ownership goes to the caller. It lets the tests
                // read what the player was told, and it is valid as long as whoever received the
                // unique_ptr keeps it. A later call of this factory points `player` at the newer
                // one.
                player = p.get();
                return p;
            }});
        signIn();
        start([&](AppShell& s) { return media->extras(s); });
        // emplace destroys a recorder left from an earlier openDetail before it makes the new one,
        // so a test may open a second window.
        toasts.emplace();
        // The tap waits for the list to hold the one note and then for the socket to connect, so
        // that the start of the window is behind it when the detail opens.
        ASSERT_TRUE(test::waitUntil([&] { return listed() == QStringList{"n1"}; }, kBound));
        ASSERT_TRUE(test::waitUntil([&] { return socket().status() == SocketStatus::socketStatusConnected; },
                                    kBound));
        tapNote();
        ASSERT_FALSE(dialog.isNull());
        // The dialog shows before its transcript has arrived. Tests read segments and rows
        // straight after openDetail, so the load is awaited here once for all of them.
        ASSERT_TRUE(test::waitUntil([&] { return logic->transcriptData().has_value(); }, kBound));
        // By now the factory above has run. AWindowOfAnotherSignIn clears `player` before its
        // second openDetail, so there this check proves that a new player was made.
        ASSERT_NE(player, nullptr);
    }
    /// Taps the note's card until its detail shows (a reload of the list may drop a waiting tap).
    void tapNote() {
        notes::ui::NoteListView* list = parts().page->list();
        dialog = tapFirstCardForDetail(list);
        // `logic` belongs to the page of this dialog and is a plain pointer, so it has to be
        // fetched again with every newly opened detail and not used once the dialog is gone.
        logic = dialog ? dialog->page()->logic() : nullptr;
    }
    void TearDown() override {
        // The detail is closed while the window and the media it works with still exist. Its
        // destruction may come after close() returns, so the wait lasts until the QPointer turns
        // null.
        if (dialog) {
            dialog->close();
            test::waitUntil([&] { return dialog.isNull(); }, kBound);
        }
        // As a test's own media would: gone before the window.
        media.reset();
        NotesPageWiringTest::TearDown();
        // Released after the base fixture's TearDown, so the storage outlasts the window's own
        // shutdown.
        storage.reset();
    }
    detail::ui::OriginalTextTab* openTranscriptTab() {
        auto* tab = dialog->findChild<QPushButton*>(QStringLiteral("detailTab_1"));
        // EXPECT and not ASSERT, because an ASSERT macro returns without a value and so fits only
        // functions returning void.
        EXPECT_NE(tab, nullptr);
        QTest::mouseClick(tab, Qt::LeftButton);
        return shown<detail::ui::OriginalTextTab>(dialog, QStringLiteral("originalTab"));
    }
    /// The header row (outline, toolbar, timeline, chips) is as high as its widget wants and the
    /// first segment starts below it.
    static bool headerFits(detail::ui::OriginalTextTab* tab) {
        // The header is a real widget placed in the viewport over row 0, while the segments are
        // rows of the model. At least two rows are asked for because the check compares the header
        // with the first segment below it.
        auto* header = tab->list()->viewport()->findChild<QWidget*>(QStringLiteral("transcriptHeader"));
        if (!header || !header->isVisible() || tab->model()->rowCount() < 2) {
            return false;
        }
        const QRect row0 = tab->list()->visualRect(tab->model()->index(0));
        const QRect row1 = tab->list()->visualRect(tab->model()->index(1));
        // The row must give the widget the height it wants, and the widget must fill that row and
        // the viewport's width exactly. QRect's bottom() is the last row of pixels inside, so a
        // header at 0 with height 120 has its bottom at 119 and a segment starting at 120 passes.
        return row0.height() >= header->sizeHint().height() && header->height() == row0.height() &&
               header->width() == tab->list()->viewport()->width() &&
               row1.top() > header->geometry().bottom();
    }
    /// The point of a part of a segment's row in the transcript list's viewport.
    QPoint rowPart(detail::ui::OriginalTextTab* tab, int segmentIndex,
                   QRect detail::ui::SegmentRowParts::*part) const {
        // Segments are drawn by the delegate and have no child widgets to look up, so the place to
        // click is worked out from the same geometry the delegate gives for its parts.
        auto* delegate = static_cast<detail::ui::TranscriptRowDelegate*>(tab->list()->itemDelegate());
        const int row = tab->model()->rowOfSegment(segmentIndex);
        // Scrolling comes before visualRect: the rectangle is relative to the viewport, so one
        // read earlier would point to the wrong place after the scroll, and a row out of view
        // could not be clicked. The row is asked from the model because the header and a speaker
        // filter make it differ from the segment's index.
        tab->list()->scrollTo(tab->model()->index(row));
        const QRect rect = tab->list()->visualRect(tab->model()->index(row));
        return (delegate->partsOf(segmentIndex, rect).*part).center();
    }
    // The player's own position for the file in seconds, as opposed to the position the page
    // shows. It is -1 while there is no player or it knows nothing of the file, so waiting for 0
    // cannot succeed by accident.
    qint64 progress() const {
        PlayerUtil* util = media->player(*shell);
        const auto info = util ? util->audioInfo(fileId) : std::nullopt;
        return info ? info->progress : -1;
    }

    QTemporaryDir runtime;
    QString fileId;
    std::unique_ptr<ServedStorage> storage;
    std::unique_ptr<NotesPageMedia> media;
    // Not owned; set by the factory in openDetail.
    test::ScriptedAudioPlayer* player = nullptr;
    // A QPointer because the dialog is destroyed after it closes: the tests wait for it to become
    // null as the sign that the detail is really gone.
    QPointer<detail::ui::NoteDetailDialog> dialog;
    detail::NoteDetailLogic* logic = nullptr;
    std::optional<RecordingToastNotifier> toasts;  // made after the shell installs its own
};

TEST_F(NotesPageTranscriptTest, HeaderCardPlaysSeeksOnceForADragStepsAndChangesSpeed) {
    serveRecording();
    openDetail();
    auto* card = shown<detail::ui::VoiceHeaderCard>(dialog, QStringLiteral("voiceHeaderCard"));
    ASSERT_NE(card, nullptr);
    EXPECT_FALSE(card->slider()->isVisible()) << "the title shows before the first play";
    // The click starts a download first, so `played` fills later and has to be awaited.
    QTest::mouseClick(card->playButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return player->played.size() == 1; }, kBound))
        << "the audio is fetched from the storage, then played";
    EXPECT_EQ(player->played.front().positionMs, 0);
    ASSERT_TRUE(test::waitUntil([&] { return card->slider()->isVisible(); }, kBound));
    EXPECT_EQ(card->timeLabel()->text(), QStringLiteral("00:00/01:40"));

    // Five steps of the slider within the debounce: one seek, to the last place.
    QSignalSpy seeks(player, &AudioPlayer::positionChanged);
    card->slider()->setFocus();
    for (int i = 0; i < 5; ++i) {
        // Page Up adds one page step. Starting at 0, five presses are expected to end at 5 s, so a
        // step is one second here; the presses follow each other without a wait, to fall within
        // the debounce.
        QTest::keyClick(card->slider(), Qt::Key_PageUp);
    }
    // Read before the wait on purpose: the page shows the new position while the seek itself is
    // still held back.
    EXPECT_EQ(logic->currentPlaySeconds(), 5) << "the shown position follows at once";
    ASSERT_TRUE(test::waitUntil([&] { return !logic->isSeekPending(); }, kBound));
    // Counted after the pending seek has gone out. One signal for five steps shows that the four
    // places in between were dropped and not sent one after the other.
    EXPECT_EQ(seeks.count(), 1);
    EXPECT_EQ(progress(), 5);
    EXPECT_EQ(card->timeLabel()->text(), QStringLiteral("00:05/01:40"));

    // 5 - 15 would be -10, so this press checks that the position is held at the start of the
    // audio.
    QTest::mouseClick(card->findChild<QPushButton*>(QStringLiteral("seekBack")), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !logic->isSeekPending() && progress() == 0; }, kBound))
        << "15 s back from 5 s lands on 0";

    QWidget* face = card->speedButton()->face();
    QTest::mouseClick(face, Qt::LeftButton);
    // The menu's entries can be read only once it is open, hence the wait before the loop.
    ASSERT_TRUE(test::waitUntil([&] { return card->speedButton()->openMenu() != nullptr; }, kBound));
    QStringList labels;
    controls::ExpandPopupMenuItem* fastest = nullptr;
    for (QWidget* entry : card->speedButton()->openMenu()->entries()) {
        auto* item = qobject_cast<controls::ExpandPopupMenuItem*>(entry);
        labels.append(qobject_cast<QLabel*>(item->child())->text());
        // Overwritten on each round, so after the loop it is the last entry. The comparison of the
        // labels below confirms that this is "2.0X".
        fastest = item;
    }
    EXPECT_EQ(labels, QStringList({"0.5X", "0.75X", "1X", "1.25X", "1.5X", "1.75X", "2.0X"}));
    QTest::mouseClick(fastest, Qt::LeftButton);
    // An exact comparison of floating numbers is sound here, since 2.0 has an exact binary form.
    ASSERT_TRUE(test::waitUntil([&] { return player->rate == 2.0; }, kBound));
    EXPECT_TRUE(
        card->findChild<QLabel*>(QStringLiteral("speedLabel"))->text().endsWith(QStringLiteral("2.0X")));

    // The same button as for playing: while the audio plays, a press pauses it.
    QTest::mouseClick(card->playButton(), Qt::LeftButton);
    EXPECT_TRUE(test::waitUntil([&] { return logic->isAudioPaused(); }, kBound));
}

TEST_F(NotesPageTranscriptTest, HeaderSearchFindsEveryCaseWrapsClearsTheFilterAndEndsOnAnEmptySubmit) {
    serveRecording();
    openDetail();
    detail::ui::OriginalTextTab* tab = openTranscriptTab();
    ASSERT_NE(tab, nullptr);
    auto* bar = dialog->page()->searchBar();
    ASSERT_TRUE(test::waitUntil([&] { return bar->isVisible(); }, kBound))
        << "the transcript tab shows the field";
    // Filter by speaker 2 first: the first hit lies in speaker 1's segment.
    auto* chips = shown<QWidget>(tab, QStringLiteral("speakerChips"));
    ASSERT_NE(chips, nullptr);
    QPushButton* second = nullptr;
    // The chips are told apart by their text. The label "发言人 2" comes from the user id, as the
    // served segments carry no names.
    for (auto* chip : chips->findChildren<QPushButton*>()) {
        if (chip->text() == QStringLiteral("发言人 2")) {
            second = chip;
        }
    }
    ASSERT_NE(second, nullptr);
    QTest::mouseClick(second, Qt::LeftButton);
    // The header row always counts: with the filter on, rows are the header and segments 1 and 3;
    // without it, the header and all four segments, which makes five.
    ASSERT_TRUE(test::waitUntil([&] { return tab->model()->rowCount() == 3; }, kBound))
        << "header and two rows";

    QTest::mouseClick(bar->findChild<QPushButton*>(QStringLiteral("searchCollapsed")), Qt::LeftButton);
    QLineEdit* field = bar->field();
    ASSERT_TRUE(test::waitUntil([&] { return field->isVisible(); }, kBound));
    QTest::keyClicks(field, QStringLiteral("AB"));
    EXPECT_TRUE(logic->searchMatches().isEmpty()) << "typing alone searches nothing";
    // Return submits the search. The hits are in segments 0, 1 and 2, and the first belongs to
    // speaker 1, whose rows the filter has just hidden.
    QTest::keyClick(field, Qt::Key_Return);
    auto* counter = shown<QLabel>(tab, QStringLiteral("searchCounter"));
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter->text(), QStringLiteral("1/3"));
    ASSERT_TRUE(test::waitUntil([&] { return tab->model()->rowCount() == 5; }, kBound))
        << "the hidden hit brings every row back";
    auto* next = tab->findChild<QPushButton*>(QStringLiteral("searchNext"));
    auto* previous = tab->findChild<QPushButton*>(QStringLiteral("searchPrevious"));
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(counter->text(), QStringLiteral("2/3"));
    // From 2/3 the first press leads to 3/3 and the second past the end, back to 1/3. The press on
    // `previous` below then goes the other way round, from 1/3 to 3/3.
    QTest::mouseClick(next, Qt::LeftButton);
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(counter->text(), QStringLiteral("1/3"));
    QTest::mouseClick(previous, Qt::LeftButton);
    EXPECT_EQ(counter->text(), QStringLiteral("3/3"));
    // The current hit's row is scrolled to 15 % of the list.
    const QRect current = tab->list()->visualRect(tab->model()->index(tab->model()->rowOfSegment(2)));
    // The scroll may still be running, so the row's place is read again at each poll; `current` is
    // a snapshot from before the wait and serves just the failure message.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const QRect r = tab->list()->visualRect(tab->model()->index(tab->model()->rowOfSegment(2)));
            // In a viewport 600 px high the target is 90, and 88 to 92 pass. A list at the end of
            // its range also passes, because a row near the end cannot be brought up to that
            // height when nothing is left to scroll.
            return std::abs(r.top() - int(tab->list()->viewport()->height() * 0.15)) <= 2 ||
                   tab->list()->verticalScrollBar()->value() == tab->list()->verticalScrollBar()->maximum();
        },
        kBound))
        << current.top();

    // The field's text removed and Enter: the search ends and the pill goes.
    field->selectAll();
    // Emptying the field changes nothing yet; the search ends with the Return that follows, in the
    // same way that typing alone did not start one.
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(logic->isSearchActive());
    EXPECT_TRUE(test::waitUntil([&] { return !counter->isVisible(); }, kBound));
    EXPECT_FALSE(field->hasFocus());

    // Earlier toasts are dropped so that the one found below must come from this search.
    toasts->calls.clear();
    QTest::mouseClick(bar->findChild<QPushButton*>(QStringLiteral("searchCollapsed")), Qt::LeftButton);
    commitText(field, QStringLiteral("不存在"));
    QTest::keyClick(field, Qt::Key_Return);
    // The recorded call is searched for the message and not compared whole, so other text in the
    // record does not matter.
    EXPECT_NE(std::find_if(toasts->calls.cbegin(), toasts->calls.cend(),
                           [](const QString& c) { return c.contains(QStringLiteral("未找到搜索词")); }),
              toasts->calls.cend());
}

TEST_F(NotesPageTranscriptTest, RenamingSpeakerTwoForAllGoesToTheServiceAndARefusalChangesNothing) {
    serveRecording();
    openDetail();
    detail::ui::OriginalTextTab* tab = openTranscriptTab();
    ASSERT_NE(tab, nullptr);
    // Segment 1 is the first one of speaker 2. The press goes to the viewport, at the centre of
    // the name drawn there.
    QTest::mouseClick(tab->list()->viewport(), Qt::LeftButton, {},
                      rowPart(tab, 1, &detail::ui::SegmentRowParts::speaker));
    auto* sheet = shown<QDialog>(dialog, QStringLiteral("speakerRenameSheet"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->findChild<QCheckBox*>(QStringLiteral("speakerApplyAll"))->isChecked());
    auto* field = sheet->findChild<QLineEdit*>(QStringLiteral("speakerNameField"));
    // Twelve characters are committed at once, so the limit has to cut an input method's text and
    // not just refuse further keys.
    commitText(field, QStringLiteral("一二三四五六七八九十十一"));
    EXPECT_EQ(field->text().size(), 10) << "at most ten characters";
    field->clear();
    // Spaces, not an empty field: the name has to be judged without its blanks.
    QTest::keyClicks(field, QStringLiteral("   "));
    QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("speakerNameDone")), Qt::LeftButton);
    EXPECT_NE(std::find_if(toasts->calls.cbegin(), toasts->calls.cend(),
                           [](const QString& c) { return c.contains(QStringLiteral("请输入发言人名称")); }),
              toasts->calls.cend());
    EXPECT_TRUE(sheet->isVisible()) << "a blank name keeps the panel";

    field->clear();
    commitText(field, QStringLiteral("王五"));
    // The sheet may be destroyed when it closes, so the wait goes through a guarded pointer and
    // accepts either a deleted or a hidden one.
    QPointer<QDialog> guard(sheet);
    QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("speakerNameDone")), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return guard.isNull() || !guard->isVisible(); }, kBound));
    const auto sent = service->requestsTo("/v1/nls/modify-segment-speaker");
    // Exactly one request also shows that the press with the blank name sent nothing.
    ASSERT_EQ(sent.size(), 1u);
    // The body is compared as text, so key order and spacing count too. The original name is null
    // because the served segment has no `user_name`, although the page shows a label for it.
    EXPECT_EQ(
        sent.front().body,
        QStringLiteral(R"({"file_id":"%1","origin_speaker_name":null,"speaker_name":"王五"})").arg(fileId));
    QStringList names;
    // Both of speaker 2's segments must change, 1 and 3, though just segment 1 was pressed;
    // speaker 1's keep their label.
    for (const TranscriptSegment& s : logic->currentTranscriptSegments()) {
        names.append(s.speakerInfo());
    }
    EXPECT_EQ(names, QStringList({"发言人 1", "王五", "发言人 1", "王五"}));

    // Copied text follows the two switches.
    logic->setShowTimestamp(false);
    // The copy mark of one segment copies the whole transcript. With timestamps off, each segment
    // gives a line with the speaker and a line with the text, and the new name is already used.
    QTest::mouseClick(tab->list()->viewport(), Qt::LeftButton, {},
                      rowPart(tab, 0, &detail::ui::SegmentRowParts::copy));
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("发言人 1\nab 开场\n王五\n说到 Ab\n发言人 1\n补充 aB\n王五\n总结"));

    // Set after the first rename has succeeded, so the refusal meets just the one that follows.
    service->state<local::DetailState>().speakerRenameCode = 500;
    toasts->calls.clear();
    QTest::mouseClick(tab->list()->viewport(), Qt::LeftButton, {},
                      rowPart(tab, 0, &detail::ui::SegmentRowParts::speaker));
    auto* again = shown<QDialog>(dialog, QStringLiteral("speakerRenameSheet"));
    ASSERT_NE(again, nullptr);
    commitText(again->findChild<QLineEdit*>(QStringLiteral("speakerNameField")), QStringLiteral("赵六"));
    // Return in the field submits like the button for done, so this also covers the second way to
    // send a name.
    QTest::keyClick(again->findChild<QLineEdit*>(QStringLiteral("speakerNameField")), Qt::Key_Return);
    // The refusal comes back from the service after the press, so the toast is awaited before the
    // names are checked; checked earlier, they would be unchanged anyway and prove nothing.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return std::any_of(toasts->calls.cbegin(), toasts->calls.cend(), [](const QString& c) {
                return c.contains(QStringLiteral("修改失败，请稍后重试"));
            });
        },
        kBound));
    EXPECT_EQ(logic->currentTranscriptSegments()[0].speakerInfo(), QStringLiteral("发言人 1"));
    EXPECT_TRUE(again->isVisible());
    // A refused rename leaves the sheet open, so the test closes it itself before TearDown closes
    // the detail beneath it.
    again->close();
}

TEST_F(NotesPageTranscriptTest, TimelineAndChaptersPlayFromTheirPlaces) {
    serveRecording(4);
    openDetail();
    ASSERT_TRUE(test::waitUntil([&] { return logic->hasChapters(); }, kBound));
    detail::ui::OriginalTextTab* tab = openTranscriptTab();
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return tab->timeline() && tab->timeline()->isVisible(); }, kBound));
    // The timeline's last pixel: the segments span 0 to 100 s, so the place follows the ratio.
    const int width = tab->timeline()->width();
    // The last pixel inside the widget, since x runs from 0 to width - 1. Nothing is playing yet,
    // so the press has to start the audio, and its first `played` entry carries the place.
    QTest::mouseClick(tab->timeline(), Qt::LeftButton, {}, QPoint(width - 1, 5));
    ASSERT_TRUE(test::waitUntil([&] { return player->played.size() == 1; }, kBound));
    // The place is rounded to whole seconds before it becomes milliseconds. With a width of 400
    // the ratio is 399/400, which gives 99.75 s, rounded to 100 s or 100000 ms.
    EXPECT_EQ(player->played.front().positionMs, 1000 * std::llround(100.0 * (width - 1) / width));

    // Four chapters: three rows and "展开", then four and "收起".
    auto* toggle = shown<QPushButton>(tab, QStringLiteral("outlineToggle"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(toggle->text().endsWith(QStringLiteral("展开")));
    // While folded, the fourth row must not exist at all, not merely be hidden, so this counts the
    // children regardless of their visibility.
    EXPECT_EQ(tab->findChildren<QPushButton*>(QStringLiteral("outlineRow_3")).size(), 0);
    EXPECT_TRUE(test::waitUntil([&] { return headerFits(tab); }, kBound))
        << "the header row holds the outline";
    QTest::mouseClick(toggle, Qt::LeftButton);
    auto* fourth = shown<QPushButton>(tab, QStringLiteral("outlineRow_3"));
    ASSERT_NE(fourth, nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return headerFits(tab); }, kBound)) << "and grows with it";
    // The toggle is looked up again by name and not read through `toggle`, so the check holds even
    // if unfolding built the header anew.
    EXPECT_TRUE(
        shown<QPushButton>(tab, QStringLiteral("outlineToggle"))->text().endsWith(QStringLiteral("收起")));

    // The outline rounds 65,900 ms to 66 s.
    QTest::mouseClick(shown<QPushButton>(tab, QStringLiteral("outlineRow_1")), Qt::LeftButton);
    // Both conditions are needed: the position shown may already be right while the seek is still
    // waiting, and the player's own progress changes once it has been carried out.
    ASSERT_TRUE(test::waitUntil([&] { return !logic->isSeekPending() && progress() == 66; }, kBound));

    // The chapters tab cuts it to 65 s.
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("detailTab_2")), Qt::LeftButton);
    auto* time = shown<QPushButton>(dialog, QStringLiteral("chapterTime_1"));
    ASSERT_NE(time, nullptr);
    // The same chapter as in the outline, starting at 65900 ms, yet a different second: the
    // outline led to 66, so arriving at 65 also proves that this press caused a seek of its own.
    QTest::mouseClick(time, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !logic->isSeekPending() && progress() == 65; }, kBound));
    // The copy button of the first chapter takes all four, each as headline and summary, with an
    // empty line between them.
    QTest::mouseClick(shown<QPushButton>(dialog, QStringLiteral("chapterCopy_0")), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("第1章\n摘要1\n\n第2章\n摘要2\n\n第3章\n摘要3\n\n第4章\n摘要4"));
}

TEST_F(NotesPageTranscriptTest, AWindowOfAnotherSignInPlaysAnAudioAnEarlierWindowFetched) {
    serveRecording();
    openDetail();
    auto* card = shown<detail::ui::VoiceHeaderCard>(dialog, QStringLiteral("voiceHeaderCard"));
    ASSERT_NE(card, nullptr);
    QTest::mouseClick(card->playButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return player->played.size() == 1; }, kBound))
        << "fetched from the storage, then played";
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return dialog.isNull(); }, kBound));

    // The window closes; another user's data folder and a new window in this same process.
    media.reset();
    // The media was released just before, keeping TearDown's order: what the media holds goes
    // before the window.
    shell.reset();
    // The connectivity manager is a singleton that outlives the window, so it is told to stop
    // listening before the folder and the next window change under it.
    ConnectivityManager::getInstance().initListen(nullptr);
    AppStorageUtil::close();
    // The old home is destroyed before the new one is made. Assigning straight away would
    // construct the new one first and run the old one's clean-up after it. The application storage
    // is closed before this and opened again once the new folder exists.
    home.reset();
    home = std::make_unique<test::TempHome>();
    AppStorageUtil::init();
    // The old player went with its window; clearing the pointer leaves nothing stale behind if no
    // new one is made.
    player = nullptr;
    // The service keeps its state, so the note is not served again: the second window pulls the
    // same recording under the same file id.
    openDetail();
    card = shown<detail::ui::VoiceHeaderCard>(dialog, QStringLiteral("voiceHeaderCard"));
    ASSERT_NE(card, nullptr);
    QTest::mouseClick(card->playButton(), Qt::LeftButton);
    // `player` is now the second window's, whose list of played sources starts empty, so one entry
    // means that this window has played.
    ASSERT_TRUE(test::waitUntil([&] { return player->played.size() == 1; }, kBound))
        << "the audio is fetched again into this user's folder and plays";
    EXPECT_TRUE(player->played.front().deviceFile);
    // The path must lie in the new home. A path remembered from the first window would point into
    // the folder that has been removed.
    EXPECT_TRUE(player->played.front().source.startsWith(QDir::homePath()));
    EXPECT_TRUE(QFileInfo::exists(player->played.front().source));
}

TEST_F(NotesPageTranscriptTest, PolishedTextOfALinkShowsUnderItsPillAndCopiesItsMarkdown) {
    // A heading and a bold part, so that shown text and copied text differ: the first drops the
    // marks, the second keeps them.
    const QString polish = QStringLiteral("# 润色标题\n\n**第一段**润色后的文字");
    serveVideoLink(polish);
    openDetail();
    ASSERT_EQ(logic->summaryType(), detail::SummaryType::videoLink);
    detail::ui::OriginalTextTab* tab = openTranscriptTab();
    ASSERT_NE(tab, nullptr);
    auto* transcribed = shown<QPushButton>(tab, QStringLiteral("originalSubTab_0"));
    auto* polished = shown<QPushButton>(tab, QStringLiteral("originalSubTab_1"));
    ASSERT_NE(transcribed, nullptr);
    ASSERT_NE(polished, nullptr);
    EXPECT_EQ(transcribed->text(), QStringLiteral("转写"));
    EXPECT_EQ(polished->text(), QStringLiteral("润色"));
    EXPECT_TRUE(transcribed->isChecked());
    EXPECT_TRUE(test::waitUntil([&] { return tab->list()->isVisible(); }, kBound)) << "the transcript first";

    QTest::mouseClick(polished, Qt::LeftButton);
    EXPECT_EQ(logic->originalTabSubIndex(), 1);
    EXPECT_TRUE(polished->isChecked());
    EXPECT_FALSE(transcribed->isChecked());
    // The Markdown is shown as rich text: its words without its marks.
    auto* text = shown<controls::BuildText>(tab, QStringLiteral("polishText"));
    ASSERT_NE(text, nullptr);
    // The words are searched for as one run across the end of the bold part. In the raw source two
    // asterisks stand between them, so this becomes true just when the Markdown has been rendered.
    ASSERT_TRUE(test::waitUntil(
        [&] { return text->document() && text->document()->toPlainText().contains("第一段润色后的文字"); },
        kBound));
    EXPECT_TRUE(text->document()->toPlainText().contains("润色标题"));
    EXPECT_FALSE(text->document()->toPlainText().contains("**"));
    EXPECT_GT(text->height(), 0);
    EXPECT_FALSE(tab->list()->isVisible());

    // Cleared first, so the comparison below cannot be met by something an earlier step left in
    // the clipboard.
    QGuiApplication::clipboard()->clear();
    toasts->calls.clear();
    QTest::mouseClick(shown<QPushButton>(tab, QStringLiteral("polishCopy")), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), polish);
    EXPECT_NE(std::find_if(toasts->calls.cbegin(), toasts->calls.cend(),
                           [](const QString& c) { return c.contains(QStringLiteral("已复制全文")); }),
              toasts->calls.cend());

    QTest::mouseClick(transcribed, Qt::LeftButton);
    EXPECT_EQ(logic->originalTabSubIndex(), 0);
    EXPECT_TRUE(test::waitUntil([&] { return tab->list()->isVisible(); }, kBound));
    EXPECT_FALSE(text->isVisible());
}

TEST_F(NotesPageTranscriptTest, ALinkWithoutPolishedTextHasNoPills) {
    serveVideoLink(std::nullopt);
    openDetail();
    // Absent, then blank (no polished text either), each in a detail opened over it.
    for (const bool blank : {false, true}) {
        SCOPED_TRACE(blank ? "blank" : "absent");
        if (blank) {
            // Changed in the service while the first detail is still open. That one has read its
            // answer already, so it is closed and the note opened again to have the blank text
            // loaded.
            service->state<local::DetailState>().videoDetail[fileId].insert("text_polish", "");
            dialog->close();
            ASSERT_TRUE(test::waitUntil([&] { return dialog.isNull(); }, kBound));
            // Renews `dialog` and `logic`; the old logic went with the closed detail.
            tapNote();
            ASSERT_FALSE(dialog.isNull());
            ASSERT_TRUE(test::waitUntil([&] { return logic->transcriptData().has_value(); }, kBound));
        }
        detail::ui::OriginalTextTab* tab = openTranscriptTab();
        ASSERT_NE(tab, nullptr);
        // The transcript is awaited first, so that the missing pills are judged on a tab that has
        // finished showing.
        EXPECT_TRUE(test::waitUntil([&] { return tab->list()->isVisible(); }, kBound));
        EXPECT_FALSE(logic->hasPolishContent());
        // The row of pills exists as a widget even without polished text and is hidden, so it can
        // be found and asked for its visibility.
        EXPECT_FALSE(tab->findChild<QWidget*>(QStringLiteral("originalSubTabs"))->isVisible());
    }
}

// The transcript tab with its outline and three search hits: the outline's rows are drawn in the
// header, every segment's row shows its text, and the hits stand in their marks (the current one
// amber, the others pale green); saved for review to $VORLEN_SCREENSHOT_DIR when set (under Xvfb).
TEST_F(NotesPageTranscriptTest, Screenshots) {
    serveRecording(4);
    openDetail();
    ASSERT_TRUE(test::waitUntil([&] { return logic->hasChapters(); }, kBound));
    detail::ui::OriginalTextTab* tab = openTranscriptTab();
    ASSERT_NE(tab, nullptr);
    auto* bar = dialog->page()->searchBar();
    ASSERT_TRUE(test::waitUntil([&] { return bar->isVisible(); }, kBound));
    QTest::mouseClick(bar->findChild<QPushButton*>(QStringLiteral("searchCollapsed")), Qt::LeftButton);
    QTest::keyClicks(bar->field(), QStringLiteral("ab"));
    QTest::keyClick(bar->field(), Qt::Key_Return);
    ASSERT_NE(shown<QLabel>(tab, QStringLiteral("searchCounter")), nullptr);
    // gtest evaluates the streamed message just when the check fails, so the function that
    // measures the header runs at that moment and reports the sizes as they were then.
    EXPECT_TRUE(test::waitUntil([&] { return headerFits(tab); }, kBound)) << "the header spans the list" <<
        [&] {
            auto* header = tab->list()->viewport()->findChild<QWidget*>(QStringLiteral("transcriptHeader"));
            const QRect row0 = tab->list()->visualRect(tab->model()->index(0));
            return QStringLiteral(" header %1x%2 hint %3 viewport %4 row0 %5x%6 row1 %7")
                .arg(header ? header->width() : -1)
                .arg(header ? header->height() : -1)
                .arg(header ? header->sizeHint().height() : -1)
                .arg(tab->list()->viewport()->width())
                .arg(row0.width())
                .arg(row0.height())
                .arg(tab->list()->visualRect(tab->model()->index(1)).top())
                .toStdString();
        }();
    // Handling an event can post others, such as a layout request followed by a repaint, so
    // several turns are given for the window to settle before its picture is taken. User input is
    // left out.
    for (int turn = 0; turn < 3; ++turn) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    const QImage shot = dialog->grab().toImage();
    QWidget* viewport = tab->list()->viewport();
    auto* header = viewport->findChild<QWidget*>(QStringLiteral("transcriptHeader"));
    ASSERT_NE(header, nullptr);
    for (int i = 0; i < 4; ++i) {
        auto* row = shown<QPushButton>(tab, QStringLiteral("outlineRow_%1").arg(i));
        // Row 3 is missing while the outline is folded to three rows; `shown` then gives up with a
        // null and the row is passed over.
        if (row) {
            EXPECT_GT(test::shots::inkShare(shot, test::shots::areaOf(row, dialog.data())), 0.01)
                << "outline row " << i << " is drawn";
        }
    }
    EXPECT_GT(test::shots::inkShare(shot, test::shots::areaOf(header, dialog.data())), 0.01)
        << "the outline is drawn in the header";
    // The picture is of the whole dialog, while the rows' rectangles are relative to the viewport,
    // so they are shifted by the viewport's place in the dialog.
    const QPoint listAt = viewport->mapTo(dialog.data(), QPoint());
    const QRect list = QRect(listAt, viewport->size());
    // Starts at 1 because row 0 is the header, checked above. Each rectangle is clipped to the
    // visible list: a row scrolled out becomes empty and is skipped, as its place in the picture
    // shows something else.
    for (int row = 1; row < tab->model()->rowCount(); ++row) {
        const QRect r =
            tab->list()->visualRect(tab->model()->index(row)).translated(listAt).intersected(list);
        if (!r.isEmpty()) {
            EXPECT_GT(test::shots::inkShare(shot, r), 0.01) << "segment row " << row << " is drawn";
        }
    }
    EXPECT_GT(test::shots::pixelsOf(shot, list, QColor(0xFF, 0xC5, 0x3D), 6), 40)
        << "the current hit is marked";
    // Asks for twice as many pixels as the current hit, since two of the three hits are drawn in
    // this colour.
    EXPECT_GT(test::shots::pixelsOf(shot, list, QColor(0xCE, 0xF1, 0xDF), 6), 80)
        << "the other hits are marked";
    ASSERT_TRUE(test::shots::saveForReview(shot, QStringLiteral("detail_transcript.png")));
}

namespace {

/// Whether `text` holds a character drawn as a mark in place of a picture: the play, pause,
/// fast-forward, turning-arrow and triangle signs, the bars, the chevrons, the gear, the magnifier
/// emoji or a private-use glyph.
bool holdsAMarkCharacter(const QString& text) {
    // Compared as full code points: the magnifier, 0x1F50D, takes two QChars in a QString, so a
    // search by single QChar could not find it.
    for (const char32_t c : text.toUcs4()) {
        if (c == 0x25B6 || c == 0x23F8 || c == 0x23E9 || c == 0x21BA || c == 0x21BB || c == 0x275A ||
            c == 0x1F50D || c == 0x25B2 || c == 0x25BC || c == 0x2699 || c == 0x2921 || c == 0x2922 ||
            c == 0xFE3F || c == 0xFE40 || (c >= 0xE000 && c <= 0xF8FF)) {
            return true;
        }
    }
    return false;
}

/// How many pixels of `area` in the picture differ from its first one (a mark's ink over the
/// background it stands on).
int inkIn(const QImage& image, QRect area) {
    const qreal dpr = image.devicePixelRatio();
    // Callers give the area in logical pixels, while pixel() counts those of the device. At a
    // ratio of 2, the area (13, 13, 22, 22) becomes (26, 26, 44, 44). It has to lie inside the
    // image.
    const QRect pixels(area.topLeft() * dpr, area.size() * dpr);
    // The first pixel at the top left stands for the background, so the area must be chosen with
    // its corner beside the mark and not on it.
    const QRgb background = image.pixel(pixels.topLeft());
    int ink = 0;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            const QColor c = QColor::fromRgba(image.pixel(x, y));
            const QColor b = QColor::fromRgba(background);
            // Lightness runs from 0 to 255; a difference above 40 leaves out faint smoothing at
            // the edges. A mark that differs from its background in hue alone would not be
            // counted.
            ink += std::abs(c.lightness() - b.lightness()) > 40 ? 1 : 0;
        }
    }
    return ink;
}

}  // namespace

// The player's play and pause marks, its jump and speed controls, the segments' and chapters'
// marks and the collapsed search pill are pictures: no text of the detail holds a sign standing
// in for one, and each shows ink where its picture goes, changing from play to pause.
TEST_F(NotesPageTranscriptTest, PlayAndPauseMarksJumpsAndTheSearchPillArePictures) {
    // Four chapters: the outline shows its chevron toggle.
    serveRecording(4);
    openDetail();
    ASSERT_TRUE(test::waitUntil([&] { return logic->hasChapters(); }, kBound));
    auto* card = shown<detail::ui::VoiceHeaderCard>(dialog, QStringLiteral("voiceHeaderCard"));
    ASSERT_NE(card, nullptr);
    QPushButton* play = card->playButton();
    // The white mark in the green circle at the centre of the button.
    const QRect markArea(13, 13, 22, 22);
    // Taken before the first press, to be the picture that the pause mark is compared with later.
    const QImage playFace = play->grab().toImage();
    EXPECT_GT(inkIn(playFace, markArea), 20) << "the play mark";
    EXPECT_TRUE(play->text().isEmpty());

    detail::ui::OriginalTextTab* tab = openTranscriptTab();
    ASSERT_NE(tab, nullptr);
    auto* delegate = static_cast<detail::ui::TranscriptRowDelegate*>(tab->list()->itemDelegate());
    // Gives a fresh picture of the first segment's mark at each call, so that it can be polled. It
    // scrolls first, since the rectangle and the grab both depend on where the row stands.
    const auto segmentMark = [&] {
        const int row = tab->model()->rowOfSegment(0);
        tab->list()->scrollTo(tab->model()->index(row));
        const QRect time = delegate->partsOf(0, tab->list()->visualRect(tab->model()->index(row))).time;
        const QImage shot = tab->list()->viewport()->grab().toImage();
        // Right of the time text: where the mark stands.
        const int text = QFontMetrics(tab->list()->font()).horizontalAdvance(QStringLiteral("00:00"));
        // The cut begins half the text's width plus 2 px into the time part and keeps that part's
        // right edge. With a text 36 wide in a part 60 wide it starts at 20 and is 40 wide.
        return shot.copy(QRect(QPoint(time.left() + text / 2 + 2, time.top()) * shot.devicePixelRatio(),
                               QSize(time.width() - text / 2 - 2, time.height()) * shot.devicePixelRatio()));
    };
    const QImage segmentPlay = segmentMark();
    // The copy keeps its device pixel ratio and inkIn multiplies by it again, so the size is
    // divided first.
    EXPECT_GT(inkIn(segmentPlay, QRect(QPoint(0, 0), segmentPlay.size() / segmentPlay.devicePixelRatio())),
              10);

    QTest::mouseClick(play, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return logic->isPlaying(); }, kBound));
    ASSERT_TRUE(test::waitUntil([&] { return play->grab().toImage() != playFace; }, kBound))
        << "a pause mark";
    EXPECT_GT(inkIn(play->grab().toImage(), markArea), 20);
    // Playback starts at 0, which lies in segment 0, so that segment's mark has to change along
    // with the card's button.
    EXPECT_TRUE(test::waitUntil([&] { return segmentMark() != segmentPlay; }, kBound))
        << "the playing segment shows the pause mark";

    // The jumps and the speed control show their pictures.
    for (const char* name : {"seekBack", "seekForward"}) {
        SCOPED_TRACE(name);
        auto* jump = shown<QPushButton>(card, QString::fromLatin1(name));
        ASSERT_NE(jump, nullptr);
        EXPECT_TRUE(jump->text().isEmpty());
        EXPECT_GT(inkIn(jump->grab().toImage(), QRect(QPoint(0, 0), jump->size())), 10);
    }
    auto* speedIcon = shown<QLabel>(card, QStringLiteral("speedIcon"));
    ASSERT_NE(speedIcon, nullptr);
    EXPECT_GT(inkIn(speedIcon->grab().toImage(), QRect(QPoint(0, 0), speedIcon->size())), 10);

    auto* toggle = shown<QPushButton>(tab, QStringLiteral("outlineToggle"));
    ASSERT_NE(toggle, nullptr);
    // The whole text is compared here, so an arrow sign written next to the word would fail.
    EXPECT_EQ(toggle->text(), QStringLiteral("展开"));
    EXPECT_FALSE(toggle->icon().isNull()) << "the chevron";

    // The window-mode switch and the speakers' settings show their pictures.
    for (const char* name : {"windowMode", "transcriptSettings"}) {
        SCOPED_TRACE(name);
        auto* button = shown<QPushButton>(dialog, QString::fromLatin1(name));
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->text().isEmpty());
        EXPECT_GT(inkIn(button->grab().toImage(), QRect(QPoint(0, 0), button->size())), 10);
    }

    // The collapsed search pill: the grey picture left of "搜索".
    auto* pill = shown<QPushButton>(dialog, QStringLiteral("searchCollapsed"));
    ASSERT_NE(pill, nullptr);
    EXPECT_EQ(pill->text(), QStringLiteral("搜索"));
    const int label = pill->fontMetrics().horizontalAdvance(pill->text());
    // Picture (16), gap (4) and word are centred together, so the word begins at half of the width
    // minus the word plus 20. A pill 96 wide with a word of 28 gives 44; the area checked then
    // runs from 8 up to 42 and stops before the word.
    const int labelLeft = (pill->width() - label + 16 + 4) / 2;
    EXPECT_GT(inkIn(pill->grab().toImage(), QRect(8, 8, labelLeft - 10, 16)), 10) << "the search picture";

    // A search's navigation pill: the white arrows up and down.
    QTest::mouseClick(pill, Qt::LeftButton);
    auto* bar = dialog->page()->searchBar();
    QTest::keyClicks(bar->field(), QStringLiteral("ab"));
    QTest::keyClick(bar->field(), Qt::Key_Return);
    for (const char* name : {"searchPrevious", "searchNext"}) {
        SCOPED_TRACE(name);
        auto* arrow = shown<QPushButton>(tab, QString::fromLatin1(name));
        ASSERT_NE(arrow, nullptr);
        EXPECT_TRUE(arrow->text().isEmpty());
        EXPECT_FALSE(arrow->icon().isNull());
    }
    const QImage up =
        shown<QPushButton>(tab, QStringLiteral("searchPrevious"))->icon().pixmap(16, 16).toImage();
    const QImage down =
        shown<QPushButton>(tab, QStringLiteral("searchNext"))->icon().pixmap(16, 16).toImage();
    EXPECT_EQ(up, down.transformed(QTransform().rotate(180))) << "the same arrow turned half a turn";
    // Guards the comparison above, which two blank pictures, or one that looks the same upside
    // down, would also pass.
    EXPECT_NE(up, down);

    // The chapters: the green mark after the time of each.
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("detailTab_2")), Qt::LeftButton);
    auto* time = shown<QPushButton>(dialog, QStringLiteral("chapterTime_1"));
    ASSERT_NE(time, nullptr);
    EXPECT_FALSE(time->icon().isNull());

    // Done last, when the search has run and the outline and chapters have been shown.
    // findChildren also returns hidden widgets, so texts on tabs not in front are covered; widgets
    // that are neither button nor label give an empty text and pass.
    for (QWidget* w : dialog->findChildren<QWidget*>()) {
        QString text;
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            text = b->text();
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            text = l->text();
        }
        EXPECT_FALSE(holdsAMarkCharacter(text))
            << w->objectName().toStdString() << ": " << text.toStdString();
    }
}

namespace {

/// The colour of the dialog's picture at `at` of `part` (a point in the part's own coordinates).
QColor colourAt(const QImage& picture, QWidget* dialog, QWidget* part, QPoint at) {
    // The point is carried into the dialog's coordinates and then scaled to device pixels, since
    // the picture was grabbed from the dialog as a whole.
    return QColor::fromRgb(picture.pixel(part->mapTo(dialog, at) * picture.devicePixelRatio()));
}

// Wide bounds allow for smoothing at the edges. (40, 190, 100) passes, while white and pale greens
// fail by their red, which must stay below 90.
bool isAccentGreen(const QColor& c) {
    return c.green() > 150 && c.red() < 90 && c.blue() < 150;
}

bool isWhite(const QColor& c) {
    return c.red() > 235 && c.green() > 235 && c.blue() > 235;
}

/// A neutral grey lighter than the text and darker than the white card: a pending step's ring.
bool isLightGrey(const QColor& c) {
    // Red may be 141 to 235 and isWhite starts at 236, so no colour counts as both.
    return std::abs(c.red() - c.green()) < 16 && std::abs(c.green() - c.blue()) < 16 && c.red() > 140 &&
           c.red() < 236;
}

}  // namespace

// While a recording is summarised, the steps' markers are drawn as the dialog shows them: the
// finished step a green disc holding a white check, the current one a green ring round a green dot
// with white between, a later one a grey ring round its number. No text holds a check, dot or
// cross sign that the installed fonts may lack.
TEST_F(NotesPageTranscriptTest, TheSummaryStepsMarkersAreDrawn) {
    serveRecording();
    // The note is already in the service's store, so it is changed there, before openDetail lets
    // the window pull it.
    served().pullStore.back().set_summary_status(1);
    openDetail();
    ASSERT_TRUE(test::waitUntil([&] { return logic->isSummaryProgressVisible(); }, kBound));
    // Halfway through the estimate: the first step is done and the second under way.
    KeyValueStore& store = shell->session().services().keyValueStore();
    const QString key = notes::SummaryProgressStore::kKeyPrefix + QStringLiteral("n1");
    // Read back once the progress is visible, because the record is made by the window and the
    // test just moves its start. The other fields are kept and the whole record is written again.
    QJsonObject record = store.get(key).toObject();
    ASSERT_FALSE(record.isEmpty());
    // Seconds times 500 is half the estimate in milliseconds: for 120 s the start moves to 60000
    // ms ago, so half the time seems to have passed without any waiting.
    record.insert("started_at_ms",
                  QDateTime::currentMSecsSinceEpoch() - record.value("estimated_seconds").toInteger() * 500);
    store.put(key, record);
    ASSERT_TRUE(test::waitUntil(
        [&] { return logic->summaryProgressStage() == notes::SummaryProgressStage::actionItems; }, kBound));
    // The object names hold the state as well as the step's index, so finding these three already
    // shows which step is done, current and pending.
    QWidget* done = shown<QWidget>(dialog, QStringLiteral("completed_0"));
    QWidget* current = shown<QWidget>(dialog, QStringLiteral("active_1"));
    QWidget* later = shown<QWidget>(dialog, QStringLiteral("inactive_2"));
    ASSERT_TRUE(done && current && later);
    // The points probed below are fixed for a marker of 20 px, so its size is checked before they
    // are used.
    for (QWidget* marker : {done, current, later}) {
        EXPECT_EQ(marker->size(), QSize(20, 20)) << marker->objectName().toStdString();
    }
    const QImage picture = dialog->grab().toImage();
    ASSERT_TRUE(shots::saveForReview(picture, QStringLiteral("summary_step_markers.png")));
    const auto at = [&](QWidget* marker, int x, int y) { return colourAt(picture, dialog, marker, {x, y}); };

    // The disc: green at its edges all round, inside the 20 px box.
    for (const QPoint edge : {QPoint(10, 2), QPoint(2, 10), QPoint(17, 10), QPoint(10, 17)}) {
        EXPECT_TRUE(isAccentGreen(at(done, edge.x(), edge.y())))
            << edge.x() << "," << edge.y() << " " << at(done, edge.x(), edge.y()).name().toStdString();
    }
    // The check: in the disc's middle, pixels of white laid over the green (its thin strokes
    // blend with the disc at their edges), where the green would otherwise be.
    int white = 0;
    int green = 0;
    for (int y = 4; y < 16; ++y) {
        for (int x = 4; x < 16; ++x) {
            const QColor c = at(done, x, y);
            // Looser than isWhite because the strokes are thin and mixed with green. Red above 140
            // here and below 90 for the accent green keeps any pixel from counting twice. The
            // square holds 144 pixels, of which 8 must be white and 40 green.
            white += c.red() > 140 && c.green() > 220 && c.blue() > 180 ? 1 : 0;
            green += isAccentGreen(c) ? 1 : 0;
        }
    }
    EXPECT_GE(white, 8) << "no white check on the disc";
    EXPECT_GE(green, 40) << "the disc is not filled";

    // The current step: ring, white, dot from the top edge to the middle.
    EXPECT_TRUE(isAccentGreen(at(current, 10, 1))) << at(current, 10, 1).name().toStdString();
    // Going down the middle column, x = 10: the ring at y = 1, the white gap at 4 and the dot at
    // 10. A filled disc would fail at this point, an empty ring at the next one.
    EXPECT_TRUE(isWhite(at(current, 10, 4))) << at(current, 10, 4).name().toStdString();
    EXPECT_TRUE(isAccentGreen(at(current, 10, 10))) << at(current, 10, 10).name().toStdString();
    // The ring is met on the left as well, so it is not just a line along the top.
    EXPECT_TRUE(isAccentGreen(at(current, 1, 10))) << at(current, 1, 10).name().toStdString();

    // The later step: a grey ring and a number inside it, white between.
    int ring = 0;
    // The middles of the four sides, on the outermost pixels 0 and 19. Three of the four are
    // enough.
    for (const QPoint edge : {QPoint(10, 0), QPoint(0, 10), QPoint(19, 10), QPoint(10, 19)}) {
        ring += isLightGrey(at(later, edge.x(), edge.y())) ? 1 : 0;
    }
    EXPECT_GE(ring, 3) << "no grey ring";
    EXPECT_TRUE(isWhite(at(later, 3, 10))) << at(later, 3, 10).name().toStdString();
    int number = 0;
    for (int y = 5; y < 15; ++y) {
        // A box of 8 by 10 pixels inside the ring, clear of its line, so anything not white there
        // comes from the number.
        for (int x = 6; x < 14; ++x) {
            number += isWhite(at(later, x, y)) ? 0 : 1;
        }
    }
    EXPECT_GE(number, 4) << "no number in the ring";

    for (QWidget* w : dialog->findChildren<QWidget*>()) {
        QString text;
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            text = b->text();
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            text = l->text();
        }
        // The check, the filled circle and the multiplication sign each fit in one QChar, so
        // contains() is enough here.
        EXPECT_FALSE(text.contains(QChar(0x2713)) || text.contains(QChar(0x25CF)) ||
                     text.contains(QChar(0x00D7)))
            << w->objectName().toStdString() << ": " << text.toStdString();
    }
}
