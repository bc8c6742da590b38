// The menu dispatch of a note card, and favourite, to-do and delete against the local service.
#include "note_ops_fixture.h"

using namespace vorlen;
using notes::ElementEvent;

namespace {

class DispatchTest : public test::NoteOpsTest {
protected:
    void SetUp() override {
        NoteOpsTest::SetUp();
        // Two synced rows that the tests tell apart by their flags: n1 is pinned, n2 is both a
        // favourite and a to-do. Later checks such as noteCount() == 2 or 3 build on exactly these
        // two.
        storeNote("n1", 1700000001, {{"is_top", 1}});
        storeNote("n2", 1700000002, {{"is_collect", 1}, {"is_todo", 1}});
        showPage();
        ASSERT_EQ(controller->contentList().size(), 2);
    }
    qint64 uploadTaskCount(const QString& noteId) {
        // COUNT(*) yields one row even when no task matches, so first() has a row to read and a
        // note without tasks gives 0.
        return store()
            .select("SELECT COUNT(*) AS n FROM uploadTasks WHERE noteId = ?", {noteId})
            ->first()
            .value("n")
            .toLongLong();
    }
};

}  // namespace

TEST_F(DispatchTest, OfflineServerBoundValuesAreRefusedWhileShareAndExportStillRun) {
    isOnline = false;
    for (const char* value : {"favor", "delete", "cancelCollect", "tranText", "todo", "cancelTodo",
                              "downOther", "toBottom", "moveInSafetyBox", "moveOutSafetyBox"}) {
        // Cleared for each value, because the message left by the previous value would otherwise
        // satisfy the check for this one.
        toasts.calls.clear();
        run(value, "n1");
        EXPECT_TRUE(toasted("网络异常，请检查网络")) << value;
    }
    EXPECT_EQ(serverCalls(), 0);
    EXPECT_TRUE(actions.ran.isEmpty()) << actions.ran.join(",").toStdString();
    EXPECT_TRUE(dialogs.titles.isEmpty());
    // A delete clears is_top in the stored row, as the delete tests below show, so a pin that is
    // still 1 means the refused delete did not touch the store either.
    EXPECT_EQ(row("n1").value("is_top").toInt(), 1);

    // Drops the offline message of the last refused value; the check that share and export show no
    // toast needs an empty record.
    toasts.calls.clear();
    run("share", "n1");
    run("exportPdf", "n1");
    EXPECT_EQ(actions.ran, (QStringList{"share|n1", "exportPdf|n1"}));
    EXPECT_TRUE(toasts.calls.empty());
}

// The first run switches batch mode on through the same dispatch that must then ignore single-card
// values. The card still being shown at the end covers the local half of "delete", which the
// request count alone would not.
TEST_F(DispatchTest, InBatchModeEveryValueDoesNothing) {
    run("batch", "n1");
    ASSERT_TRUE(list->batchMode());
    for (const char* value :
         {"share", "favor", "delete", "encrypt", "moveInSafetyBox", "batch", "exportPdf", "archive"}) {
        run(value, "n1");
    }
    EXPECT_EQ(serverCalls(), 0);
    EXPECT_TRUE(actions.ran.isEmpty());
    EXPECT_TRUE(toasts.calls.empty());
    EXPECT_TRUE(isShown("n1"));
}

TEST_F(DispatchTest, BatchModeWaitsForAnOpenInlineEdit) {
    // Only the list-wide editing flag is set; no card has isEdit. The refusal therefore depends on
    // that flag alone.
    list->setGlobalEditing(true);
    run("batch", "n1");
    EXPECT_FALSE(list->batchMode());
    EXPECT_TRUE(toasted("请先保存笔记"));
}

