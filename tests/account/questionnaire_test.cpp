/*
 * Tests the portrait questionnaire on two levels: UserPortraitLogic, which holds the pages and the
 * chosen answers, and UserPortraitView, the dialog on top of it. The category tree comes from the
 * local service over HTTP, and answers or an ignore go back the same way, after which a callback
 * raises the refresh counter. Closing is signalled at once while the request is still running, so
 * tests check the close directly and wait for the refresh. Whether the dialog was already shown is
 * a flag shared by the whole process, which the dialog tests reset before and after use.
 */
#include "account/ui/user_portrait_view.h"
#include "account/user_portrait_logic.h"
#include "foundation/http/dio_manager.h"
#include "local_service/routes/questionnaire_state.h"
#include "support/fake_clock.h"
#include "support/local_service_fixture.h"
#include "support/recording_toast_notifier.h"
#include "support/test_support.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace vorlen;

namespace {

class QuestionnaireTest : public test::LocalServiceTest {
protected:
    void SetUp() override {
        LocalServiceTest::SetUp();
        client = std::make_unique<DioManager>(service->baseUrl() + QStringLiteral("/"));
    }
    /// The tree the service answers, read over the socket.
    std::unique_ptr<UserPortraitLogic> openLogic() {
        const auto root = test::runTask(UserPortraitApis::getPortraitCategory(*client));
        EXPECT_TRUE(root.has_value());
        return std::make_unique<UserPortraitLogic>(root.value_or(PortraitCategoryModel{}), client.get(),
                                                   [this]() { ++refreshes; });
    }
    // Returns a reference into the category passed in, so that category has to outlive the result.
    // An unknown id yields a shared default item instead of a dangling reference.
    static const PortraitItem& itemById(const PortraitCategoryModel& c, qint64 id) {
        for (const PortraitItem& i : c.portraits) {
            if (i.id == id) {
                return i;
            }
        }
        static const PortraitItem none;
        return none;
    }
    bool toasted(const QString& text) const {
        for (const QString& call : toasts.calls) {
            if (call.contains(text)) {
                return true;
            }
        }
        return false;
    }
    local::QuestionnaireState& state() { return service->state<local::QuestionnaireState>(); }

    std::unique_ptr<DioManager> client;
    test::RecordingToastNotifier toasts;
    int refreshes = 0;
};

}  // namespace

TEST_F(QuestionnaireTest, OneAnswerPerCategoryAndBlankFreeTextBlocksBothButtons) {
    auto logic = openLogic();
    // Taken as a copy, so it stays usable as a key for taps after the logic has moved to another
    // page.
    const PortraitCategoryModel root = logic->currentCategoryModels().front();
    logic->onChipItemTap(root, itemById(root, 11));
    // A second tap in the same category replaces the first answer: 11 goes and 12 is the one
    // record left.
    logic->onChipItemTap(root, itemById(root, 12));
    ASSERT_EQ(logic->currentSelectRecords().size(), 1);
    EXPECT_EQ(logic->currentSelectRecords().front().item.id, 12);
    EXPECT_TRUE(logic->isCurrentPageCompleted());
    EXPECT_FALSE(logic->isLastPage());

    for (const char* blank : {"", "   "}) {
        // Cleared in each round, or the toasts of the empty string would satisfy the checks for
        // the three spaces.
        toasts.calls.clear();
        // Item 14 takes free text. Choosing it with blank text makes a record, yet the page counts
        // as incomplete and both buttons answer with their own toast.
        logic->onChipItemTap(root, itemById(root, 14), QString::fromLatin1(blank));
        EXPECT_FALSE(logic->isCurrentPageCompleted());
        logic->onNextStepTap();
        EXPECT_TRUE(toasted(QStringLiteral("请填写信息后再点下一步")));
        logic->onCompleteTap();
        EXPECT_TRUE(toasted(QStringLiteral("请填写所有信息后再点完成")));
        EXPECT_EQ(logic->pageCount(), 1);
    }
    logic->cancelSelectItem(root);
    EXPECT_TRUE(logic->currentSelectRecords().isEmpty());
    EXPECT_TRUE(service->requestsTo("/v1/user/portrait").empty());
}

