// The right pane against the local service: its tabs and badges, the template cards and a
// template note streamed over server-sent events into the tab.
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "controls/ui/build_text.h"
#include "controls/ui/small_buttons.h"
#include "detail/detail_fixture.h"
#include "detail/right_tab_view_controller.h"
#include "detail/ui/append_records_tab.h"
#include "detail/ui/right_tab_view.h"
#include "detail/ui/template_tab.h"
#include "local_service/routes/server_state.h"

namespace vorlen::test {
namespace {

// Used both to script the service's reply and to look up the request that arrived, so the two
// cannot point at different routes.
const QString kStream = QStringLiteral("/v1/block/generate-rewrite");

// Builds one server-sent event: a data field closed by a blank line, for example data:
// {"code":200,"msg":"x"} and two line ends. The JSON must be compact, because a line break inside
// it would cut the data field short.
QByteArray part(const QJsonObject& o) {
    return "data: " + QJsonDocument(o).toJson(QJsonDocument::Compact) + "\n\n";
}

// The parent is fixed to n1, so these records fit a note opened under that id. A status left empty
// makes an ordinary append record, as does NOT_TEMPLATE; the other statuses used here make
// template notes.
ContentBean record(const QString& uid, std::optional<CardSummaryStatus> status, qint64 created) {
    ContentBean r;
    r.unique_id = uid;
    r.parentId = QStringLiteral("n1");
    r.cardSummaryStatus = status;
    r.create_time = created;
    return r;
}

class RightTabViewTest : public DetailTest {
protected:
    // Builds the logic, the controller on top of it and the view on top of that. The view goes to
    // the caller, while the logic and the controller stay in the fixture so a test can compare
    // what is shown with what is held. Leaving out the tab or the append note opens the pane as if
    // nobody had asked for either.
    std::unique_ptr<detail::ui::RightTabView> openPane(ContentBean note,
                                                       std::optional<int> tab = std::nullopt,
                                                       std::optional<ContentBean> appendNote = std::nullopt) {
        logic = std::make_unique<detail::NoteDetailLogic>(deps(), note, appendNote, "n1", tab);
        // Runs before the controller is built, so the controller meets a logic that has already
        // been initialised.
        logic->onInit();
        detail::RightTabDeps d;
        d.api = client.get();
        d.clock = &clock;
        // Keeps a copy of each version handed over for storing and reports success. Tests read the
        // list as a history: the first entry shows how a note began, the last how it ended.
        d.storeNote = [this](const ContentBean& n) {
            stored.append(n);
            return true;
        };
        controller = std::make_unique<detail::RightTabViewController>(d, logic.get());
        auto view = std::make_unique<detail::ui::RightTabView>(controller.get());
        // A fixed size gives the scrolling tests a known width and height to overflow.
        view->resize(500, 700);
        view->show();
        return view;
    }
    void TearDown() override {
        // The controller was given a plain pointer to the logic, so it goes before the base
        // fixture cleans up.
        controller.reset();
        DetailTest::TearDown();
    }
    // Serves two categories: 7 with the single card 71, and 8 with none. The controller puts a
    // category of its own in front, so in the pane 7 has index 1 and 8 has index 2.
    void serveCards() {
        state().templateCategories =
            QJsonArray{QJsonObject{{"id", 7}, {"name", "工作"}}, QJsonObject{{"id", 8}, {"name", "学习"}}};
        state().templateCards[7] =
            QJsonArray{QJsonObject{{"id", 71}, {"subtitle", "周报"}, {"title", "整理成周报"}}};
        state().templateCards[8] = QJsonArray{};
    }
    // Sets the whole reply of the streaming route and replaces an earlier script. A status other
    // than 200 stands for a stream that is refused when it is opened.
    void script(QList<QByteArray> chunks, int status = 200) {
        local::SseScript s;
        s.status = status;
        s.chunks = std::move(chunks);
        service->state<local::SseState>().byPath[kStream] = s;
    }
    // Waits until a button of that name is visible and returns it, or null when the wait runs out,
    // so callers check the result before using it. Hidden buttons of the same name are passed
    // over; if several are visible, the last one found is returned.
    QPushButton* button(QWidget& root, const QString& name) {
        QPushButton* found = nullptr;
        waitFor([&] {
            for (auto* b : root.findChildren<QPushButton*>(name)) {
                if (b->isVisible()) {
                    found = b;
                }
            }
            return found != nullptr;
        });
        return found;
    }