TEST_F(DispatchTest, UnknownValuesOnlyLog) {
    // The last value starts with the valid "favor", so a dispatch that matched by prefix would
    // send a request here. The empty string must also fall through without effect.
    for (const char* value : {"cancelToBottom", "download", "", "favor; DROP TABLE"}) {
        run(value, "n1");
    }
    EXPECT_EQ(serverCalls(), 0);
    EXPECT_TRUE(actions.ran.isEmpty());
    EXPECT_TRUE(toasts.calls.empty());
    EXPECT_EQ(noteCount(), 2);
}

TEST_F(DispatchTest, AFailedUploadRefusesTheGuardedActions) {
    storeNote("f", 1700000003, {{"isUploadSuccess", "3"}});
    // storeNote alone does not put the card on the page. Without this reload shown("f") would
    // return an empty bean, and run would act on no note at all.
    showPage();
    for (const char* value : {"favor", "todo", "append", "related", "moveToFolder"}) {
        toasts.calls.clear();
        run(value, "f");
        EXPECT_TRUE(toasted("请先上传笔记")) << value;
    }
    EXPECT_EQ(serverCalls(), 0);
    EXPECT_TRUE(actions.ran.isEmpty());
}

TEST_F(DispatchTest, DeletingALocalOnlyNoteAsksThenRemovesRowAndUploadTasksWithoutARequest) {
    storeNote("local", 1700000003, {{"isUploadSuccess", "0"}, {"noteStatus", 1}});
    // Gives the note a pending upload task, so that the count of 0 at the end proves a removal and
    // not just an absence.
    ASSERT_TRUE(UploadDatabaseHelper::instance()
                    .upsertTask(db::RowMap{{"id", "t1"},
                                           {"url", "u"},
                                           {"path", "/tmp/x"},
                                           {"blockTypeName", "image"},
                                           {"status", 0},
                                           {"progress", 0},
                                           {"total", 1},
                                           {"createdAt", 1},
                                           {"updatedAt", 1},
                                           {"noteId", "local"}})
                    .ok());
    showPage();

    // The cancelled run comes first, on the same note. Titles add up over both runs, hence one
    // title here and two after the confirmed run, while the row count stays at 3 and then drops to
    // 2.
    dialogs.confirm = false;
    run("delete", "local");
    EXPECT_EQ(dialogs.titles, QStringList{"确定删除笔记？"});
    EXPECT_TRUE(isShown("local")) << "cancelled: nothing changes";
    EXPECT_EQ(noteCount(), 3);

    dialogs.confirm = true;
    run("delete", "local");
    EXPECT_EQ(dialogs.titles.size(), 2);
    EXPECT_FALSE(isShown("local"));
    EXPECT_EQ(noteCount(), 2);
    EXPECT_EQ(uploadTaskCount("local"), 0);
    EXPECT_EQ(serverCalls(), 0);
}

TEST_F(DispatchTest, DeletingASyncedNoteSendsStatusTwoAndKeepsItInTheRecycleBin) {
    run("delete", "n1");
    EXPECT_TRUE(dialogs.titles.isEmpty()) << "a synced note is deleted without asking";
    EXPECT_FALSE(isShown("n1"));
    // Waits until the service has recorded the request, because back() below needs a non-empty
    // list.
    ASSERT_TRUE(test::waitUntil([&] { return statusCalls() == 1; }));
    const QJsonObject sent = QJsonDocument::fromJson(service->requests().back().body).object();
    EXPECT_EQ(sent, (QJsonObject{{"unique_id", "n1"}, {"status", 2}}));
    const db::RowMap stored = row("n1");
    // The row survives with status 2 and loses its pin. noteStatus 0 means that no change is left
    // to send, in contrast to the failed delete in the next test.
    EXPECT_EQ(stored.value("status").toInt(), 2);
    EXPECT_EQ(stored.value("is_top").toInt(), 0);
    EXPECT_EQ(stored.value("noteStatus").toInt(), 0);
    EXPECT_FALSE(toasted("操作失败"));
}

