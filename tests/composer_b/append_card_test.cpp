// The append records under a note as the reader meets them: the list collapsed at four cards
// and 160 px with "  全部追记", expanded with "  收起追记" for the rest of the run; a card's
// actions under the pointer, its states, copy, double click and the confirmed delete against the
// sync peer of the local service.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QToolButton>

#include "composer/composer_fixture.h"
#include "controls/ui/notice_controls.h"
#include "foundation/dialog_counter.h"
#include "local_service/routes/sync_socket_state.h"
#include "notes/composer/append/append_record_actions.h"
#include "notes/composer/append/append_record_edit_controller.h"
#include "notes/composer/append/append_record_list_rules.h"
#include "notes/composer/append/ui/append_record_card.h"
#include "notes/composer/append/ui/append_record_list.h"
#include "support/test_support.h"
#include "sync/socket_manager_util.h"

using namespace vorlen;
using namespace vorlen::test;
using notes::AppendRecordCard;
using notes::AppendRecordList;

namespace {

// Checks the records appended to a note, shown as single cards and as the list that holds them.
// The helpers build beans in memory for tests of looks and clicks, while the delete tests first
// write a parent and a record through the composer and the append controller so that there are
// real rows to remove. The fixture connects a socket to the local service and passes callbacks to
// the cards, which note edits, repeated uploads and changed parents in its members. Tests flip
// isOnline to move between the connected and the offline behaviour.
ContentBean recordNamed(const QString& uid, const QString& text) {
    ContentBean r;
    r.unique_id = uid;
    r.id = uid;
    r.type = "text";
    r.create_time = 1720000000;
    r.isUploadSuccess = UploadStatusType::uploadSuccess;
    r.noteStatus = BlockActiveType::unthing;
    ContentItem item;
    item.insert = text + "\n";
    r.content = ContentList{item};
    return r;
}

// Record ids come from the parent's id and the position, so parentWith("six", 6) holds six_r0 to
// six_r5 and a test can tell them apart.
ContentBean parentWith(const QString& uid, int records, const QString& text = "a line of the record") {
    ContentBean p = recordNamed(uid, "parent");
    for (int i = 0; i < records; ++i) {
        p.appendRecords.append(recordNamed(uid + "_r" + QString::number(i), text));
    }
    return p;
}

// Finds a card's button by its object name, and gives null if the card has none of that name.
QWidget* action(QWidget* card, const char* name) {
    return card->findChild<QWidget*>(name);
}

}  // namespace

