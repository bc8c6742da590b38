#include <gtest/gtest.h>

#include "foundation/debounce.h"
#include "support/fake_clock.h"

using namespace vorlen;

namespace {

struct Click {
    qint64 atMs;
    QString key;
    bool runs;
};

}  // namespace

TEST(Debouncer, WindowsPerKey) {
    // Each row clicks at an absolute time (ms from the start) and says whether the action runs.
    const std::vector<std::vector<Click>> scenarios{
        {{0, "a", true}, {500, "a", false}},
        {{0, "a", true}, {1200, "a", true}},
        {{0, "a", true}, {999, "a", false}, {1000, "a", true}, {1999, "a", false}},
        {{0, "a", true}, {10, "b", true}, {20, "a", false}, {30, "b", false}, {1010, "b", true}},
    };
    for (size_t i = 0; i < scenarios.size(); ++i) {
        test::FakeClock clock;
        Debouncer debouncer(&clock);
        qint64 now = 0;
        for (const Click& c : scenarios[i]) {
            clock.advance(c.atMs - now);
            now = c.atMs;
            int runs = 0;
            if (auto action = debouncer.click(c.key, [&runs] { ++runs; })) {
                (*action)();
            }
            EXPECT_EQ(runs == 1, c.runs)
                << "scenario " << i << " at " << c.atMs << " key " << c.key.toStdString();
        }
    }
}

TEST(Debouncer, KeyIsFreedAfterOneSecondEvenWhileTheActionStillRuns) {
    test::FakeClock clock;
    Debouncer debouncer(&clock);
    int started = 0;
    auto first = debouncer.click("copyImageToClipboard", [&] { ++started; });
    ASSERT_TRUE(first);
    (*first)();  // the action is "still running": nothing reports its end
    EXPECT_EQ(debouncer.takenAt("copyImageToClipboard"), clock.nowMs());
    clock.advance(1001);
    EXPECT_FALSE(debouncer.isTaken("copyImageToClipboard"));
    auto second = debouncer.click("copyImageToClipboard", [&] { ++started; });
    ASSERT_TRUE(second);
    (*second)();
    EXPECT_EQ(started, 2);
}

TEST(Debouncer, ImmediateFormSharesTheMapWithClick) {
    test::FakeClock clock;
    Debouncer debouncer(&clock);
    int calls = 0;
    debouncer.immediate([&] { ++calls; });
    debouncer.immediate([&] { ++calls; });
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(debouncer.click(Debouncer::kImmediateKey, [] {}));
    clock.advance(1000);
    EXPECT_TRUE(debouncer.click(Debouncer::kImmediateKey, [] {}));
}

TEST(Debouncer, ProcessWideFormsRunOnTheInstalledClock) {
    test::ScopedFakeClock fake;
    int calls = 0;
    auto action = debouncerClick([&] { ++calls; }, "refreshQrCode");
    ASSERT_TRUE(action);
    (*action)();
    EXPECT_FALSE(debouncerClick([&] { ++calls; }, "refreshQrCode"));
    debouncer([&] { ++calls; });
    debouncer([&] { ++calls; });
    EXPECT_EQ(calls, 2);
    fake.clock.advance(Debouncer::kWindowMs);
    EXPECT_FALSE(Debouncer::instance().isTaken("refreshQrCode"));
    EXPECT_FALSE(Debouncer::instance().isTaken(Debouncer::kImmediateKey));
}

// The test hook: every key is free at once, and a window still pending from before frees nothing
// taken afterwards.
TEST(Debouncer, ReleaseAllFreesEveryKeyAndAnOldWindowLeavesANewTakeAlone) {
    test::FakeClock clock;
    Debouncer debouncer(&clock);
    ASSERT_TRUE(debouncer.tryTake("shareLink"));
    ASSERT_TRUE(debouncer.tryTake(Debouncer::kImmediateKey));
    clock.advance(600);
    debouncer.releaseAll();
    EXPECT_FALSE(debouncer.isTaken("shareLink"));
    EXPECT_FALSE(debouncer.isTaken(Debouncer::kImmediateKey));
    ASSERT_TRUE(debouncer.tryTake("shareLink"));
    clock.advance(400);  // the first take's window ends here
    EXPECT_TRUE(debouncer.isTaken("shareLink")) << "the new take keeps its own second";
    EXPECT_FALSE(debouncer.tryTake("shareLink"));
    clock.advance(600);
    EXPECT_FALSE(debouncer.isTaken("shareLink"));
}

// The run's own reset: a key the case before took on the process-wide debouncer on the system
// clock, whose second is far from over, is free when the next case starts.
TEST(DebouncerBetweenTests, ACaseTakesAKeyOnTheSystemClock) {
    ASSERT_TRUE(Debouncer::instance().tryTake("shareLinkBetweenCases"));
}

TEST(DebouncerBetweenTests, TheNextCaseFindsItFree) {
    EXPECT_FALSE(Debouncer::instance().isTaken("shareLinkBetweenCases"));
    EXPECT_TRUE(Debouncer::instance().tryTake("shareLinkBetweenCases"));
}
