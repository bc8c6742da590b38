// The microphone the program is composed with: the file named by VORLEN_AUDIO_INPUT_FILE in test
// and dev builds, played as the recorder reads a microphone; no device for a file it cannot use.
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include "app/audio_input_choice.h"
#include "platform/file_audio_input.h"
#include "support/test_support.h"

namespace vorlen {
namespace {

/// A WAV file of `samples` 16-bit samples at `rate` Hz over `channels` channels.
QByteArray wavOf(const QByteArray& samples, quint32 rate = 16000, quint16 channels = 1) {
    QByteArray out("RIFF");
    const auto u32 = [&out](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    };
    const auto u16 = [&out](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        out.append(b, 2);
    };
    u32(36 + samples.size());
    out.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(channels);
    u32(rate);
    u32(rate * channels * 2);
    u16(channels * 2);
    u16(16);
    out.append("data");
    u32(samples.size());
    out.append(samples);
    return out;
}

QString written(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

TEST(AudioInputChoiceTest, ASpeechWavPlaysAsTheMicrophoneAndAnythingElseHasNoDevice) {
    QTemporaryDir dir;
    QByteArray speech;
    for (int i = 0; i < 3200; ++i) {
        const qint16 s = qint16((i % 40 - 20) * 800);
        speech.append(reinterpret_cast<const char*>(&s), 2);
    }
    const QString good = written(dir, "speech.wav", wavOf(speech));
    const struct {
        QString file;
        bool device;
    } cases[] = {
        {good, true},
        {dir.filePath("missing.wav"), false},
        {written(dir, "raw.pcm", speech), false},  // no WAV header
        {written(dir, "cd.wav", wavOf(speech, 44100, 2)), false},
        {written(dir, "empty.wav", QByteArray()), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        std::unique_ptr<AudioInput> input = chooseAudioInput(AppEnvironment::test, c.file)();
        ASSERT_NE(dynamic_cast<FileAudioInput*>(input.get()), nullptr);
        const std::optional<QList<AudioInputDevice>> devices = input->inputDevices();
        EXPECT_EQ(devices && !devices->isEmpty(), c.device);
        if (!c.device) {
            continue;
        }
        QByteArray heard;
        QObject::connect(input.get(), &AudioInput::pcm, [&](const QByteArray& pcm) { heard += pcm; });
        ASSERT_TRUE(input->start());
        ASSERT_TRUE(test::waitUntil([&] { return heard.size() >= speech.size() + 1600; }, 15000));
        EXPECT_EQ(heard.left(speech.size()), speech) << "the file's samples, then silence";
        EXPECT_EQ(heard.mid(speech.size(), 1600), QByteArray(1600, '\0'));
        input->stop();
    }
    // Pre and release builds never read the variable: the system's microphone.
    for (AppEnvironment build : {AppEnvironment::pre, AppEnvironment::release}) {
        EXPECT_EQ(dynamic_cast<FileAudioInput*>(chooseAudioInput(build, good)().get()), nullptr);
    }
    EXPECT_EQ(dynamic_cast<FileAudioInput*>(chooseAudioInput(AppEnvironment::dev, QString())().get()),
              nullptr);
}

}  // namespace
}  // namespace vorlen