TEST_F(QuestionnaireTest, PreviousStepDropsThatPageAndThePostedListKeepsTheOrderGiven) {
    auto logic = openLogic();
    const PortraitCategoryModel root = logic->currentCategoryModels().front();
    // The surrounding spaces are deliberate: blank text is refused, but accepted text is posted
    // untrimmed, as the expected list below shows.
    logic->onChipItemTap(root, itemById(root, 14), QStringLiteral("  设计师 "));
    logic->onNextStepTap();
    ASSERT_EQ(logic->pageCount(), 2);
    ASSERT_EQ(logic->currentCategoryModels().size(), 2);  // the root's children share one page
    EXPECT_TRUE(logic->isLastPage());
    const PortraitCategoryModel what = logic->currentCategoryModels().at(0);
    const PortraitCategoryModel often = logic->currentCategoryModels().at(1);
    // This answer sits on the second page and is lost on stepping back. Item 33 must therefore be
    // missing from the posted list.
    logic->onChipItemTap(what, itemById(what, 33));
    logic->onPreStepTap();
    EXPECT_EQ(logic->pageCount(), 1);
    EXPECT_EQ(logic->currentSelectRecords().size(), 1);  // the first page keeps its answer
    logic->onNextStepTap();
    EXPECT_TRUE(logic->currentSelectRecords().isEmpty());

    // The second category is answered before the first. The post then reads 14, 41, 31: the
    // earlier page first, and within a page the order of the taps, not the order in which the
    // categories are displayed.
    logic->onChipItemTap(often, itemById(often, 41));
    logic->onChipItemTap(what, itemById(what, 31));
    QSignalSpy closed(logic.get(), &UserPortraitLogic::closeRequested);
    logic->onCompleteTap();
    EXPECT_EQ(closed.count(), 1);
    // The refresh follows the post, so once it has run the saved answers can be read from the
    // service state.
    ASSERT_TRUE(test::waitUntil([&] { return refreshes == 1; }));
    ASSERT_EQ(state().saved.size(), 1);
    // A chip is posted with its id alone; only the free-text answer carries custom_portrait.
    const QJsonArray expected = QJsonDocument::fromJson(
                                    R"([{"portrait_id":14,"custom_portrait":"  设计师 "},
                                        {"portrait_id":41},{"portrait_id":31}])")
                                    .array();
    EXPECT_EQ(state().saved.at(0).toArray(), expected);
}

TEST_F(QuestionnaireTest, RelationOfTheLatestAnswerWinsOverChildren) {
    const QJsonObject related{
        {"id", 9},
        {"name", "r"},
        {"title", "追问"},
        {"parent_id", 1},
        {"level", 2},
        {"sort", 1},
        {"children", QJsonArray()},
        {"portraits", QJsonArray{QJsonObject{{"id", 91}, {"name", "是"}, {"type", 0}, {"icon", ""}}}}};
    // Differs from the related category in id and title only, so the ids 9 and 8 tell which of the
    // two became the next page.
    QJsonObject child = related;
    child.insert("id", 8);
    child.insert("title", "子类");
    // Has to be in place before openLogic, which fetches the tree. Item 5 brings its own follow-up
    // category while item 6 has none.
    state().root = QJsonObject{
        {"id", 1},
        {"name", "root"},
        {"title", "根"},
        {"parent_id", 0},
        {"level", 1},
        {"sort", 1},
        {"children", QJsonArray{child}},
        {"portraits",
         QJsonArray{QJsonObject{{"id", 5}, {"name", "a"}, {"type", 0}, {"icon", ""}, {"relation", related}},
                    QJsonObject{{"id", 6}, {"name", "b"}, {"type", 0}, {"icon", ""}}}}};
    auto logic = openLogic();
    const PortraitCategoryModel root = logic->currentCategoryModels().front();
    logic->onChipItemTap(root, itemById(root, 5));
    logic->onNextStepTap();
    ASSERT_EQ(logic->pageCount(), 2);
    // The relation takes the place of the root's children and is not added to them, hence one
    // category with id 9.
    ASSERT_EQ(logic->currentCategoryModels().size(), 1);
    EXPECT_EQ(logic->currentCategoryModels().front().id, 9);
    logic->onPreStepTap();
    // Replaces item 5 in the same category. With no relation on the latest answer, the next page
    // falls back to the child with id 8.
    logic->onChipItemTap(root, itemById(root, 6));
    logic->onNextStepTap();
    EXPECT_EQ(logic->currentCategoryModels().front().id, 8);
}

