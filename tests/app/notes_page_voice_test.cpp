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
#include "support/screenshot_checks.h"
#include "support/scripted_audio_player.h"
#include "support/service_round_trip.h"
#include "sync/connection_sync.h"
#include "voice/ui/voice_container_widget.h"

namespace {

class NotesPageVoiceTest : public NotesPageWiringTest {
protected:
    // A served note of `type` with one audio attachment (stored at `path` when it is not empty).
    static PulledItem audioNote(const char* id, const char* text, int type, const char* fileId,
                                const char* name, const char* path, qint64 size, int duration) {
        PulledItem note = servedNote(id, text, 1720000060);
        note.set_type(type);
        auto* attached = note.add_attachment();
        attached->set_file_id(fileId);
        attached->set_name(name);
        if (*path != '\0') {
            attached->set_path(path);
            attached->set_url(path);
            attached->set_size(size);
        }
        attached->set_duration(duration);
        return note;
    }

    // Signs in and opens the window with its media on a scripted player; `player` is the last
    // player the window made.
    void startWithScriptedPlayer() {
        media = std::make_unique<NotesPageMedia>(NotesPageMedia::Deps{
            nullptr, {}, runtime.path() + "/pictures", [this]() -> std::unique_ptr<AudioPlayer> {
                auto p = std::make_unique<test::ScriptedAudioPlayer>();
                player = p.get();
                return p;
            }});
        signIn();
        start([this](AppShell& s) { return media->extras(s); });
    }

    // Where the first card draws its `part`, in the list's viewport.
    std::optional<QRect> firstCardPart(notes::ui::MediaPart part) {
        notes::ui::NoteListView* list = parts().page->list();
        list->viewport()->repaint();
        const auto layout = list->cardLayout(0);
        for (const auto& p : layout ? layout->parts : decltype(layout->parts){}) {
            if (p.part == part) {
                return p.rect.translated(list->cardRect(0).topLeft());
            }
        }
        return std::nullopt;
    }

    static voice::ui::VoiceContainerWidget* voiceBody(const QString& audioId) {
        for (QWidget* w : QApplication::allWidgets()) {
            if (auto* b = qobject_cast<voice::ui::VoiceContainerWidget*>(w); b && b->audioId() == audioId) {
                return b;
            }
        }
        return nullptr;
    }

    void TearDown() override {
        shell.reset();
        media.reset();
        NotesPageWiringTest::TearDown();
    }

    QTemporaryDir runtime;
    std::unique_ptr<NotesPageMedia> media;
    test::ScriptedAudioPlayer* player = nullptr;
};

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
    served().pullStore.push_back(
        audioNote("voice", "", 5, "voice1", "会议录音.mp3", "test/7/file/voice1.mp3", mp3.size(), 95));
    startWithScriptedPlayer();
    ASSERT_TRUE(test::waitUntil([&] { return listed() == QStringList{"voice"}; }, 15000));
    // The list is read again after the start's catch-up: a press while it is laid out anew may
    // land beside the bar.
    ASSERT_TRUE(startUpSettled() && settled());
    notes::ui::NoteListView* list = parts().page->list();
    // The card paints its file block; the bar's play mark sits 44..64 px into the block.
    const auto barPoint = [&]() -> std::optional<QPoint> {
        const auto file = firstCardPart(notes::ui::MediaPart::file);
        return file ? std::optional<QPoint>(file->topLeft() + QPoint(54, 20)) : std::nullopt;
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
}

// A short voice note in the list: its transcript above its body, "AI润色" pressed on the card
// reaches the service and turns the body to its progress, the toggle hides the transcript and the
// bar plays the note through the window's player.
TEST_F(NotesPageVoiceTest, AVoiceNoteCardShowsItsTranscriptPolishesHidesItsTextAndPlays) {
    ServedStorage storage(*service);
    service->state<local::TransferState>().objects.insert("test/7/voice/v1.mp3", QByteArray(32'000, '\x11'));
    served().pullStore.push_back(
        audioNote("v1", "明天下午三点开会", 3, "vf1", "v1.mp3", "test/7/voice/v1.mp3", 32'000, 10));
    startWithScriptedPlayer();
    ASSERT_TRUE(test::waitUntil([&] { return listed() == QStringList{"v1"}; }, 15000));
    // The first sync's catch-up may pull the note again and store the service's copy over the
    // card's own states: the presses below come after it.
    ASSERT_TRUE(startUpSettled() && settled());
    notes::ui::NoteListView* list = parts().page->list();
    const auto voiceRect = [&] { return firstCardPart(notes::ui::MediaPart::voice); };
    const auto body = [] { return voiceBody(QStringLiteral("vf1")); };
    ASSERT_TRUE(test::waitUntil([&] { return voiceRect().has_value() && body(); }, 15000));
    const auto layout = list->cardLayout(0);
    ASSERT_FALSE(layout->text.isEmpty()) << "the transcript is drawn";
    EXPECT_LT(layout->text.bottom(), voiceRect()->top() - list->cardRect(0).top()) << "above the body";
    EXPECT_NEAR(body()->widthFactor(), 0.375, 0.005);
    EXPECT_EQ(body()->shownTexts(), (QStringList{"AI润色", "隐藏文字"}));
    // The card as drawn: its transcript's words and the body's bar and pills show where they stand.
    list->viewport()->repaint();
    const QRect around = list->cardRect(0).adjusted(-8, -8, 8, 8);
    const QImage card = list->viewport()->grab(around).toImage();
    const QPoint cardAt = list->cardRect(0).topLeft() - around.topLeft();
    EXPECT_GT(test::shots::inkShare(card, layout->text.translated(cardAt)), 0.02) << "the transcript's words";
    EXPECT_GT(test::shots::inkShare(card, voiceRect()->translated(-around.topLeft())), 0.05)
        << "the voice body: its bar and its pills";
    for (const char* name : {"voicePolish", "voiceToggleText"}) {
        QWidget* control = body()->button(QString::fromLatin1(name));
        ASSERT_NE(control, nullptr) << name;
        const QRect at(voiceRect()->topLeft() + control->mapTo(body(), QPoint()) - around.topLeft(),
                       control->size());
        EXPECT_GT(test::shots::inkShare(card, at), 0.02) << name << " shows its label";
    }
    EXPECT_TRUE(test::shots::saveForReview(card, QStringLiteral("voice_note_card.png")));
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
}

// A summarised recording's card ends its body in "查看总结" (the summary entrance); pressed where the
// card draws it, it opens the note's detail and reports its point.
TEST_F(NotesPageVoiceTest, ARecordingsSummaryEntranceOpensItsDetail) {
    PulledItem note = audioNote("r1", "周会录音", 3, "rf1", "r1.mp3", "", 0, 600);
    note.set_sound_type(2);
    note.set_summary_status(2);
    served().pullStore.push_back(note);
    startWithScriptedPlayer();
    ASSERT_TRUE(test::waitUntil([&] { return listed() == QStringList{"r1"}; }, 15000));
    ASSERT_TRUE(startUpSettled() && settled());
    notes::ui::NoteListView* list = parts().page->list();
    const auto voiceRect = [&] { return firstCardPart(notes::ui::MediaPart::voice); };
    const auto body = [] { return voiceBody(QStringLiteral("rf1")); };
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
}

}  // namespace
