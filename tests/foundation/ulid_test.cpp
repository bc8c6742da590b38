#include <gtest/gtest.h>

#include <QSet>

#include "foundation/ulid.h"

using vorlen::Ulid;

TEST(Ulid, CanonicalFormAndEncodedTime) {
    // Pure encoding: independent of the ids other tests made before.
    std::array<quint8, 10> random{};
    random.fill(0xff);
    const QString id = Ulid::encode(1'469'918'176'385LL, random);
    EXPECT_EQ(id, "01ARYZ6S41ZZZZZZZZZZZZZZZZ");
    EXPECT_TRUE(Ulid::isValid(id));
    EXPECT_TRUE(Ulid::isValid(Ulid::generate()));
    EXPECT_FALSE(Ulid::isValid("01ARYZ6S41TSV4RRFFQ69G5FAI"));  // I is not in the alphabet
    EXPECT_FALSE(Ulid::isValid("short"));
}

TEST(Ulid, MonotonicWithinOneMillisecond) {
    const qint64 ms = 1'800'000'000'000LL;
    QString previous = Ulid::generateAt(ms);
    QSet<QString> seen{previous};
    for (int i = 0; i < 1000; ++i) {
        const QString next = Ulid::generateAt(ms);
        EXPECT_GT(next, previous);
        EXPECT_TRUE(next.startsWith(previous.left(10)));
        seen.insert(next);
        previous = next;
    }
    EXPECT_EQ(seen.size(), 1001);
    // A clock that steps back never produces a smaller id.
    EXPECT_GT(Ulid::generateAt(ms - 5000), previous);
}
