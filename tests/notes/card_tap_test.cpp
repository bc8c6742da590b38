// A card's taps with the fake clock: single tap delay, double tap block, element taps.
#include <gtest/gtest.h>

#include "notes/card_provider.h"
#include "support/fake_clock.h"

using namespace vorlen;
using notes::CardProvider;

class CardTapTest : public ::testing::Test {
protected:
    test::FakeClock clock;
    // The clock is declared before the card because the card is built from it.
    CardProvider card{clock};
    int runs = 0;
    std::function<void()> open = [this] { ++runs; };
};

// The second tap at 100 ms neither restarts the 200 ms delay nor queues a run of its own: nothing
// at 199, one run at 200, still one at 700.
TEST_F(CardTapTest, TwoTapsHundredMsApartRunOnceAtTwoHundred) {
    card.scheduleTapAction(open);
    clock.advance(100);
    card.scheduleTapAction(open);
    clock.advance(99);
    EXPECT_EQ(runs, 0);
    clock.advance(1);
    EXPECT_EQ(runs, 1);
    clock.advance(500);
    EXPECT_EQ(runs, 1);
}

// The double tap at 120 ms blocks until 440, so the tap at 439 is dropped for good and not merely
// delayed.
TEST_F(CardTapTest, DoubleTapCancelsAndBlocksTapsFor320Ms) {
    card.scheduleTapAction(open);
    clock.advance(120);
    card.cancelScheduledTapAfterDoubleTap();
    clock.advance(319);
    card.scheduleTapAction(open);
    clock.advance(400);
    EXPECT_EQ(runs, 0);
    card.scheduleTapAction(open);
    clock.advance(200);
    EXPECT_EQ(runs, 1) << "after the block taps schedule again";
}

// Taking the embed tap at 0 also cancels the pending card tap. The attempt at 30 ms falls inside
// the lock, the one at 330 is past it.
TEST_F(CardTapTest, EmbedTakenTwiceWithin50MsActsOnceAndDropsTheCardTap) {
    card.scheduleTapAction(open);
    EXPECT_TRUE(notes::tryConsumeCardEmbedTap(&card));
    clock.advance(30);
    EXPECT_FALSE(notes::tryConsumeCardEmbedTap(&card));
    card.scheduleTapAction(open);  // the same tap reaching the card: dropped once
    clock.advance(300);
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(notes::tryConsumeCardEmbedTap(&card)) << "the lock ends after 50 ms";
    EXPECT_TRUE(notes::tryConsumeCardEmbedTap(nullptr)) << "outside any card";
}

TEST_F(CardTapTest, DisposedProviderNeverRunsThePendingTap) {
    card.scheduleTapAction(open);
    card.dispose();
    clock.advance(500);
    EXPECT_EQ(runs, 0);
}