    std::unique_ptr<detail::RightTabViewController> controller;
    // One note appears here once for each time it is stored, so the size counts saves and not
    // notes.
    QList<ContentBean> stored;
};

TEST_F(RightTabViewTest, OpensOnTheAskedTabAndBadgesCountRecordsAndTemplateNotesNotZero) {
    ContentBean note = detailNote("n1", 2, 2);
    // Two records count for the first tab, the one without a status and the NOT_TEMPLATE one; the
    // SUCCESS record counts for the template tab. That gives the badges 2 and 1.
    note.appendRecords = {record("a1", std::nullopt, 1), record("a2", CardSummaryStatus::NOT_TEMPLATE, 2),
                          record("t1", CardSummaryStatus::SUCCESS, 3)};
    auto view = openPane(note, 2);
    EXPECT_EQ(controller->currentTab(), 2);
    EXPECT_TRUE(view->tabButton(2)->isChecked());
    // The label stays free of the number, which the badge carries separately.
    EXPECT_EQ(view->tabButton(0)->text(), QStringLiteral("追记"));
    EXPECT_EQ(view->tabBadge(0), 2);
    EXPECT_EQ(view->tabButton(1)->text(), QStringLiteral("模板"));
    EXPECT_EQ(view->tabBadge(1), 1);
    EXPECT_EQ(view->tabButton(2)->text(), QStringLiteral("相关笔记")) << "no badge for 0";
    EXPECT_EQ(view->tabButton(3)->text(), QStringLiteral("聊一聊"));
    QTest::mouseClick(view->tabButton(1), Qt::LeftButton);
    EXPECT_EQ(controller->currentTab(), 1);
    auto other = openPane(detailNote("n1", 2, 2));
    EXPECT_EQ(controller->currentTab(), 0) << "without an asked tab the append records show";
}

// Opened for a record the tab does not list (a template note, or one deleted meanwhile): the list
// starts at its first record and no text is expanded by the tab; a note without ordinary records
// says "暂无追记".
TEST_F(RightTabViewTest, TheAppendTabOpenedForARecordItDoesNotListStartsAtTheTopWithNothingExpanded) {
    QString lines;
    // Forty lines make each text long enough to collapse and the list long enough to scroll; with
    // short texts the checks for position 0 and for nothing expanded would prove little.
    for (int i = 1; i <= 40; ++i) {
        lines += QStringLiteral("第%1行\n").arg(i);
    }
    ContentBean note = detailNote("n1", 2, 2);
    for (const char* uid : {"a1", "a2", "a3"}) {
        // The size is read before the record is added, so the creation times are 1, 2 and 3.
        ContentBean r = record(uid, std::nullopt, note.appendRecords.size() + 1);
        ContentItem text;
        text.insert = QString::fromLatin1(uid) + u'\n' + lines;
        r.content = ContentList{text};
        r.update_time = 1;
        r.type = QStringLiteral("text");
        note.appendRecords.append(r);
    }
    note.appendRecords.append(record("t1", CardSummaryStatus::SUCCESS, 9));
    // Two ways for a target to be missing from the list: t1 belongs to the note but is a template
    // note, while gone is not among its records at all.
    for (const QString target : {QStringLiteral("t1"), QStringLiteral("gone")}) {
        auto view = openPane(
            note, 0,
            record(target, target == "t1" ? std::optional(CardSummaryStatus::SUCCESS) : std::nullopt, 5));
        detail::ui::AppendRecordsTab* tab = view->appendTab();
        ASSERT_TRUE(waitFor([&] { return tab->cards().size() == 3; })) << target.toStdString();
        EXPECT_EQ(tab->card("t1"), nullptr) << "template notes are listed in their own tab";
        // A scroll to the target could be queued until the layout is done, so the loop runs once
        // before the position is read.
        QCoreApplication::processEvents();
        EXPECT_EQ(tab->scrollArea()->verticalScrollBar()->value(), 0) << target.toStdString();
        for (notes::AppendRecordCard* c : tab->cards()) {
            ASSERT_NE(c->text(), nullptr);
            EXPECT_FALSE(c->text()->isExpanded()) << c->uniqueId().toStdString();
        }
        // The floating collapse button goes with an expanded text, so with none expanded there
        // must be none.
        EXPECT_EQ(tab->floatingCollapse(), nullptr);
    }
    ContentBean templatesOnly = detailNote("n1", 2, 2);
    // The note does have a record, so the empty message must depend on the ordinary ones and not
    // on the whole list.
    templatesOnly.appendRecords = {record("t1", CardSummaryStatus::SUCCESS, 9)};
    auto view = openPane(templatesOnly);
    auto* none = view->appendTab()->findChild<QWidget*>(QStringLiteral("appendRecordsEmpty"));
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(waitFor([&] { return none->isVisible(); }));
    EXPECT_TRUE(view->appendTab()->cards().isEmpty());
}

TEST_F(RightTabViewTest, ACardStreamsATemplateNoteWhoseTitleOnlyEventChangesOnlyTheTitle) {
    serveCards();
    // The first event has a title and an empty text, the next two carry text alone. The note must
    // end with that title and with both texts joined.
    script({part({{"code", 200}, {"msg", ""}, {"title", "本周周报"}}),
            part({{"code", 200}, {"msg", "一、进展"}}), part({{"code", 200}, {"msg", "；二、计划"}})});
    auto view = openPane(detailNote("n1", 2, 2));
    // Blocks until the categories are loaded, so the template tab already has its cards when it is
    // clicked.
    QCoro::waitFor(controller->initTemplateData());
    // Two served categories plus the controller's own one in front.
    ASSERT_EQ(controller->templateCategories().size(), 3);
    EXPECT_EQ(controller->templateCategories().front().name, QStringLiteral("最近使用"));
    // The first request for cards names category 7: the pane starts on the first served category,
    // not on its own one at index 0.
    EXPECT_EQ(service->requestsTo("/v1/card/list").front().queryValue("cate_id"), "7");
    QTest::mouseClick(view->tabButton(1), Qt::LeftButton);
    QPushButton* card = button(*view->templateTab(), QStringLiteral("templateCard_0"));
    ASSERT_NE(card, nullptr);
    QTest::mouseClick(card, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] {
        const auto notes = controller->templateNotes();
        return notes.size() == 1 && notes.front().cardSummaryStatus == CardSummaryStatus::SUCCESS;
    }));
    const ContentBean done = controller->templateNotes().front();
    EXPECT_EQ(done.title, QStringLiteral("本周周报"));
    // A size of 1 means the pieces were joined into a single item and the title event added no
    // empty one.
    ASSERT_TRUE(done.content && done.content->size() == 1);
    EXPECT_EQ(done.content->front().insert, QStringLiteral("一、进展；二、计划"));
    EXPECT_EQ(done.parentId, QStringLiteral("n1"));
    const auto asked = service->requestsTo(kStream);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.front().queryValue("card_id"), "71");
    EXPECT_EQ(asked.front().queryValue("unique_id"), "n1");
    // The new note's id is sent along with the request, and the finished note still carries that
    // same id.
    EXPECT_EQ(asked.front().queryValue("son_block_unique_id"), done.unique_id);
    // At least one save before the stream and one after it; the number in between is left open.
    ASSERT_GE(stored.size(), 2);
    EXPECT_EQ(stored.front().cardSummaryStatus, CardSummaryStatus::GENERATING) << "stored before it streams";
    EXPECT_EQ(stored.back().cardSummaryStatus, CardSummaryStatus::SUCCESS);
    // Timers in these tests run on the test clock, so it is moved on before the tab's title and
    // body are read.
    clock.advance(100);
    EXPECT_EQ(controller->selectedTemplateNoteIndex(), 0);
    QPushButton* tab = button(*view->templateTab(), QStringLiteral("templateNoteTab_0"));
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->text(), QStringLiteral("本周周报"));
    auto* body = view->templateTab()->noteBody();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->toPlainText(), QStringLiteral("一、进展；二、计划"));
    EXPECT_NE(button(*view->templateTab(), QStringLiteral("templateCopy")), nullptr);
    EXPECT_EQ(view->tabButton(1)->text(), QStringLiteral("模板"));
    EXPECT_EQ(view->tabBadge(1), 1);
}

