/*
 * Runs the questionnaire's logic against a local service and a fake clock. start() requests the
 * tree and lets the answer arrive, after which a test advances the clock to run out the opening
 * delay. The callback records a tree's id only if claimShowing() succeeds, so `shown` lists the
 * dialogs that would have opened. The flag behind that claim outlives a single test, so it is
 * cleared before and after each one.
 */
#include "account/user_portrait_logic.h"
#include "foundation/http/dio_manager.h"
#include "support/fake_clock.h"
#include "support/local_service_fixture.h"
#include "support/recording_toast_notifier.h"
#include "support/test_support.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

using namespace vorlen;

namespace {

/// The questionnaire's opening rules and its icons, without a window: the logic against the
/// local service, which also plays the host the answers' icons live on.
class PortraitLogicTest : public test::LocalServiceTest {
protected:
    void SetUp() override {
        LocalServiceTest::SetUp();
        client = std::make_unique<DioManager>(service->baseUrl() + QStringLiteral("/"));
        // shownInRun() returns a reference to the flag itself, so assigning to the call resets it.
        UserPortraitLogic::shownInRun() = false;
        // A real 3 by 2 PNG is encoded in memory; the unequal sides let the icon test also notice
        // swapped dimensions.
        QImage icon(3, 2, QImage::Format_ARGB32);
        icon.fill(Qt::red);
        QBuffer png;
        png.open(QIODevice::WriteOnly);
        icon.save(&png, "PNG");
        const QByteArray bytes = png.data();
        // The handler captures the bytes by value, because it is called after SetUp has returned
        // and the buffer is gone.
        service->route(QStringLiteral("GET"), QStringLiteral("/icons/{name}"),
                       [bytes](const local::Request& r) {
                           if (r.params.value(QStringLiteral("name")) == QStringLiteral("chip.png")) {
                               return local::Reply::raw(200, bytes, "image/png");
                           }
                           // The status and content type claim a picture, so only decoding can
                           // reveal that it is none.
                           if (r.params.value(QStringLiteral("name")) == QStringLiteral("broken.png")) {
                               return local::Reply::raw(200, "not a picture", "image/png");
                           }
                           return local::Reply::raw(404, QByteArray());
                       });
    }
    void TearDown() override {
        UserPortraitLogic::shownInRun() = false;
        LocalServiceTest::TearDown();
    }
    /// Starts the opening rule with `context`, waits for the tree to arrive and returns the ids
    /// of the trees handed to the dialog so far.
    QCoro::Task<> start(QObject* context) {
        // One test calls start() several times, so the wait is for one request more than before,
        // not for the first.
        const size_t before = service->requestsTo("/v1/portrait_category").size();
        auto task = UserPortraitLogic::mayShowUserPortrait(client.get(), fake.clock, context,
                                                           [this](const PortraitCategoryModel& root) {
                                                               // Claiming and recording go together: while the flag
                                                               // is set the claim fails and the id is not added.
                                                               if (UserPortraitLogic::claimShowing()) {
                                                                   shown << root.id;
                                                               }
                                                           });
        EXPECT_TRUE(test::waitUntil(
            [&] { return service->requestsTo("/v1/portrait_category").size() == before + 1; }));
        // The condition is never true, so this just runs the event loop for 100 ms. The request
        // reaching the service does not mean that the client has its answer, and the opening delay
        // must have begun before the test advances the clock.
        test::waitUntil([] { return false; }, 100);  // the answer arrives
        return task;
    }

    test::ScopedFakeClock fake;
    test::RecordingToastNotifier toasts;
    std::unique_ptr<DioManager> client;
    QList<qint64> shown;
};

TEST_F(PortraitLogicTest, TheTreeGoesToTheDialogHalfASecondLaterAndOncePerRun) {
    QObject window;
    auto first = start(&window);
    // Stops one millisecond short of the delay and then adds the last one, which pins the exact
    // moment of opening.
    fake.clock.advance(UserPortraitLogic::kOpenDelayMs - 1);
    EXPECT_TRUE(shown.isEmpty());
    fake.clock.advance(1);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(UserPortraitLogic::shownInRun());

    // A second request in the same run fetches the tree but opens nothing.
    auto second = start(&window);
    fake.clock.advance(UserPortraitLogic::kOpenDelayMs);
    EXPECT_EQ(shown.size(), 1);
    EXPECT_FALSE(UserPortraitLogic::claimShowing());

    // Sign-out resets the flag: the next run shows it again.
    UserPortraitLogic::shownInRun() = false;
    auto third = start(&window);
    fake.clock.advance(UserPortraitLogic::kOpenDelayMs);
    EXPECT_EQ(shown.size(), 2);
}

TEST_F(PortraitLogicTest, AWindowClosedDuringTheDelayGetsNoDialog) {
    auto window = std::make_unique<QObject>();
    auto task = start(window.get());
    // The context dies while the delay is pending. The callback must not run, and the flag must
    // stay clear, so that a later window can still show the questionnaire.
    window.reset();
    fake.clock.advance(UserPortraitLogic::kOpenDelayMs);
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_FALSE(UserPortraitLogic::shownInRun());
}

TEST_F(PortraitLogicTest, IconsLoadThroughTheImageLoaderAndBadOnesGiveNothing) {
    // loadIcon() gets its address as an argument, so an empty tree is enough here.
    const UserPortraitLogic logic(PortraitCategoryModel{}, client.get(), [] {});
    struct Case {
        const char* path;
        std::optional<QSize> size;
    };
    const Case cases[] = {
        {"/icons/chip.png", QSize(3, 2)},
        {"/icons/broken.png", std::nullopt},
        {"/icons/missing.png", std::nullopt},
        {"/v1/portrait_category", std::nullopt},  // a JSON answer is no picture
    };
    for (const Case& c : cases) {
        const std::optional<QImage> image =
            test::runTask(logic.loadIcon(service->baseUrl() + QString::fromLatin1(c.path)));
        // Stops the test on a mismatch, so below, a loaded image also means that c.size holds a
        // value to dereference.
        ASSERT_EQ(image.has_value(), c.size.has_value()) << c.path;
        if (image) {
            EXPECT_EQ(image->size(), *c.size) << c.path;
        }
    }
}

}  // namespace
