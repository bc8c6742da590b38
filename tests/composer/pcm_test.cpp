// A picked raw recording is converted to MP3 with LAME before it becomes a file note.
#include <QtMath>

#include "composer_fixture.h"
#include "notes/composer/lame_pcm_mp3_encoder.h"

using namespace vorlen;
using namespace vorlen::test;

class PcmTest : public ComposerTest {
protected:
    void SetUp() override {
        ComposerTest::SetUp();
        encoder = std::make_unique<notes::LamePcmMp3Encoder>(home->filePath("tmp"));
        pcmEncoder = encoder.get();
        composer = makeComposer();
        track(*composer);
    }
    // One second of a 440 Hz tone, 16 kHz mono 16-bit.
    QString tone(const QString& name, int seconds = 1) {
        QByteArray pcm;
        for (int i = 0; i < 16000 * seconds; ++i) {
            const qint16 s = qint16(8000 * qSin(2 * M_PI * 440 * i / 16000.0));
            pcm.append(reinterpret_cast<const char*>(&s), 2);
        }
        return writeFile(home->filePath("picked/" + name), pcm);
    }
    QString mp3Folder() const { return home->filePath("tmp/pcm_encode"); }
    std::unique_ptr<notes::LamePcmMp3Encoder> encoder;
};

TEST_F(PcmTest, ARecordingBecomesAnMp3FileNote) {
    QList<double> progress;
    QObject::connect(composer.get(), &notes::ContentBottomController::encodingProgressChanged, composer.get(),
                     [&] { progress << composer->encodingProgress(); });
    runTask(composer->handleFileSelect(tone("memo.PCM")));
    ASSERT_EQ(created.size(), 1) << "an upper-case extension is a recording too";
    const QJsonArray media =
        QJsonDocument::fromJson(noteRow(lastCreated()).value("attachment").toString().toUtf8()).array();
    ASSERT_EQ(media.size(), 1);
    EXPECT_EQ(media.first().toObject().value("name").toString(), "memo.mp3");
    QFile mp3(mp3Folder() + "/memo.mp3");
    ASSERT_TRUE(mp3.open(QIODevice::ReadOnly));
    const QByteArray head = mp3.read(3);
    EXPECT_TRUE(head.startsWith("ID3") || (uchar(head[0]) == 0xFF && (uchar(head[1]) & 0xE0) == 0xE0));
    EXPECT_FALSE(composer->encoding());
    EXPECT_FALSE(progress.isEmpty());
}

TEST_F(PcmTest, ACancelledConversionCreatesNoNoteAndLeavesNoMp3) {
    const QString pcm = tone("long.pcm", 30);
    QObject::connect(composer.get(), &notes::ContentBottomController::encodingChanged, composer.get(), [&] {
        if (composer->encoding()) {
            composer->cancelPcmEncoding();
        }
    });
    runTask(composer->handleFileSelect(pcm));
    EXPECT_TRUE(created.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(mp3Folder() + "/long.mp3"));
    EXPECT_FALSE(composer->encoding());
}

TEST_F(PcmTest, EmptyOrMissingRecordingsAreRefusedAndOtherExtensionsAreFiles) {
    runTask(composer->handleFileSelect(writeFile(home->filePath("picked/empty.pcm"), {})));
    EXPECT_TRUE(created.isEmpty());
    ASSERT_FALSE(toasts.calls.empty());
    EXPECT_TRUE(toasts.calls.back().contains("文件为空，无法编码"));
    runTask(composer->handleFileSelect(home->filePath("picked/gone.pcm")));
    EXPECT_TRUE(toasts.calls.back().contains("获取文件失败"));
    runTask(composer->handleFileSelect(picked("notes.pcm.txt")));
    ASSERT_EQ(created.size(), 1);
    EXPECT_FALSE(QDir(mp3Folder()).exists() && !QDir(mp3Folder()).isEmpty());
}

TEST_F(PcmTest, ASecondRecordingWhileOneConvertsIsDropped) {
    auto first = composer->handleFileSelect(tone("a.pcm", 10));
    EXPECT_TRUE(composer->encoding());
    runTask(composer->handleFileSelect(tone("b.pcm")));
    runTask(std::move(first));
    ASSERT_EQ(created.size(), 1);
    const QJsonArray media =
        QJsonDocument::fromJson(noteRow(lastCreated()).value("attachment").toString().toUtf8()).array();
    EXPECT_EQ(media.first().toObject().value("name").toString(), "a.mp3");
}