TEST_F(RightTabViewTest, AnErrorAfterTextOrARefusedOpenEndsTheNoteFailedWithoutButtons) {
    struct Case {
        const char* name;
        QList<QByteArray> chunks;
        int status;
        QString text;
    };
    // The first case fails inside an open stream: the reply itself has status 200 and the 500
    // arrives in an event after some text. That text stays and the error's message is not added to
    // it. In the second case nothing is streamed, yet a failed note with no text must still be
    // there.
    const Case cases[] = {
        {"error after text",
         {part({{"code", 200}, {"msg", "开头"}}), part({{"code", 500}, {"msg", "额度不足"}})},
         200,
         "开头"},
        {"refused open", {}, 500, ""},
    };
    for (const Case& c : cases) {
        serveCards();
        script(c.chunks, c.status);
        // Emptied for each case, so the last stored note checked below belongs to this case and
        // not to the one before.
        stored.clear();
        auto view = openPane(detailNote("n1", 2, 2));
        // Calls the controller directly with card 71, so the failure is tested without going
        // through a click on a card.
        QCoro::waitFor(controller->generateTemplateNote(71));
        ASSERT_TRUE(waitFor([&] {
            const auto notes = controller->templateNotes();
            return notes.size() == 1 && notes.front().cardSummaryStatus == CardSummaryStatus::FAIL;
        })) << c.name;
        const ContentBean failed = controller->templateNotes().front();
        // Missing content, an empty list and an item without text all read as an empty string,
        // since a refused stream may leave any of them.
        EXPECT_EQ(
            failed.content && !failed.content->isEmpty() ? failed.content->front().insert.value_or("") : "",
            c.text)
            << c.name;
        EXPECT_EQ(stored.back().cardSummaryStatus, CardSummaryStatus::FAIL) << c.name;
        QTest::mouseClick(view->tabButton(1), Qt::LeftButton);
        clock.advance(100);
        ASSERT_NE(view->templateTab()->noteBody(), nullptr) << c.name;
        // The buttons may be absent or merely hidden. Visibility is asked relative to the tab, so
        // a hidden tab could not make the check pass by itself.
        for (const QString& name : {QStringLiteral("templateCopy"), QStringLiteral("templateSaveNew")}) {
            for (QPushButton* b : view->templateTab()->findChildren<QPushButton*>(name)) {
                EXPECT_FALSE(b->isVisibleTo(view->templateTab())) << c.name << " " << name.toStdString();
            }
        }
    }
}