TEST_F(DispatchTest, AFailedDeleteKeepsTheLocalChangeMarkedForResending) {
    // From here on service is null, so ops(), sentTo() and serverCalls() must not be used in this
    // test; the outcome is read from the toast and the row only.
    service.reset();  // the server is gone: the request fails in transport
    run("delete", "n1");
    EXPECT_TRUE(toasted("操作失败"));
    const db::RowMap stored = row("n1");
    EXPECT_EQ(stored.value("status").toInt(), 2);
    EXPECT_EQ(stored.value("is_top").toInt(), 0);
    EXPECT_EQ(stored.value("noteStatus").toInt(), int(BlockActiveType::edit));
}

TEST_F(DispatchTest, FavouriteAndToDoSendTheirFlagAndAFailureMarksTheNoteForResending) {
    run("favor", "n1");
    // Compares the whole list, so a second request to the same path would fail the test as well as
    // a wrong body.
    EXPECT_EQ(sentTo("/v1/block/update-collect"),
              (QList<QJsonObject>{{{"unique_id", "n1"}, {"is_collect", 1}}}));
    EXPECT_EQ(shown("n1").is_collect, 1);
    EXPECT_EQ(row("n1").value("is_collect").toInt(), 1);

    // Makes the service answer this path with code 423, so the request arrives but is refused. The
    // flag is still written locally, and noteStatus records that it has to be sent again.
    ops().scripted["/v1/block/update-todo"] = 423;
    run("todo", "n1");
    EXPECT_EQ(sentTo("/v1/block/update-todo"), (QList<QJsonObject>{{{"unique_id", "n1"}, {"is_todo", 1}}}));
    EXPECT_TRUE(toasted("操作失败"));
    EXPECT_EQ(row("n1").value("is_todo").toInt(), 1) << "the local change stays";
    EXPECT_EQ(row("n1").value("noteStatus").toInt(), int(BlockActiveType::edit));
}

TEST_F(DispatchTest, UndoingAFlagRemovesTheCardOnlyUnderItsOwnFilter) {
    struct Case {
        ElementEvent menu;
        const char* value;
        bool stays;
    };
    for (const Case& c : {Case{ElementEvent::needBtn, "cancelCollect", false},
                          Case{ElementEvent::mainBtn, "cancelCollect", true},
                          Case{ElementEvent::todoBtn, "cancelTodo", false},
                          Case{ElementEvent::mainBtn, "cancelTodo", true}}) {
        // An earlier case has cleared one of the flags. Both go back to 1, because the favourite
        // and to-do filters show n2 only while it carries their flag.
        ASSERT_TRUE(
            store()
                .execute("UPDATE TABLE_NOTE_LIST SET is_collect = 1, is_todo = 1 WHERE unique_id = 'n2'")
                .ok());
        // The filter must be chosen before the page is loaded. For example, cancelCollect under
        // needBtn takes n2 off the page, while the same undo under mainBtn leaves the card in
        // place.
        controller->itemCallBack(c.menu);
        showPage();
        ASSERT_TRUE(isShown("n2")) << c.value;
        run(c.value, "n2");
        EXPECT_EQ(isShown("n2"), c.stays)
            << c.value << " under " << notes::elementValue(c.menu).toStdString();
    }
}

TEST_F(DispatchTest, MenuActionsOfOtherPartsReachTheirPorts) {
    run("moveToFolder", "n1");
    run("noteTop", "n2");
    run("exportWord", "n1");
    EXPECT_EQ(actions.ran, (QStringList{"moveToFolder|n1", "noteTop|n2", "exportWord|n1"}));

    // shown() returns a copy, so the uploading status reaches neither the page nor the store.
    // contentOperation is called directly because run would look the note up again and pass the
    // unchanged one.
    ContentBean uploading = shown("n1");
    uploading.isUploadSuccess = UploadStatusType::uploading;
    test::runTask(list->contentOperation(uploading, "edit"));
    test::runTask(list->contentOperation(uploading, "moveToFolder"));
    EXPECT_EQ(actions.ran.size(), 3) << "a note being uploaded is neither edited nor moved";
    EXPECT_TRUE(toasted("正在上传中，请稍后"));
}

