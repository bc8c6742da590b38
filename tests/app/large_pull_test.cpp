// A first sync of a large account in the composed window: the pulled pages are stored in slices
// while the window keeps answering, every note once, and the list shows them all.
#include <gtest/gtest.h>
#include <QTest>

#include <algorithm>

#include "app/notes_page_fixture.h"
#include "notes/composer/content_bottom_controller.h"
#include "notes/content_controller.h"

namespace vorlen {
namespace {

constexpr int kServed = 10000;
constexpr int kPage = 299;  // the notes page's pull page

qint64 storedRows() {
    const auto rows = db::DBManager::instance().select(
        QStringLiteral("SELECT count(*) AS n FROM TABLE_NOTE_LIST WHERE userId = 'u1'"), {});
    return rows && !rows->isEmpty() ? rows->first().value(QStringLiteral("n")).toLongLong() : -1;
}

class LargePullTest : public NotesPageWiringTest {};

TEST_F(LargePullTest, TenThousandPulledNotesAreStoredOnceAndListedWhileTheWindowAnswers) {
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

    // Between two turns of the UI thread the store grows by less than a page: the page is written
    // in slices with the event loop running between them, never in one turn. (Each page after the
    // first brings 298 new notes: it starts at the previous page's last time.)
    qint64 seen = 0;
    qint64 slice = 0;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const qint64 n = storedRows();
            if (n > seen && seen > 0 && n < kServed - kPage && n - seen < kPage / 2) {
                slice = n - seen;
            }
            seen = std::max(seen, n);
            return slice > 0 || seen >= kServed - kPage;
        },
        60000));
    ASSERT_GT(slice, 0) << "the store only ever grew by whole pages";

    // The window answers typing while the rest is being stored.
    QWidget* input = shell->homeWindow()->findChild<QWidget*>("composerInput");
    ASSERT_NE(input, nullptr);
    input->setFocus();
    QTest::keyClicks(input, "abc");
    EXPECT_TRUE(parts().composer->document().plainText().contains("abc"));
    EXPECT_LT(storedRows(), kServed) << "typing was answered only after the pull";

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