// Sets up the chain behind a card: the card's dependencies point to the actions, and these point
// to the page and the socket. The pointers are plain, so the fixture has to keep the targets alive
// longer than the widgets.
class AppendCardTest : public ComposerTest {
protected:
    void SetUp() override {
        ComposerTest::SetUp();
        track(*composer);
        sock = &service->state<local::SyncSocketState>();
        socket = std::make_unique<SocketManagerUtil>();
        socket->init("dev-1", service->wsBaseUrl() + "/ws", [] { return QStringLiteral("token-ok"); });
        // Deletes of sent records travel over this socket, so no test starts before it is
        // connected.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return socket->status() == SocketStatus::socketStatusConnected; }, 5000));
        notes::AppendRecordActionDeps deps;
        deps.mainVM = page.get();
        deps.socket = socket.get();
        // Reads the member at each call, so a test can go offline while a card is already on
        // screen.
        deps.online = [this] { return isOnline; };
        actions = std::make_unique<notes::AppendRecordActions>(deps);
        cardDeps.actions = actions.get();
        cardDeps.online = [this] { return isOnline; };
        cardDeps.dialogs = &counter;
        // Notes the pair as "parent/record", for example "p/r", which shows that both beans were
        // passed and in which order.
        cardDeps.edit = [this](const ContentBean& p, const ContentBean& r) {
            edited.append(*p.unique_id + "/" + *r.unique_id);
        };
        cardDeps.reUpload = [this](const ContentBean& r) { resent.append(*r.unique_id); };
        cardDeps.parentChanged = [this](const ContentBean& p) { changedParents.append(p); };
    }
    // Takes things down against the order of their use: the widgets hold the actions, the actions
    // hold the socket, and the socket talks to the service of the base fixture.
    void TearDown() override {
        list.reset();
        card.reset();
        actions.reset();
        socket.reset();
        ComposerTest::TearDown();
    }
    AppendRecordList& showList(const ContentBean& parent, int width = 600) {
        list = std::make_unique<AppendRecordList>(parent, cardDeps);
        // The height of 10 is a mere start; the list sets its own height from its cards, and the
        // tests read that.
        list->resize(width, 10);
        list->show();
        // A list without cards is not waited for, since it need not have a window to expose. The
        // check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
        if (!list->cards().isEmpty()) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(list.get()));
        }
        return *list;
    }
    AppendRecordCard& showCard(const ContentBean& parent, const ContentBean& record, int width = 600) {
        card = std::make_unique<AppendRecordCard>(parent, record, cardDeps);
        card->resize(width, 80);
        card->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(card.get()));
        return *card;
    }
    // Sends the enter event directly, so the result does not depend on where the real pointer is.
    void hover(QWidget* w) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(w, &enter);
    }
    /// A stored parent with one record written through the append road.
    std::pair<ContentBean, ContentBean> storedParentWithRecord(bool posted) {
        send(*composer, "parent");
        EXPECT_TRUE(waitPosted(1));
        ContentBean parent;
        // The bean is taken from the page's list by the id of the note just created, so the append
        // controller starts from the parent as it was stored.
        for (const ContentBean& n : page->contentList()) {
            if (n.unique_id == lastCreated()) {
                parent = n;
            }
        }
        notes::AppendRecordDeps deps;
        deps.mainVM = page.get();
        deps.online = [this] { return isOnline; };
        notes::AppendRecordEditController append(parent, deps);
        append.onInit();
        // Being offline while the record is written keeps it from being sent, which gives the
        // never-sent case. The connection is restored right after, so the delete itself runs
        // online.
        isOnline = posted;
        append.content = QJsonArray{QJsonObject{{"insert", "record\n"}}};
        append.text = "record\n";
        EXPECT_TRUE(runTask(append.recordMessage(true)));
        isOnline = true;
        // The parent is read back from the controller because the earlier copy does not hold the
        // new record.
        parent = append.parentNote();
        ContentBean record = parent.appendRecords.value(0);
        if (posted) {
            // The uploaded state is set by hand on these copies. The record is a copy too, so it
            // has to be written back into the parent for the list to see the same state.
            record.isUploadSuccess = UploadStatusType::uploadSuccess;
            record.noteStatus = BlockActiveType::unthing;
            parent.appendRecords[0] = record;
        }
        return {parent, record};
    }
    int rowsOf(const ContentBean& n) {
        return countRows("SELECT id FROM TABLE_NOTE_LIST WHERE unique_id = ?", {*n.unique_id});
    }

    local::SyncSocketState* sock = nullptr;
    std::unique_ptr<SocketManagerUtil> socket;
    std::unique_ptr<notes::AppendRecordActions> actions;
    DialogCounter counter;
    notes::AppendRecordCardDeps cardDeps;
    QStringList edited, resent;
    QList<ContentBean> changedParents;
    std::unique_ptr<AppendRecordList> list;
    std::unique_ptr<AppendRecordCard> card;
};

TEST_F(AppendCardTest, AFewShortRecordsShowWholeWithoutAButton) {
    showList(parentWith("few", 2));
    EXPECT_EQ(list->cards().size(), 2);
    EXPECT_LE(list->contentHeight(), notes::AppendRecordListRules::kCollapsedHeight);
    EXPECT_EQ(list->expandButton(), nullptr);
    // With nothing cut off, the list is exactly as tall as its cards.
    EXPECT_EQ(list->height(), list->contentHeight());
}

