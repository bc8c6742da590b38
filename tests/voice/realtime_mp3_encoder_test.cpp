/*
 * Checks the encoder that turns PCM into an MP3 file chunk by chunk while also writing a raw copy
 * of the input. The tests drive it through start, chunks and stop, then judge the files left on
 * disk: frame headers, decoded loudness and a byte comparison of the copy. Others cover chunks
 * that split a sample, an output that breaks midway, and calls before start or after stop. The raw
 * copy has to survive even when the MP3 is lost.
 */
#include <QFile>
#include <QTemporaryDir>

#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <lame/lame.h>
#include <unistd.h>

#include <cmath>

#include <qcoro/qcorotask.h>

#include "voice/realtime_mp3_encoder.h"
#include "voice_fixture.h"

using namespace vorlen;
using namespace vorlen::test;

namespace {

// A missing file and an empty one both give an empty array, so callers that care have to compare
// with known content.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

/// Feeds `pcm` in pieces of the given sizes (cycled) and returns the MP3 bytes.
QByteArray encodeInPieces(const QString& dir, const QString& name, const QByteArray& pcm,
                          const QList<int>& sizes) {
    RealtimeMp3Encoder::Settings s;
    s.outputPath = dir + "/" + name + ".mp3";
    s.pcmCopyPath = dir + "/" + name + ".pcm";
    RealtimeMp3Encoder encoder(s);
    EXPECT_TRUE(QCoro::waitFor(encoder.start()));
    qsizetype at = 0;
    for (int i = 0; at < pcm.size(); ++i) {
        // The sizes must not be empty, as the index is taken modulo their count, and must not all
        // be zero, or the loop would never advance.
        const int n = sizes.at(i % sizes.size());
        // mid() shortens the last piece to what is left. The result is not checked here, because a
        // piece too small to complete a sample answers false without being an error.
        QCoro::waitFor(encoder.addPcmChunk(pcm.mid(at, n)));
        at += n;
    }
    const auto path = QCoro::waitFor(encoder.stop());
    EXPECT_EQ(path, s.outputPath);
    EXPECT_EQ(readAll(s.pcmCopyPath), pcm) << "the copy is the input, byte for byte";
    return readAll(s.outputPath);
}

TEST(RealtimeMp3EncoderTest, WritesMpeg2LayerThreeMonoAtThirtyTwoKbpsThatDecodesToTheInput) {
    QTemporaryDir dir;
    const QByteArray pcm = tone(3000);
    const QByteArray mp3 = encodeInPieces(dir.path(), "a", pcm, {16000});
    ASSERT_GT(mp3.size(), 144 * 10);
    // Every frame: sync, MPEG-2 (version bits 10), Layer III (01), 32 kbps (index 4 in the
    // MPEG-2 table), 16 kHz (index 2), mono (11); 144 bytes a frame without padding.
    int frames = 0;
    // A frame holds 576 samples, 36 ms at 16 kHz, and 32 kbps over 36 ms is 1152 bits or 144
    // bytes. The fixed step works only without padding; one padded frame would put the next sync
    // byte out of place.
    for (qsizetype at = 0; at + 4 <= mp3.size(); at += 144, ++frames) {
        const auto* h = reinterpret_cast<const uchar*>(mp3.constData() + at);
        ASSERT_EQ(h[0], 0xFF) << "frame " << frames;
        // For example, a second byte of 0xF3 passes both checks: shifted right by 3 its low two
        // bits are 10, shifted by 1 they are 01. A third byte of 0x48 gives bitrate index 4, rate
        // index 2 and a clear padding bit.
        EXPECT_EQ((h[1] >> 3) & 3, 2) << "MPEG-2";
        EXPECT_EQ((h[1] >> 1) & 3, 1) << "Layer III";
        EXPECT_EQ(h[2] >> 4, 4) << "32 kbps";
        EXPECT_EQ((h[2] >> 2) & 3, 2) << "16 kHz";
        EXPECT_EQ((h[2] >> 1) & 1, 0) << "no padding";
        EXPECT_EQ(h[3] >> 6, 3) << "mono";
    }
    // Catches a file cut inside its last frame, which the loop would still count as a whole one.
    EXPECT_EQ(frames * 144, mp3.size());

    // Decoded, the tone comes back: as many samples within one frame plus the codec's delay,
    // and about the same loudness.
    hip_t hip = hip_decode_init();
    std::vector<short> left(100'000), right(100'000);
    std::vector<short> decoded;
    for (qsizetype at = 0; at < mp3.size(); at += 144) {
        int n = hip_decode(hip, reinterpret_cast<unsigned char*>(const_cast<char*>(mp3.constData() + at)),
                           144, left.data(), right.data());
        // One call may not hand out everything it has decoded, so it is called again without new
        // bytes until nothing more comes. A negative result, an error, ends the loop too.
        while (n > 0) {
            decoded.insert(decoded.end(), left.begin(), left.begin() + n);
            n = hip_decode(hip, nullptr, 0, left.data(), right.data());
        }
    }
    hip_decode_exit(hip);
    const qsizetype inSamples = pcm.size() / 2;
    EXPECT_GE(qsizetype(decoded.size()), inSamples);
    // At most 576 + 2304 = 2880 extra samples are allowed, for filling the last frame and for the
    // codec's delay.
    EXPECT_LE(qsizetype(decoded.size()), inSamples + 576 + 2 * 1152);
    auto rms = [](const short* s, size_t n) {
        double sum = 0;
        for (size_t i = 0; i < n; ++i) {
            sum += double(s[i]) * s[i];
        }
        return std::sqrt(sum / double(n));
    };
    const auto* in = reinterpret_cast<const short*>(pcm.constData());
    // Skips the first 4,000 samples, where the delay would distort the level, and compares the
    // next 30,000. Loudness is used because the decoded samples are shifted against the input and
    // cannot be compared one by one.
    const double a = rms(in + 4000, 30'000), b = rms(decoded.data() + 4000, 30'000);
    EXPECT_NEAR(b / a, 1.0, 0.15);
}

TEST(RealtimeMp3EncoderTest, OddPacketsShiftNothing) {
    QTemporaryDir dir;
    const QByteArray pcm = tone(2000);
    const QByteArray even = encodeInPieces(dir.path(), "even", pcm, {3200});
    // The first piece leaves one byte over and the second completes it, 1 + 1599 = 1600; then 7
    // leaves one over and the final 1 completes that. A lost or misplaced byte would shift the
    // samples after it and change the MP3.
    const QByteArray odd = encodeInPieces(dir.path(), "odd", pcm, {3201, 1599, 7, 1});
    EXPECT_EQ(odd, even) << "an odd byte waits for its sample's other half";
}

/// Makes every later write to the open file at `path` fail, as a lost disk does: its descriptor
/// now names a read-only one. False when the file is not open here.
bool breakOpenFile(const QString& path) {
    // The links under /proc/self/fd name the resolved path, so the target has to be resolved as
    // well before comparing.
    const QString target = QFileInfo(path).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::System | QDir::Files)) {
        if (QFile::symLinkTarget(fds.filePath(fd)) != target) {
            continue;
        }
        const int readOnly = ::open("/dev/null", O_RDONLY);
        // dup2 keeps the descriptor's number, so the encoder goes on using it without noticing,
        // and its writes fail because the new file is open for reading only.
        const bool swapped = readOnly >= 0 && ::dup2(readOnly, fd.toInt()) >= 0;
        ::close(readOnly);
        return swapped;
    }
    return false;
}

