/*
 * Tests how the preview manager sizes, creates and replaces its window, using a recording window
 * service in place of real windows. A request passes through a loader that delivers pictures, an
 * index and perhaps a size; the manager then creates the window and sets its frame, position and
 * title before showing it. Loaders and window creation can be slowed down, which lets a newer
 * request overtake an older one at a chosen stage. The pure sizing functions and the request gate
 * behind such replacement are tested on their own.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QSignalSpy>
#include <QTimer>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <cmath>

#include "controls/media/image_preview_window_manager.h"
#include "controls/media/preview_window_sizing.h"
#include "foundation/event_bus.h"
#include "foundation/event_names.h"
#include "foundation/local_log.h"
#include "recording_windows.h"
#include "support/test_support.h"

namespace vorlen::controls {
namespace {

using test::RecordingWindows;

struct SizeCase {
    const char* name;
    std::optional<QSizeF> image;
    QSizeF screen;
    QSizeF expected;
};

// The picture is scaled down to fit four fifths of the screen, then each side is raised to the
// minimum on its own. For 4000 by 3000, 864 / 3000 = 0.288 gives 1152 by 864. For 1000 by 3000 the
// same scale gives 288 by 864, and only the width goes up to 720. On 800 by 600 the limit is 640
// by 480, which also lowers the minimum. Without a usable picture or screen size the minimum is
// the answer.
TEST(PreviewWindowSize, FollowsScreenAndImage) {
    const SizeCase cases[] = {
        {"large picture scaled", QSizeF(4000, 3000), QSizeF(1920, 1080), QSizeF(1152, 864)},
        {"small picture never enlarged, raised to minimum", QSizeF(100, 100), QSizeF(1920, 1080),
         QSizeF(720, 500)},
        {"tall picture: width raised separately", QSizeF(1000, 3000), QSizeF(1920, 1080), QSizeF(720, 864)},
        {"small screen: maximum equals minimum", QSizeF(1200, 900), QSizeF(800, 600), QSizeF(640, 480)},
        {"no screen", QSizeF(4000, 3000), QSizeF(0, 0), QSizeF(720, 500)},
        {"no picture size", std::nullopt, QSizeF(1920, 1080), QSizeF(720, 500)},
        {"picture without height", QSizeF(500, 0), QSizeF(1920, 1080), QSizeF(720, 500)},
    };
    for (const SizeCase& c : cases) {
        const QSizeF got = calculateWindowSize(c.image, c.screen);
        EXPECT_NEAR(got.width(), c.expected.width(), 1e-6) << c.name;
        EXPECT_NEAR(got.height(), c.expected.height(), 1e-6) << c.name;
    }
}

TEST(PreviewWindowSize, AspectEstimatesAndIndexClamping) {
    // The longer side becomes 1200 and the other follows the ratio: 75 / 100 * 1200 = 900. A side
    // of zero or less gives no estimate.
    EXPECT_EQ(estimateImageSizeFromAspect(QSizeF(100, 75)), QSizeF(1200, 900));
    EXPECT_EQ(estimateImageSizeFromAspect(QSizeF(50, 100)), QSizeF(600, 1200));
    EXPECT_FALSE(estimateImageSizeFromAspect(QSizeF(0, 10)));
    EXPECT_FALSE(estimateImageSizeFromAspect(QSizeF(10, -1)));
    EXPECT_EQ(clampPreviewIndex(7, 3), 2);
    EXPECT_EQ(clampPreviewIndex(-1, 3), 0);
    // An empty list has no valid index, and the clamp still answers 0 rather than -1.
    EXPECT_EQ(clampPreviewIndex(5, 0), 0);
}

// Without a width the picture carries no size at all, which differs from a size of zero: the
// height is then ignored too.
Media picture(const QString& id, qint64 w = 0, qint64 h = 0) {
    Media m;
    m.id = id;
    m.path = QStringLiteral("image/") + id + QStringLiteral(".png");
    m.url = QStringLiteral("https://cdn.example/") + id;
    if (w > 0) {
        m.width = w;
        m.height = h;
    }
    return m;
}

// Everything is captured by value, as the loader outlives this call. Without a delay it answers
// without suspending. The index is passed on as given, so tests can hand the manager one that is
// out of range.
editor::ImagePreviewOpener::Loader loaderOf(QList<Media> media, int index, int delayMs = 0,
                                            std::optional<QSize> size = std::nullopt) {
    return [media, index, delayMs, size]() -> QCoro::Task<std::optional<editor::ImagePreviewData>> {
        if (delayMs > 0) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(delayMs));
        }
        co_return editor::ImagePreviewData{media, index, size};
    };
}

class PreviewManagerTest : public ::testing::Test {
protected:
    // A timeout marks the test as failed but lets it go on, so later lines can still run on an
    // unfinished state.
    void waitFor(const std::function<bool()>& done) { EXPECT_TRUE(QTest::qWaitFor(done, 3000)); }
    RecordingWindows windows;
    // Declared after the windows it points to, so it is destroyed before them.
    ImagePreviewWindowManager manager{&windows};
};

TEST_F(PreviewManagerTest, OpensOneSizedCentredUntitledWindowWithTheArguments) {
    manager.open(loaderOf({picture("a"), picture("b", 4000, 3000), picture("c")}, 7));
    // A complete open records four operations, so tests count in fours to know that a window is
    // finished.
    waitFor([&] { return windows.ops.size() == 4; });
    ASSERT_EQ(windows.created.size(), 1);
    const QJsonObject args = windows.created.first().second;
    EXPECT_EQ(args.value("args1").toString(), QStringLiteral("Sub window"));
    // The requested 7 is clamped to the last of three pictures. The default of -1 would tell a
    // missing value from a real index of 0.
    EXPECT_EQ(args.value("currentIndex").toInt(-1), 2);
    EXPECT_FALSE(args.contains("windowType"));
    const QJsonArray list = args.value("args2").toArray();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list.at(1).toObject().value("file_id").toString(), QStringLiteral("b"));
    // The order matters to the user: the window is shown last, when its size, place and title are
    // already set.
    EXPECT_EQ(windows.ops, (QStringList{"1:frame", "1:centre", "1:title", "1:show"}));
    // The clamped index is the third picture, whose size is not known: the minimum.
    EXPECT_EQ(windows.frames.value(1), QSize(720, 500));
    EXPECT_EQ(manager.windowId(), 1);
}

TEST_F(PreviewManagerTest, GivenSizeOrTheAttachmentsOwnSizesTheWindow) {
    manager.open(loaderOf({picture("a", 4000, 3000)}, 0));
    waitFor([&] { return windows.ops.size() == 4; });
    EXPECT_EQ(windows.frames.value(1), QSize(1152, 864));
    // The size that comes with the request beats the attachment's own 4000 by 3000: 1000 by 3000
    // gives 288 by 864, with the width raised to 720.
    manager.open(loaderOf({picture("a", 4000, 3000)}, 0, 0, QSize(1000, 3000)));
    waitFor([&] { return windows.ops.size() == 8; });
    EXPECT_EQ(windows.frames.value(2), QSize(720, 864));
}

// Here the older request is overtaken while it is still loading, so no window may be created for
// it. The flag proves that its late answer did arrive and was dropped.
TEST_F(PreviewManagerTest, TwoQuickOpensShowOnlyTheSecondImage) {
    // The first request's provider is slow: the second one overtakes it.
    bool firstLoaded = false;
    manager.open([&firstLoaded]() -> QCoro::Task<std::optional<editor::ImagePreviewData>> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(60));
        firstLoaded = true;
        co_return editor::ImagePreviewData{{picture("first")}, 0, std::nullopt};
    });
    manager.open(loaderOf({picture("second")}, 0));
    waitFor([&] { return windows.ops.contains("1:show"); });
    waitFor([&] { return firstLoaded; });
    QCoreApplication::processEvents();  // what the late answer would start
    ASSERT_EQ(windows.created.size(), 1);
    EXPECT_EQ(
        windows.created.first().second.value("args2").toArray().at(0).toObject().value("file_id").toString(),
        QStringLiteral("second"));
    EXPECT_EQ(windows.open, (QList<qint64>{1}));
}

// Here the older request has passed its loader and is waiting for its window when the newer one
// starts. That window can't be prevented any more, so it must be closed once it exists, without
// having been shown.
TEST_F(PreviewManagerTest, ANewerRequestClosesAWindowCreatedForAnOlderOne) {
    windows.createDelayMs = 80;
    int ended = 0;
    QCoro::connect(manager.openAndWait(loaderOf({picture("first")}, 0)), &manager, [&] { ++ended; });
    // Without this wait the second request could overtake the first during loading, which is the
    // case tested above.
    waitFor([&] { return windows.creating == 1; });  // the first window is being created
    QCoro::connect(manager.openAndWait(loaderOf({picture("second")}, 0)), &manager, [&] { ++ended; });
    waitFor([&] { return ended == 2; });  // both attempts are over
    EXPECT_EQ(windows.closed.size(), 1);
    EXPECT_EQ(windows.open.size(), 1);
    EXPECT_EQ(manager.windowId(), windows.open.first());
    EXPECT_FALSE(windows.ops.contains(QStringLiteral("%1:show").arg(windows.closed.first())));
}

// An empty list and no data at all both end the request before the old window is touched. Closing
// first and loading afterwards would leave the user with no window here.
TEST_F(PreviewManagerTest, AnEmptyListLeavesTheOpenWindowAlone) {
    manager.open(loaderOf({picture("a")}, 0));
    waitFor([&] { return windows.ops.size() == 4; });
    int ended = 0;
    QCoro::connect(manager.openAndWait(loaderOf({}, 0)), &manager, [&] { ++ended; });
    QCoro::connect(manager.openAndWait([]() -> QCoro::Task<std::optional<editor::ImagePreviewData>> {
        co_return std::nullopt;
    }),
                   &manager, [&] { ++ended; });
    waitFor([&] { return ended == 2; });
    EXPECT_TRUE(windows.closed.isEmpty());
    EXPECT_EQ(manager.windowId(), 1);
    // The next real request replaces the window.
    manager.open(loaderOf({picture("b")}, 0));
    waitFor([&] { return windows.ops.size() == 8; });
    EXPECT_EQ(windows.closed, (QList<qint64>{1}));
    EXPECT_EQ(windows.open, (QList<qint64>{2}));
}

TEST(PreviewWindowCalls, OneListenerThatOnlyLogsBrokenCallsOfThePreviewWindow) {
    EventBus bus;
    RecordingWindows windows;
    ImagePreviewWindowManager manager(&windows, &bus);
    manager.open(loaderOf({}, 0));
    manager.open(loaderOf({}, 0));
    // Two requests, one listener: registering again for each request would log the same broken
    // call several times.
    EXPECT_EQ(bus.listenerCount(bus::multiWindowManager.key()), 1);
    LogCapture logs;
    // Builds the nested map in which a window's call travels on the bus. The log is read straight
    // after it, so the listener has to run within the emit.
    auto call = [&](qint64 from, const QString& method, const QVariant& argument) {
        emitEvent(bus::multiWindowManager,
                  QVariantMap{{"call", QVariantMap{{"method", method}, {"arguments", argument}}},
                              {"fromWindowId", from}},
                  bus);
    };
    call(1, "onReceived", R"({"action":"sendMainPhotoViewReady"})");
    call(2, "onReceived", "not json");
    call(1, "onSend", "not json");
    // Nothing is logged so far: the first call holds valid JSON, the second comes from another
    // window, and the third uses another method. The same broken text from window 1 through
    // onReceived is what finally logs.
    EXPECT_FALSE(logs.contains("parse image preview ready message failed"));
    call(1, "onReceived", "not json");
    EXPECT_TRUE(logs.contains("parse image preview ready message failed: "));
    EXPECT_TRUE(windows.created.isEmpty());
}

// Each begin() makes the earlier generations stale. An action given with a stale one isn't run and
// the answer is false; the current one runs and answers true.
TEST(PreviewRequestGate, StaleGenerationsRunNothing) {
    ImagePreviewRequestGate gate;
    const quint64 first = gate.begin();
    const quint64 second = gate.begin();
    int runs = 0;
    auto action = [&runs]() -> QCoro::Task<> {
        ++runs;
        co_return;
    };
    // Both start with the opposite of the expected answer, so the wait can succeed only after both
    // callbacks have run.
    bool staleAnswer = true;
    bool currentAnswer = false;
    QCoro::connect(gate.runIfCurrent(first, action), qApp, [&](bool r) { staleAnswer = r; });
    QCoro::connect(gate.runIfCurrent(second, action), qApp, [&](bool r) { currentAnswer = r; });
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return !staleAnswer && currentAnswer; }));
    EXPECT_FALSE(staleAnswer);
    EXPECT_TRUE(currentAnswer);
    EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace vorlen::controls