TEST_F(RightTabViewTest, ACategoryWhoseCardsAreRefusedShowsNone) {
    serveCards();
    auto view = openPane(detailNote("n1", 2, 2));
    // The first load succeeds, so the controller holds a list before the refusal, and the test can
    // see that the old cards do not stay.
    QCoro::waitFor(controller->initTemplateData());
    ASSERT_TRUE(controller->templateCards().has_value());
    // From here on the service refuses template requests, including the one the chip is about to
    // send.
    state().templateCode = 500;
    QTest::mouseClick(view->tabButton(1), Qt::LeftButton);
    QPushButton* chip = button(*view->templateTab(), QStringLiteral("templateCategory_2"));
    ASSERT_NE(chip, nullptr);
    // Looks for a visible label with exactly this text, so one kept hidden for another state does
    // not count.
    const auto shows = [&](const QString& text) {
        for (const QLabel* l : view->templateTab()->findChildren<QLabel*>()) {
            if (l->text() == text && l->isVisible()) {
                return true;
            }
        }
        return false;
    };
    QTest::mouseClick(chip, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return shows(QStringLiteral("暂无模板")); })) << "the refusal ends the loading";
    EXPECT_FALSE(shows(QStringLiteral("加载中...")));
    // The list has to be present and empty. A missing list would not tell a finished request from
    // one that never ended.
    ASSERT_TRUE(controller->templateCards().has_value());
    EXPECT_TRUE(controller->templateCards()->isEmpty());
    // The refused category stays selected; the choice does not fall back to the one before it.
    EXPECT_EQ(controller->selectedCategoryIndex(), 2);

    // Served again, the first category's chip lists its card.
    state().templateCode = 200;
    QTest::mouseClick(button(*view->templateTab(), QStringLiteral("templateCategory_1")), Qt::LeftButton);
    EXPECT_NE(button(*view->templateTab(), QStringLiteral("templateCard_0")), nullptr);
}