TEST(RealtimeMp3EncoderTest, ThePcmCopyStaysWholeAfterTheEncoderBreaks) {
    QTemporaryDir dir;
    RealtimeMp3Encoder::Settings s;
    s.outputPath = dir.filePath("broken.mp3");
    s.pcmCopyPath = dir.filePath("broken.pcm");
    RealtimeMp3Encoder encoder(s);
    ASSERT_TRUE(QCoro::waitFor(encoder.start()));
    const QByteArray pcm = tone(8000);
    qsizetype at = 0;
    // Ten good pieces go in first, so the output breaks in the middle of a recording and not at
    // its start.
    for (; at < 32'000; at += 3200) {
        QCoro::waitFor(encoder.addPcmChunk(pcm.mid(at, 3200)));
    }
    ASSERT_TRUE(breakOpenFile(s.outputPath));
    int failed = 0;
    for (; at < pcm.size(); at += 3201) {  // odd pieces: a carried byte must reach the copy too
        failed +=
            QCoro::waitFor(encoder.encode(pcm.mid(at, 3201))) == RealtimeMp3Encoder::ChunkResult::failed;
    }
    // Which piece first reports the failure is left open; it is enough that one does.
    EXPECT_GT(failed, 0) << "the MP3 can no longer be written";
    EXPECT_EQ(QCoro::waitFor(encoder.stop()), std::nullopt) << "no MP3 is handed on";
    EXPECT_EQ(readAll(s.pcmCopyPath), pcm) << "the raw recording is whole, byte for byte";
}

TEST(RealtimeMp3EncoderTest, BeforeStartAndAfterStopNothingIsWrittenAndStopAnswersOnce) {
    QTemporaryDir dir;
    RealtimeMp3Encoder::Settings s;
    // No path for a raw copy is set, so this also covers an encoder that writes only the MP3.
    s.outputPath = dir.filePath("x/y.mp3");
    RealtimeMp3Encoder encoder(s);
    EXPECT_FALSE(QCoro::waitFor(encoder.addPcmChunk(tone(100))));
    EXPECT_FALSE(QFile::exists(s.outputPath));
    // A file already there is replaced.
    QDir().mkpath(dir.filePath("x"));
    QFile old(s.outputPath);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old contents");
    old.close();
    ASSERT_TRUE(QCoro::waitFor(encoder.start()));
    // The old contents are gone as soon as start returns, before any sound has been added.
    EXPECT_EQ(QFileInfo(s.outputPath).size(), 0);
    EXPECT_FALSE(QCoro::waitFor(encoder.addPcmChunk(QByteArray(1, '\x01')))) << "one byte is no sample";
    // Even with no whole sample received, the first stop hands over the path; the second has
    // nothing left to hand over.
    EXPECT_EQ(QCoro::waitFor(encoder.stop()), s.outputPath);
    EXPECT_EQ(QCoro::waitFor(encoder.stop()), std::nullopt);
    EXPECT_FALSE(QCoro::waitFor(encoder.addPcmChunk(tone(100))));
}

TEST(RealtimeMp3EncoderTest, AnOutputThatCannotBeOpenedFailsTheStart) {
    QTemporaryDir dir;
    QFile blocker(dir.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    RealtimeMp3Encoder::Settings s;
    s.outputPath = dir.filePath("file/inside.mp3");  // a folder that is a file
    RealtimeMp3Encoder encoder(s);
    EXPECT_FALSE(QCoro::waitFor(encoder.start()));
    // A failed start leaves the encoder as if never started, so stop gives no path to a file that
    // does not exist.
    EXPECT_FALSE(encoder.running());
    EXPECT_EQ(QCoro::waitFor(encoder.stop()), std::nullopt);
}

}  // namespace
