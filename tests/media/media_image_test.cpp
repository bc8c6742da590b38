#include <gtest/gtest.h>

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <ctime>

#include "controls/media/media_image_source.h"
#include "controls/media/ui/media_image_widget.h"
#include "local_service/routes/transfer_state.h"
#include "support/service_round_trip.h"
#include "transfer/transfer_fixture.h"

namespace vorlen::controls {
namespace {

qint64 threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

QByteArray png(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return bytes;
}

quint32 crc32(const QByteArray& bytes) {
    quint32 c = 0xFFFFFFFFu;
    for (const char ch : bytes) {
        c ^= quint8(ch);
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
    }
    return c ^ 0xFFFFFFFFu;
}

QByteArray chunk(const char* type, const QByteArray& data) {
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s << quint32(data.size());
    const QByteArray body = QByteArray(type) + data;
    out += body;
    QByteArray crc;
    QDataStream(&crc, QIODevice::WriteOnly) << crc32(body);
    return out + crc;
}

/// A whole, valid PNG of `side` × `side` black-and-white pixels: about 50 KB for 20000, which
/// declares 400 million pixels.
QByteArray hugePng(int side) {
    QByteArray header;
    QDataStream(&header, QIODevice::WriteOnly)
        << quint32(side) << quint32(side) << quint8(1) << quint8(0) << quint8(0) << quint8(0) << quint8(0);
    const QByteArray rows(qsizetype(side) * (1 + (side + 7) / 8), '\0');
    return QByteArray::fromHex("89504E470D0A1A0A") + chunk("IHDR", header) +
           chunk("IDAT", qCompress(rows, 9).mid(4)) + chunk("IEND", {});
}

Media attachment(const QString& id, const QString& path) {
    Media m;
    m.id = id;
    m.path = path;
    return m;
}

TEST(MediaImageRequest, KeyAndInstruction) {
    MediaImageRequest r;
    r.media = attachment("f1", "image/f1.png");
    EXPECT_EQ(r.effectiveCacheKey(), "f1");
    EXPECT_FALSE(r.instruction());
    r.resizeWidth = 300;
    EXPECT_EQ(r.effectiveCacheKey(), "f1_300");
    EXPECT_EQ(r.instruction(), QStringLiteral("image/resize,w_300"));
    r.process = QStringLiteral("video/snapshot,t_1000,m_fast,ar_auto");
    EXPECT_EQ(r.instruction(), r.process);
    EXPECT_EQ(r.effectiveCacheKey(), "f1_300");
    r.cacheKey = QStringLiteral("mine");
    EXPECT_EQ(r.effectiveCacheKey(), "mine");
    r.media.id = QString();
    EXPECT_FALSE(r.isDrawable());
}

class MediaImageTest : public test::TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        source = std::make_unique<MediaImageSource>(tokens.get());
    }
    void TearDown() override {
        source.reset();
        TransferTest::TearDown();
    }
    std::unique_ptr<MediaImageWidget> widget(const Media& m, MediaImageWidget::Options options = {}) {
        auto w = std::make_unique<MediaImageWidget>(source.get(), m, std::move(options));
        w->resize(100, 100);
        w->show();
        return w;
    }
    std::unique_ptr<MediaImageSource> source;
};

TEST_F(MediaImageTest, LocalFileIsDrawnWithoutSigning) {
    const QString file = writeFile(home->path() + "/pictures/local.png", png(800, 400));
    MediaImageWidget::Options options;
    options.resizeWidth = 200;
    QSize told;
    options.onSize = [&](QSize s) { told = s; };
    auto w = widget(attachment("local1", file), options);
    // Decoded on the thread pool.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->state() == MediaImageWidget::State::loaded; }, 5000));
    EXPECT_EQ(w->image().width(), 200);  // decoded at the resize width
    EXPECT_EQ(told, QSize(200, 100));
    ASSERT_TRUE(test::settleWithService(*service));
    EXPECT_EQ(stsRequests(), 0);
    // Without a file id nothing is drawn, even though the file exists.
    auto none = widget(attachment("", file));
    EXPECT_EQ(none->state(), MediaImageWidget::State::empty);
    EXPECT_EQ(none->sizeHint(), QSize(0, 0));
}

// A small file that declares 20000 × 20000 pixels, stored on this machine or in the storage: refused
// from its header before any pixel is decoded; the failure picture shows and the UI thread is never
// held up.
TEST_F(MediaImageTest, APictureDeclaringTooManyPixelsIsRefusedBeforeDecoding) {
    const QByteArray huge = hugePng(20000);
    ASSERT_LT(huge.size(), 2 * 1024 * 1024);
    const QString file = writeFile(home->path() + "/pictures/huge.png", huge);
    state().objects.insert("image/huge.png", huge);
    for (const Media& m : {attachment("hugeLocal", file), attachment("hugeRemote", "image/huge.png")}) {
        const std::string which = m.id->toStdString();
        // The UI thread's processor time between two ticks, not the wall clock: on a loaded
        // machine the thread waits for a core, which holds nothing up that decoding would.
        qint64 last = threadCpuMs();
        qint64 longest = 0;
        const auto beat = [&] {
            const qint64 now = threadCpuMs();
            longest = std::max(longest, now - last);
            last = now;
        };
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, beat);
        ticker.start(5);
        MediaImageWidget::Options options;
        options.resizeWidth = 300;
        auto w = widget(m, options);
        beat();
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->state() == MediaImageWidget::State::failed; }, 5000))
            << which;
        ticker.stop();
        EXPECT_LT(longest, 100) << which << ": the UI thread was held up";
        EXPECT_EQ(w->sizeHint(), QSize(60, 60)) << which << ": the failure picture";
    }
    const Result<QImage> refused = MediaImageSource::decodeBytes(huge, std::nullopt);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, ErrorCode::kTooLarge);
    EXPECT_TRUE(MediaImageSource::decodeBytes(png(100, 50), 40).ok()) << "a plain picture still decodes";
}

