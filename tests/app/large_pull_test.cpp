// A first sync of a large account in the composed window: every pulled note is stored once and the
// list shows them all.
#include <gtest/gtest.h>

#include "app/notes_page_fixture.h"
#include "notes/content_controller.h"

namespace vorlen {
namespace {

constexpr int kServed = 10000;

qint64 storedRows() {
    const auto rows = db::DBManager::instance().select(
        QStringLiteral("SELECT count(*) AS n FROM TABLE_NOTE_LIST WHERE userId = 'u1'"), {});
    return rows && !rows->isEmpty() ? rows->first().value(QStringLiteral("n")).toLongLong() : -1;
}

class LargePullTest : public NotesPageWiringTest {};

TEST_F(LargePullTest, TenThousandPulledNotesAreStoredOnceAndListed) {
    for (int i = 0; i < kServed; ++i) {
        // Texts of a few lines, some in Chinese; every note its own time, so pages follow in order.
        const QString text =
            (i % 3 == 0 ? QStringLiteral("周一的会议记录 第%1条 ") : QStringLiteral("note %1 "))
                .arg(i)
                .repeated(1 + i % 7);
        served().pullStore.push_back(servedNote(QStringLiteral("p%1").arg(i), text, 1720000000 + i));
    }
    signIn();
    start();

    ASSERT_TRUE(
        test::waitUntil([&] { return storedRows() == kServed && !parts().controller->isPulling(); }, 120000))
        << storedRows() << " of " << kServed << " stored";
    ASSERT_TRUE(settled());
    const auto distinct = db::DBManager::instance().select(
        QStringLiteral("SELECT count(DISTINCT unique_id) AS n FROM TABLE_NOTE_LIST WHERE userId = 'u1'"), {});
    ASSERT_TRUE(distinct && !distinct->isEmpty());
    EXPECT_EQ(distinct->first().value(QStringLiteral("n")).toLongLong(), kServed) << "every note once";
    // The list counts them all and shows the newest first.
    EXPECT_TRUE(test::waitUntil([&] { return parts().controller->totalCount() == kServed; }, 30000))
        << parts().controller->totalCount();
    EXPECT_TRUE(test::waitUntil(
        [&] { return !listed().isEmpty() && listed().first() == QStringLiteral("p%1").arg(kServed - 1); },
        30000));
}

}  // namespace
}  // namespace vorlen
