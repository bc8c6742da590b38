// A picked raw recording is converted to MP3 with LAME before it becomes a file note.
#include <QtMath>

#include "composer_fixture.h"
#include "voice/pcm_file_mp3_encoder.h"

#include <QDirIterator>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

using namespace vorlen;
using namespace vorlen::test;

// Adds a real encoder to the composer fixture and records the notes created, so a test can compare
// them with the MP3 files left on disk.
class PcmTest : public ComposerTest {
protected:
    void SetUp() override {
        ComposerTest::SetUp();
        encoder = std::make_unique<PcmFileMp3Encoder>(home->filePath("tmp"));
        pcmEncoder = encoder.get();
        // The composer from the base SetUp was built without an encoder and keeps that null
        // pointer, so a new one replaces it. Tracking has to follow, since the connection belongs
        // to one composer.
        composer = makeComposer();
        track(*composer);
    }
    // One second of a 440 Hz tone, 16 kHz mono 16-bit.
    QString tone(const QString& name, int seconds = 1) {
        QByteArray pcm;
        for (int i = 0; i < 16000 * seconds; ++i) {
            // The peak of 8000 is well inside the 16-bit range of 32767, so the cast cannot
            // overflow.
            const qint16 s = qint16(8000 * qSin(2 * M_PI * 440 * i / 16000.0));
            // Two bytes per sample at 16000 samples make 32000 bytes for each second.
            pcm.append(reinterpret_cast<const char*>(&s), 2);
        }
        return writeFile(home->filePath("picked/" + name), pcm);
    }
    QString mp3Folder() const { return home->filePath("tmp/pcm_encode"); }
    // Still alive while TearDown destroys the composer that points at it.
    std::unique_ptr<PcmFileMp3Encoder> encoder;
    /// Every MP3 the conversions left, wherever under "pcm_encode".
    QStringList mp3s() const {
        QStringList out;
        // Searches subfolders, because recordings of the same name end up in different folders
        // under the same file name.
        QDirIterator it(mp3Folder(), {"*.mp3"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            out << it.next();
        }
        return out;
    }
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
    ASSERT_EQ(mp3s().size(), 1);
    EXPECT_TRUE(mp3s().first().endsWith("/memo.mp3"));
    QFile mp3(mp3s().first());
    ASSERT_TRUE(mp3.open(QIODevice::ReadOnly));
    const QByteArray head = mp3.read(3);
    // An MP3 starts either with an ID3 tag or directly with a frame, whose sync is eleven set
    // bits: 0xFF, then the top three bits of the next byte. For example 0xFB & 0xE0 = 0xE0. The
    // casts matter, as char may be signed.
    EXPECT_TRUE(head.startsWith("ID3") || (uchar(head[0]) == 0xFF && (uchar(head[1]) & 0xE0) == 0xE0));
    EXPECT_FALSE(composer->encoding());
    EXPECT_FALSE(progress.isEmpty());
}

TEST_F(PcmTest, ACancelledConversionCreatesNoNoteAndLeavesNoMp3) {
    // Thirty seconds, 960000 bytes, leave plenty still to convert when the cancel arrives.
    const QString pcm = tone("long.pcm", 30);
    QObject::connect(composer.get(), &notes::ContentBottomController::encodingChanged, composer.get(), [&] {
        // The signal reports a change in either direction; the check limits the cancel to the
        // start.
        if (composer->encoding()) {
            composer->cancelPcmEncoding();
        }
    });
    runTask(composer->handleFileSelect(pcm));
    EXPECT_TRUE(created.isEmpty());
    EXPECT_TRUE(mp3s().isEmpty()) << "nothing left behind";
    EXPECT_FALSE(composer->encoding());
}

TEST_F(PcmTest, EmptyOrMissingRecordingsAreRefusedAndOtherExtensionsAreFiles) {
    runTask(composer->handleFileSelect(writeFile(home->filePath("picked/empty.pcm"), {})));
    EXPECT_TRUE(created.isEmpty());
    ASSERT_FALSE(toasts.calls.empty());
    EXPECT_TRUE(toasts.calls.back().contains("文件为空，无法编码"));
    runTask(composer->handleFileSelect(home->filePath("picked/gone.pcm")));
    EXPECT_TRUE(toasts.calls.back().contains("获取文件失败"));
    // Only the last extension counts: this is a text file, so it becomes a note without any
    // conversion.
    runTask(composer->handleFileSelect(picked("notes.pcm.txt")));
    ASSERT_EQ(created.size(), 1);
    EXPECT_TRUE(mp3s().isEmpty());
}

TEST_F(PcmTest, ASecondRecordingWhileOneConvertsIsDropped) {
    // The task is held, not awaited: the call runs to its first suspension, so the conversion is
    // already marked as running when it returns.
    auto first = composer->handleFileSelect(tone("a.pcm", 10));
    EXPECT_TRUE(composer->encoding());
    // Ends without a note of its own; the first task is finished only afterwards, and its name is
    // the one checked below.
    runTask(composer->handleFileSelect(tone("b.pcm")));
    runTask(std::move(first));
    ASSERT_EQ(created.size(), 1);
    const QJsonArray media =
        QJsonDocument::fromJson(noteRow(lastCreated()).value("attachment").toString().toUtf8()).array();
    EXPECT_EQ(media.first().toObject().value("name").toString(), "a.mp3");
}

TEST_F(PcmTest, TwoRecordingsOfOneNameBecomeTwoFiles) {
    const QString a = tone("memo.pcm");
    runTask(composer->handleFileSelect(a));
    // Same file name in another folder with other content: one second of constant samples.
    const QString b = writeFile(home->filePath("other/memo.pcm"), QByteArray(32000, '\x02'));
    runTask(composer->handleFileSelect(b));
    ASSERT_EQ(created.size(), 2);
    const QStringList files = mp3s();
    ASSERT_EQ(files.size(), 2) << "the second never overwrites the first";
    EXPECT_NE(files[0], files[1]);
    for (const QString& f : files) {
        EXPECT_TRUE(f.endsWith("/memo.mp3"));
        EXPECT_GT(QFileInfo(f).size(), 0);
    }
}

TEST(PcmFileMp3EncoderTest, AnUnreadableFileFailsAndProgressStaysInItsRange) {
    QTemporaryDir dir;
    PcmFileMp3Encoder encoder(dir.path());
    const QString path = dir.filePath("locked.pcm");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(64000, '\x03'));
    f.close();
    // With write permission only, opening the file for reading fails for an ordinary user.
    QFile::setPermissions(path, QFileDevice::WriteOwner);
    QList<double> seen;
    auto progress = [&](double p) { seen << p; };
    const auto outcome = QCoro::waitFor(encoder.encodeFile(
        path, [] { return false; }, progress));
    // A privileged user can read the file regardless of its permissions, so the result is not
    // judged in that case.
    if (QFileInfo(path).isReadable()) {
        GTEST_SKIP() << "running as a user who reads every file";
    }
    EXPECT_EQ(outcome.status, notes::PcmMp3Encoder::Status::failed);
    // Not even the initial 0.0 is reported when the recording cannot be opened.
    EXPECT_TRUE(seen.isEmpty());
}