TEST_F(MediaImageTest, StorageScalesThePictureToTheResizeWidth) {
    state().objects.insert("image/big.png", png(1200, 600));
    MediaImageWidget::Options options;
    options.resizeWidth = 300;
    bool loaded = false;
    options.onLoad = [&](bool ok) { loaded = ok; };
    auto w = widget(attachment("big1", "image/big.png"), options);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->state() == MediaImageWidget::State::loaded; }, 5000));
    EXPECT_TRUE(loaded);
    EXPECT_EQ(w->image().size(), QSize(300, 150));
    EXPECT_EQ(state().processed, (QStringList{"image/resize,w_300"}));
    ASSERT_TRUE(w->address());
    EXPECT_TRUE(w->address()->endsWith("?x-oss-process=image/resize,w_300"));
    // The same attachment at the same width again comes from the cache.
    auto again = widget(attachment("big1", "image/big.png"), options);
    ASSERT_TRUE(QTest::qWaitFor([&] { return again->state() == MediaImageWidget::State::loaded; }, 5000));
    EXPECT_EQ(state().processed.size(), 1);
}

TEST_F(MediaImageTest, ThePictureIsKeptOnDiskForTheNextSource) {
    state().objects.insert("image/disk.png", png(600, 300));
    QTemporaryDir cache;
    MediaImageWidget::Options options;
    options.resizeWidth = 300;
    auto first = std::make_unique<MediaImageSource>(tokens.get(), nullptr, cache.path());
    MediaImageWidget a(first.get(), attachment("disk1", "image/disk.png"), options);
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.state() == MediaImageWidget::State::loaded; }, 5000));
    EXPECT_EQ(state().processed.size(), 1);
    // Another run: a new source over the same folder reads no byte from the storage.
    auto second = std::make_unique<MediaImageSource>(tokens.get(), nullptr, cache.path());
    MediaImageWidget b(second.get(), attachment("disk1", "image/disk.png"), options);
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.state() == MediaImageWidget::State::loaded; }, 5000));
    EXPECT_EQ(b.image().size(), QSize(300, 150));
    EXPECT_EQ(state().processed.size(), 1);
    EXPECT_EQ(QDir(cache.path()).entryList(QDir::Files).size(), 1);
}

TEST_F(MediaImageTest, FailureThenTapRetriesWithFreshCredentials) {
    state().objects.insert("image/flaky.png", png(400, 400));
    state().cdnNotFoundTimes = 1;
    MediaImageWidget::Options options;
    options.resizeWidth = 280;
    QList<bool> loads;
    options.onLoad = [&](bool ok) { loads.append(ok); };
    auto w = widget(attachment("flaky1", "image/flaky.png"), options);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->state() == MediaImageWidget::State::failed; }, 5000));
    EXPECT_EQ(loads, (QList<bool>{false}));
    const int credentialsBefore = stsRequests();
    QTest::mouseClick(w.get(), Qt::LeftButton, {}, w->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->state() == MediaImageWidget::State::loaded; }, 5000));
    EXPECT_EQ(loads, (QList<bool>{false, true}));
    EXPECT_EQ(stsRequests(), credentialsBefore + 1);  // forced: fetched anew
    EXPECT_EQ(w->image().width(), 280);
}

TEST_F(MediaImageTest, ErrorBuilderReplacesTheFailurePictureAndGetsTheReload) {
    state().objects.insert("image/eb.png", png(100, 100));
    state().cdnNotFoundTimes = 1;
    std::function<void()> reload;
    MediaImageWidget::Options options;
    options.errorBuilder = [&](std::function<void()> r) {
        reload = std::move(r);
        return new QWidget;
    };
    auto w = widget(attachment("eb1", "image/eb.png"), options);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->state() == MediaImageWidget::State::failed; }, 5000));
    ASSERT_TRUE(reload);
    reload();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->state() == MediaImageWidget::State::loaded; }, 5000));
}

// The limit ends the measuring while the credentials are still on their way: the signing goes on
// alone and must find its state alive when it resumes (run under valgrind, it reads no freed frame).
TEST_F(MediaImageTest, AMeasureWhoseLimitPassesFirstEndsEmptyAndTheLateSigningIsHarmless) {
    state().objects.insert("image/slow.png", png(400, 300));
    // Bounds for a run under valgrind on a loaded machine: the fixture's 2 s for an attempt at the
    // credentials was passed there, and the signing then never had them.
    tokens->setTimings(240000, 20);
    service->setBehaviour("/v1/file/get-sts-token", local::Behaviour{.delayMs = 600});
    const std::optional<QSize> size =
        test::runTask(source->measureRemote(attachment("slow1", "image/slow.png"), 50));
    EXPECT_FALSE(size);
    // The late credentials resume the signing: it gives up without fetching the picture.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tokens->hasCredentials(); }, 240000));
    ASSERT_TRUE(test::settleWithService(*service));
    EXPECT_TRUE(state().processed.isEmpty());
    // In time, the thumbnail gives the size at a longer side of 1200.
    service->setBehaviour("/v1/file/get-sts-token", local::Behaviour{});
    const std::optional<QSize> measured =
        test::runTask(source->measureRemote(attachment("slow1", "image/slow.png"), 200000));
    ASSERT_TRUE(measured);
    EXPECT_EQ(*measured, QSize(1200, 900));
}

}  // namespace
}  // namespace vorlen::controls
