#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "support/test_support.h"
#include "transfer/chunk_file_reader.h"

namespace vorlen::test {
namespace {

// From an offset, chunks come in file order whether read ahead or on demand; the last one is
// short and a read past the end is empty.
TEST(ChunkFileReaderTest, ReadsChunksInOrderFromTheOffsetWithAShortTail) {
    QTemporaryDir dir;
    const QString path = dir.filePath("clip.mp4");
    QByteArray bytes(10000, '\0');
    for (int i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>((i * 7 + i / 13) & 0xFF);
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();

    ChunkFileReader reader(path);
    ASSERT_TRUE(runTask(reader.open(1000)));
    EXPECT_EQ(runTask(reader.next(4000)), bytes.mid(1000, 4000));
    reader.prefetch(4000);
    reader.prefetch(4000);  // one read ahead at most: the second call is ignored
    EXPECT_EQ(runTask(reader.next(4000)), bytes.mid(5000, 4000));
    EXPECT_EQ(runTask(reader.next(4000)), bytes.mid(9000));
    EXPECT_TRUE(runTask(reader.next(4000)).isEmpty());
}

TEST(ChunkFileReaderTest, AMissingFileFailsToOpenAndReadsNothing) {
    QTemporaryDir dir;
    ChunkFileReader reader(dir.filePath("gone.bin"));
    EXPECT_FALSE(runTask(reader.open(0)));
    EXPECT_TRUE(runTask(reader.next(100)).isEmpty());
}

}  // namespace
}  // namespace vorlen::test