TEST_F(AppendCardTest, SixRecordsCollapseAtFourAndExpandForTheRestOfTheRun) {
    const ContentBean parent = parentWith("six", 6);
    // Two limits work together: four cards are built of the six, and the list is then cut at the
    // collapsed height even if those four need more.
    showList(parent);
    ASSERT_EQ(list->cards().size(), 4);
    EXPECT_EQ(list->height(), notes::AppendRecordListRules::kCollapsedHeight) << "cut at 160";
    ASSERT_NE(list->expandButton(), nullptr);
    EXPECT_EQ(list->expandButton()->text(), "  全部追记");
    QTest::mouseClick(list->expandButton(), Qt::LeftButton);
    EXPECT_EQ(list->cards().size(), 6);
    ASSERT_NE(list->expandButton(), nullptr);
    EXPECT_EQ(list->expandButton()->text(), "  收起追记");
    EXPECT_GT(list->height(), list->contentHeight()) << "room for the button below the cards";

    // Built again (the list scrolled away and back): still expanded; another parent is not.
    showList(parent);
    EXPECT_TRUE(list->expanded());
    EXPECT_EQ(list->cards().size(), 6);
    showList(parentWith("other", 6));
    EXPECT_FALSE(list->expanded());
    EXPECT_EQ(list->cards().size(), 4);

    showList(parent);
    // The event names its target by the parent's id with "_append" added, so "other_append" must
    // not touch the list of "six". The expanded state had outlived the showing of the other parent
    // in between.
    list->onCollapseEvent("other_append");
    EXPECT_TRUE(list->expanded()) << "a floating collapse for another note leaves this one";
    list->onCollapseEvent("six_append");
    EXPECT_FALSE(list->expanded());
    EXPECT_EQ(list->cards().size(), 4);
}

TEST_F(AppendCardTest, TemplatesAndRecordsInTheBinAreNotListed) {
    ContentBean parent = parentWith("tpl", 3);
    // Of three records the first is left out for its summary state and the second for its status
    // of 2, which leaves the third. When that one gets the summary state too, neither a card nor a
    // button remains.
    parent.appendRecords[0].cardSummaryStatus = CardSummaryStatus::SUCCESS;
    parent.appendRecords[1].status = 2;
    showList(parent);
    ASSERT_EQ(list->cards().size(), 1);
    EXPECT_EQ(list->cards().first()->record().unique_id, parent.appendRecords[2].unique_id);
    parent.appendRecords[2].cardSummaryStatus = CardSummaryStatus::SUCCESS;
    showList(parent);
    EXPECT_TRUE(list->cards().isEmpty());
    EXPECT_EQ(list->expandButton(), nullptr);
}

TEST_F(AppendCardTest, ActionsShowUnderThePointerAndStatesAlways) {
    ContentBean parent = parentWith("p", 0);
    ContentBean waiting = recordNamed("w", "waiting");
    waiting.isUploadSuccess = UploadStatusType::notUpload;
    showCard(parent, waiting);
    ASSERT_NE(card->stateTag(), nullptr);
    EXPECT_EQ(static_cast<QLabel*>(card->stateTag())->text(), "待同步");
    // The real pointer may happen to lie over the new window, so a leave event puts the card into
    // a known state first.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(card.get(), &leave);
    EXPECT_TRUE(card->stateTag()->isVisible()) << "shown without the pointer";
    EXPECT_FALSE(card->actions()->isVisible());
    hover(card.get());
    EXPECT_TRUE(card->actions()->isVisible());
    QApplication::sendEvent(card.get(), &leave);
    EXPECT_FALSE(card->actions()->isVisible());

    ContentBean failed = recordNamed("f", "failed");
    failed.isUploadSuccess = UploadStatusType::uploadFail;
    showCard(parent, failed);
    auto* retry = card->findChild<controls::CopyInfoWidget*>("appendRecordFailed");
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->label()->text(), "上传失败");
    // The failed mark is itself the retry button, and it can be clicked without hovering first.
    QTest::mouseClick(retry, Qt::LeftButton);
    EXPECT_EQ(resent, QStringList{"f"});
}

TEST_F(AppendCardTest, AHeaderUnder380ShowsIconsOnly) {
    const ContentBean parent = parentWith("p", 0);
    const ContentBean record = recordNamed("r", "text");
    // The widths are those of the card, not of its header: at 399 the labels are hidden, at 400
    // they show.
    for (const auto& [width, labels] : {std::pair{399, false}, std::pair{400, true}}) {
        showCard(parent, record, width);
        hover(card.get());
        auto* copy = qobject_cast<controls::CopyInfoWidget*>(action(card.get(), "appendRecordCopy"));
        ASSERT_NE(copy, nullptr);
        // isVisibleTo() asks whether the label is hidden within its button, whatever the state of
        // the widgets above. The tooltip is its counterpart, set just when the label is hidden.
        EXPECT_EQ(copy->label()->isVisibleTo(copy), labels) << "card " << width;
        EXPECT_EQ(copy->toolTip().isEmpty(), labels) << "card " << width;
    }
}

