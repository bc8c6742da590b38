// The audio bar of a served audio-file note, pressed in the composed window: the file comes from
// the object storage into its local copy, the window's player plays that copy, the card shows it
// playing, and a second press pauses.
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "app/notes_page_fixture.h"
#include "detail/note_detail_logic.h"
#include "detail/ui/note_detail_dialog.h"
#include "detail/ui/note_detail_page.h"
#include "local_service/routes/recording_summary_state.h"
#include "local_service/routes/sync_socket_state.h"
#include "local_service/routes/transfer_state.h"
#include "platform/system_file_opener.h"
#include "support/scripted_audio_player.h"
#include "support/service_round_trip.h"
#include "sync/connection_sync.h"
#include "voice/ui/voice_container_widget.h"

namespace {

class NotesPageVoiceTest : public NotesPageWiringTest {};

// The desktop's opener: what the card handed it.
class RecordingOpener final : public vorlen::platform::SystemFileOpener {
public:
    void openWithDefaultProgram(const QString& path) override { calls << "open|" + path; }
    void revealInFolder(const QString& path) override { calls << "reveal|" + path; }
    QStringList calls;
};

TEST_F(NotesPageVoiceTest, TheAudioBarOfAFileNotePlaysItsDownloadedCopyAndASecondPressPauses) {
    ServedStorage storage(*service);
    QByteArray mp3(48'000, '\0');
    for (qsizetype i = 0; i < mp3.size(); ++i) {
        mp3[i] = char(i * 7 % 251);
    }
    service->state<local::TransferState>().objects.insert("test/7/file/voice1.mp3", mp3);
    PulledItem note = servedNote("voice", "", 1720000060);
    note.set_type(5);
    auto* attached = note.add_attachment();
    attached->set_file_id("voice1");
    attached->set_name("会议录音.mp3");
    attached->set_path("test/7/file/voice1.mp3");
    attached->set_url("test/7/file/voice1.mp3");
    attached->set_size(mp3.size());
    attached->set_duration(95);
    served().pullStore.push_back(note);

    QTemporaryDir runtime;
    test::ScriptedAudioPlayer* player = nullptr;
    auto media = std::make_unique<NotesPageMedia>(NotesPageMedia::Deps{
        nullptr, {}, runtime.path() + "/pictures", [&player]() -> std::unique_ptr<AudioPlayer> {
            auto p = std::make_unique<test::ScriptedAudioPlayer>();
            player = p.get();
            return p;
        }});
    signIn();
    start([&](AppShell& s) { return media->extras(s); });
    ASSERT_TRUE(test::waitUntil([&] { return listed() == QStringList{"voice"}; }, 15000));
    notes::ui::NoteListView* list = parts().page->list();
    // The card paints its file block; the bar's play mark sits 44..64 px into the block.
    const auto barPoint = [&]() -> std::optional<QPoint> {
        list->viewport()->repaint();
        const auto layout = list->cardLayout(0);
        for (const auto& p : layout ? layout->parts : decltype(layout->parts){}) {
            if (p.part == notes::ui::MediaPart::file) {
                return p.rect.translated(list->cardRect(0).topLeft()).topLeft() + QPoint(54, 20);
            }
        }
        return std::nullopt;
    };
    ASSERT_TRUE(test::waitUntil([&] { return barPoint().has_value(); }, 15000))
        << "the card shows its audio bar";
    ASSERT_NE(player, nullptr);
    const auto shownPlaying = [&] {
        const auto list = parts().controller->contentList();
        return !list.isEmpty() && list.first().isPlay;
    };

    RecordingOpener opener;
    vorlen::platform::SystemFileOpener::setInstance(&opener);
    const auto restoreOpener = qScopeGuard([] { vorlen::platform::SystemFileOpener::setInstance(nullptr); });
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, *barPoint());
    ASSERT_TRUE(test::waitUntil([&] { return !player->played.isEmpty(); }, 15000)) << "the copy was fetched";
    const auto& played = player->played.first();
    EXPECT_TRUE(played.deviceFile) << "the local copy plays, not the address";
    QFile copy(played.source);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << played.source.toStdString();
    EXPECT_EQ(copy.readAll(), mp3) << "byte for byte what the storage holds";
    // Generous bounds: the card's state follows through the list's reload, slow with every core busy.
    EXPECT_TRUE(test::waitUntil(shownPlaying, 15000)) << "the card shows it playing";
    EXPECT_EQ(player->state(), AudioPlayerState::playing);
    // A new connection's catch-up reads the list again from the store: the card still shows the
    // audio playing.
    const int rounds = parts().catchUp->rounds();
    service->state<local::SyncSocketState>().dropAll();
    ASSERT_TRUE(test::waitUntil(
        [&] { return parts().catchUp->rounds() > rounds && !parts().catchUp->isRunning(); }, 20000));
    ASSERT_TRUE(test::settleWithService(*service));
    EXPECT_TRUE(shownPlaying()) << "the reloaded list keeps the playing mark";

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, *barPoint());
    EXPECT_TRUE(test::waitUntil([&] { return player->state() == AudioPlayerState::paused; }, 15000));
    EXPECT_TRUE(test::waitUntil([&] { return !shownPlaying(); }, 15000));
    EXPECT_EQ(player->played.size(), 1);
    // Playing fetched the file for the player: no folder window or program for it.
    EXPECT_TRUE(opener.calls.isEmpty()) << opener.calls.join(',').toStdString();
    shell.reset();
    media.reset();
}