TEST_F(DispatchTest, FolderMovesAreRefusedOfflineAndAMovedNoteIsReadAgain) {
    isOnline = false;
    run("moveOutFolder", "n1");
    run("moveToFolder", "n1");
    EXPECT_TRUE(actions.ran.isEmpty());
    EXPECT_TRUE(toasted("网络异常，请检查网络"));

    isOnline = true;
    // The picker moves the note in the store; the list shows the stored copy afterwards.
    ASSERT_TRUE(store().execute("UPDATE TABLE_NOTE_LIST SET folder_id = 7 WHERE unique_id = 'n1'").ok());
    run("moveToFolder", "n1");
    EXPECT_EQ(actions.ran, QStringList{"moveToFolder|n1"});
    // The page is not reloaded by the test after the update, so folder 7 can only come from the
    // list reading the row again once the port has answered true.
    EXPECT_EQ(shown("n1").folderId, 7);
}

TEST_F(DispatchTest, EditOpensOneInlineEditAtATimeAndSendsLongTextToTheLongNoteEditor) {
    // One insert of 201 characters and a line break, long enough to leave the inline editor. The
    // other two notes differ by type, and the voice note has empty content.
    storeNote("long", 1700000003, {{"content", QString(R"([{"insert":"%1\n"}])").arg(QString(201, u'字'))}});
    storeNote("ln", 1700000004, {{"type", "9"}});
    storeNote("voice", 1700000005, {{"type", "3"}, {"content", "[]"}});
    showPage();

    run("edit", "n1");
    EXPECT_TRUE(shown("n1").isEdit.value_or(false));
    EXPECT_TRUE(list->globalEditing());
    run("edit", "n2");
    EXPECT_FALSE(shown("n1").isEdit.value_or(false)) << "only one inline edit at a time";
    EXPECT_TRUE(shown("n2").isEdit.value_or(false));
    EXPECT_EQ(actions.ran, (QStringList{"editDraft|n1", "editDraft|n2"}));

    actions.ran.clear();
    run("edit", "long");
    run("edit", "ln");
    run("edit", "voice");  // a voice note without a transcript cannot be edited
    // The long text goes through editDraft first and is then passed on to editLongNote. The type 9
    // note goes straight to its own window without a draft step.
    EXPECT_EQ(actions.ran, (QStringList{"editDraft|long", "editLongNote|long", "longNoteWindow|ln"}));
    EXPECT_FALSE(shown("long").isEdit.value_or(false));

    list->cancelEdit(shown("n2"));
    EXPECT_FALSE(shown("n2").isEdit.value_or(false));
    // Fetches n2 again, so the update receives the bean whose isEdit cancelEdit has just cleared.
    // The list-wide flag is checked only after both calls.
    list->updateConetent(shown("n2"));
    EXPECT_FALSE(list->globalEditing());
}

TEST_F(DispatchTest, DeletingAnUnsentChangeOfAKnownNoteAsksTheServerToDropItThenRemovesTheRow) {
    // Unlike the local-only note above, this one has noteStatus 2. The delete still asks, but it
    // sends status -1 instead of skipping the request, and the row is removed rather than kept
    // with status 2.
    storeNote("changed", 1700000003, {{"isUploadSuccess", "3"}, {"noteStatus", 2}});
    showPage();
    run("delete", "changed");
    EXPECT_EQ(dialogs.titles, QStringList{"确定删除笔记？"});
    EXPECT_FALSE(isShown("changed"));
    // The card disappears at once but the row goes later, so the count needs a wait: three rows
    // before, two after.
    ASSERT_TRUE(test::waitUntil([&] { return noteCount() == 2; })) << "the row goes once the server agreed";
    ASSERT_EQ(statusCalls(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(service->requests().back().body).object(),
              (QJsonObject{{"unique_id", "changed"}, {"status", -1}}));
}