TEST_F(AppendCardTest, CopyPutsTheTextOnTheClipboardAndADoubleClickEdits) {
    const ContentBean parent = parentWith("p", 0);
    showCard(parent, recordNamed("r", "copied words"));
    hover(card.get());
    QTest::mouseClick(action(card.get(), "appendRecordCopy"), Qt::LeftButton);
    // A record's text ends with a line break, which trimmed() takes off before comparing.
    EXPECT_EQ(QApplication::clipboard()->text().trimmed(), "copied words");
    EXPECT_TRUE(std::any_of(toasts.calls.cbegin(), toasts.calls.cend(),
                            [](const QString& c) { return c.contains("复制成功"); }));
    QTest::mouseDClick(card.get(), Qt::LeftButton, {}, QPoint(20, 40));
    EXPECT_EQ(edited, QStringList{"p/r"});
}

TEST_F(AppendCardTest, DeletingANeverSentRecordAsksFirstThenRemovesItsRowWithoutARequest) {
    auto [parent, record] = storedParentWithRecord(false);
    showList(parent);
    ASSERT_EQ(list->cards().size(), 1);
    AppendRecordCard* shown = list->cards().first();
    hover(shown);
    QTest::mouseClick(action(shown, "appendRecordDelete"), Qt::LeftButton);
    ASSERT_NE(shown->deleteDialog(), nullptr);
    EXPECT_EQ(shown->deleteDialog()->titleLabel()->text(), "删除");
    EXPECT_EQ(shown->deleteDialog()->contentLabel()->text(), AppendRecordCard::kDeleteText);
    EXPECT_EQ(rowsOf(record), 1) << "nothing happens before the confirmation";
    QTest::mouseClick(shown->deleteDialog()->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return list->cards().isEmpty(); }, 2000)) << "gone from the list at once";
    EXPECT_EQ(rowsOf(record), 0);
    // The service never had this record, so removing the local row is the whole delete and no
    // status frame may go out.
    EXPECT_TRUE(sock->framesOf("update_status").isEmpty());
    ASSERT_FALSE(changedParents.isEmpty());
    // The parent handed to the callback already lacks the record, so its receiver can take over
    // the new state as it is.
    EXPECT_TRUE(changedParents.last().appendRecords.isEmpty());
}

TEST_F(AppendCardTest, DeletingASentRecordSendsMinusOneAndItsRowGoesOn200) {
    // The answer is laid down before the click, so the peer has it ready when the frame arrives.
    sock->answers.insert("update_status", local::SyncAnswer{200});
    auto [parent, record] = storedParentWithRecord(true);
    showList(parent);
    AppendRecordCard* shown = list->cards().first();
    hover(shown);
    QTest::mouseClick(action(shown, "appendRecordDelete"), Qt::LeftButton);
    QTest::mouseClick(shown->deleteDialog()->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return rowsOf(record) == 0; }, 5000));
    const auto frames = sock->framesOf("update_status");
    ASSERT_EQ(frames.size(), 1);
    // The frame carries the request as a string of JSON within its own JSON, so it has to be
    // parsed a second time before the status can be read.
    const QJsonObject body =
        QJsonDocument::fromJson(frames.first().value("request").toString().toUtf8()).object();
    EXPECT_EQ(body.value("status").toInt(), -1);
}

TEST_F(AppendCardTest, OfflineDeleteIsRefusedWithoutAConfirmation) {
    const ContentBean parent = parentWith("p", 0);
    showCard(parent, recordNamed("r", "text"));
    // Switched off after the card is shown: the check belongs to the click on delete, and it comes
    // before the dialog is created.
    isOnline = false;
    hover(card.get());
    QTest::mouseClick(action(card.get(), "appendRecordDelete"), Qt::LeftButton);
    EXPECT_EQ(card->deleteDialog(), nullptr);
    EXPECT_TRUE(std::any_of(toasts.calls.cbegin(), toasts.calls.cend(),
                            [](const QString& c) { return c.contains("网络异常,请稍后重试"); }));
}