// A short voice note in the list: its transcript above its body, "AI润色" pressed on the card
// reaches the service and turns the body to its progress, the toggle hides the transcript and the
// bar plays the note through the window's player.
TEST_F(NotesPageVoiceTest, AVoiceNoteCardShowsItsTranscriptPolishesHidesItsTextAndPlays) {
    ServedStorage storage(*service);
    service->state<local::TransferState>().objects.insert("test/7/voice/v1.mp3", QByteArray(32'000, '\x11'));
    PulledItem note = servedNote("v1", "明天下午三点开会", 1720000060);
    note.set_type(3);
    auto* attached = note.add_attachment();
    attached->set_file_id("vf1");
    attached->set_name("v1.mp3");
    attached->set_path("test/7/voice/v1.mp3");
    attached->set_url("test/7/voice/v1.mp3");
    attached->set_size(32'000);
    attached->set_duration(10);
    served().pullStore.push_back(note);

    QTemporaryDir runtime;
    test::ScriptedAudioPlayer* player = nullptr;
    auto media = std::make_unique<NotesPageMedia>(NotesPageMedia::Deps{
        nullptr, {}, runtime.path() + "/pictures", [&player]() -> std::unique_ptr<AudioPlayer> {
            auto p = std::make_unique<test::ScriptedAudioPlayer>();
            player = p.get();
            return p;
        }});
    signIn();
    start([&](AppShell& s) { return media->extras(s); });
    ASSERT_TRUE(test::waitUntil([&] { return listed() == QStringList{"v1"}; }, 15000));
    notes::ui::NoteListView* list = parts().page->list();
    const auto voiceRect = [&]() -> std::optional<QRect> {
        list->viewport()->repaint();
        const auto layout = list->cardLayout(0);
        for (const auto& p : layout ? layout->parts : decltype(layout->parts){}) {
            if (p.part == notes::ui::MediaPart::voice) {
                return p.rect.translated(list->cardRect(0).topLeft());
            }
        }
        return std::nullopt;
    };
    const auto body = [&]() -> voice::ui::VoiceContainerWidget* {
        for (QWidget* w : QApplication::allWidgets()) {
            if (auto* b = qobject_cast<voice::ui::VoiceContainerWidget*>(w); b && b->audioId() == "vf1") {
                return b;
            }
        }
        return nullptr;
    };
    ASSERT_TRUE(test::waitUntil([&] { return voiceRect().has_value() && body(); }, 15000));
    const auto layout = list->cardLayout(0);
    ASSERT_FALSE(layout->text.isEmpty()) << "the transcript is drawn";
    EXPECT_LT(layout->text.bottom(), voiceRect()->top() - list->cardRect(0).top()) << "above the body";
    EXPECT_NEAR(body()->widthFactor(), 0.375, 0.005);
    EXPECT_EQ(body()->shownTexts(), (QStringList{"AI润色", "隐藏文字"}));
    if (const QString dir = qEnvironmentVariable("VORLEN_SCREENSHOT_DIR"); !dir.isEmpty()) {
        EXPECT_TRUE(list->viewport()
                        ->grab(list->cardRect(0).adjusted(-8, -8, 8, 8))
                        .save(QDir(dir).filePath(QStringLiteral("voice_note_card.png"))));
    }
    // A control of the body, pressed where the card draws it.
    const auto pressOnCard = [&](const QString& name) {
        QWidget* control = body() ? body()->button(name) : nullptr;
        ASSERT_NE(control, nullptr) << name.toStdString();
        const QPoint at = voiceRect()->topLeft() + control->mapTo(body(), control->rect().center());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    };

    // "隐藏文字" takes the transcript off the card and "查看文字" brings it back.
    pressOnCard("voiceToggleText");
    EXPECT_TRUE(test::waitUntil(
        [&] {
            voiceRect();
            return list->cardLayout(0) && list->cardLayout(0)->text.isEmpty();
        },
        15000))
        << "the transcript is hidden";
    EXPECT_TRUE(body()->shownTexts().contains("查看文字"));
    pressOnCard("voiceToggleText");
    EXPECT_TRUE(test::waitUntil(
        [&] {
            voiceRect();
            return list->cardLayout(0) && !list->cardLayout(0)->text.isEmpty();
        },
        15000));

    pressOnCard("voicePolish");
    auto& summaries = service->state<local::RecordingSummaryState>();
    ASSERT_TRUE(test::waitUntil([&] { return summaries.polishBodies.size() == 1; }, 15000));
    EXPECT_EQ(summaries.polishBodies.first().value("unique_id").toString(), "vf1");
    EXPECT_EQ(summaries.polishBodies.first().value("result").toString(), "明天下午三点开会");
    EXPECT_TRUE(test::waitUntil(
        [&] { return voiceRect() && body() && body()->shownTexts() == QStringList{"AI润色中..."}; }, 15000))
        << "the card shows the polish under way";
    const auto rows = shell->session().services().noteStore().select(
        QStringLiteral("SELECT polish_status FROM TABLE_NOTE_LIST WHERE unique_id = 'v1'"), {});
    ASSERT_TRUE(rows && !rows->isEmpty());
    EXPECT_EQ(rows->first().value("polish_status").toInt(), 1);

    // The bar plays the note: its file is fetched into the local copy and the card follows.
    const QPoint bar = voiceRect()->topLeft() + QPoint(54, 20);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, bar);
    ASSERT_TRUE(test::waitUntil([&] { return player && !player->played.isEmpty(); }, 15000));
    EXPECT_TRUE(test::waitUntil(
        [&] {
            voiceRect();
            return body() && body()->record() && body()->record()->playState == AudioPlayState::playing;
        },
        15000))
        << "the body follows the window's player";
    shell.reset();
    media.reset();
}

// A summarised recording's card ends its body in "查看总结" (the summary entrance); pressed where the
// card draws it, it opens the note's detail and reports its point.
TEST_F(NotesPageVoiceTest, ARecordingsSummaryEntranceOpensItsDetail) {
    PulledItem note = servedNote("r1", "周会录音", 1720000060);
    note.set_type(3);
    note.set_sound_type(2);
    note.set_summary_status(2);
    auto* attached = note.add_attachment();
    attached->set_file_id("rf1");
    attached->set_name("r1.mp3");
    attached->set_duration(600);
    served().pullStore.push_back(note);
    QTemporaryDir runtime;
    auto media = std::make_unique<NotesPageMedia>(
        NotesPageMedia::Deps{nullptr, {}, runtime.path() + "/pictures", [] {
                                 return std::make_unique<test::ScriptedAudioPlayer>();
                             }});
    signIn();
    start([&](AppShell& s) { return media->extras(s); });
    ASSERT_TRUE(test::waitUntil([&] { return listed() == QStringList{"r1"}; }, 15000));
    ASSERT_TRUE(settled());
    notes::ui::NoteListView* list = parts().page->list();
    const auto voiceRect = [&]() -> std::optional<QRect> {
        list->viewport()->repaint();
        const auto layout = list->cardLayout(0);
        for (const auto& p : layout ? layout->parts : decltype(layout->parts){}) {
            if (p.part == notes::ui::MediaPart::voice) {
                return p.rect.translated(list->cardRect(0).topLeft());
            }
        }
        return std::nullopt;
    };
    const auto body = [&]() -> voice::ui::VoiceContainerWidget* {
        for (QWidget* w : QApplication::allWidgets()) {
            if (auto* b = qobject_cast<voice::ui::VoiceContainerWidget*>(w); b && b->audioId() == "rf1") {
                return b;
            }
        }
        return nullptr;
    };
    ASSERT_TRUE(test::waitUntil(
        [&] { return voiceRect().has_value() && body() && body()->button("voiceSummaryEntrance"); }, 15000));
    QWidget* entrance = body()->button("voiceSummaryEntrance");
    const QPoint at = voiceRect()->topLeft() + entrance->mapTo(body(), entrance->rect().center());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QPointer<detail::ui::NoteDetailDialog> dialog = shownDetailDialog(15000);
    ASSERT_FALSE(dialog.isNull()) << "the entrance opens the detail";
    EXPECT_EQ(dialog->page()->logic()->noteUniqueId(), QStringLiteral("r1"));
    EXPECT_TRUE(
        test::waitUntil([&] { return !service->requestsTo("/v1/system/visitor/2537").empty(); }, 15000))
        << "the entrance's own point, not the card's tap";
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return dialog.isNull(); }, 15000));
    shell.reset();
    media.reset();
}

}  // namespace