TEST(PcmFileMp3EncoderTest, ProgressRisesWithinZeroAndOneAndReachesOneOnlyOnSuccess) {
    QTemporaryDir dir;
    PcmFileMp3Encoder encoder(dir.path());
    const QString path = dir.filePath("a.pcm");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Six seconds, 192000 bytes, are enough for at least one report between the first 0.0 and the
    // last 1.0.
    f.write(QByteArray(32000 * 6, '\x04'));
    f.close();
    QList<double> seen;
    const auto ok = QCoro::waitFor(encoder.encodeFile(
        path, [] { return false; }, [&](double p) { seen << p; }));
    ASSERT_EQ(ok.status, notes::PcmMp3Encoder::Status::success);
    ASSERT_GE(seen.size(), 3);
    EXPECT_EQ(seen.first(), 0.0);
    EXPECT_EQ(seen.last(), 1.0);
    // Starts at 1 to compare neighbours. With the first value at 0.0 and no step downwards, the
    // whole list lies between 0 and 1.
    for (int i = 1; i < seen.size(); ++i) {
        EXPECT_GE(seen[i], seen[i - 1]);
        EXPECT_LE(seen[i], 1.0);
    }
    // Without this the 1.0 of the successful run would still be in the list and fail the last
    // check.
    seen.clear();
    // The cancel callback says yes from its first call. Early progress values are allowed, but
    // never 1.0, which stands for a finished file.
    const auto stopped = QCoro::waitFor(encoder.encodeFile(
        path, [] { return true; }, [&](double p) { seen << p; }));
    EXPECT_EQ(stopped.status, notes::PcmMp3Encoder::Status::cancelled);
    EXPECT_FALSE(seen.contains(1.0));
}
