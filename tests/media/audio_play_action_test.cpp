#include <gtest/gtest.h>

#include "controls/media/audio_play_action.h"
#include "editor/media_hosts.h"
#include "support/test_support.h"

namespace vorlen::controls {
namespace {

/// The shared audio player comes with the audio engine; this one records its calls.
class FakeAudioPlayback final : public editor::AudioPlayback {
public:
    std::optional<editor::AudioPlayInfo> audioInfo(const QString& id) const override {
        if (!infos.contains(id)) {
            return std::nullopt;
        }
        return infos.value(id);
    }
    void playWithMeta(const QString& id, const QString& type, const Media&, const QString& address) override {
        calls.append("play|" + id + "|" + type + "|" + address);
    }
    void pause() override { calls.append("pause"); }
    QHash<QString, editor::AudioPlayInfo> infos;
    QStringList calls;
};

ContentBean audioNote(const QString& key, const QString& url, const QString& path) {
    Media m;
    m.id = key + "-a";
    m.url = url;
    m.path = path;
    ContentBean n;
    n.unique_id = key;
    n.type = QStringLiteral("file");
    n.attachment = MediaList{m};
    return n;
}

TEST(AudioPlayAction, PlaysFromTheWebAddressOrTheSignedKeyAndPausesAPlayingNote) {
    FakeAudioPlayback audio;
    const auto play = audioPlaybackAction(&audio, [](QString key) -> QCoro::Task<std::optional<QString>> {
        co_return "https://cdn.test/" + key;
    });
    play(audioNote("a", "https://web/a.mp3", "k/a.mp3"), 40);
    play(audioNote("b", "", "k/b.mp3"), 40);
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return audio.calls.size() == 2; }));
    EXPECT_EQ(audio.calls,
              (QStringList{"play|a|file|https://web/a.mp3", "play|b|file|https://cdn.test/k/b.mp3"}));
    audio.infos.insert("a", editor::AudioPlayInfo{"a", editor::AudioPlayState::playing, 3, 40});
    play(audioNote("a", "https://web/a.mp3", "k/a.mp3"), 40);
    EXPECT_EQ(audio.calls.last(), "pause");
    // A local file path is never handed over as a web address.
    play(audioNote("c", "file:///etc/passwd", ""), 1);
    // A note played after it goes the same way: once it is handed over, the file's turn is past.
    play(audioNote("d", "https://web/d.mp3", ""), 1);
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return audio.calls.size() >= 4; }));
    EXPECT_EQ(audio.calls.mid(3), QStringList{"play|d|file|https://web/d.mp3"});
}

}  // namespace
}  // namespace vorlen::controls