TEST_F(QuestionnaireTest, NotNowClosesSendsTheIgnoreAndRefreshesTheUser) {
    auto logic = openLogic();
    QSignalSpy closed(logic.get(), &UserPortraitLogic::closeRequested);
    logic->onCancelTap();
    EXPECT_EQ(closed.count(), 1);
    // The close has already been signalled here; the ignore request finishes later and then
    // triggers the refresh.
    ASSERT_TRUE(test::waitUntil([&] { return refreshes == 1; }));
    EXPECT_EQ(state().ignored, 1);
}

TEST_F(QuestionnaireTest, DialogOpensOncePerRunAndAChipClearsTheFreeText) {
    // An earlier test in the same process may have left the flag set, and showOnce would then
    // return null.
    UserPortraitLogic::shownInRun() = false;
    const auto root = test::runTask(UserPortraitApis::getPortraitCategory(*client));
    ASSERT_TRUE(root.has_value());
    QWidget window;
    window.resize(900, 600);
    UserPortraitView* view =
        UserPortraitView::showOnce(&window, *root, client.get(), [this]() { ++refreshes; });
    ASSERT_NE(view, nullptr);
    // A window narrower than the dialog needs is widened, here from 900 to 920. The 1200 wide
    // window in the next test keeps its width.
    EXPECT_EQ(window.width(), 920);
    EXPECT_EQ(UserPortraitView::showOnce(&window, *root, client.get()), nullptr);
    EXPECT_EQ(view->mainButton()->text(), "下一步");
    // The window is never shown, so isVisible would be false for every child. isVisibleTo asks
    // whether the button would appear if the dialog did.
    EXPECT_FALSE(view->previousButton()->isVisibleTo(view));

    view->freeTextMarker(root->id)->click();
    ASSERT_TRUE(view->freeTextField(root->id)->isEnabled());
    QTest::keyClicks(view->freeTextField(root->id), QStringLiteral("designer"));
    // Typing goes straight into the logic's answer, without a separate confirm step.
    EXPECT_EQ(view->logic().answerOf(root->id)->text, QStringLiteral("designer"));
    // Picking a chip is the one answer for this category, so the view must drop both the typed
    // text and its marker.
    view->chip(11)->click();
    EXPECT_TRUE(view->freeTextField(root->id)->text().isEmpty());
    EXPECT_FALSE(view->freeTextMarker(root->id)->isChecked());
    EXPECT_TRUE(view->chip(11)->isChecked());

    view->mainButton()->click();
    EXPECT_EQ(view->mainButton()->text(), "完成");
    EXPECT_TRUE(view->previousButton()->isVisibleTo(view));
    view->logic().onCancelTap();
    ASSERT_TRUE(test::waitUntil([&] { return refreshes == 1; }));
    // Shown once in this run: a later request shows nothing until sign-out resets the flag.
    EXPECT_EQ(UserPortraitView::showOnce(&window, *root, client.get()), nullptr);
    UserPortraitLogic::shownInRun() = false;
}

TEST_F(QuestionnaireTest, ServerRequestOpensTheDialogHalfASecondAfterTheTree) {
    UserPortraitLogic::shownInRun() = false;
    // Declared before the window, so the clock outlives the dialog created under it.
    test::ScopedFakeClock fake;
    QWidget window;
    window.resize(1200, 700);
    // The task is kept in a variable so that it stays alive while the test moves the clock.
    auto task = UserPortraitView::mayShowUserPortrait(&window, client.get());
    ASSERT_TRUE(test::waitUntil([&] { return service->requestsTo("/v1/portrait_category").size() == 1; }));
    // Nothing visible marks the arrival of the tree, so this waits 100 ms. The opening delay
    // starts with the answer; moving the clock sooner would use up time before the timer exists,
    // and the dialog would then miss the exact millisecond checked below.
    test::waitUntil([] { return false; }, 100);  // the answer arrives
    fake.clock.advance(UserPortraitView::kOpenDelayMs - 1);
    EXPECT_EQ(window.findChild<UserPortraitView*>(), nullptr);
    fake.clock.advance(1);
    ASSERT_NE(window.findChild<UserPortraitView*>(), nullptr);
    EXPECT_EQ(window.width(), 1200);
    UserPortraitLogic::shownInRun() = false;
}
