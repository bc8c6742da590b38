#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "support/test_support.h"
#include "transfer/part_file_writer.h"

namespace vorlen::test {
namespace {

QByteArray block(int index, qsizetype size) {
    QByteArray b(size, '\0');
    for (qsizetype i = 0; i < size; ++i) {
        b[i] = static_cast<char>((index * 31 + i) & 0xFF);
    }
    return b;
}

// Blocks far beyond the queue's bound, appended faster than they are written, all land in order
// after what the file held; the space callback fires once the queue empties again.
TEST(PartFileWriterTest, KeepsEveryBlockInOrderBehindExistingBytes) {
    QTemporaryDir dir;
    const QString path = dir.filePath("clip.mp4.part");
    QFile seed(path);
    ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
    seed.write("head");
    seed.close();
    PartFileWriter writer(path);
    int spaced = 0;
    writer.onSpace([&] { ++spaced; });
    ASSERT_TRUE(writer.open());
    QByteArray expected("head");
    QList<QByteArray> blocks;
    for (int i = 0; i < 40; ++i) {
        blocks.append(block(i, 256 * 1024 + i));
        expected += blocks.back();
    }
    for (const QByteArray& b : blocks) {
        writer.append(b);
    }
    EXPECT_TRUE(runTask(writer.finish()));
    EXPECT_EQ(writer.queuedBytes(), 0);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), expected);
    // The appends outran the writer by far, so the queue drained through its half-way mark.
    EXPECT_TRUE(waitUntil([&] { return spaced > 0; }));
}

TEST(PartFileWriterTest, AFailedWriteIsReported) {
    if (!QFile::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    PartFileWriter writer("/dev/full");
    ASSERT_TRUE(writer.open());
    writer.append(block(0, 64 * 1024));
    EXPECT_FALSE(runTask(writer.finish()));
    EXPECT_TRUE(writer.failed());
}

}  // namespace
}  // namespace vorlen::test