// A strip of categories wider than the pane: the right arrow shows, a press moves the strip 200 px
// and brings the left arrow; at the end only the left one is left.
TEST_F(RightTabViewTest, TheCategoryArrowsFollowTheStripAndMoveIt200Px) {
    QJsonArray categories;
    // Fourteen names are wider together than the pane of 500, which gives the strip something to
    // scroll.
    for (int i = 0; i < 14; ++i) {
        categories.append(QJsonObject{{"id", 100 + i}, {"name", QStringLiteral("分类名称%1").arg(i)}});
    }
    state().templateCategories = categories;
    // Opened on the template tab, because the strip cannot become visible while another tab is in
    // front.
    auto view = openPane(detailNote("n1", 2, 2), 1);
    QCoro::waitFor(controller->initTemplateData());
    QWidget* strip = nullptr;
    ASSERT_TRUE(waitFor([&] {
        strip = view->templateTab()->findChild<QWidget*>(QStringLiteral("templateCategoryStrip"));
        return strip && strip->isVisible();
    }));
    auto* left = strip->findChild<controls::ScrollArrowButton*>(QStringLiteral("categoryLeftArrow"));
    auto* right = strip->findChild<controls::ScrollArrowButton*>(QStringLiteral("categoryRightArrow"));
    QScrollBar* bar = strip->findChild<QScrollArea*>()->horizontalScrollBar();
    ASSERT_TRUE(waitFor([&] { return right->isShownButton(); }));
    // The range must exceed 200, or the first press would stop at the end and the exact value
    // below could not be reached.
    ASSERT_GT(bar->maximum(), 200);
    EXPECT_FALSE(left->isShownButton());
    EXPECT_TRUE(left->testAttribute(Qt::WA_TransparentForMouseEvents))
        << "a hidden arrow lets clicks through";
    QTest::mouseClick(right, Qt::LeftButton, {}, right->rect().center());
    // Polled instead of read once, so the check also holds if the strip moves gradually.
    ASSERT_TRUE(waitFor([&] { return bar->value() == 200; }));
    EXPECT_TRUE(left->isShownButton());
    // With a range of 600, for example, this sets 596, where the right arrow hides. The left press
    // then goes back 200 to 396, which is the maximum less 204, and the right arrow returns.
    bar->setValue(bar->maximum() - 4);
    EXPECT_FALSE(right->isShownButton()) << "4 px from the end counts as the end";
    QTest::mouseClick(left, Qt::LeftButton, {}, left->rect().center());
    ASSERT_TRUE(waitFor([&] { return bar->value() == bar->maximum() - 204; }));
    EXPECT_TRUE(right->isShownButton());
}

// A template note's delete button follows the hover 800 ms after it starts or ends; a pointer
// that only passes over the tab shows nothing.
TEST_F(RightTabViewTest, ATemplateNotesDeleteButtonFollowsTheHoverAfter800Ms) {
    ContentBean note = detailNote("n1", 2, 2);
    note.appendRecords = {record("t1", CardSummaryStatus::SUCCESS, 3)};
    auto view = openPane(note, 1);
    QWidget* box = nullptr;
    ASSERT_TRUE(waitFor([&] {
        box = view->templateTab()->findChild<QWidget*>(QStringLiteral("templateNoteTabBox_0"));
        return box && box->isVisible();
    }));
    auto* remove = box->findChild<QPushButton*>(QStringLiteral("templateNoteDelete_0"));
    ASSERT_NE(remove, nullptr);
    // Sends the enter and leave events straight to the tab's box, so the test does not depend on
    // where the real pointer is.
    const auto hover = [&](bool on) {
        if (on) {
            QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
            QApplication::sendEvent(box, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(box, &leave);
        }
    };
    EXPECT_FALSE(remove->isVisible());
    hover(true);
    clock.advance(400);
    // Leaving at 400 ms must cancel the pending show. At 1200 ms on the clock, well past the 800
    // of the first enter, the button is still hidden.
    hover(false);
    clock.advance(800);
    EXPECT_FALSE(remove->isVisible()) << "passing over shows nothing";
    hover(true);
    // The limit is checked from both sides: nothing at 799 ms, visible one millisecond later.
    // Hiding is held to the same limit below, so a pointer that slips off for a moment does not
    // lose the button.
    clock.advance(799);
    EXPECT_FALSE(remove->isVisible());
    clock.advance(1);
    EXPECT_TRUE(remove->isVisible());
    hover(false);
    clock.advance(799);
    EXPECT_TRUE(remove->isVisible());
    clock.advance(1);
    EXPECT_FALSE(remove->isVisible());
}

}  // namespace
}  // namespace vorlen::test
