// A card's text follows what the list shows of its note, not only its update time: a search's marks
// show on the card while the search lasts and go with it, and a note rewritten within the second it
// was stamped (a tag renamed) is painted anew. Read from the composed window's pixels.
#include <QImage>
#include <QLineEdit>

#include "app/notes_page_fixture.h"
#include "db/db_manager.h"
#include "local_service/routes/search_state.h"
#include "notes/search/ui/date_range_calendar_view.h"
#include "notes/search/ui/search_filter_panel.h"
#include "notes/search/ui/search_history_popup.h"
#include "notes/search/ui/search_input_view.h"

namespace {

// The background a search hit gets on a card.
const QColor kHitBackground = QColor::fromString("#FFFEF7D2");

class CardTextFollowsTest : public NotesPageWiringTest {
protected:
    QImage shownList() {
        notes::ui::NoteListView* list = parts().page->list();
        list->viewport()->repaint();
        return list->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    }
    static int pixelsOf(const QImage& image, const QColor& colour) {
        int n = 0;
        const QRgb want = colour.rgb();
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                n += (line[x] | 0xFF000000u) == want ? 1 : 0;
            }
        }
        return n;
    }
    QLineEdit* searchField() {
        auto* box = parts().page->leftPanel()->findChild<notes::SearchInputView*>();
        return box ? box->field() : nullptr;
    }
};

TEST_F(CardTextFollowsTest, ASearchedCardShowsItsMarksAndLosesThemWithTheSearch) {
    served().pullStore.push_back(servedNote("n1", "hello world", 1720000000));
    served().pullStore.push_back(servedNote("n2", "another note", 1720000100));
    // The search answers with the same note at the same update time: its card was drawn before.
    service->state<local::SearchState>().notes =
        QJsonArray{QJsonObject{{"unique_id", "n1"},
                               {"type", 1},
                               {"status", 1},
                               {"create_time", 1720000000},
                               {"update_time", 1720000000},
                               {"content", QJsonArray{QJsonObject{{"insert", "hello world\n"}}}}}};
    signIn();
    start();
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 2; }, 15000))
        << listed().join(',').toStdString();
    ASSERT_TRUE(settled());
    EXPECT_EQ(pixelsOf(shownList(), kHitBackground), 0) << "no marks before a search";

    QLineEdit* field = searchField();
    ASSERT_NE(field, nullptr);
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("hello"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return listed() == QStringList{"n1"}; }, 15000))
        << listed().join(',').toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return pixelsOf(shownList(), kHitBackground) > 20; }, 15000))
        << "the searched word is marked on the card";

    // The box's clear button, as the reader ends the search.
    auto* box = parts().page->leftPanel()->findChild<notes::SearchInputView*>();
    ASSERT_TRUE(box->clearButton()->isVisible());
    QTest::mouseClick(box->clearButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 2; }, 15000))
        << listed().join(',').toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return pixelsOf(shownList(), kHitBackground) == 0; }, 15000))
        << "the marks go with the search";
}

// The note's text rewritten in the store under the same update time, as a tag rename stamps whole
// seconds, and the list reloaded: the card shows the new text, not the document it drew before.
TEST_F(CardTextFollowsTest, ATextRewrittenWithinItsSecondIsPaintedAnew) {
    served().pullStore.push_back(servedNote("n1", "#work plans", 1720000000));
    signIn();
    start();
    ASSERT_TRUE(test::waitUntil([&] { return listed() == QStringList{"n1"}; }, 15000));
    ASSERT_TRUE(settled());
    notes::ui::NoteListView* list = parts().page->list();
    const QImage before = shownList();
    const QRect card = list->cardRect(0);
    ASSERT_TRUE(card.isValid());

    auto& store = db::DBManager::instance();
    ASSERT_TRUE(store
                    .execute(QStringLiteral("UPDATE TABLE_NOTE_LIST SET content = ?, searchStr = ? WHERE "
                                            "unique_id = 'n1'"),
                             {QStringLiteral(R"([{"insert":"#job plans, now a longer line of text\n"}])"),
                              QStringLiteral("#job plans, now a longer line of text")})
                    .ok());
    parts().controller->updateItemsFromDB({QStringLiteral("n1")});
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto& shown = parts().controller->contentList();
            return !shown.isEmpty() && shown.first().searchStr &&
                   shown.first().searchStr->startsWith(QStringLiteral("#job"));
        },
        15000));
    EXPECT_TRUE(test::waitUntil([&] { return shownList().copy(card) != before.copy(card); }, 15000))
        << "the card still shows the text it drew before";
}

}  // namespace
