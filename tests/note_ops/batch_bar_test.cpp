// The batch bar in the composer's place, clicked as a person does, over the real batch
// operations and the sync socket of the local service.
#include <QPushButton>
#include <QTest>

#include "note_ops_fixture.h"
#include "notes/operations/ui/batch_operate_widget.h"
#include "support/fake_clock.h"

using namespace vorlen;

namespace {

class BatchBarTest : public test::NoteOpsTest {
protected:
    // The fake clock goes in before the base set-up, so whatever is built there already runs on
    // it.
    void SetUp() override {
        Clock::setInstance(&clock);
        NoteOpsTest::SetUp();
        connectSocket();
        for (const char* uid : {"a", "b", "c"}) {
            // Gives a, b and c creation times one second apart, ending in 1, 2 and 3.
            storeNote(uid, 1700000001 + (uid[0] - 'a'));
        }
        showPage();
        ASSERT_EQ(controller->contentList().size(), 3);
        sock = &service->state<local::SyncSocketState>();
        composer = new QWidget;
        // The test never shows the composer itself; it becomes visible along with the bar widget
        // it is handed to.
        bar = std::make_unique<notes::BatchOperateWidget>(composer, *list, *batch);
        bar->resize(700, 120);
        bar->show();
        // The visibility checks and mouse clicks below need a window that is really on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(bar.get()));
    }
    // The bar was built on *list and *batch, so it goes before the base releases them. The clock
    // pointer is cleared last, since it points at a member of this fixture.
    void TearDown() override {
        bar.reset();
        NoteOpsTest::TearDown();
        Clock::setInstance(nullptr);
    }
    // Enters batch mode from the first id, or from "a" when ids is empty, and then toggles each
    // id. Entering ticks nothing by itself, so tick({}) gives batch mode with an empty selection.
    void tick(const QStringList& ids) {
        run("batch", ids.value(0, "a"));
        for (const QString& id : ids) {
            batch->addOrCancelBatchSelect(shown(id));
        }
    }
    // The frame carries its request as JSON text inside JSON, hence the second parse. An index
    // beyond the frames gives an empty object.
    QJsonObject sentBatch(int index = 0) {
        return QJsonDocument::fromJson(
                   sock->framesOf("batch_archive_block").value(index).value("request").toString().toUtf8())
            .object();
    }

    test::FakeClock clock;
    local::SyncSocketState* sock = nullptr;
    QWidget* composer = nullptr;
    std::unique_ptr<notes::BatchOperateWidget> bar;
};

}  // namespace

TEST_F(BatchBarTest, TheBarTakesTheComposersPlaceOnlyInBatchMode) {
    EXPECT_TRUE(composer->isVisible());
    EXPECT_FALSE(bar->bar()->isVisible());
    tick({});
    EXPECT_FALSE(composer->isVisible());
    EXPECT_TRUE(bar->bar()->isVisible());
    EXPECT_EQ(bar->bar()->height(), notes::BatchOperateWidget::kBarHeight);
    QTest::mouseClick(bar->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(list->batchMode());
    EXPECT_TRUE(composer->isVisible());
}

TEST_F(BatchBarTest, WithNothingTickedOnlyTheMoveSaysSo) {
    tick({});
    QTest::mouseClick(bar->deleteButton(), Qt::LeftButton);
    QTest::mouseClick(bar->archiveButton(), Qt::LeftButton);
    QTest::mouseClick(bar->moveButton(), Qt::LeftButton);
    ASSERT_TRUE(test::settleWithService(*service));  // what the presses sent has arrived
    // Checked only after the service has settled; straight after the clicks the list could be
    // empty just because a frame was still under way.
    EXPECT_TRUE(sock->framesOf("batch_archive_block").isEmpty());
    EXPECT_TRUE(toasted("请先选择笔记"));
    // Archive stays silent on an empty selection: it sends nothing, and so has no failure to
    // report.
    EXPECT_FALSE(toasted("归档失败"));
    EXPECT_TRUE(list->batchMode());
}

TEST_F(BatchBarTest, DeleteAndArchiveSendTheTickedNotesAndEndBatchMode) {
    struct Case {
        const char* button;
        int status;
        const char* requestId;
        const char* toast;
    };
    // Frames pile up over both passes, so the newest one sits at sent - 1.
    int sent = 0;
    // Both buttons send the same kind of frame; status 1 or 2 and the request id tell archive from
    // delete.
    for (const Case& c : {Case{"archive", 1, "archiveBatchSelect", "归档成功"},
                          Case{"delete", 2, "deleteBatchSelect", "删除成功"}}) {
        // Looked up anew on each pass, because the first pass takes its note off the list.
        const QString first = controller->contentList().first().unique_id.value_or(QString());
        tick({first});
        QPushButton* button = QString(c.button) == "archive" ? bar->archiveButton() : bar->deleteButton();
        QTest::mouseClick(button, Qt::LeftButton);
        // The click returns before the service has answered; the end of batch mode marks the
        // finished change.
        ASSERT_TRUE(test::waitUntil([&] { return !list->batchMode(); })) << c.button;
        ++sent;
        ASSERT_EQ(sock->framesOf("batch_archive_block").size(), sent);
        const QJsonObject body = sentBatch(sent - 1);
        EXPECT_EQ(body.value("status").toInt(), c.status) << c.button;
        EXPECT_EQ(body.value("unique_ids").toArray(), QJsonArray{first}) << c.button;
        EXPECT_EQ(sock->framesOf("batch_archive_block").value(sent - 1).value("request_id").toString(),
                  c.requestId);
        EXPECT_TRUE(toasted(c.toast)) << c.button;
        EXPECT_FALSE(isShown(first)) << c.button;
        EXPECT_TRUE(composer->isVisible()) << c.button;
    }
}
