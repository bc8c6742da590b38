#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "platform/multimedia/system_audio.h"

using namespace vorlen;

// Without a sound device (as on a build machine) the system's microphone and output say so
// instead of failing hard; with one, a missing file is an error of the player, not of the program.
TEST(SystemAudioTest, MissingDevicesAndFilesAreRefusedNotFatal) {
    auto mic = makeSystemAudioInput();
    const auto devices = mic->inputDevices();
    ASSERT_TRUE(devices.has_value());
    if (devices->isEmpty()) {
        EXPECT_FALSE(mic->start());
        EXPECT_FALSE(mic->errorText().isEmpty());
    }
    mic->stop();
    QTemporaryDir dir;
    auto player = makeSystemAudioPlayer();
    const bool started = player->play(dir.filePath("missing.mp3"), true, 0);
    if (!started) {
        EXPECT_FALSE(player->errorText().isEmpty());
    }
    player->stop();
    EXPECT_EQ(player->state(), AudioPlayerState::stopped);
}
