// The main window's read of the clipboard for the long-note window's Ctrl+V: the bitmap is read
// again when the clipboard is not ready yet, and an empty clipboard gives no answer.
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "long_note/clipboard_image_file.h"
#include "support/test_support.h"

using namespace vorlen;

namespace {

// Runs readClipboardImageFile to its end with a scripted bitmap source and a temporary folder in
// place of the system clipboard. The source times or counts its own calls, and the answer and the
// folder show what came of them. Both an empty byte array and nullopt make the reader ask again,
// with the third read as the last.
struct Reads {
    QList<qint64> at;
    QElapsedTimer clock;
};

TEST(ClipboardImageFile, AnEmptyClipboardIsReadThreeTimes80MsApartThenAnswersNothing) {
    QTemporaryDir folder;
    auto reads = std::make_shared<Reads>();
    reads->clock.start();
    long_note::ClipboardImageSources sources;
    sources.folder = folder.path();
    sources.bitmap = [reads]() -> std::optional<QByteArray> {
        reads->at.append(reads->clock.elapsed());
        return QByteArray();
    };
    const std::optional<QString> answer = test::runTask(long_note::readClipboardImageFile(sources));
    EXPECT_FALSE(answer.has_value());
    ASSERT_EQ(reads->at.size(), 3);
    // The bound sits 10 ms under the nominal gap, so a timer that fires slightly early still
    // passes.
    EXPECT_GE(reads->at[1] - reads->at[0], 70);
    EXPECT_GE(reads->at[2] - reads->at[1], 70);
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).isEmpty());
}

TEST(ClipboardImageFile, ABitmapThatArrivesOnTheLastReadIsWrittenWithItsFormat) {
    QTemporaryDir folder;
    int reads = 0;
    // The explicit length is 4 signature bytes plus 11 text characters. The space after \xE0 also
    // ends the hex escape.
    const QByteArray jpeg("\xFF\xD8\xFF\xE0 jpeg bytes", 15);
    long_note::ClipboardImageSources sources;
    sources.folder = folder.path();
    sources.bitmap = [&reads, jpeg]() -> std::optional<QByteArray> {
        // Reads 1 and 2 give nullopt, read 3 the bytes.
        return ++reads < 3 ? std::nullopt : std::optional<QByteArray>(jpeg);
    };
    const std::optional<QString> answer = test::runTask(long_note::readClipboardImageFile(sources));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(reads, 3);
    EXPECT_TRUE(answer->startsWith(folder.path()));
    EXPECT_TRUE(answer->endsWith(".jpg")) << answer->toStdString();
    QFile written(*answer);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), jpeg);
}

}  // namespace
