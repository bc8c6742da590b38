// The audio bar of a served audio-file note, pressed in the composed window: the file comes from
// the object storage into its local copy, the window's player plays that copy, the card shows it
// playing, and a second press pauses.
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "app/notes_page_fixture.h"
#include "local_service/routes/sync_socket_state.h"
#include "local_service/routes/transfer_state.h"
#include "platform/system_file_opener.h"
#include "support/scripted_audio_player.h"
#include "support/service_round_trip.h"
#include "sync/connection_sync.h"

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

}  // namespace
