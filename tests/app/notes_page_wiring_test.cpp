// The signed-in window as the program composes it (the shell with the notes page installed), against
// the local service over 127.0.0.1: the list of the user's notes, the composer and the catch-up.
#include <sys/stat.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "account/sign_out.h"
#include "account/user_info_manager.h"
#include "app/notes_page_dialogs.h"
#include "app/notes_page_fixture.h"
#include "app/notes_page_media.h"
#include "app/notes_page_wiring.h"
#include "controls/media/image_preview_window_manager.h"
#include "controls/media/media_image_source.h"
#include "controls/media/ui/media_image_widget.h"
#include "controls/media/ui/video_preview_page.h"
#include "controls/ui/affirm_dialog_widget.h"
#include "controls/ui/tooltips.h"
#include "db/db_current_user.h"
#include "db/db_manager.h"
#include "db/note_list_action_helper.h"
#include "db/offline/crypto_offline_vault_sealer.h"
#include "db/offline/offline_data.h"
#include "editor/ui/my_quill_editor.h"
#include "folder.pb.h"
#include "foundation/app_storage_util.h"
#include "foundation/config/user_config_manager.h"
#include "foundation/connectivity/connectivity_manager.h"
#include "foundation/connectivity/reachability_checker.h"
#include "foundation/data_paths.h"
#include "foundation/environment.h"
#include "foundation/event_bus.h"
#include "foundation/event_names.h"
#include "foundation/file_dialog_service.h"
#include "foundation/http/dio_manager.h"
#include "foundation/theme.h"
#include "foundation/toast_util.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"
#include "local_service/routes/card_state.h"
#include "local_service/routes/folder_state.h"
#include "local_service/routes/note_op_state.h"
#include "local_service/routes/note_service_state.h"
#include "local_service/routes/search_state.h"
#include "local_service/routes/server_state.h"
#include "local_service/routes/sync_socket_state.h"
#include "local_service/routes/transfer_state.h"
#include "models/note_text.h"
#include "notes/cards/card_operations.h"
#include "notes/composer/append/append_record_card_rules.h"
#include "notes/composer/append/ui/append_record_dialog_widget.h"
#include "notes/composer/content_bottom_controller.h"
#include "notes/composer/inline_edit/ui/edit_content.h"
#include "notes/composer/smart_media_controller.h"
#include "notes/composer/ui/content_bottom.h"
#include "notes/content_controller.h"
#include "notes/folders/folder_controllers.h"
#include "notes/folders/ui/folder_section_view.h"
#include "notes/left_panel/content_left_controller.h"
#include "notes/left_panel/ui/left_panel_view.h"
#include "notes/operations/content_list_controller.h"
#include "notes/operations/ui/batch_operate_widget.h"
#include "notes/quote_helper.h"
#include "notes/search/ui/date_range_calendar_view.h"
#include "notes/search/ui/heatmap_switch_button.h"
#include "notes/search/ui/list_sub_menu_view.h"
#include "notes/search/ui/note_heatmap_view.h"
#include "notes/search/ui/search_filter_panel.h"
#include "notes/search/ui/search_history_popup.h"
#include "notes/search/ui/search_input_view.h"
#include "notes/tags/ui/tag_section_view.h"
#include "notes/tasks/note_tasks.h"
#include "notes/ui/auto_summary_guide_dialog.h"
#include "notes/ui/content_page.h"
#include "notes/ui/edit_long_note_dialog.h"
#include "notes/ui/hover_menu_popup.h"
#include "notes/ui/image_ocr_preview_page.h"
#include "notes/ui/note_list_view.h"
#include "notes/ui/ocr_panel_view.h"
#include "notes/ui/quote_detail_dialog.h"
#include "platform/host_channel.h"
#include "shell/app_service.h"
#include "shell/app_services.h"
#include "shell/app_session.h"
#include "shell/main_page_controller.h"
#include "shell/multi_window_manager.h"
#include "shell/start_up_timeline.h"
#include "shell/ui/app_shell.h"
#include "shell/ui/update_dialogs.h"
#include "shell/version_check.h"
#include "shell/window_hub.h"
#include "support/fake_clock.h"
#include "support/fault_vfs.h"
#include "support/local_service_fixture.h"
#include "support/recording_toast_notifier.h"
#include "support/screenshot_checks.h"
#include "support/service_round_trip.h"
#include "support/test_support.h"
#include "support/test_video.h"
#include "sync/connection_sync.h"
#include "sync/socket_manager_util.h"
#include "transfer/oss_client.h"
#include "transfer/oss_token_manager.h"
#include "transfer/transfer_fixture.h"
#include "transfer/upload_oss_helper.h"
#include "vl_block_list.pb.h"
#include "vl_user_tag.pb.h"

using namespace vorlen;

// The notes are put into the service before sign-in and start, and the test itself writes nothing
// to the local store, so whatever shows up came through the window's own pull. The outcome is
// checked in three places that could disagree: the ids listed, the rectangle of the first card,
// and the rows of TABLE_NOTE_LIST. Most tests below share this order: fill the service, sign in,
// start, wait for a condition, then check.
TEST_F(NotesPageWiringTest, SignedInTheHomePageListsTheUsersNotesFromTheService) {
    served().pullStore.push_back(servedNote("n1", "第一条", 1720000000));
    served().pullStore.push_back(servedNote("n2", "第二条", 1720000100));
    signIn();
    start();
    // This is an ASSERT rather than an EXPECT because the next lines dereference the page: a fatal
    // failure returns from the test, while an EXPECT would go on to a null pointer. The same
    // reason stands behind the other pointer assertions here.
    ASSERT_NE(parts().page, nullptr) << "the home tab is the notes page, not a placeholder";
    EXPECT_TRUE(parts().page->isVisible());
    // Sign-in, pull and listing run on the event loop, so the count is waited for instead of read
    // once. The ids listed so far are streamed into the message, which tells an empty list from a
    // half-filled one when the limit runs out.
    EXPECT_TRUE(test::waitUntil([&] { return listed().size() == 2; }, 15000))
        << listed().join(',').toStdString();
    EXPECT_TRUE(listed().contains("n1") && listed().contains("n2"));
    EXPECT_TRUE(parts().page->list()->cardRect(0).isValid());
    // The store is read beside the list because notes held in memory alone would also be listed.
    // The query result can be empty-handed on an error, so it is asserted before its size is read.
    const auto rows = shell->session().services().noteStore().select(
        QStringLiteral("SELECT unique_id FROM TABLE_NOTE_LIST"), {});
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->size(), 2);
}

// One typed note is followed along its whole path: the input widget, the row in the store, the
// body the service accepted, and the card in the list. The program makes up the note's id, so the
// test learns it from the stored row and then looks for that id among the listed ones.
TEST_F(NotesPageWiringTest, TypingInTheComposerAndPressingEnterStoresAndPostsTheNote) {
    signIn();
    start();
    ASSERT_NE(parts().page, nullptr);
    auto* bar = parts().page->findChild<notes::ContentBottom*>("composer");
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    QWidget* input = bar->editorView();
    ASSERT_NE(input, nullptr);
    input->setFocus();
    QTest::mouseClick(input, Qt::LeftButton);
    QTest::keyClicks(input, QStringLiteral("hello vorlen"));
    QTest::keyClick(input, Qt::Key_Return);
    // The wait is for the post, and the store is read only after it. The test therefore also
    // demands that the row exists by the time the service has taken the note: a post sent ahead of
    // the store write would leave the query without its one row.
    EXPECT_TRUE(test::waitUntil([&] { return !served().accepted.isEmpty(); }, 15000)) << "posted";
    const auto rows = shell->session().services().noteStore().select(
        QStringLiteral("SELECT unique_id, searchStr FROM TABLE_NOTE_LIST"), {});
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1);
    EXPECT_TRUE(rows->first().value("searchStr").toString().contains("hello vorlen"));
    ASSERT_FALSE(served().accepted.isEmpty());
    EXPECT_TRUE(QString::fromUtf8(served().accepted.last().body).contains("hello vorlen"));
    // The list is matched by this id and not by text, since the id is what ties the card to the
    // stored row just checked.
    const QString uid = rows->first().value("unique_id").toString();
    EXPECT_TRUE(test::waitUntil([&] { return listed().contains(uid); }, 15000))
        << "the list shows the new note";
}

// A full disk: the note the store refuses keeps its text in the input, says so and posts
// nothing; with space again the same Enter stores it and posts it once.
TEST_F(NotesPageWiringTest, ANoteSentOnAFullDiskKeepsItsInputAndIsPostedOnceWhenSpaceReturns) {
    test::FaultVfs::install();  // before the window opens its store
    signIn();
    start();
    test::RecordingToastNotifier toasts;  // over the window's own
    auto* bar = parts().page->findChild<notes::ContentBottom*>("composer");
    ASSERT_NE(bar, nullptr);
    QWidget* input = bar->editorView();
    // A failed query answers -1, so it cannot pass for an empty store, which answers 0. The test
    // expects 0 after the refused Enter and 1 after the second one.
    const auto noteRows = [&] {
        const auto rows = shell->session().services().noteStore().select(
            QStringLiteral("SELECT unique_id FROM TABLE_NOTE_LIST"), {});
        return rows ? int(rows->size()) : -1;
    };
    input->setFocus();
    QTest::keyClicks(input, QStringLiteral("written on a full disk"));
    // The disk is full for this one key press alone. Start-up and typing need a working store, and
    // disarm() right after lets the later queries and the second Enter succeed. This works because
    // keyClick delivers the key before it returns, so the refused write has to happen inside that
    // call; a write put off to a later turn of the event loop would meet a disk with space.
    test::FaultVfs::fillDisk();
    QTest::keyClick(input, Qt::Key_Return);
    test::FaultVfs::disarm();
    // Other notices may be recorded as well, so the whole list of calls is searched for the
    // failure text instead of comparing the last one.
    EXPECT_TRUE(std::any_of(toasts.calls.begin(), toasts.calls.end(),
                            [](const QString& c) { return c.contains(QStringLiteral("保存失败，请重试")); }));
    // The editor's document ends with a line break of its own: the typed text reads back as the
    // text plus "\n", and an emptied input reads back as "\n" alone. The last check of this test
    // relies on the second form.
    EXPECT_EQ(parts().composer->document().plainText(), QStringLiteral("written on a full disk\n"));
    EXPECT_EQ(noteRows(), 0);
    // That something was not sent can be checked only once the traffic already under way is over,
    // so the service is settled before the request count and the list are looked at.
    ASSERT_TRUE(test::settleWithService(*service));
    EXPECT_TRUE(service->requestsTo("/v1/block/upload-block").empty()) << "nothing posted";
    EXPECT_TRUE(listed().isEmpty());

    // Nothing is typed again here: the second Enter sends the text the input kept. The request
    // count below covers the whole test, so a post from the refused attempt would make it 2.
    QTest::keyClick(input, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return !served().accepted.isEmpty(); }, 15000));
    ASSERT_TRUE(test::settleWithService(*service));
    EXPECT_EQ(service->requestsTo("/v1/block/upload-block").size(), 1u) << "posted once";
    EXPECT_EQ(noteRows(), 1);
    EXPECT_TRUE(QString::fromUtf8(served().accepted.last().body).contains("written on a full disk"));
    EXPECT_EQ(parts().composer->document().plainText(), QStringLiteral("\n"));
}

// A reconnect while the composer's post is still out: the catch-up's re-send must not send the
// same new note a second time, and the store keeps one row of it.
TEST_F(NotesPageWiringTest, AReconnectDuringTheComposersPostSendsTheNoteOnce) {
    // The post is held back at the service, the socket is dropped while its answer is awaited, and
    // the catch-up of the new connection then meets a note that is stored but not yet confirmed.
    // Counting the accepted posts by id shows whether the catch-up sent it a second time.
    signIn();
    start();
    ASSERT_TRUE(
        test::waitUntil([&] { return socket().status() == SocketStatus::socketStatusConnected; }, 15000));
    // Both halves are needed. The count alone may be reached while a round is still working, and
    // "not running" alone also holds before the first round began.
    ASSERT_TRUE(test::waitUntil(
        [&] { return parts().catchUp->rounds() >= 1 && !parts().catchUp->isRunning(); }, 15000));
    // The baseline is read after the first round is over, so that a larger number later can come
    // only from a round that the reconnect caused.
    const int rounds = parts().catchUp->rounds();
    local::Behaviour slow;
    slow.delayMs = 6000;
    // The delay is spent on a single request, the composer's own post. A duplicate sent by the
    // catch-up would be answered without delay and would appear as a further accepted entry with
    // the same id.
    slow.times = 1;
    service->setBehaviour("/v1/block/upload-block", slow);
    QWidget* input = parts().page->findChild<notes::ContentBottom*>("composer")->editorView();
    input->setFocus();
    QTest::keyClicks(input, QStringLiteral("sent once"));
    QTest::keyClick(input, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return !served().accepted.isEmpty(); }, 15000));
    // The id is created by the composer, so it is taken from the body the service received. The
    // row query and the count of posts both use it.
    const QString uid = served().accepted.first().json.value("unique_id").toString();
    // The service closes the sync connections, and the test asks for no new one: the wait for a
    // further catch-up round also covers the client reconnecting by itself.
    service->state<local::SyncSocketState>().dropAll();
    ASSERT_TRUE(test::waitUntil(
        [&] { return parts().catchUp->rounds() > rounds && !parts().catchUp->isRunning(); }, 20000));
    const auto stored = [&] {
        return shell->session().services().noteStore().select(
            QStringLiteral("SELECT isUploadSuccess FROM TABLE_NOTE_LIST WHERE unique_id = ?"), {uid});
    };
    // The row reaches this state once the delayed answer has been worked in. Counting the posts
    // before that could miss a duplicate that is still to come.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto rows = stored();
            return rows && !rows->isEmpty() && rows->first().value("isUploadSuccess").toInt() == 2;
        },
        15000));
    ASSERT_TRUE(test::settleWithService(*service));
    int posts = 0;
    // Every accepted entry is looked at and those with this note's id are added up, so an
    // unrelated post would not spoil the count while a repeat of this one would raise it to 2.
    for (const auto& a : served().accepted) {
        posts += a.json.value("unique_id").toString() == uid ? 1 : 0;
    }
    EXPECT_EQ(posts, 1) << "the note went out once";
    EXPECT_EQ(stored()->size(), 1);
}

// The service refuses the new note (envelope 400), answered at once or late with a reconnect and
// its catch-up in between: the card shows what the store holds, failed, and the note was sent once.
TEST_F(NotesPageWiringTest, ARefusedPostShowsTheNoteFailedAsTheStoreHoldsIt) {
    signIn();
    start();
    ASSERT_TRUE(
        test::waitUntil([&] { return socket().status() == SocketStatus::socketStatusConnected; }, 15000));
    ASSERT_TRUE(test::waitUntil(
        [&] { return parts().catchUp->rounds() >= 1 && !parts().catchUp->isRunning(); }, 15000));
    // The refusal is scripted by note id, and the id does not exist until the composer creates the
    // note. The handler on noteCreated therefore plants the 400 at that moment, ahead of the post.
    // It also updates uid, which the two lambdas below read by reference, so they follow the note
    // of the current loop pass.
    QString uid;
    QObject::connect(parts().composer, &notes::ContentBottomController::noteCreated, parts().composer,
                     [&](const QString& created) {
                         uid = created;
                         served().scripted.insert(created, 400);
                     });
    const auto storedState = [&] {
        const auto rows = shell->session().services().noteStore().select(
            QStringLiteral("SELECT isUploadSuccess FROM TABLE_NOTE_LIST WHERE unique_id = ?"), {uid});
        // Exactly one row is required: a failed query, a row not there and a duplicated row all
        // answer -1, which equals none of the states expected below.
        return rows && rows->size() == 1 ? rows->first().value("isUploadSuccess").toInt() : -1;
    };
    const auto shownState = [&] {
        for (const ContentBean& n : parts().controller->contentList()) {
            if (n.unique_id == uid) {
                return int(n.isUploadSuccess);
            }
        }
        // A note that is not listed answers -1, so the later comparison with the stored state
        // fails for it instead of passing by accident.
        return -1;
    };
    QWidget* input = parts().page->findChild<notes::ContentBottom*>("composer")->editorView();
    // The first pass has the service answer at once; the second delays the answer and reconnects
    // meanwhile. Each pass sends a note of its own and takes its own baselines, so the requests
    // and rounds of the first do not count in the second.
    for (const bool reconnect : {false, true}) {
        SCOPED_TRACE(reconnect ? "late answer, reconnect meanwhile" : "answered at once");
        const size_t before = service->requestsTo("/v1/block/upload-block").size();
        const int rounds = parts().catchUp->rounds();
        if (reconnect) {
            local::Behaviour slow;
            // The delay leaves room for the drop, the reconnect and a whole catch-up round before
            // the refusal arrives, so the catch-up sees the note while its fate is still open.
            slow.delayMs = 7000;
            slow.times = 1;
            service->setBehaviour("/v1/block/upload-block", slow);
        }
        input->setFocus();
        QTest::keyClicks(input, QStringLiteral("refused"));
        QTest::keyClick(input, Qt::Key_Return);
        // The requests are watched here and not the accepted notes, because a refused note does
        // not get into the accepted list; the last line of the test expects that list to be empty
        // after both passes.
        ASSERT_TRUE(test::waitUntil(
            [&] { return service->requestsTo("/v1/block/upload-block").size() > before; }, 15000));
        if (reconnect) {
            service->state<local::SyncSocketState>().dropAll();
            ASSERT_TRUE(test::waitUntil(
                [&] { return parts().catchUp->rounds() > rounds && !parts().catchUp->isRunning(); }, 20000));
        }
        EXPECT_TRUE(
            test::waitUntil([&] { return storedState() == int(UploadStatusType::uploadFail); }, 15000))
            << "stored " << storedState();
        // The stored state is checked again once everything has settled. The wait above ends at
        // the first moment the row says failed; this second look catches a late answer or catch-up
        // that would overwrite it.
        ASSERT_TRUE(test::settleWithService(*service));
        EXPECT_EQ(storedState(), int(UploadStatusType::uploadFail));
        EXPECT_EQ(shownState(), storedState()) << "the card shows what the store holds";
        EXPECT_EQ(service->requestsTo("/v1/block/upload-block").size() - before, 1u) << "sent once";
    }
    EXPECT_TRUE(served().accepted.isEmpty());
}

// All counts are differences against a baseline taken after start-up has settled, because the
// first load pulls notes and tags too. Then one drop is followed by one new connection, and each
// difference has to be exactly 1: 0 would mean no catch-up, 2 a doubled one.
TEST_F(NotesPageWiringTest, EachSyncConnectionGivesOneCatchUp) {
    signIn();
    start();
    ASSERT_NE(parts().catchUp, nullptr);
    ASSERT_TRUE(
        test::waitUntil([&] { return socket().status() == SocketStatus::socketStatusConnected; }, 15000));
    ASSERT_TRUE(test::waitUntil(
        [&] { return parts().catchUp->rounds() >= 1 && !parts().catchUp->isRunning(); }, 15000));
    ASSERT_TRUE(test::settleWithService(*service));
    // The page's first load pulls too; what a connection adds is counted from here.
    const size_t notes = pulls(), tags = service->requestsTo("/v1/pull/tag").size();
    // A slow folder list keeps the catch-up's note pull apart from any other one.
    local::Behaviour slow;
    // No number of times is set, so the delay holds for every folder request from here on, not
    // just for the first.
    slow.delayMs = 1000;
    service->setBehaviour("/v1/pull/folder", slow);
    service->state<local::SyncSocketState>().dropAll();
    // The loss of the connection has to be seen before the new one is waited for. Without this
    // step the next wait could be met by the old connection, whose status still says connected
    // until the drop has been noticed.
    ASSERT_TRUE(
        test::waitUntil([&] { return socket().status() != SocketStatus::socketStatusConnected; }, 15000));
    ASSERT_TRUE(
        test::waitUntil([&] { return socket().status() == SocketStatus::socketStatusConnected; }, 15000));
    ASSERT_TRUE(test::waitUntil(
        [&] { return parts().catchUp->rounds() >= 2 && !parts().catchUp->isRunning(); }, 15000));
    ASSERT_TRUE(test::settleWithService(*service));
    EXPECT_EQ(pulls() - notes, 1u) << "one connection, one note pull";
    EXPECT_EQ(service->requestsTo("/v1/pull/tag").size() - tags, 1u) << "one connection, one tag pull";
    // A reconnect must also bring back the page's subscription. The pulls alone could succeed
    // without it, and the page would then hear nothing pushed later.
    EXPECT_TRUE(test::waitUntil([&] { return parts().controller->isSubscribed(); }, 15000))
        << "the page still subscribes on the new connection";
}

// The row is written straight into the store as an edit waiting for its answer, so nothing of it
// is sent and it stays pending for the whole test. A push for the same note then collides with it.
// The push may not replace the local edit, so the expected reaction is one more catch-up round
// with one more pull.
TEST_F(NotesPageWiringTest, APushKeptOffAPendingEditAsksForOneMoreCatchUp) {
    signIn();
    start();
    ASSERT_TRUE(
        test::waitUntil([&] { return socket().status() == SocketStatus::socketStatusConnected; }, 15000));
    ASSERT_TRUE(test::waitUntil(
        [&] { return parts().catchUp->rounds() >= 1 && !parts().catchUp->isRunning(); }, 15000));
    ASSERT_TRUE(test::settleWithService(*service));
    // Both baselines are read after start-up has settled, so the extra round and its pull can be
    // credited to the push.
    const int rounds = parts().catchUp->rounds();
    const size_t before = pulls();
    // An edit made here and not yet answered; the server pushes another device's write of it.
    ASSERT_TRUE(db::DBManager::instance()
                    .insertNote("TABLE_NOTE_LIST", db::RowMap{{"id", "e1"},
                                                              {"unique_id", "e1"},
                                                              {"userId", db::DbCurrentUser::currentUserId()},
                                                              {"type", "1"},
                                                              {"status", 1},
                                                              {"content", R"([{"insert":"本地修改\n"}])"},
                                                              {"isUploadSuccess", "1"},
                                                              {"noteStatus", 2},
                                                              {"create_time", "1720000000"},
                                                              {"update_time", 1720000000},
                                                              {"attachment", "[]"},
                                                              {"is_archive", 0}})
                    .ok());
    // The pushed write carries 1720000001, one second after the local row's update_time of
    // 1720000000, so it is the newer of the two and cannot be put aside as an old one.
    service->state<local::SyncSocketState>().push(
        "sync_update_block", R"({"unique_id":"e1","type":1,"content":[{"insert":"别处\n"}]})", "push-e1",
        "1720000001");
    ASSERT_TRUE(test::waitUntil(
        [&] { return parts().catchUp->rounds() > rounds && !parts().catchUp->isRunning(); }, 15000));
    EXPECT_EQ(pulls() - before, 1u) << "the extra round pulls the pushed write";
}

TEST_F(NotesPageWiringTest, WithTheFirstPaintAheadTheStoredNotesShowBeforeAnyPullOrSocket) {
    // This test builds the shell by hand instead of calling start(), because two things have to
    // come between creating the window and running it: a row written into its store, and the
    // first-paint gate handed to the shell and to the page. The service holds a different note,
    // n9, so the origin of each listed card can be told from its id.
    served().pullStore.push_back(servedNote("n9", "服务器上的", 1720000900));
    signIn();
    shell = std::make_unique<AppShell>();
    // No tray and a quit handler that does nothing keep the hand-built shell inside the test
    // process.
    shell->setTrayAvailable([] { return false; });
    shell->setQuitHandler([] {});
    // The row goes in before the notes page is installed, so the page's first look at the store
    // finds it. Its id, s1, is unknown to the service and stays recognisable after the pull.
    ASSERT_TRUE(
        shell->session()
            .services()
            .noteStore()
            .execute(QStringLiteral("INSERT INTO TABLE_NOTE_LIST (id, unique_id, userId, type, status, "
                                    "content, create_time, update_time, is_archive, is_top, "
                                    "isUploadSuccess) VALUES ('s1', 's1', 'u1', 'text', 1, ?, "
                                    "'1710000000', 1710000000, 0, 0, '2')"),
                     {QStringLiteral(R"([{"insert":"本地的\n"}])")})
            .ok());
    // One gate is given to both sides, the page through its extras and the shell through its
    // setter. That is why the checks below can demand silence from both at once: no note pull and
    // no sync connection until it is released.
    AfterFirstPaint after;
    NotesPageExtras extras;
    extras.afterFirstPaint = &after;
    shell->setAfterFirstPaint(&after);
    installNotesPage(*shell, extras);
    shell->start();
    ConnectivityManager::getInstance().initListen(&network);
    // The stored page is listed at once; while the first paint has not counted, the window runs
    // its event loop and nothing has gone out: no pull, no sync socket.
    EXPECT_EQ(listed(), QStringList{"s1"});
    // The gate asks this flag whether the paint counts. The window can thus be shown and painted
    // while the test keeps it shut, which makes the stretch "visible but not released" as long as
    // the checks need.
    bool painted = false;
    after.watch(parts().page->list()->viewport(), [&painted] { return painted; });
    shell->homeWindow()->resize(1200, 800);
    // Waiting for the exposure makes sure the window has really been shown while the flag is
    // false. Without it the silence checked below might only mean that nothing had been painted
    // yet.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shell->homeWindow()));
    // Whatever the started window had sent toward the service has been answered by now.
    ASSERT_TRUE(test::settleWithService(*service));
    // No pull request and no recorded connection headers: the two ways out to the service are
    // checked one by one, since either could slip past the gate alone.
    EXPECT_EQ(pulls(), 0u);
    EXPECT_TRUE(service->state<local::SyncSocketState>().connectionHeaders.isEmpty());
    EXPECT_EQ(listed(), QStringList{"s1"});

    painted = true;
    // Turning the flag is not enough by itself. The gate watches the painting of this viewport, so
    // a repaint gives it a paint to look at now that the predicate says yes.
    parts().page->list()->viewport()->repaint();
    ASSERT_TRUE(test::waitUntil([&] { return after.released(); }, 15000));
    EXPECT_TRUE(
        test::waitUntil([&] { return socket().status() == SocketStatus::socketStatusConnected; }, 15000));
    EXPECT_TRUE(test::waitUntil([&] { return listed().contains("n9"); }, 15000))
        << listed().join(',').toStdString();
    EXPECT_GE(pulls(), 1u);
    // The pull must add to the list and not replace it: the service does not know s1, yet the card
    // stays.
    EXPECT_TRUE(listed().contains("s1"));
}

// Two versions of r1 cross: the slow pull is to bring the older write while the newer one is
// pushed for a note the store does not have yet. A single follow-up has to leave the newer one
// behind. The test fixes the order by waiting for each step before starting the next.
TEST_F(NotesPageWiringTest, APushOfANoteThatAPullInFlightBringsOlderIsCaughtUpOnce) {
    signIn();
    start();
    ASSERT_TRUE(
        test::waitUntil([&] { return socket().status() == SocketStatus::socketStatusConnected; }, 15000));
    ASSERT_TRUE(test::waitUntil(
        [&] { return parts().catchUp->rounds() >= 1 && !parts().catchUp->isRunning(); }, 15000));
    ASSERT_TRUE(test::settleWithService(*service));
    // Another device writes r1: the next pull is slow and brings that write; meanwhile a later
    // write of r1 is pushed, before this program has the note at all.
    served().pullStore.push_back(servedNote("r1", "旧", 1720000000));
    local::Behaviour slow;
    // The 800 are the window in which the push has to arrive, and they apply to one request. The
    // pull that follows it is answered without delay and finds the newer write.
    slow.delayMs = 800;
    slow.times = 1;
    service->setBehaviour("/v1/pull/block", slow);
    const size_t before = pulls();
    const int rounds = parts().catchUp->rounds();
    service->state<local::SyncSocketState>().dropAll();
    // The service's copy may change only after the slow pull has reached it. Changing it earlier
    // would hand the newer write to that first pull, and the crossing would not happen.
    ASSERT_TRUE(test::waitUntil([&] { return pulls() > before; }, 15000)) << "the connection's pull is out";
    served().pullStore.back() = servedNote("r1", "新", 1720000005);
    ASSERT_TRUE(
        test::waitUntil([&] { return socket().status() == SocketStatus::socketStatusConnected; }, 15000));
    service->state<local::SyncSocketState>().push(
        "sync_update_block", R"({"unique_id":"r1","type":1,"content":[{"insert":"新\n"}]})", "push-r1",
        "1720000005");
    ASSERT_TRUE(test::waitUntil(
        [&] { return parts().catchUp->rounds() > rounds && !parts().catchUp->isRunning(); }, 15000));
    ASSERT_TRUE(test::settleWithService(*service));
    // The push may have asked for a further round whose start lies after the previous wait, so the
    // catch-up is waited for once more after the traffic has settled and before the row is read.
    ASSERT_TRUE(test::waitUntil([&] { return !parts().catchUp->isRunning(); }, 15000));
    const auto row = db::DBManager::instance().select(
        "SELECT content, update_time FROM TABLE_NOTE_LIST WHERE unique_id = 'r1'", {});
    // Text and time are both checked. The older write would leave "旧" and 1720000000; only the
    // newer one gives "新" and 1720000005.
    ASSERT_TRUE(row && !row->isEmpty());
    EXPECT_TRUE(row->first().value("content").toString().contains("新"));
    EXPECT_EQ(row->first().value("update_time").toLongLong(), 1720000005);
}

// The three notes are chosen so that the filter can be told from no filter: one with the clicked
// tag, one with another tag and one without. Only the first may remain.
TEST_F(NotesPageWiringTest, TheLeftPanelsTagRowFiltersTheList) {
    served().pullStore.push_back(servedNote("w1", "周一的会", 1720000000, {"工作"}));
    served().pullStore.push_back(servedNote("t1", "去海边", 1720000100, {"旅行"}));
    served().pullStore.push_back(servedNote("p1", "没有标签", 1720000200));
    // The tag rows are served apart from the notes, since the service answers tags at an address
    // of their own. The names equal the ones on the notes, which is what joins a row to its notes.
    for (const char* name : {"工作", "旅行"}) {
        vl_user_tag::VlUserTag::VlUserTagItem item;
        item.set_name(name);
        item.set_update_time(1720000000);
        service->state<local::TagServiceState>().tags.push_back(item);
    }
    signIn();
    start();
    ASSERT_NE(parts().page, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 3; }, 15000))
        << listed().join(',').toStdString();
    auto* panel = parts().page->leftPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_NE(panel->findChild<notes::SearchInputView*>(), nullptr) << "the search box sits in its slot";
    auto* menu = panel->findChild<left_panel::MenuRowsView*>();
    ASSERT_NE(menu, nullptr);
    // The counts beside the rows are worked out after the list has changed, so they are waited for
    // separately even though the three notes are already listed.
    EXPECT_TRUE(test::waitUntil([&] { return menu->countOf(0) == 3; }, 15000))
        << "全部 counts the listed notes";
    auto* tags = panel->findChild<tags::TagSectionView*>();
    ASSERT_NE(tags, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return tags->shownNames().contains("工作"); }, 15000));
    tags->repaint();
    // The section is painted first, then the rectangle is asked for and asserted. A row that is
    // not there would give an invalid rectangle, and the click would land somewhere arbitrary.
    const QRect row = tags->rowRect(QStringLiteral("工作"));
    ASSERT_TRUE(row.isValid());
    QTest::mouseClick(tags, Qt::LeftButton, {}, row.center());
    EXPECT_TRUE(test::waitUntil([&] { return listed() == QStringList{"w1"}; }, 15000))
        << listed().join(',').toStdString();
}

// A tag's row counts its notes outside the recycle bin: a note deleted from its card leaves the
// count at once.
/// A note taken off the notes page through its card's menu: the delete, or the archive.
class CardMenuTagCountTest : public NotesPageWiringTest, public ::testing::WithParamInterface<const char*> {};

// Two notes tagged "工作"; the first one taken off the page through its card's menu leaves the
// tag's row counting the one left.
TEST_P(CardMenuTagCountTest, ANoteTakenOffByItsCardsMenuLeavesItsTagsCount) {
    // The parameter is the key of the entry in the card's menu. The same key becomes the last part
    // of the test's name, so a failing run names the operation.
    const QString op = QString::fromLatin1(GetParam());
    served().pullStore.push_back(servedNote("w1", "周一的会", 1720000000, {"工作"}));
    served().pullStore.push_back(servedNote("w2", "周二的会", 1720000100, {"工作"}));
    vl_user_tag::VlUserTag::VlUserTagItem item;
    item.set_name("工作");
    item.set_update_time(1720000000);
    service->state<local::TagServiceState>().tags.push_back(item);
    signIn();
    start();
    ASSERT_NE(parts().page, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 2; }, 15000));
    auto* tags = parts().page->leftPanel()->findChild<tags::TagSectionView*>();
    ASSERT_NE(tags, nullptr);
    // The full count is waited for before anything is removed. Otherwise a count still on its way
    // up, passing 1, could be taken for the result of the delete.
    ASSERT_TRUE(test::waitUntil([&] { return tags->shownCount("工作") == 2; }, 15000));

    // The card's position is looked up by id because the test makes no assumption about which of
    // the two cards comes first.
    ASSERT_TRUE(pickFromCardMenu(parts().page->list(), int(listed().indexOf("w1")), op));
    // The count may be absent when the tag has no row; the message then prints -1 to tell this
    // from a row showing a number.
    EXPECT_TRUE(test::waitUntil([&] { return tags->shownCount("工作") == 1; }, 15000))
        << tags->shownCount("工作").value_or(-1);
    EXPECT_EQ(listed(), QStringList{"w2"});
}

// The generator returns the parameter itself, so the two cases end in "delete" and "archive"
// instead of 0 and 1.
INSTANTIATE_TEST_SUITE_P(DeleteAndArchive, CardMenuTagCountTest, ::testing::Values("delete", "archive"),
                         [](const auto& info) { return std::string(info.param); });

// Writes the home page with its notes to $VORLEN_SCREENSHOT_DIR (run under Xvfb with
// QT_QPA_PLATFORM=xcb).
TEST_F(NotesPageWiringTest, ACardsToDoButtonInTheRunningPageReachesTheService) {
    served().pullStore.push_back(servedNote("n1", "要做的事", 1720000000));
    signIn();
    start();
    ASSERT_NE(parts().page, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 1; }, 15000));
    notes::ui::NoteListView* list = parts().page->list();
    // The helper answers a null point when the card has no such button. It is asserted before the
    // click, which would otherwise go to the corner of the list and fail much later as a request
    // that does not come.
    const QPoint todo = headerAction(notes::cards::HeaderActionId::todo);
    ASSERT_FALSE(todo.isNull()) << "the card offers its to-do button";
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, todo);
    auto& ops = service->state<local::NoteOpState>();
    // The list of received operations is held by reference, so each call counts what has arrived
    // by then. The path is compared because the service records other note operations in the same
    // list.
    const auto sent = [&ops] {
        return std::count_if(ops.received.begin(), ops.received.end(),
                             [](const auto& r) { return r.path == QStringLiteral("/v1/block/update-todo"); });
    };
    EXPECT_TRUE(test::waitUntil([&] { return sent() == 1; }, 15000)) << "the click ran the list's operation";
}

TEST_F(NotesPageWiringTest, AFailedNotesResendButtonPostsItAgainThroughTheComposer) {
    signIn();
    start();
    ASSERT_NE(parts().page, nullptr);
    // A note the server refused earlier, as the store keeps it.
    ASSERT_TRUE(shell->session()
                    .services()
                    .noteStore()
                    .insertNote("TABLE_NOTE_LIST", db::RowMap{{"id", "f1"},
                                                              {"unique_id", "f1"},
                                                              {"userId", "u1"},
                                                              {"type", "1"},
                                                              {"status", 1},
                                                              {"content", R"([{"insert":"again\n"}])"},
                                                              {"searchStr", "again"},
                                                              {"isUploadSuccess", "3"},
                                                              {"noteStatus", "1"},
                                                              {"create_time", "1720000000"},
                                                              {"update_time", 1720000000},
                                                              {"is_archive", 0},
                                                              {"is_top", 0}})
                    .ok());
    // The row went into the store behind the page's back, so the page has to be told to read it
    // again; nothing else would make the card appear.
    parts().controller->refreshPage();
    notes::ui::NoteListView* list = parts().page->list();
    // Answers where the resend button is drawn now, or an empty rectangle while the card or its
    // button is not there. It is used for both directions: first until the button appears, later
    // until it has gone. The action's rectangle is relative to its card, so the card's corner is
    // added to get a point in the list.
    const auto resendRect = [&]() -> QRect {
        if (listed() != QStringList{"f1"}) {
            return {};
        }
        list->viewport()->repaint();
        const auto layout = list->cardLayout(0);
        // The conditional gives a temporary list, either a copy of the card's actions or an empty
        // one, and the range-for keeps it alive for the whole loop. A card without a layout is
        // thus passed over without a separate branch.
        for (const auto& a : layout ? layout->actions : QList<notes::ui::CardLayout::Action>{}) {
            if (a.action.id == notes::cards::HeaderActionId::resend) {
                return a.rect.translated(list->cardRect(0).topLeft());
            }
        }
        return {};
    };
    ASSERT_TRUE(test::waitUntil([&] { return resendRect().isValid(); }, 15000)) << "the card offers 点击重发";
    ASSERT_TRUE(test::settleWithService(*service));
    // The baseline is taken after the service has settled, so the next accepted post can be put
    // down to the click.
    const qsizetype before = served().accepted.size();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, resendRect().center());
    ASSERT_TRUE(test::waitUntil([&] { return served().accepted.size() > before; }, 15000)) << "sent again";
    // The resend must carry the same id. A new id would leave the failed note where it is and add
    // a second one beside it.
    EXPECT_EQ(served().accepted.last().json.value("unique_id").toString(), "f1");
    EXPECT_TRUE(test::waitUntil([&] { return !resendRect().isValid(); }, 15000))
        << "the card is no longer failed";
}

namespace {}  // namespace

TEST_F(NotesPageWiringTest, BatchModeTicksCardsAndTheBarArchivesThemOnTheSyncSocket) {
    for (const char* uid : {"a", "b", "c"}) {
        // The character code of the id is added to the time, so each note has a time of its own:
        // "a" is 97 and gives 1720000097, "b" gives 1720000098 and "c" 1720000099. The order of
        // the cards is then well defined.
        served().pullStore.push_back(servedNote(uid, QStringLiteral("笔记 ") + uid, 1720000000 + uid[0]));
    }
    signIn();
    start();
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 3; }, 15000));
    // The batch goes out as a frame on the sync socket and not as a request, so the connection has
    // to stand before the bar is used.
    ASSERT_TRUE(
        test::waitUntil([&] { return socket().status() == SocketStatus::socketStatusConnected; }, 15000));
    notes::ui::NoteListView* list = parts().page->list();
    auto* slot = parts().page->findChild<notes::BatchOperateWidget*>("batchOperate");
    ASSERT_NE(slot, nullptr);
    auto* composer = parts().page->findChild<notes::ContentBottom*>("composer");
    EXPECT_TRUE(composer->isVisible());
    EXPECT_FALSE(slot->bar()->isVisible());

    ASSERT_TRUE(pickFromCardMenu(list, 0, QStringLiteral("batch"))) << "批量操作 is offered";
    ASSERT_TRUE(test::waitUntil([&] { return slot->bar()->isVisible(); }, 15000))
        << "the bar replaces the composer";
    EXPECT_FALSE(composer->isVisible());
    // The two positions are looked up by id after batch mode has begun, and the list is painted
    // again before the card rectangles are read, so the clicks hit the cards as they lie now.
    const int ia = int(listed().indexOf("a")), ic = int(listed().indexOf("c"));
    list->viewport()->repaint();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->cardRect(ia).center());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->cardRect(ic).center());
    QTest::mouseClick(slot->archiveButton(), Qt::LeftButton);
    auto& sock = service->state<local::SyncSocketState>();
    ASSERT_TRUE(test::waitUntil([&] { return !sock.framesOf("batch_archive_block").isEmpty(); }, 15000));
    // The frame carries its payload as a string that itself holds JSON, so the "request" value is
    // parsed a second time to reach the ids and the archive flag.
    const QJsonObject sent =
        QJsonDocument::fromJson(
            sock.framesOf("batch_archive_block").first().value("request").toString().toUtf8())
            .object();
    // The middle note was left unticked and must not be in the list. The arrays are compared as a
    // whole, so an extra id or another order fails as well.
    EXPECT_EQ(sent.value("unique_ids").toArray(), (QJsonArray{"a", "c"}));
    EXPECT_EQ(sent.value("is_archive").toInt(), 1);
    // Archived notes leave the list and the unticked one stays. The checks that follow confirm
    // that the page has left batch mode on its own, with the composer back and the bar hidden.
    EXPECT_TRUE(test::waitUntil([&] { return listed() == QStringList{"b"}; }, 15000))
        << listed().join(',').toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return composer->isVisible(); }, 15000)) << "batch mode ended";
    EXPECT_FALSE(slot->bar()->isVisible());
}

TEST_F(NotesPageWiringTest, ABatchArchivePushedByTheServerTakesTheNotesOffTheRunningPage) {
    for (const char* uid : {"a", "b"}) {
        served().pullStore.push_back(servedNote(uid, QStringLiteral("笔记 ") + uid, 1720000000 + uid[0]));
    }
    signIn();
    start();
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 2; }, 15000));
    ASSERT_TRUE(
        test::waitUntil([&] { return socket().status() == SocketStatus::socketStatusConnected; }, 15000));
    // The program is only a listener here: it has made no change itself, so what the page does can
    // come from the pushed message alone. The first push takes "a" off, the second, with the
    // archive flag back at 0, returns it.
    auto& sock = service->state<local::SyncSocketState>();
    sock.push("sync_batch_archive_block", R"({"status":1,"unique_ids":["a"],"is_archive":1})");
    EXPECT_TRUE(test::waitUntil([&] { return listed() == QStringList{"b"}; }, 15000))
        << listed().join(',').toStdString();
    sock.push("sync_batch_archive_block", R"({"status":1,"unique_ids":["a"],"is_archive":0})", "push-2");
    EXPECT_TRUE(test::waitUntil([&] { return listed().contains("a"); }, 15000)) << "back from the archive";
    ASSERT_TRUE(test::settleWithService(*service));  // a reload the push started has come back
    // After the return the note can reach the list on two ways, from the push and from a reload it
    // started. Counting the id after the traffic has settled shows that the two did not add it
    // twice.
    EXPECT_EQ(listed().count("a"), 1) << listed().join(',').toStdString();
    EXPECT_EQ(listed().size(), 2);
}

TEST_F(NotesPageWiringTest, AppendOnACardOpensTheDialogAndItsSendPostsTheRecord) {
    served().pullStore.push_back(servedNote("p1", "周会纪要", 1720000000));
    PulledItem earlier = servedNote("r0", "上次的追记", 1720000100);
    // The parent id turns this note into an append record of p1. That is why one listed note is
    // waited for although two are served: a record gets no card of its own.
    earlier.set_parent_id("p1");
    served().pullStore.push_back(earlier);
    signIn();
    start();
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 1; }, 15000));
    notes::ui::NoteListView* list = parts().page->list();
    const QPoint append = headerAction(notes::cards::HeaderActionId::append);
    ASSERT_FALSE(append.isNull()) << "the card offers its append button";
    QTest::mouseMove(list->viewport(), append);
    // Moving the pointer onto the append button opens a hover menu, which is a window of its own.
    // It has to exist before its first line can be clicked.
    ASSERT_TRUE(test::waitUntil([&] { return list->hoverMenu() != nullptr; }, 15000));
    // hoverMenu() hands out a more general type, and the cast is unchecked: the test relies on
    // this menu being the hover popup, whose line rectangles it needs.
    auto* menu = static_cast<notes::ui::HoverMenuPopup*>(list->hoverMenu());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->lineRect(0).center());  // "追记"
    QPointer<notes::AppendRecordDialogWidget> dialog = shownAppendDialog();   // it deletes itself once closed
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title(), QStringLiteral("追加笔记"));
    ASSERT_NE(dialog->preview(), nullptr);
    EXPECT_TRUE(dialog->preview()->text().contains(QStringLiteral("周会纪要")));
    auto* input = dialog->editor()->editorView();
    input->setFocus();
    QTest::keyClicks(input, "one more line");
    QTest::keyClick(input, Qt::Key_Return);
    // The record is recognised by its parent id, because its own id is made by the program and not
    // known here.
    const auto posted = [&] {
        return std::any_of(served().accepted.begin(), served().accepted.end(),
                           [](const auto& a) { return a.json.value("parent_id").toString() == "p1"; });
    };
    ASSERT_TRUE(test::waitUntil(posted, 15000)) << "the record reached the service";
    // The dialog deletes itself after closing, so the pointer is tested for null before it is
    // asked anything. Either outcome, gone or merely hidden, counts as closed.
    EXPECT_TRUE(test::waitUntil([&] { return dialog.isNull() || !dialog->isVisible(); }, 15000));
    // The list may be read again meanwhile (the catch-up's pull): the record comes with its parent.
    const auto recordsOfParent = [&] {
        // Looks the parent up afresh each time, since a reload replaces the listed notes. A parent
        // that is not listed answers -1; the expected 2 are the earlier record r0 and the one just
        // sent.
        for (const ContentBean& n : parts().controller->contentList()) {
            if (n.unique_id == QStringLiteral("p1")) {
                return int(n.appendRecords.size());
            }
        }
        return -1;
    };
    EXPECT_TRUE(test::waitUntil([&] { return recordsOfParent() == 2; }, 15000))
        << "the record is under its parent: " << recordsOfParent();
    // The painted card draws it first under the note's own text, above the earlier record.
    list->scrollToNote(0);
    list->viewport()->repaint();
    const auto drawn = list->cardLayout(0);
    ASSERT_TRUE(drawn);
    ASSERT_EQ(drawn->records.size(), 2);
    // The new record's id is unknown, so it is identified by what it is not: it belongs to p1 and
    // its key is not r0. With r0 in last place this fixes the order, newest first.
    EXPECT_EQ(drawn->records.first().record.parentId.value_or(QString()), "p1");
    EXPECT_NE(drawn->records.first().key, "r0");
    EXPECT_EQ(drawn->records.last().key, "r0");
    // Image rows count downwards, so a larger top means further down: the block of records has to
    // begin below the last line of the note's own text.
    EXPECT_GT(drawn->recordsBlock.top(), drawn->text.bottom());
    EXPECT_FALSE(list->recordRect(0, drawn->records.first().key).isEmpty());
}

TEST_F(NotesPageWiringTest, ADoubleClickOnARecordUnderItsCardOpensTheAppendDialogWithTheRecord) {
    served().pullStore.push_back(servedNote("p1", "周会纪要", 1720000000));
    PulledItem record = servedNote("r1", "会后补充", 1720000100);
    record.set_parent_id("p1");
    served().pullStore.push_back(record);
    signIn();
    start();
    notes::ui::NoteListView* list = parts().page->list();
    // The record comes with a pull and may be put under its card later than the card itself. Each
    // try therefore scrolls to the card, paints it and reads a fresh layout until the one record
    // is in it.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            list->scrollToNote(0);
            list->viewport()->repaint();
            const auto l = list->cardLayout(0);
            return l && l->records.size() == 1;
        },
        15000));
    // The rectangle is that of the record inside the card, not of the card, so the double click
    // has to be taken as one on the record. The dialog's title tells the two apart: editing the
    // record instead of adding another.
    const QRect text = list->recordRect(0, "r1");
    ASSERT_FALSE(text.isEmpty());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, text.center());
    QPointer<notes::AppendRecordDialogWidget> dialog = shownAppendDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title(), QStringLiteral("编辑追记"));
    dialog->close();
}

namespace {

// One answer of the sync peer and what it must lead to. Only 200 lets the row go: {200, true}
// deletes it, while {403, false} and {500, false} keep it and bring the record back to the card.
struct RecordDeleteCase {
    int answer;
    bool rowGone;
};

class RecordDeleteTest : public NotesPageWiringTest,
                         public ::testing::WithParamInterface<RecordDeleteCase> {};

}  // namespace

TEST_P(RecordDeleteTest, DeletingARecordUnderItsCardAsksTheSyncPeerAndItsRowGoesOnlyOn200) {
    const RecordDeleteCase c = GetParam();
    served().pullStore.push_back(servedNote("p1", "周会纪要", 1720000000));
    PulledItem record = servedNote("r1", "会后补充", 1720000100);
    record.set_parent_id("p1");
    served().pullStore.push_back(record);
    // The answer is planted before sign-in, so it is in place whenever the delete asks for it.
    service->state<local::SyncSocketState>().answers.insert("update_status", local::SyncAnswer{c.answer});
    signIn();
    start();
    test::RecordingToastNotifier toasts;  // over the window's own
    notes::ui::NoteListView* list = parts().page->list();
    // Paints the card and answers the records drawn in it now. A card without a layout gives an
    // empty list, so the callers can use size() and isEmpty() without testing the layout first.
    const auto drawnRecords = [&] {
        list->scrollToNote(0);
        list->viewport()->repaint();
        const auto l = list->cardLayout(0);
        return l ? l->records : QList<notes::ui::RecordLayout>{};
    };
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 1 && drawnRecords().size() == 1; }, 15000));
    ASSERT_TRUE(
        test::waitUntil([&] { return socket().status() == SocketStatus::socketStatusConnected; }, 15000));
    // The pointer over the record shows its actions; "删除" asks first. The list may be read again
    // meanwhile (the catch-up's pull), so the record is found where it is drawn now.
    QPointer<controls::AffirmDialogWidget> dialog;
    // The predicate does the work itself: each try hovers the record, clicks its delete action if
    // one is there, and looks for the question. A reload between two steps may move or replace the
    // card, and the next try then starts over from the current layout.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const QList<notes::ui::RecordLayout> records = drawnRecords();
            if (records.isEmpty()) {
                return false;
            }
            const QPoint card = list->cardRect(0).topLeft();
            // From elsewhere: a move to where the pointer already is reports nothing.
            QTest::mouseMove(list->viewport(), QPoint(1, 1));
            QTest::mouseMove(list->viewport(), records.first().header.translated(card).center());
            // The actions are part of the drawn record, and their rectangles are relative to the
            // card like the header's, so the same corner is added. Comparing the kind avoids any
            // dependence on the order of the buttons.
            for (const auto& a : records.first().actions) {
                if (a.action.kind == notes::AppendRecordCardRules::ActionKind::remove) {
                    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, a.rect.translated(card).center());
                }
            }
            dialog = shell->homeWindow()->findChild<controls::AffirmDialogWidget*>();
            return !dialog.isNull();
        },
        15000))
        << "asks first";
    EXPECT_EQ(dialog->contentLabel()->text(), notes::AppendRecordCardRules::kDeleteText);
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    // The card drops the record before the peer has answered, whatever the answer is going to be.
    // That is why the store is examined separately below and a refusal has to put the record back.
    EXPECT_TRUE(test::waitUntil([&] { return drawnRecords().isEmpty(); }, 15000))
        << "gone from the card at once";
    auto& sync = service->state<local::SyncSocketState>();
    ASSERT_TRUE(test::waitUntil([&] { return !sync.framesOf("update_status").isEmpty(); }, 15000));
    // The payload of the frame is a string holding JSON and is parsed once more. Status -1
    // together with the record's own id shows that the record is deleted and not its parent.
    const QJsonObject body =
        QJsonDocument::fromJson(sync.framesOf("update_status").first().value("request").toString().toUtf8())
            .object();
    EXPECT_EQ(body.value("status").toInt(), -1);
    EXPECT_EQ(body.value("unique_id").toString(), "r1");
    // A failed query gives -1, distinct from 0 for a deleted row and 1 for a kept one.
    const auto rowsOfRecord = [&] {
        const auto rows = shell->session().services().noteStore().select(
            QStringLiteral("SELECT unique_id FROM TABLE_NOTE_LIST WHERE unique_id = 'r1'"), {});
        return rows ? int(rows->size()) : -1;
    };
    const auto refused = [&] {
        return std::any_of(toasts.calls.begin(), toasts.calls.end(),
                           [](const QString& t) { return t.contains(QStringLiteral("操作失败")); });
    };
    // In the accepted case the row's going is waited for before the notices are searched, so a
    // refusal notice would have had its time to appear. In the refused case the notice comes first
    // and marks the answer as worked in, so the row found afterwards was really kept.
    if (c.rowGone) {
        EXPECT_TRUE(test::waitUntil([&] { return rowsOfRecord() == 0; }, 15000));
        EXPECT_FALSE(refused());
    } else {
        EXPECT_TRUE(test::waitUntil(refused, 15000));
        EXPECT_EQ(rowsOfRecord(), 1) << "the row stays for a refused delete";
        EXPECT_TRUE(test::waitUntil([&] { return drawnRecords().size() == 1; }, 15000))
            << "and the card shows the record again";
    }
}

INSTANTIATE_TEST_SUITE_P(ByAnswer, RecordDeleteTest,
                         ::testing::Values(RecordDeleteCase{200, true}, RecordDeleteCase{403, false},
                                           RecordDeleteCase{500, false}));

TEST_F(NotesPageWiringTest, EditOnACardOpensTheInlinePanelOverItAndItsSaveReachesTheService) {
    served().pullStore.push_back(servedNote("e1", "draft line", 1720000000));
    signIn();
    start();
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 1; }, 15000));
    notes::ui::NoteListView* list = parts().page->list();
    const QPoint edit = headerAction(notes::cards::HeaderActionId::edit);
    ASSERT_FALSE(edit.isNull()) << "the card offers its edit button";
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, edit);
    // The panel is held through a QPointer, which turns null once the panel is destroyed. The test
    // later uses just that as the sign that the edit has ended and the card is back.
    const QPointer<notes::EditContent> panel = shownInlineEditPanel(*list);
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->geometry().left(), list->cardRect(0).left()) << "laid over the card";
    // Being laid over the card is not enough: a card at the edge could push the panel's lower
    // part, with its buttons, out of view. The viewport therefore has to contain the whole
    // geometry.
    EXPECT_TRUE(list->viewport()->rect().contains(panel->geometry())) << "whole in view, its buttons too";
    auto* input = panel->editorView();
    input->setFocus();
    // Ctrl+End moves the caret to the end of the text, so the typed words are appended to "draft
    // line" and not put in front of it.
    QTest::keyClick(input, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(input, " more");
    QTest::mouseClick(panel->saveButton(), Qt::LeftButton);
    // The id and the new word are both required, so that neither another note's post nor an
    // unchanged copy of this one counts as the edit.
    const auto edited = [&] {
        return std::any_of(served().accepted.begin(), served().accepted.end(), [](const auto& a) {
            return a.json.value("unique_id").toString() == "e1" && QString::fromUtf8(a.body).contains("more");
        });
    };
    ASSERT_TRUE(test::waitUntil(edited, 15000)) << "the edit reached the service";
    EXPECT_TRUE(test::waitUntil([&] { return panel.isNull(); }, 15000)) << "the card is shown again";
    // The list reads the saved note back from the store. A listed note keeps no plain text of
    // its own: the card's text is its content's.
    const auto shownText = [&] {
        const auto& shown = parts().controller->contentList();
        return shown.isEmpty() ? QString()
                               : note_text::getCopyValue(shown.first().content.value_or(ContentList{}));
    };
    EXPECT_TRUE(test::waitUntil(
        [&] {
            // Two things have to hold in the same moment: the note is out of its editing state and
            // its text is the saved one. Each alone can occur on the way, for instance the old
            // text shown again just after the panel closed.
            const auto& shown = parts().controller->contentList();
            return !shown.isEmpty() && !shown.first().isEdit.value_or(false) && shownText().contains("more");
        },
        15000))
        << "the card shows the saved text; listed: " << shownText().toStdString() << " edit "
        << parts().controller->contentList().first().isEdit.value_or(false) << "; stored: "
        << db::DBManager::instance()
               .selectSql(QStringLiteral("SELECT content FROM TABLE_NOTE_LIST"))
               .value(0)
               .value(QStringLiteral("content"))
               .toString()
               .toStdString();
    // The saved text is visible before the service has answered. This last wait is for the answer
    // itself, which moves the note's upload state on.
    EXPECT_TRUE(test::waitUntil(
        [&] {
            return parts().controller->contentList().first().isUploadSuccess == UploadStatusType::syncSuccess;
        },
        15000))
        << "the answer settled the edit";
}

// The home page with its notes: every card is drawn and the left panel shows its counts; saved
// for review to $VORLEN_SCREENSHOT_DIR when set (under Xvfb with QT_QPA_PLATFORM=xcb).
TEST_F(NotesPageWiringTest, Screenshot) {
    served().pullStore.push_back(servedNote("s1", "明天上午十点和设计组过一遍首页", 1720000000, {"工作"}));
    served().pullStore.push_back(servedNote("s2", "读完《长安的荔枝》第三章", 1720003600, {"读书"}));
    served().pullStore.push_back(servedNote("s3", "周末去海边，记得带相机", 1720007200, {"旅行"}));
    for (const char* name : {"工作", "读书", "旅行"}) {
        vl_user_tag::VlUserTag::VlUserTagItem item;
        item.set_name(name);
        item.set_update_time(1720000000);
        service->state<local::TagServiceState>().tags.push_back(item);
    }
    signIn();
    start();
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 3; }, 15000));
    auto* menu = parts().page->leftPanel()->findChild<left_panel::MenuRowsView*>();
    ASSERT_TRUE(test::waitUntil([&] { return menu->countOf(0) == 3; }, 15000));  // the debounced counts
    notes::ui::NoteListView* list = parts().page->list();
    list->viewport()->repaint();
    QWidget* window = shell->homeWindow();
    const QImage shot = window->grab().toImage();
    // The card rectangles are given in the list's coordinates and the picture shows the whole
    // window, so this offset carries the one into the other.
    const QPoint listAt = list->viewport()->mapTo(window, QPoint());
    // The most frequent colour of the list area serves as the page's background. A card counts as
    // drawn when more than 2% of its pixels differ from it: of a card of 600 by 100, which is
    // 60000 pixels, more than 1200 have to. An unpainted card would show the background and come
    // out near 0.
    const QColor page = test::shots::dominantColour(shot, QRect(listAt, list->viewport()->size()));
    for (int i = 0; i < 3; ++i) {
        const QRect card = list->cardRect(i).translated(listAt);
        EXPECT_GT(test::shots::shareOtherThan(shot, card, page), 0.02) << "card " << i << " is drawn";
    }
    EXPECT_FALSE(test::shots::isBlank(shot, QRect(menu->mapTo(window, QPoint()), menu->size())));
    ASSERT_TRUE(test::shots::saveForReview(shot, QStringLiteral("home_notes_page.png")));
}

// The append dialog opened from a card shows the note it adds to and the typed text; the inline
// edit panel is drawn over its card; saved for review to $VORLEN_SCREENSHOT_DIR when set.
TEST_F(NotesPageWiringTest, ScreenshotsOfTheAppendDialogAndTheInlineEditPanel) {
    served().pullStore.push_back(servedNote("s1", "明天上午十点和设计组过一遍首页", 1720000000, {"工作"}));
    signIn();
    start();
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 1; }, 15000));
    notes::ui::NoteListView* list = parts().page->list();
    QTest::mouseMove(list->viewport(), headerAction(notes::cards::HeaderActionId::append));
    ASSERT_TRUE(test::waitUntil([&] { return list->hoverMenu() != nullptr; }, 15000));
    auto* menu = static_cast<notes::ui::HoverMenuPopup*>(list->hoverMenu());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->lineRect(0).center());
    QPointer<notes::AppendRecordDialogWidget> dialog = shownAppendDialog();
    ASSERT_NE(dialog, nullptr);
    // The text goes in through the editor's controller and not by key presses. It has 12
    // characters, so the collapsed selection at 12 puts the caret behind the last one.
    dialog->editor()->editorController()->replaceText(0, 0, QStringLiteral("会上确认了首页改版的排期"),
                                                      editor::TextSelection::collapsed(12));
    const QImage empty = dialog->grab().toImage();
    ASSERT_TRUE(test::waitUntil([&] { return dialog->grab().toImage() != empty; }, 15000))
        << "the typed text is drawn";
    const QImage appendShot = dialog->grab().toImage();
    EXPECT_FALSE(test::shots::isBlank(
        appendShot, QRect(dialog->preview()->mapTo(dialog, QPoint()), dialog->preview()->size())))
        << "the note it adds to shows";
    // One short line in a tall input: little of it is ink, but some is.
    EXPECT_GT(test::shots::inkShare(
                  appendShot, test::shots::areaOf(dialog->editor()->editorView()->viewport(), dialog.data())),
              0.002)
        << "the typed line shows";
    ASSERT_TRUE(test::shots::saveForReview(appendShot, QStringLiteral("append_record_dialog.png")));
    // The dialog is closed by its own button and waited for before the edit panel is opened, so
    // that it neither covers the list nor takes the click meant for the card.
    QTest::mouseClick(dialog->findChild<QToolButton*>("appendRecordClose"), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return dialog.isNull() || !dialog->isVisible(); }, 15000));

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, headerAction(notes::cards::HeaderActionId::edit));
    const QPointer<notes::EditContent> panel = shownInlineEditPanel(*list);
    ASSERT_TRUE(panel);
    // Lets the events queued by opening the panel run, so that the picture taken next shows it
    // laid out and painted.
    QApplication::processEvents();
    const QImage editShot = shell->homeWindow()->grab().toImage();
    EXPECT_FALSE(test::shots::isBlank(
        editShot,
        QRect(panel->mapTo(shell->homeWindow(), QPoint()), panel->size()).intersected(editShot.rect())))
        << "the edit panel is drawn over its card";
    // The buttons are looked at one by one, because the panel as a whole passes for not blank as
    // soon as its text is drawn. The names of those that stayed empty go into the message.
    const QStringList undrawn = test::shots::undrawnParts(
        editShot, shell->homeWindow(), QList<QWidget*>{panel->saveButton(), panel->cancelButton()});
    EXPECT_TRUE(undrawn.isEmpty()) << "nothing drawn in " << undrawn.join(", ").toStdString();
    ASSERT_TRUE(test::shots::saveForReview(editShot, QStringLiteral("inline_edit_panel.png")));
}

TEST_F(NotesPageWiringTest, AConnectionDuringTheFirstLoadStillCatchesUp) {
    // The first load's pull is still out when the socket connects: what was pushed in between
    // comes only with the connection's own pull, and the tags only with the catch-up.
    local::Behaviour slow;
    // The delay is spent on one pull, the first load's. The pull that belongs to the connection is
    // answered without it.
    slow.delayMs = 1500;
    slow.times = 1;
    service->setBehaviour("/v1/pull/block", slow);
    vl_user_tag::VlUserTag::VlUserTagItem tag;
    tag.set_name("工作");
    tag.set_update_time(1720000000);
    service->state<local::TagServiceState>().tags.push_back(tag);
    signIn();
    start();
    ASSERT_TRUE(
        test::waitUntil([&] { return socket().status() == SocketStatus::socketStatusConnected; }, 15000));
    // This secures the situation the test is about. If the first load were already over, the rest
    // would pass without having tried the overlap, so the run stops here instead.
    ASSERT_TRUE(parts().controller->isPulling()) << "the first load is still out";
    ASSERT_TRUE(test::waitUntil(
        [&] { return parts().catchUp->rounds() >= 1 && !parts().catchUp->isRunning(); }, 15000));
    // Exactly two pulls: one would mean that the connection's pull was swallowed because the first
    // was still out, three that it was repeated.
    EXPECT_EQ(pulls(), 2u) << "the first load, then the connection's pull after it";
    EXPECT_EQ(service->requestsTo("/v1/pull/tag").size(), 1u);
    EXPECT_TRUE(test::waitUntil([&] { return parts().controller->pageTagList().size() == 1; }, 15000));
}

TEST_F(NotesPageWiringTest, ARefusedTokenSignsOutAndTheNextSignInShowsTheNotesAgain) {
    served().pullStore.push_back(servedNote("n1", "第一条", 1720000000));
    signIn();
    start();
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 1; }, 15000));
    ASSERT_TRUE(
        test::waitUntil([&] { return socket().status() == SocketStatus::socketStatusConnected; }, 15000));
    // The refusal comes as a message on the open socket, not as the answer to a request, so the
    // connection had to stand first. The route to the login page is the first visible effect.
    service->state<local::SyncSocketState>().sendText(R"({"code":401,"message":"token invalid"})");
    ASSERT_TRUE(test::waitUntil([&] { return shell->currentRoute() == AppSession::kLoginRoute; }, 15000));
    // The page and its controllers go with deferred deletes.
    EXPECT_TRUE(test::waitUntil(
        [&] { return shell->homeWindow()->findChild<notes::ui::ContentPage*>("notesPage") == nullptr; },
        15000));
    // The old page and its controller have to be gone before the next sign-in. Otherwise the
    // lookups after it could find the old ones, and the listed note would prove nothing about the
    // new page.
    EXPECT_TRUE(test::waitUntil(
        [&] { return shell->session().controllers().find<notes::ContentController>() == nullptr; }, 15000));
    signIn();
    // The second sign-in goes through the running shell: its routes are replaced with the home
    // route instead of starting a new window. The page is then asked for afresh, since the earlier
    // one has been destroyed.
    shell->replaceAll(AppSession::kHomeRoute);
    ASSERT_NE(parts().page, nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return listed().size() == 1; }, 15000));
}

TEST_F(NotesPageWiringTest, TheLeftPanelsFoldersComeFromTheServiceAndAFolderFiltersTheList) {
    // Folder 11 names 10 as its parent, so b lies inside a. Of the three notes one is in b, one in
    // a and one in no folder, so choosing b has to leave just the first; a filter that took in the
    // parent would also list inA.
    auto& folders = service->state<local::FolderServiceState>().folders;
    folders.push_back(servedFolder(10, 0, 1, "a"));
    folders.push_back(servedFolder(11, 10, 2, "b"));
    served().pullStore.push_back(servedNote("inB", "在 b 里", 1720000000, {}, 11));
    served().pullStore.push_back(servedNote("inA", "在 a 里", 1720000100, {}, 10));
    served().pullStore.push_back(servedNote("loose", "不在文件夹", 1720000200));
    signIn();
    start();
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 3; }, 15000))
        << listed().join(',').toStdString();
    auto* panel = parts().page->leftPanel();
    auto* section = panel->findChild<FolderSectionView*>();
    ASSERT_NE(section, nullptr) << "the running panel shows the folder section";
    EXPECT_TRUE(section->isVisible());
    ASSERT_TRUE(test::waitUntil([&] { return section->rowRect("10").isValid(); }, 15000))
        << "the folder pulled from the service is shown";
    // The arrow opens the folder while a click on the row would choose it. The inner row has no
    // valid rectangle until its parent is open, and that is what the next wait watches.
    QTest::mouseClick(section, Qt::LeftButton, {}, section->arrowRect("10").center());
    ASSERT_TRUE(test::waitUntil([&] { return section->rowRect("11").isValid(); }, 15000)) << "a opened";
    QTest::mouseClick(section, Qt::LeftButton, {}, section->rowRect("11").center());
    EXPECT_TRUE(test::waitUntil([&] { return listed() == QStringList{"inB"}; }, 15000))
        << listed().join(',').toStdString();
    // The title gives the path from the outermost folder to the chosen one, so b under a reads
    // "a/b". The tool tip has to carry the same text as the label's source.
    EXPECT_EQ(parts().controller->headerTitle(), "文件夹 - a/b");
    auto* title = parts().page->findChild<QLabel*>("notesTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->toolTip(), "文件夹 - a/b");

    // The same row again leaves the folder: all notes, and the tree's selection goes too.
    QTest::mouseClick(section, Qt::LeftButton, {}, section->rowRect("11").center());
    // The second click on the chosen row takes the filter off again, so the list returns to three
    // and the title to the one it has without a filter.
    EXPECT_TRUE(test::waitUntil([&] { return listed().size() == 3; }, 15000));
    EXPECT_EQ(parts().controller->headerTitle(), "最近记录");
}

TEST_F(NotesPageWiringTest, ThePagesControllersAreInTheSessionRegistryUntilSignOut) {
    served().pullStore.push_back(servedNote("n1", "第一条", 1720000000));
    signIn();
    start();
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 1; }, 15000));
    // The registry is taken by reference from the session and read again after the sign-out: the
    // session stays, and only the entries in it go.
    PageControllerRegistry& registry = shell->session().controllers();
    EXPECT_NE(registry.find<left_panel::ContentLeftController>(), nullptr);
    for (const QString& name : kFolderControllerNames) {
        EXPECT_TRUE(registry.containsNamed(name)) << name.toStdString();
    }
    EXPECT_NE(parts().controller->contentListVm(), nullptr) << "the cards' operation controller";
    // The sign-out is caused by a message on the sync socket, which can be sent only once the
    // window is connected.
    ASSERT_TRUE(
        test::waitUntil([&] { return socket().status() == SocketStatus::socketStatusConnected; }, 15000));
    service->state<local::SyncSocketState>().sendText(R"({"code":401,"message":"token invalid"})");
    ASSERT_TRUE(test::waitUntil([&] { return shell->currentRoute() == AppSession::kLoginRoute; }, 15000));
    EXPECT_TRUE(test::waitUntil([&] { return registry.find<left_panel::ContentLeftController>() == nullptr; },
                                15000));
    // The controllers go with deferred deletes, so each name is waited for and not looked up once.
    for (const QString& name : kFolderControllerNames) {
        EXPECT_TRUE(test::waitUntil([&] { return !registry.containsNamed(name); }, 15000))
            << name.toStdString();
    }
}

namespace {

// A picture of a single colour, 300 by 300, as PNG. PNG keeps each pixel as it is, so after the
// way through storage and card the tests can look for exactly this colour. The buffer writes into
// the byte array declared before it, which therefore outlives it.
QByteArray pngOf(const QColor& colour) {
    QImage img(300, 300, QImage::Format_RGB32);
    img.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return bytes;
}

/// The points of `area` in `shot` drawn in exactly `colour`.
QList<QPoint> pointsOf(const QImage& shot, const QRect& area, const QColor& colour) {
    // Goes through the area row by row and leaves out points beyond the picture. The callers click
    // on the middle entry, out[size / 2], which is certain to have the colour; the centre of the
    // area might not. A null rectangle has top 0 and bottom -1, so the loop does not run and the
    // answer is empty.
    QList<QPoint> out;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (shot.rect().contains(x, y) && shot.pixelColor(x, y) == colour) {
                out.append(QPoint(x, y));
            }
        }
    }
    return out;
}

}  // namespace

// The window's media blocks as main.cpp wires them: the stored picture comes from the service's
// object storage into the card, and a click on it starts the real preview window over the hub.
TEST_F(NotesPageWiringTest, ACardDrawsItsStoredPictureAndAClickOpensThePreviewWindow) {
    const QString program =
        QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../vorlen_desktop");
    // The preview is a separate process started from the built program, so without that file there
    // is nothing to test and the case is skipped, not failed.
    if (!QFileInfo::exists(program)) {
        GTEST_SKIP() << "the program is not built";
    }
    // The service gets the public half of the test's key pair and the token manager the private
    // half, so what the service makes for this client can be read here. The two have to come from
    // the same pair.
    auto& transfer = service->state<local::TransferState>();
    transfer.clientPublicKeyPem = test::TestKeyPair::shared().publicPem;
    OssTokenManager tokens;
    tokens.setPrivateKeyPem(test::TestKeyPair::shared().privatePem);
    tokens.setTimings(15000, 20);
    // The token manager is a local object set as the program-wide instance, and the origin of the
    // storage is redirected as well. Both are global and are undone at the end of the test, before
    // the object goes out of scope.
    OssTokenManager::setInstance(&tokens);
    OssClient::setOriginOverride(service->baseUrl() + QStringLiteral("/oss"));
    transfer.objects.insert("test/7/image/green.png", pngOf(QColor(0, 255, 0)));

    PulledItem item = servedNote("pic", "", 1720000000);
    item.set_content(R"([{"insert":"\n"}])");
    item.set_type(2);
    // The attachment carries the same path under which the picture was put into the storage. There
    // is no such file on the disk, so the card can get it only from there.
    auto* picture = item.add_attachment();
    picture->set_file_id("g1");
    picture->set_path("test/7/image/green.png");
    served().pullStore.push_back(item);

    QTemporaryDir runtime;
    // The directory is declared before the hub and the hub before the media, so they are destroyed
    // in the opposite order: the media, which holds a pointer to the hub, goes before it. The hub
    // has to listen before a window can connect to it.
    WindowHub hub({runtime.path() + "/vorlen", program, 3000});
    ASSERT_TRUE(hub.listen().ok());
    QList<qint64> connected;
    QObject::connect(&hub, &WindowHub::windowConnected, [&](qint64 id) { connected << id; });
    auto media = std::make_unique<NotesPageMedia>(
        NotesPageMedia::Deps{&hub, [] { return QSizeF(1920, 1080); }, runtime.path() + "/pictures"});
    signIn();
    // The extras are made from the shell, which does not exist before start() creates it, so they
    // are handed over as a function and not as a value.
    start([&](AppShell& s) { return media->extras(s); });
    ASSERT_NE(parts().page, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return listed() == QStringList{"pic"}; }, 15000));
    notes::ui::NoteListView* list = parts().page->list();
    // Paints the list and answers where the card's pictures lie now, in the list's coordinates.
    // Without such a part the rectangle is null, and the search for coloured points in it finds
    // nothing.
    const auto pictureArea = [&] {
        list->viewport()->repaint();
        const auto layout = list->cardLayout(0);
        for (const auto& p : layout ? layout->parts : decltype(layout->parts){}) {
            if (p.part == notes::ui::MediaPart::pictures) {
                return p.rect.translated(list->cardRect(0).topLeft());
            }
        }
        return QRect();
    };
    QList<QPoint> green;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            // Counting more than 1000 points of the exact colour leaves no doubt that the picture
            // itself is drawn. Text or an icon would not give a surface of that size in pure
            // green.
            green = pointsOf(list->viewport()->grab().toImage(), pictureArea(), QColor(0, 255, 0));
            return green.size() > 1000;
        },
        15000))
        << "the picture from the storage is drawn in the card";
    const QImage shot = list->viewport()->grab().toImage();
    EXPECT_TRUE(pointsOf(shot, pictureArea(), Theme::current().colors.placeholderFill).isEmpty())
        << "no grey placeholder where the picture is";

    // The expectation above is not fatal, so an empty list can get here, and an index into it
    // would be out of range. The click goes to a point known to be green: with 1001 points it is
    // entry 500.
    if (!green.isEmpty()) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, green[green.size() / 2]);
        EXPECT_TRUE(test::waitUntil([&] { return !connected.isEmpty(); }, 20000))
            << "the preview window started and proved itself on the hub";
        // A process that has connected is not yet one the manager knows. Both are waited for, and
        // then the hub's windows have to be exactly those that connected, so the click started no
        // second one.
        EXPECT_TRUE(test::waitUntil([&] { return media->previewManager()->windowId().has_value(); }, 15000));
        EXPECT_EQ(hub.getAllSubWindowIds(), connected);
    }
    // The started processes are closed while the hub still stands, and each close is waited for
    // through its callback, so that none outlives the test.
    for (const qint64 id : hub.getAllSubWindowIds()) {
        bool closed = false;
        hub.closeWindow(id, [&] { closed = true; });
        EXPECT_TRUE(test::waitUntil([&] { return closed; }, 15000));
    }
    // The order of taking down follows who uses whom: the window uses the media, and both may use
    // the storage settings. The two global settings are therefore put back last.
    shell.reset();
    media.reset();
    OssClient::setOriginOverride(QString());
    OssTokenManager::setInstance(nullptr);
}

// A pulled note whose picture path is a network form of a file on this disk ("//" + its path):
// the card never opens that path (on Windows it would reach another host with the user's
// credentials); the picture is asked of the storage like any picture not on this disk.
TEST_F(NotesPageWiringTest, APulledPictureWithANetworkPathIsAskedOfTheStorageNeverOpened) {
    const QString program =
        QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../vorlen_desktop");
    if (!QFileInfo::exists(program)) {
        GTEST_SKIP() << "the program is not built";
    }
    QTemporaryDir files;
    const QString red = files.filePath("red.png");
    {
        // The inner block ends the file's life, which flushes and closes it, so the whole picture
        // is on the disk before the note that names it is served.
        QFile f(red);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(pngOf(QColor(255, 0, 0)));
    }
    auto& transfer = service->state<local::TransferState>();
    transfer.clientPublicKeyPem = test::TestKeyPair::shared().publicPem;
    OssTokenManager tokens;
    tokens.setPrivateKeyPem(test::TestKeyPair::shared().privatePem);
    tokens.setTimings(15000, 20);
    OssTokenManager::setInstance(&tokens);
    OssClient::setOriginOverride(service->baseUrl() + QStringLiteral("/oss"));

    PulledItem item = servedNote("net", "", 1720000000);
    item.set_content(R"([{"insert":"\n"}])");
    item.set_type(2);
    auto* picture = item.add_attachment();
    picture->set_file_id("n1");
    // The file's path is absolute, so with the two slashes in front "/tmp/a/red.png" becomes
    // "///tmp/a/red.png". Under Linux that opens the very same file. If the card did open the path
    // it would succeed and show red, which is why the absence of red below means something.
    picture->set_path(("//" + red).toStdString());
    served().pullStore.push_back(item);

    QTemporaryDir runtime;
    WindowHub hub({runtime.path() + "/vorlen", program, 3000});
    ASSERT_TRUE(hub.listen().ok());
    auto media = std::make_unique<NotesPageMedia>(
        NotesPageMedia::Deps{&hub, [] { return QSizeF(1920, 1080); }, runtime.path() + "/pictures"});
    signIn();
    start([&](AppShell& s) { return media->extras(s); });
    ASSERT_NE(parts().page, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return listed() == QStringList{"net"}; }, 15000));
    // Searches all requests so far for one that asks the storage for this file name. It is the
    // positive half of the test: without it a card that simply ignored the picture would pass too.
    const auto asked = [&] {
        for (const auto& r : service->requests()) {
            if (r.path.startsWith(QLatin1String("/cdn/")) && r.path.contains(QLatin1String("red.png"))) {
                return true;
            }
        }
        return false;
    };
    notes::ui::NoteListView* list = parts().page->list();
    EXPECT_TRUE(test::waitUntil(
        [&] {
            // Each try paints the list before looking, so that a request prompted by painting gets
            // its occasion.
            list->viewport()->repaint();
            return asked();
        },
        15000))
        << "the picture was asked of the storage";
    list->viewport()->repaint();
    // The whole list is searched, not just the place of the picture, for points in the file's pure
    // red. The painting just before makes sure that a picture loaded by now would be visible.
    EXPECT_TRUE(
        pointsOf(list->viewport()->grab().toImage(), list->viewport()->rect(), QColor(255, 0, 0)).isEmpty())
        << "the file at the network path was read and drawn";
    shell.reset();
    media.reset();
    OssClient::setOriginOverride(QString());
    OssTokenManager::setInstance(nullptr);
}

// The editors of the running page reach the window's media: a click on a picture of the note
// in the opened long-note editor starts the real preview window over the hub.
TEST_F(NotesPageWiringTest, APictureClickedInTheOpenedLongNoteEditorOpensThePreviewWindow) {
    const QString program =
        QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../vorlen_desktop");
    if (!QFileInfo::exists(program)) {
        GTEST_SKIP() << "the program is not built";
    }
    QTemporaryDir pictures;
    QImage img(120, 90, QImage::Format_RGB32);
    img.fill(Qt::darkBlue);
    const QString file = pictures.filePath("page.png");
    ASSERT_TRUE(img.save(file));
    // The doubled backslash leaves a backslash and an "n" in the string, the way a line break is
    // written in JSON. Eight lines make the note a long one, so its edit button opens the dialog
    // and not the panel inside the list.
    PulledItem item = servedNote(
        "long", "第一行\\n第二行\\n第三行\\n第四行\\n第五行\\n第六行\\n第七行\\n第八行", 1720000000);
    item.set_type(30);  // text and pictures
    auto* picture = item.add_attachment();
    picture->set_file_id("p1");
    // The picture lies on this disk and is named by its full path, so unlike in the tests above no
    // object storage and no token manager is needed.
    picture->set_path(file.toStdString());
    served().pullStore.push_back(item);

    QTemporaryDir runtime;
    WindowHub hub({runtime.path() + "/vorlen", program, 3000});
    ASSERT_TRUE(hub.listen().ok());
    QList<qint64> connected;
    QObject::connect(&hub, &WindowHub::windowConnected, [&](qint64 id) { connected << id; });
    auto media = std::make_unique<NotesPageMedia>(
        NotesPageMedia::Deps{&hub, [] { return QSizeF(1920, 1080); }, runtime.path() + "/pictures"});
    signIn();
    start([&](AppShell& s) { return media->extras(s); });
    ASSERT_TRUE(test::waitUntil([&] { return listed() == QStringList{"long"}; }, 15000));
    notes::ui::NoteListView* list = parts().page->list();
    const QPoint edit = headerAction(notes::cards::HeaderActionId::edit);
    ASSERT_FALSE(edit.isNull()) << "the card offers its edit button";
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, edit);
    notes::ui::EditLongNoteDialog* dialog = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] { return (dialog = parts().page->findChild<notes::ui::EditLongNoteDialog*>()) != nullptr; },
        15000));
    QToolButton* tile = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // findChild also finds hidden widgets, so the tile's visibility is tested as well: a
            // click on a hidden button would not stand for what a user can do.
            tile = dialog->panel()->findChild<QToolButton*>("editContentTile");
            return tile && tile->isVisible();
        },
        15000))
        << "the editor shows the note's picture";
    QTest::mouseClick(tile, Qt::LeftButton);
    EXPECT_TRUE(test::waitUntil([&] { return !connected.isEmpty(); }, 20000))
        << "the preview window started and proved itself on the hub";
    EXPECT_TRUE(test::waitUntil([&] { return media->previewManager()->windowId().has_value(); }, 15000));
    for (const qint64 id : hub.getAllSubWindowIds()) {
        bool closed = false;
        hub.closeWindow(id, [&] { closed = true; });
        EXPECT_TRUE(test::waitUntil([&] { return closed; }, 15000));
    }
    shell.reset();
    media.reset();
}

// The system's colour scheme, as the desktop changes it while the program runs: the list takes the
// dark colours and goes back to the light ones.
TEST_F(NotesPageWiringTest, TheListFollowsTheSystemsDarkAndLightScheme) {
    served().pullStore.push_back(servedNote("n1", "第一条", 1720000000));
    // The palette belongs to the whole application, so the original is kept and set again. That
    // step is at once the test of the way back and the clean-up for later tests.
    const QPalette original = QApplication::palette();
    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::WindowText, QColor(0xF0, 0xF0, 0xF0));
    signIn();
    start();
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 1; }, 15000));
    notes::ui::NoteListView* list = parts().page->list();
    // Reads one pixel near the corner of the list, where the background shows. The first
    // comparison, made before any change, confirms that the spot is well chosen.
    const auto background = [&] {
        list->viewport()->repaint();
        return list->viewport()->grab().toImage().pixelColor(2, 2);
    };
    EXPECT_EQ(background(), Theme::current().colors.fieldBackground);
    QApplication::setPalette(dark);
    // The expected dark colour is asked for by scheme and not taken from the current theme. The
    // current theme might have stayed light, and the comparison with it would then hold without
    // any change.
    EXPECT_EQ(background(), Theme::forScheme(ColorScheme::dark).colors.fieldBackground);
    QApplication::setPalette(original);
    EXPECT_EQ(background(), Theme::current().colors.fieldBackground);
}

// A long note's "编辑" in the running page opens the long-note edit dialog over the notes area;
// while it stands, Enter in the composer is a line break and sends nothing.
TEST_F(NotesPageWiringTest, EditingALongNoteOpensTheDialogAndHoldsTheComposersEnter) {
    served().pullStore.push_back(servedNote(
        "long", "第一行\\n第二行\\n第三行\\n第四行\\n第五行\\n第六行\\n第七行\\n第八行", 1720000000));
    signIn();
    start();
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 1; }, 15000));
    notes::ui::NoteListView* list = parts().page->list();
    const QPoint edit = headerAction(notes::cards::HeaderActionId::edit);
    ASSERT_FALSE(edit.isNull()) << "the card offers its edit button";
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, edit);
    notes::ui::EditLongNoteDialog* dialog = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] { return (dialog = parts().page->findChild<notes::ui::EditLongNoteDialog*>()) != nullptr; },
        15000));
    EXPECT_TRUE(dialog->isVisible());
    // The dialog has to cover the whole page area, so the list and composer beneath it cannot be
    // reached with the mouse. The composer's keyboard input is a separate matter, tested next.
    EXPECT_EQ(dialog->geometry(), parts().page->rect());
    // The dialog is destroyed after it is dismissed. The raw pointer may be used until then, and
    // this guarded one tells when it has happened.
    QPointer<notes::ui::EditLongNoteDialog> guard(dialog);

    auto* bar = parts().page->findChild<notes::ContentBottom*>("composer");
    ASSERT_NE(bar, nullptr);
    QWidget* input = bar->editorView();
    input->setFocus();
    QTest::keyClicks(input, QStringLiteral("hello"));
    QTest::keyClick(input, Qt::Key_Return);
    // The Enter must send nothing, which can be said only after the traffic has settled; checked
    // at once, a post might just not have arrived yet.
    ASSERT_TRUE(test::settleWithService(*service));
    EXPECT_TRUE(served().accepted.isEmpty()) << "Enter sent nothing while the dialog stood";

    QTest::mouseClick(dialog->panel()->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !guard; }, 15000));
    input->setFocus();
    // Nothing is typed anew: the text entered while the dialog stood is still in the input, and
    // the same key that gave a line break before now sends it.
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_TRUE(test::waitUntil([&] { return !served().accepted.isEmpty(); }, 15000))
        << "with the dialog gone Enter sends again";
}

// "AI提文字" on a picture note in the running page: the preview opens over the window, the
// recognition streams from the service, and "存为追记" posts the text as an append record.
TEST_F(NotesPageWiringTest, ExtractedTextKeptAsAnAppendRecordReachesTheService) {
    QTemporaryDir pictures;
    QImage img(200, 150, QImage::Format_RGB32);
    img.fill(Qt::darkGreen);
    const QString file = pictures.filePath("scan.png");
    ASSERT_TRUE(img.save(file));
    PulledItem item = servedNote("pic", "", 1720000000);
    item.set_content(R"([{"insert":"\n"}])");
    item.set_type(2);
    auto* picture = item.add_attachment();
    picture->set_file_id("scan1");
    picture->set_path(file.toStdString());
    served().pullStore.push_back(item);
    // The recognised text is served as one event of a stream: "data: ", then the text in Base64,
    // then an empty line that closes the event.
    service->state<local::CardServiceState>().ocr.chunks = {
        "data: " + QStringLiteral("扫描的文字").toUtf8().toBase64() + "\n\n"};
    signIn();
    start();
    ASSERT_TRUE(test::waitUntil([&] { return listed() == QStringList{"pic"}; }, 15000));
    ASSERT_NE(parts().operations, nullptr);
    // The operation is started directly with the name its menu entry uses, so this test does not
    // depend on where the menu draws it.
    parts().operations->contentOperation(parts().controller->contentList().first(), "aiExtractTxt", 0);
    notes::ui::ImageOcrPreviewPage* preview = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return (preview = shell->homeWindow()->findChild<notes::ui::ImageOcrPreviewPage*>()) != nullptr;
        },
        15000));
    ASSERT_TRUE(test::waitUntil([&] { return preview->extractButton()->isVisible(); }, 15000))
        << "the stored picture loaded and may be recognised";
    QTest::mouseClick(preview->extractButton(), Qt::LeftButton);
    ASSERT_NE(preview->panel(), nullptr);
    // The label shows the state while the recognition runs and is hidden once the text is there.
    // Pressing the next button before that would keep an incomplete text.
    ASSERT_TRUE(test::waitUntil([&] { return !preview->panel()->stateLabel()->isVisible(); }, 15000));
    QPointer<notes::ui::ImageOcrPreviewPage> guard(preview);
    QTest::mouseClick(preview->panel()->findChild<QPushButton*>("ocrAppend"), Qt::LeftButton);
    EXPECT_TRUE(test::waitUntil([&] { return !guard || !guard->isVisible(); }, 15000));
    ASSERT_TRUE(test::waitUntil([&] { return !served().accepted.isEmpty(); }, 15000))
        << "the record was posted";
    // The raw body is searched, so the parent's id is matched in compact JSON, without a blank
    // after the colon. The parent id makes the post a record of the picture note and not a new
    // note.
    const QString body = QString::fromUtf8(served().accepted.last().body);
    EXPECT_TRUE(body.contains("扫描的文字")) << body.toStdString();
    EXPECT_TRUE(body.contains("\"parent_id\":\"pic\"")) << body.toStdString();
}

namespace {

/// The stored copy of the note, read as the program reads it.
std::optional<ContentBean> storedNote(const QString& uid) {
    // Not found and found but not convertible both give an empty answer. Callers either test it
    // inside a wait or dereference it once a wait has shown that the note is there.
    const auto item = db::NoteListActionHelper::instance().findNoteByUniqueId(uid, false);
    return item ? db::NoteListActionHelper::toNote(*item) : std::nullopt;
}

// Joins the inserts of the note with nothing between them, so the line breaks in the result are
// those of the content itself. A note without content gives an empty string.
QString plainText(const ContentBean& note) {
    QString text;
    for (const ContentItem& item : note.content.value_or(ContentList{})) {
        text += item.insert.value_or(QString());
    }
    return text;
}

}  // namespace

// "存入笔记" in the running page's preview: the recognised text goes into the note itself (the
// shown card, the stored row) and the edit to the service; its answer decides the upload state.
class SaveIntoNoteFixture : public NotesPageWiringTest {
protected:
    /// Serves a picture note whose text ends inside a line and the recognition of its picture.
    void serveScannedNote() {
        QImage img(200, 150, QImage::Format_RGB32);
        img.fill(Qt::darkGreen);
        const QString file = pictures.filePath("scan.png");
        // A fatal assertion returns from this helper alone, not from the test that called it; it
        // is allowed here because the function returns nothing.
        ASSERT_TRUE(img.save(file));
        PulledItem item = servedNote("pic", "", 1720000000);
        item.set_content(R"([{"insert":"旧的说明"}])");  // no closing line break: one goes in between
        item.set_type(2);
        auto* picture = item.add_attachment();
        picture->set_file_id("scan1");
        picture->set_path(file.toStdString());
        served().pullStore.push_back(item);
        // The hash mark in the recognised text is deliberate: saving the text into the note has to
        // turn the word behind it into one of the note's tags, which the test below looks for.
        service->state<local::CardServiceState>().ocr.chunks = {
            "data: " + QStringLiteral("扫描的文字 #发票").toUtf8().toBase64() + "\n\n"};
    }
    /// "AI提文字" on the listed note, recognised to its end; the open preview.
    notes::ui::ImageOcrPreviewPage* extract() {
        // Each step that runs out of time answers null, and the caller asserts on it. A fatal
        // assertion is not possible here, because it can be used only in functions that return
        // nothing.
        parts().operations->contentOperation(parts().controller->contentList().first(), "aiExtractTxt", 0);
        notes::ui::ImageOcrPreviewPage* preview = nullptr;
        const auto open = [&] {
            return (preview = shell->homeWindow()->findChild<notes::ui::ImageOcrPreviewPage*>()) != nullptr;
        };
        if (!test::waitUntil(open, 15000) ||
            !test::waitUntil([&] { return preview->extractButton()->isVisible(); }, 15000)) {
            return nullptr;
        }
        QTest::mouseClick(preview->extractButton(), Qt::LeftButton);
        if (!test::waitUntil([&] { return !preview->panel()->stateLabel()->isVisible(); }, 15000)) {
            return nullptr;
        }
        return preview;
    }
    /// "存入笔记"; true once the preview closed.
    bool save(notes::ui::ImageOcrPreviewPage* preview) {
        // The preview may be destroyed by its own closing, so after the click it is looked at
        // through a guarded pointer. The raw one must not be used again once this has returned.
        QPointer<notes::ui::ImageOcrPreviewPage> guard(preview);
        QTest::mouseClick(preview->panel()->findChild<QPushButton*>("ocrSave"), Qt::LeftButton);
        return test::waitUntil([&] { return !guard || !guard->isVisible(); }, 15000);
    }
    // The directory is a member and not a local of the helper: the note's attachment names a file
    // in it, which has to exist for as long as the test runs.
    QTemporaryDir pictures;
    const QString route = QStringLiteral("/v1/block/update-content");
};

class SaveIntoNoteTest : public SaveIntoNoteFixture, public ::testing::WithParamInterface<int> {};

TEST_P(SaveIntoNoteTest, ExtractedTextSavedIntoTheNoteReachesTheListTheStoreAndTheService) {
    const int answer = GetParam();
    serveScannedNote();
    // The service accepts by default, so a script is set for the refusing cases alone.
    if (answer != 200) {
        service->state<local::NoteOpState>().scripted.insert(route, answer);
    }
    signIn();
    start();
    ASSERT_TRUE(test::waitUntil([&] { return listed() == QStringList{"pic"}; }, 15000));
    ASSERT_TRUE(settled());  // no catch-up still on its way to list the note as it was
    test::RecordingToastNotifier toasts;
    notes::ui::ImageOcrPreviewPage* preview = extract();
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(save(preview));

    // The list is held by reference and fills up as the edit arrives. Its last entry is examined,
    // and its path shows that the existing note was edited; the empty list of accepted notes
    // further down excludes a new one.
    const auto& received = service->state<local::NoteOpState>().received;
    ASSERT_TRUE(test::waitUntil([&] { return !received.isEmpty(); }, 15000)) << "the edit was sent";
    EXPECT_EQ(received.last().path, route);
    const QJsonObject body = received.last().json;
    EXPECT_EQ(body.value("unique_id").toString(), "pic");
    // The content is turned back into text for the search. QJsonDocument writes characters beyond
    // ASCII as UTF-8 and does not escape them, so the Chinese words can be looked for as they are.
    const QString sent = QString::fromUtf8(QJsonDocument(body.value("content").toArray()).toJson());
    EXPECT_TRUE(sent.contains("旧的说明") && sent.contains("扫描的文字")) << sent.toStdString();
    EXPECT_TRUE(served().accepted.isEmpty()) << "no new note and no append record";

    // The three answers lead to three states: 200 gives uploadSuccess, 403 gives uploadFail. A 500
    // says nothing about the note itself, so the edit is kept as notUpload and a later catch-up
    // can send it.
    const UploadStatusType settled = answer == 200 ? UploadStatusType::uploadSuccess
                                     : answer == 500
                                         ? UploadStatusType::notUpload  // no verdict: pending for the re-send
                                         : UploadStatusType::uploadFail;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto stored = storedNote("pic");
            return stored && stored->isUploadSuccess == settled;
        },
        15000));
    const std::optional<ContentBean> stored = storedNote("pic");
    // The old text did not end in a line break, so one has to be put between it and the new text.
    // Without it the two would run together on one line.
    EXPECT_TRUE(plainText(*stored).startsWith(QStringLiteral("旧的说明\n扫描的文字")))
        << plainText(*stored).toStdString();
    // The saved note has to be consistent in all its parts: the type now stands for text and
    // picture, the tag found in the text is among the tags, and the attachment is still the one
    // picture.
    EXPECT_EQ(stored->type, QStringLiteral("textAndImage"));
    EXPECT_TRUE(stored->tags.value_or(QStringList{}).contains(QStringLiteral("发票")));
    EXPECT_EQ(stored->attachment.value_or(MediaList{}).size(), 1) << "the picture stays";
    const ContentBean& shown = parts().controller->contentList().first();
    EXPECT_TRUE(plainText(shown).contains(QStringLiteral("扫描的文字"))) << "the card shows the text";
    EXPECT_EQ(shown.isUploadSuccess, settled);
    const auto toasted = [&](const QString& text) {
        return std::count_if(toasts.calls.begin(), toasts.calls.end(),
                             [&](const QString& call) { return call.contains(text); });
    };
    EXPECT_EQ(toasted(QStringLiteral("存入笔记成功")), 1) << "once, though the card is shown twice";
    // The failure notice belongs to a refusal alone. 200 is a success and 500 leaves the edit
    // waiting, so both expect 0, and only 403 expects 1.
    EXPECT_EQ(toasted(QStringLiteral("更新失败")), answer == 200 || answer == 500 ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(ByAnswer, SaveIntoNoteTest, ::testing::Values(200, 500, 403));

// Another device's write of the note arrives while the preview stands: the saved text goes after
// that write, never over it.
TEST_F(SaveIntoNoteFixture, AWriteArrivingWhileThePreviewStandsIsKept) {
    serveScannedNote();
    signIn();
    start();
    ASSERT_TRUE(test::waitUntil([&] { return listed() == QStringList{"pic"}; }, 15000));
    ASSERT_TRUE(
        test::waitUntil([&] { return socket().status() == SocketStatus::socketStatusConnected; }, 15000));
    // The preview is opened before the push, so whatever it holds of the note is the old version.
    // Saving then shows whether the text is added to that copy or to what the store holds by now.
    notes::ui::ImageOcrPreviewPage* preview = extract();
    ASSERT_NE(preview, nullptr);
    const QString pushed = QString::fromUtf8(
        R"({"unique_id":"pic","type":2,"update_time":1720000100,"content":[{"insert":"别处改过"}]})");
    service->state<local::SyncSocketState>().push("sync_update_block", pushed, "push-pic", "1720000100");
    // The save may begin only when the pushed write has reached the store; otherwise the two could
    // meet in the other order, and the test would be about something else.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto stored = storedNote("pic");
            return stored && plainText(*stored).contains(QStringLiteral("别处改过"));
        },
        15000))
        << "the pushed write reached the store";
    EXPECT_TRUE(save(preview));
    const auto& received = service->state<local::NoteOpState>().received;
    ASSERT_TRUE(test::waitUntil([&] { return !received.isEmpty(); }, 15000));
    const QString sent =
        QString::fromUtf8(QJsonDocument(received.last().json.value("content").toArray()).toJson());
    EXPECT_TRUE(sent.contains("别处改过") && sent.contains("扫描的文字")) << sent.toStdString();
    // The old text must be gone. Its return would show that the note as it was when the preview
    // opened had been written over the other device's version.
    EXPECT_FALSE(sent.contains("旧的说明")) << sent.toStdString();
}

// Another device's edit pushed on the sync socket: the store takes it and so does the shown card.
TEST_F(NotesPageWiringTest, AnEditPushedFromAnotherDeviceShowsInTheCard) {
    ASSERT_TRUE(startOverOneServedNote());
    // The page merges what is pushed: it tells the related pages of the note (a reload from the
    // store would show the edit too, but tells nobody).
    QStringList merged;
    // The listener writes into a local list, so it is taken off the bus again by its id before the
    // test ends. After that a late event would find the list destroyed.
    const EventBus::ListenerId related = eventBus().on("relatePageUpdate", [&merged](const QVariant& v) {
        merged.append(v.value<QJsonObject>().value("unique_id").toString());
    });
    service->state<local::SyncSocketState>().push(
        "sync_update_block", R"({"unique_id":"n1","type":1,"content":[{"insert":"别处改过\n"}]})", "push-n1",
        "1720000100");
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto stored = storedNote("n1");
            return stored && plainText(*stored).contains(QStringLiteral("别处改过"));
        },
        15000))
        << "the pushed write reached the store";
    // The stored row and the shown card are waited for separately: the store may hold the edit
    // while the card still shows the former text.
    EXPECT_TRUE(test::waitUntil(
        [&] {
            const QList<ContentBean>& shown = parts().controller->contentList();
            return !shown.isEmpty() && plainText(shown.first()).contains(QStringLiteral("别处改过"));
        },
        15000))
        << "the card shows the other device's edit";
    EXPECT_TRUE(test::waitUntil([&] { return merged.contains("n1"); }, 15000)) << "the page merged the push";
    eventBus().off("relatePageUpdate", related);
}

// A safety-box note's text leaves this device only sealed: without the held key nothing is
// changed or sent; with it the edit carries the sealed text and never the plain one.
TEST_F(NotesPageWiringTest, TextSavedIntoASafetyBoxNoteIsSentOnlySealed) {
    served().pullStore.push_back(servedNote("v1", "保密", 1720000000));
    signIn();
    start();
    ASSERT_TRUE(test::waitUntil([&] { return listed() == QStringList{"v1"}; }, 15000));
    // The dialogs object is made by hand and given the page's own list controller, so the action
    // can be run directly and its result awaited.
    NotesPageDialogs dialogs({});
    notes::ContentListController* list = parts().controller->contentListVm();
    ASSERT_NE(list, nullptr);
    dialogs.setList(list);
    // The note is in the safety box as this device stores it. The mark is set again right before
    // each send: a late catch-up pull of the served note (not in the box there) rewrites the row.
    const auto markVault = [] {
        // Marks the row of the current user as belonging to the safety box and says whether that
        // worked. The assertion at each call ends the test if it did not, since an unmarked note
        // would rightly be sent in plain.
        return db::DBManager::instance()
            .updateByFields("TABLE_NOTE_LIST",
                            db::RowMap{{"unique_id", "v1"}, {"userId", db::DbCurrentUser::currentUserId()}},
                            db::RowMap{{"is_vault", 1}})
            .ok();
    };
    ASSERT_TRUE(markVault());
    // This is a copy of the listed note, and the mark is set on it too. The action receives this
    // copy, while the store holds the mark of its own set above.
    ContentBean note = parts().controller->contentList().first();
    note.isVault = 1;
    const notes::ActionArgs args{{}, QJsonArray{QJsonObject{{"insert", "明文\n"}}}};
    const auto& received = service->state<local::NoteOpState>().received;

    // The key holder is shared by the whole process, so a key from elsewhere is dropped before the
    // case without a key. The action then has to answer false, send nothing and leave the stored
    // text as it was.
    db::CryptoOfflineVaultSealer::dropKey();
    ASSERT_TRUE(markVault());
    auto refused = dialogs.run("addTextToNote", note, args);
    EXPECT_FALSE(test::runTask(std::move(refused)));
    ASSERT_TRUE(test::settleWithService(*service));
    EXPECT_TRUE(received.isEmpty());
    EXPECT_FALSE(plainText(*storedNote("v1")).contains(QStringLiteral("明文")));

    // A key of 32 bytes filled with one character is enough, because the test looks at which
    // fields are sent and does not open the sealed text.
    db::CryptoOfflineVaultSealer::holdKey(QByteArray(32, 'k'));
    ASSERT_TRUE(markVault());
    auto sealed = dialogs.run("addTextToNote", note, args);
    EXPECT_TRUE(test::runTask(std::move(sealed)));
    // The key is dropped as soon as the action has ended, before the assertions, so that a failing
    // one, which returns at once, cannot leave it held for the next test.
    db::CryptoOfflineVaultSealer::dropKey();
    // Exactly one operation has arrived over both runs, so the first one sent nothing even later.
    // Its plain "content" field has to be absent altogether and not merely empty.
    ASSERT_EQ(received.size(), 1);
    const QJsonObject body = received.first().json;
    EXPECT_FALSE(body.contains("content"));
    EXPECT_FALSE(body.value("secret_content").toString().isEmpty());
    EXPECT_FALSE(body.value("nonce").toString().isEmpty());
    EXPECT_FALSE(QJsonDocument(body).toJson().contains("明文"));
}

namespace {

/// The system's save dialog: answers with the folder the test chose.
class ChosenFolderDialog final : public FileDialogService {
public:
    // Answers at once with the folder set by the test and ignores what was asked, so no system
    // dialog opens and the code behind it runs on as if the user had chosen.
    QCoro::Task<QStringList> run(FileDialogRequest) override { co_return QStringList{folder}; }
    QString folder;
};

}  // namespace

// The preview's download of a picture that is only in the object storage: the stored bytes are
// fetched at their signed address and written where the user chose.
TEST_F(NotesPageWiringTest, ThePreviewSavesAStoredPictureWhereTheUserChose) {
    auto& transfer = service->state<local::TransferState>();
    transfer.clientPublicKeyPem = test::TestKeyPair::shared().publicPem;
    OssTokenManager tokens;
    tokens.setPrivateKeyPem(test::TestKeyPair::shared().privatePem);
    tokens.setTimings(15000, 20);
    OssTokenManager::setInstance(&tokens);
    OssClient::setOriginOverride(service->baseUrl() + QStringLiteral("/oss"));
    // The bytes are kept to be compared with the saved file. A picture that was decoded and
    // written again would look the same but need not have the same bytes.
    const QByteArray stored = pngOf(QColor(0, 0, 255));
    transfer.objects.insert("test/7/image/blue.png", stored);
    PulledItem item = servedNote("pic", "", 1720000000);
    item.set_content(R"([{"insert":"\n"}])");
    item.set_type(2);
    auto* picture = item.add_attachment();
    picture->set_file_id("b1");
    picture->set_path("test/7/image/blue.png");
    served().pullStore.push_back(item);
    signIn();
    start();
    QTemporaryDir target;
    ChosenFolderDialog dialog;
    dialog.folder = target.path();
    FileDialogService::setInstance(&dialog);
    ASSERT_TRUE(test::waitUntil([&] { return listed() == QStringList{"pic"}; }, 15000));
    parts().operations->contentOperation(parts().controller->contentList().first(), "aiIdentifyImage", 0);
    notes::ui::ImageOcrPreviewPage* preview = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return (preview = shell->homeWindow()->findChild<notes::ui::ImageOcrPreviewPage*>()) != nullptr;
        },
        15000));
    EXPECT_TRUE(test::waitUntil([&] { return preview->identifyButton()->isVisible(); }, 15000))
        << "the picture came from the storage";
    QTest::mouseClick(preview->saveButton(), Qt::LeftButton);
    // The file gets the last part of the storage path as its name: "test/7/image/blue.png" is
    // saved as "blue.png" in the chosen folder.
    const QString saved = QDir(target.path()).filePath("blue.png");
    EXPECT_TRUE(test::waitUntil([&] { return QFileInfo::exists(saved); }, 15000));
    QFile file(saved);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), stored) << "the stored bytes, not a re-encoded picture";
    preview->reject();
    FileDialogService::setInstance(nullptr);
    // The window goes before the storage settings are put back and before the local token manager
    // is destroyed, as it may still be using both.
    shell.reset();
    OssClient::setOriginOverride(QString());
    OssTokenManager::setInstance(nullptr);
}

TEST_F(NotesPageWiringTest, TheSubMenuUnderTheTopBarFiltersByTypeAndOpensTheHeatmap) {
    served().pullStore.push_back(servedNote("text1", "文字", 1720000000));
    PulledItem picture = servedNote("pic1", "图", 1720000100);
    picture.set_type(2);
    served().pullStore.push_back(picture);
    signIn();
    start();
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 2; }, 15000))
        << listed().join(',').toStdString();
    auto* menu = parts().page->findChild<notes::ListSubMenuView*>("listSubMenu");
    ASSERT_NE(menu, nullptr) << "the running page places the sub-menu";
    EXPECT_TRUE(menu->isVisible());
    auto* title = parts().page->findChild<QLabel*>("notesTitle");
    // The widgets have different parents, so their positions are first carried into the page's
    // coordinates. The sub-menu has to begin at or below the title's lower edge and to end at or
    // above the list's upper one.
    EXPECT_GE(menu->mapTo(parts().page, QPoint(0, 0)).y(),
              title->mapTo(parts().page, QPoint(0, title->height())).y())
        << "under the top bar";
    EXPECT_LE(menu->mapTo(parts().page, QPoint(0, menu->height())).y(),
              parts().page->list()->mapTo(parts().page, QPoint(0, 0)).y())
        << "above the list";
    // The chips: all, text, voice, image, ...
    constexpr int kImageChip = 3;
    auto* chips = menu->chipRow();
    // The chips are counted from 0, so index 3 is the fourth, the one for images. The title with
    // the type added confirms that the click hit the right one.
    QTest::mouseClick(chips, Qt::LeftButton, {}, chips->chipRect(kImageChip).center());
    EXPECT_TRUE(test::waitUntil([&] { return listed() == QStringList{"pic1"}; }, 15000))
        << listed().join(',').toStdString();
    EXPECT_EQ(parts().controller->headerTitle(), "最近记录 / 图片");

    auto* heatmap = parts().page->findChild<notes::NoteHeatmapView*>("noteHeatmap");
    ASSERT_NE(heatmap, nullptr);
    EXPECT_FALSE(heatmap->isShown());
    ASSERT_NE(menu->heatmapSwitch(), nullptr);
    QTest::mouseClick(menu->heatmapSwitch(), Qt::LeftButton);
    // The heatmap's own state and its visibility on the screen are both asked: a view that is
    // switched on inside a hidden parent would satisfy the first alone.
    EXPECT_TRUE(test::waitUntil([&] { return heatmap->isShown() && heatmap->isVisible(); }, 15000))
        << "the switch opens the heatmap inside the sub-menu";
}

TEST_F(NotesPageWiringTest, PushedFolderChangesReachTheRunningTreeAndList) {
    service->state<local::FolderServiceState>().folders.push_back(servedFolder(10, 0, 1, "a"));
    served().pullStore.push_back(servedNote("inA", "在 a 里", 1720000000, {}, 10));
    served().pullStore.push_back(servedNote("loose", "不在文件夹", 1720000100));
    signIn();
    start();
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 2; }, 15000))
        << listed().join(',').toStdString();
    auto* section = parts().page->leftPanel()->findChild<FolderSectionView*>();
    ASSERT_NE(section, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return section->rowRect("10").isValid(); }, 15000));
    // The folder is chosen before anything is pushed, so the list is filtered by it. The title can
    // then follow a change of name, and the list a note moved in.
    QTest::mouseClick(section, Qt::LeftButton, {}, section->rowRect("10").center());
    ASSERT_TRUE(test::waitUntil([&] { return listed() == QStringList{"inA"}; }, 15000));
    ASSERT_TRUE(
        test::waitUntil([&] { return socket().status() == SocketStatus::socketStatusConnected; }, 15000));
    // The controller is found by its registered name and then cast. The cast answers null for any
    // other type, so the assertion covers both a name that is not registered and one that belongs
    // to something else.
    auto* tree = qobject_cast<FolderVivarController*>(
        shell->session().controllers().findNamed(kFolderControllerNames[0]));
    ASSERT_NE(tree, nullptr);
    // Another device renamed the folder: the tree shows the new name.
    service->state<local::SyncSocketState>().push(
        "sync_rename_folder",
        QString::fromUtf8(QJsonDocument(QJsonObject{{"unique_id", "f10"}, {"name", "新名字"}})
                              .toJson(QJsonDocument::Compact)));
    EXPECT_TRUE(test::waitUntil(
        [&] { return tree->findFolderById("10") && tree->findFolderById("10")->name == "新名字"; }, 15000));
    // Tree and title are checked one after the other because they are two users of the same name:
    // a renamed entry in the tree does not by itself change a title already shown.
    EXPECT_TRUE(
        test::waitUntil([&] { return parts().controller->headerTitle() == "文件夹 - 新名字"; }, 15000))
        << parts().controller->headerTitle().toStdString();
    // Another device moved "loose" into the folder: the service's notes say so too, as a pull still
    // out when the push comes is asked again and answers from them.
    for (PulledItem& item : served().pullStore) {
        // The service's copy is changed before the push goes out. Otherwise a pull answered after
        // it would bring the note back with its former place outside the folder.
        if (item.unique_id() == "loose") {
            item.set_folder_id(10);
        }
    }
    service->state<local::SyncSocketState>().push(
        "sync_batch_move_in_or_out",
        QString::fromUtf8(QJsonDocument(QJsonObject{{"id", 10}, {"action", 1}, {"unique_ids", "loose"}})
                              .toJson(QJsonDocument::Compact)));
    // The list is still filtered by the folder, so two notes in it mean that the moved one has
    // joined; without the move it would stay at one.
    EXPECT_TRUE(test::waitUntil([&] { return listed().size() == 2 && listed().contains("loose"); }, 15000))
        << listed().join(',').toStdString();
}

TEST_F(NotesPageWiringTest, EnterInTheSearchBoxListsTheServerSearchsNotesWithALoadingText) {
    served().pullStore.push_back(servedNote("n1", "本地的 trip", 1720000000));
    served().pullStore.push_back(servedNote("n2", "别的", 1720000100));
    // The hit exists only in the service's search, while n1 also holds the word among the local
    // notes. When just s1 is listed, the answer came from the server and not from a search in the
    // store.
    QJsonObject hit{{"unique_id", "s1"},
                    {"type", 1},
                    {"status", 1},
                    {"create_time", 1714500000},
                    {"content", QJsonArray{QJsonObject{{"insert", "server trip\n"}}}}};
    service->state<local::SearchState>().notes = QJsonArray{hit};
    local::Behaviour slow;
    // The delay keeps the search open long enough for the loading text to be seen; an immediate
    // answer could replace it between two looks.
    slow.delayMs = 600;
    service->setBehaviour("/v1/search", slow);
    signIn();
    start();
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 2; }, 15000))
        << listed().join(',').toStdString();
    auto* box = parts().page->leftPanel()->findChild<notes::SearchInputView*>();
    ASSERT_NE(box, nullptr);
    QLineEdit* field = box->field();
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("trip"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(test::waitUntil([&] { return parts().page->list()->emptyText() == "加载中..."; }, 15000))
        << "the empty list says it is loading";
    EXPECT_TRUE(test::waitUntil([&] { return listed() == QStringList{"s1"}; }, 15000))
        << listed().join(',').toStdString();
    EXPECT_EQ(parts().page->list()->emptyText(), "暂无数据");
    // More than one search may have gone out while the word was typed, so the last request is the
    // one whose query is checked.
    const auto sent = service->requestsTo("/v1/search");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().queryValue("query"), "trip");
}

namespace {

/// A note whose text holds a mention of `mentioned`, as the editor stores it.
PulledItem mentioningNote(const QString& uid, const QString& mentioned, qint64 time) {
    PulledItem item = servedNote(uid, "", time);
    const QJsonObject mention{
        {"styled-embedQuote-mention",
         QJsonObject{{"unique_id", mentioned}, {"title", QStringLiteral("标题") + mentioned}}}};
    // The content has three pieces: a word, the mention and the closing line break. The mention's
    // insert is a string that holds JSON in itself, so it is serialised here first and the whole
    // content once more at the end. The type attribute marks the piece as a quote.
    const QJsonArray content{
        QJsonObject{{"insert", "见"}},
        QJsonObject{{"insert", QString::fromUtf8(QJsonDocument(mention).toJson(QJsonDocument::Compact))},
                    {"attributes", QJsonObject{{"type", "quote"}}}},
        QJsonObject{{"insert", "\n"}}};
    item.set_content(QJsonDocument(content).toJson(QJsonDocument::Compact).toStdString());
    // The server lists the note's quotes beside its content.
    auto* quote = item.add_block_quotes();
    // The direction matters: the first id is the note that quotes, the second the note that is
    // quoted. For mentioningNote("a", "b", ...) the pair is a and b, and it is b that counts one
    // quote.
    quote->set_unique_id(uid.toStdString());
    quote->set_quote_unique_id(mentioned.toStdString());
    return item;
}

/// One wheel notch over the middle of the list: up (toward the top) or down.
void wheelList(notes::ui::NoteListView& list, bool up) {
    QWidget* vp = list.viewport();
    const QPoint at(vp->width() / 2, vp->height() / 2);
    // Qt counts the wheel in eighths of a degree, so 120 is one notch of 15 degrees, and positive
    // values turn towards the top. The event carries an angle and no pixel distance, as that of an
    // ordinary mouse wheel.
    QWheelEvent e(QPointF(at), QPointF(vp->mapToGlobal(at)), QPoint(), QPoint(0, up ? 120 : -120),
                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(vp, &e);
    QCoreApplication::processEvents();  // the queued look at the list's end
    vp->repaint();                      // the cards in view are measured as the reader sees them
}

int indexOf(const notes::ContentController& c, const QString& uid) {
    // Looks in the controller's own list and not among the drawn cards, so notes out of view are
    // found as well. An unknown id gives -1.
    const QList<ContentBean>& notes = c.contentList();
    for (int i = 0; i < notes.size(); ++i) {
        if (notes[i].unique_id == uid) {
            return i;
        }
    }
    return -1;
}

/// Wheels toward the older notes until `oldest` is listed; answers the largest move of the card
/// under the pointer over one notch (a notch moves the list by 120).
int wheelUntilListed(notes::ui::NoteListView& list, const notes::ContentController& c, bool up,
                     const QString& oldest) {
    int largest = 0;
    const QPoint middle(list.viewport()->width() / 2, list.viewport()->height() / 2);
    // However long the pages take to come (a bound, not a wait).
    const QDeadlineTimer bound(15000);
    while (!bound.hasExpired() && indexOf(c, oldest) < 0) {
        // The card under the pointer is remembered by its id, since the index of a note can change
        // when a page is added or the list is read again. Its position is taken before and after
        // the notch and looked up by id both times.
        const int index = list.noteIndexAt(middle);
        const QString uid = index >= 0 ? c.contentList()[index].unique_id.value_or(QString()) : QString();
        const QRect before = list.cardRect(index);
        wheelList(list, up);
        const QRect after = list.cardRect(indexOf(c, uid));
        // A plain notch moves the card by 120. If a new page pushed it down by another 3000, the
        // answer would be 3120. A card that cannot be found again counts as 1 << 20, which is
        // 1048576, far above any limit a caller would allow.
        largest = std::max(largest, after.isValid() ? std::abs(after.top() - before.top()) : 1 << 20);
    }
    return largest;
}

}  // namespace

// A click on a note mention in a card of the running page: the quotes dialog of the mentioned note
// over the window (it quotes nothing, so it shows the notes quoting it), the usage point, the stored
// version of a note edited meanwhile, and a toast for a mention of a note deleted for good.
TEST_F(NotesPageWiringTest, AClickOnAMentionInACardOpensTheQuotesDialogOrSaysTheNoteIsGone) {
    served().pullStore.push_back(servedNote("b", "被引用的笔记", 1720000000));
    served().pullStore.push_back(servedNote("gone", "将被彻底删除", 1720000050));
    served().pullStore.push_back(mentioningNote("a", "b", 1720000100));
    served().pullStore.push_back(mentioningNote("c", "gone", 1720000200));
    signIn();
    start();
    ASSERT_NE(parts().page, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 4; }, 15000))
        << listed().join(',').toStdString();
    db::DBManager& store = shell->session().services().noteStore();
    // The pulled quotes are stored as the quotes dialog reads them.
    const auto quoteRows = store.select(
        QStringLiteral("SELECT unique_id, quote_unique_id FROM TABLE_NOTE_QUOTE ORDER BY unique_id"), {});
    ASSERT_TRUE(quoteRows);
    ASSERT_EQ(quoteRows->size(), 2);
    EXPECT_EQ(quoteRows->first().value("quote_unique_id").toString(), "b");
    EXPECT_EQ(notes::QuoteHelper(store, "u1").queryByQuoteNum("b"), 1) << "b is quoted once";
    // The purge of "gone", once the start's pulls are over: a catch-up answered later would store
    // the service's copy over it.
    ASSERT_TRUE(startUpSettled());
    // The status is set behind the program's back, and the card of "c" with its mention stays as
    // it is. The click on it later therefore leads to a note that the store holds as deleted for
    // good.
    ASSERT_TRUE(store.execute("UPDATE TABLE_NOTE_LIST SET status = -1 WHERE unique_id = 'gone'").ok());
    test::RecordingToastNotifier toasts;

    notes::ui::NoteListView* list = parts().page->list();
    // The drawn mention (its accent-coloured label) in the text of the card of `uid`.
    const auto mentionIn = [&](const QString& uid) -> std::optional<QPoint> {
        // Brings the card into view, paints it and searches its text area for the colour of the
        // mention's label; the middle one of the points found is on a drawn letter. Without a
        // layout or such a point the answer is empty, and the caller tries again.
        const int index = int(listed().indexOf(uid));
        list->scrollToNote(index);
        list->viewport()->repaint();
        const auto layout = list->cardLayout(index);
        if (!layout) {
            return std::nullopt;
        }
        const QRect body = layout->text.translated(list->cardRect(index).topLeft());
        const QList<QPoint> label =
            pointsOf(list->viewport()->grab().toImage(), body, Theme::current().colors.editorAccent);
        if (label.isEmpty()) {
            return std::nullopt;
        }
        return label[label.size() / 2];
    };
    // The dialog is looked up anew at each call, because it is destroyed after closing, and a kept
    // pointer would then be of no use.
    const auto quoteDialog = [&] { return shell->homeWindow()->findChild<notes::ui::QuoteDetailDialog*>(); };

    std::optional<QPoint> toB;
    ASSERT_TRUE(test::waitUntil([&] { return (toB = mentionIn("a")).has_value(); }, 15000))
        << "the mention is drawn in its card";
    // The service may have recorded usage reports already, so the count before the click is kept
    // and a larger one is waited for.
    const size_t pointsBefore = service->requestsTo("/v1/system/visitor/-1").size();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, *toB);
    ASSERT_TRUE(test::waitUntil([&] { return quoteDialog() && quoteDialog()->isVisible(); }, 15000))
        << "the quotes dialog opens over the window";
    EXPECT_EQ(quoteDialog()->titleText(), "被引用详情(1)");
    quoteDialog()->list()->viewport()->repaint();
    EXPECT_TRUE(quoteDialog()->list()->cardRect(0).isValid()) << "the quoting note is shown as a card";
    EXPECT_TRUE(toasts.calls.empty());
    EXPECT_TRUE(test::waitUntil(
        [&] { return service->requestsTo("/v1/system/visitor/-1").size() > pointsBefore; }, 15000))
        << "looking at a reference is reported";
    // The quoting note edited elsewhere: the open dialog shows its stored version.
    const auto dialogText = [&] {
        // Reads the text of the first card from its drawn layout, after a repaint, so the answer
        // is what the dialog shows and not what the store holds. A card without text gives an
        // empty string.
        quoteDialog()->list()->viewport()->repaint();
        const auto card = quoteDialog()->list()->cardLayout(0);
        return card && card->delta ? card->delta->plainText() : QString();
    };
    EXPECT_TRUE(dialogText().startsWith(QStringLiteral("见")));
    // The change is written directly into the store, and the event sent afterwards carries just
    // the note's id. The new text can therefore reach the dialog only if it reads the note again
    // from the store.
    ASSERT_TRUE(store
                    .execute(R"(UPDATE TABLE_NOTE_LIST SET content = '[{"insert":"改过了\n"}]',
                                update_time = 1720000900 WHERE unique_id = 'a')")
                    .ok());
    emitEvent(bus::relatePageUpdate, QJsonObject{{"unique_id", "a"}});
    EXPECT_TRUE(test::waitUntil([&] { return dialogText().startsWith(QStringLiteral("改过了")); }, 15000))
        << dialogText().toStdString();
    // The dialog sits in a window of its own, and it is this window that is closed. It is watched
    // through a guarded pointer, since closing may destroy it.
    QWidget* frame = quoteDialog()->window();
    QPointer<QWidget> open(frame);
    frame->close();
    ASSERT_TRUE(test::waitUntil([&] { return open.isNull() || !open->isVisible(); }, 15000));

    std::optional<QPoint> toGone;
    ASSERT_TRUE(test::waitUntil([&] { return (toGone = mentionIn("c")).has_value(); }, 15000));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, *toGone);
    EXPECT_TRUE(test::waitUntil(
        [&] {
            return std::any_of(toasts.calls.begin(), toasts.calls.end(), [](const QString& c) {
                return c.contains(QStringLiteral("引用笔记已被彻底删除!"));
            });
        },
        15000));
    // No dialog at all and one that is merely hidden are both accepted, as the one closed above
    // may not have been destroyed yet.
    EXPECT_TRUE(!quoteDialog() || !quoteDialog()->isVisible()) << "no dialog for a purged note";
}

// One stored order of the home list and the end at which the older notes then lie. The flag also
// gives the direction in which the test has to turn the wheel.
struct OlderEndCase {
    const char* order;
    bool olderOnTop;
};

class ListPagingTest : public NotesPageWiringTest, public ::testing::WithParamInterface<OlderEndCase> {};

TEST_P(ListPagingTest, WheelingTowardTheOlderEndListsEachPageOnceAndTheCardReadStaysPut) {
    // With 60 notes to a page, 130 make two full pages and one of 10. The times are 100 apart and
    // grow with the number, so n129 is the newest and n0 the oldest, and n0 being listed means
    // that the last page is in.
    for (int i = 0; i < 130; ++i) {
        served().pullStore.push_back(servedNote(QStringLiteral("n%1").arg(i),
                                                QStringLiteral("第%1条笔记").arg(i), 1720000000 + i * 100));
    }
    // The order is stored before the window starts, so the list is built with it from the
    // beginning; the assertion on isReverse() confirms that it was taken up.
    AppStorageUtil::put(AppStyles::homeListTypeStorageKey, QString::fromLatin1(GetParam().order));
    signIn();
    start();
    notes::ContentController* c = parts().controller;
    notes::ui::NoteListView* list = parts().page->list();
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 60 && c->totalCount() == 130; }, 15000))
        << listed().size();
    ASSERT_EQ(list->isReverse(), GetParam().olderOnTop);
    ASSERT_TRUE(settled());  // the connection's pull is answered and listed
    list->viewport()->repaint();
    ASSERT_EQ(c->contentList().size(), 60);
    // A late reload (the connection's own refresh on a loaded machine) lists the first page
    // again; what counts is which pages were added after it, in order.
    std::vector<qsizetype> sizes;
    QObject::connect(c, &notes::ContentController::contentListChanged, c, [&] {
        // Records the length of the list after each page that is added. A length of at most 60
        // means that the list began again, so the record is cleared; the same length twice in a
        // row is noted once. A normal run gives 60, 120, 130 and leaves 120 and 130.
        const qsizetype n = c->contentList().size();
        if (n <= 60) {
            sizes.clear();  // a reload from the first page (a late catch-up's) starts over
        } else if (sizes.empty() || n != sizes.back()) {
            sizes.push_back(n);
        }
    });

    const int largestMove = wheelUntilListed(*list, *c, GetParam().olderOnTop, QStringLiteral("n0"));
    ASSERT_EQ(listed().size(), 130) << "the oldest page is listed";
    EXPECT_EQ(c->localPage(), 3);
    EXPECT_EQ(sizes, (std::vector<qsizetype>{120, 130})) << "pages 2 and 3, each asked for once";
    // A notch moves the list by 120, so the limit of 200 leaves some room for cards that are
    // measured anew, but none for a page inserted above the card being read, which would shift it
    // by many cards.
    EXPECT_LE(largestMove, 200) << "a page added at the older end never moves the card read";
    EXPECT_EQ(listed().first(), "n129") << "the newest stays first";

    // Eight further notches at the very end, where each could ask for another page. The recorded
    // lengths must not change.
    for (int i = 0; i < 8; ++i) {
        wheelList(*list, GetParam().olderOnTop);
    }
    EXPECT_EQ(sizes, (std::vector<qsizetype>{120, 130})) << "nothing loads after the last page";
    EXPECT_EQ(listed().size(), 130);
    // The position in the list and the row on the screen differ: the oldest note is number 129 in
    // both orders, but it stands in row 0 when the older notes are on top and in row 129
    // otherwise.
    const int edgeRow = GetParam().olderOnTop ? 0 : 129;
    EXPECT_EQ(list->noteIndexAtRow(edgeRow), 129) << "the oldest note sits at the older end";
}

INSTANTIATE_TEST_SUITE_P(HomeOrders, ListPagingTest,
                         ::testing::Values(OlderEndCase{"normalTimeDesc", true},
                                           OlderEndCase{"reverseTimeDesc", false}),
                         [](const auto& info) { return std::string(info.param.order); });

TEST_F(NotesPageWiringTest, WheelingThroughAnOnlineSearchAsksTheServerForEachPageOnce) {
    QJsonArray hits;
    // The times fall with the number, so s0 is the newest and s129 the last of the search. None of
    // these notes is in the store, so every page has to come from the service.
    for (int i = 0; i < 130; ++i) {
        hits.append(QJsonObject{{"unique_id", QStringLiteral("s%1").arg(i)},
                                {"type", 1},
                                {"status", 1},
                                {"create_time", 1714500000 - i},
                                {"content", QJsonArray{QJsonObject{{"insert", "trip\n"}}}}});
    }
    service->state<local::SearchState>().notes = hits;
    local::Behaviour slow;
    slow.delayMs = 300;  // the reader keeps wheeling while a page is on its way
    service->setBehaviour("/v1/search", slow);
    signIn();
    start();
    notes::ContentController* c = parts().controller;
    notes::ui::NoteListView* list = parts().page->list();
    auto* box = parts().page->leftPanel()->findChild<notes::SearchInputView*>();
    ASSERT_NE(box, nullptr);
    box->field()->setFocus();
    QTest::keyClicks(box->field(), QStringLiteral("trip"));
    QTest::keyClick(box->field(), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 60; }, 15000)) << listed().size();
    ASSERT_TRUE(test::settleWithService(*service));
    ASSERT_EQ(listed().size(), 60);
    // The requests of the first page are counted out here; how many there were does not matter,
    // since the comparison at the end looks only at the later ones.
    const size_t firstPages = service->requestsTo("/v1/search").size();
    list->viewport()->repaint();

    // The reader wheels on, page after page, however long the pages take to come.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // Each try turns the wheel once more, also while a page is still on its way. Every
            // notch at the end is an occasion to ask for the same page again, which is what the
            // list of requests below would show.
            wheelList(*list, true);
            return listed().size() >= 130;
        },
        15000))
        << listed().size();
    ASSERT_EQ(listed().size(), 130);
    EXPECT_EQ(listed().last(), "s129");
    for (int i = 0; i < 8; ++i) {
        wheelList(*list, true);
    }
    ASSERT_TRUE(test::settleWithService(*service));
    QStringList pages;
    const auto sent = service->requestsTo("/v1/search");
    for (size_t i = firstPages; i < sent.size(); ++i) {
        // Page number and query are joined to one word for each request. 130 hits in pages of 60
        // need page 2 and page 3 with its last 10, so anything beyond "2/trip" and "3/trip" is one
        // request too many.
        pages << sent[i].queryValue("page") + QLatin1Char('/') + sent[i].queryValue("query");
    }
    EXPECT_EQ(pages, (QStringList{"2/trip", "3/trip"})) << "one request a page, none after the last";
}

namespace {

/// The object storage of the local service for the window's uploads, for as long as it lives.
/// The colour at the middle of `widget` as it is drawn.
QColor middleOf(QWidget* widget) {
    // Takes the middle from the picture's own size and not from the widget's, so it also holds on
    // a screen where one unit of the widget is several pixels.
    const QImage shot = widget->grab().toImage();
    return shot.pixelColor(shot.width() / 2, shot.height() / 2);
}

}  // namespace

// The program's window with its media (main.cpp's): a video picked through the composer's picture
// button gets its real first frame, shown in the bar, and the send posts a video note whose
// thumbnail row points at that frame.
TEST_F(NotesPageWiringTest, AVideoPickedInTheComposerShowsItsFrameAndPostsAVideoNote) {
    // The storage is set up before the window and declared first, so it stays in place until the
    // end of the test, after the window and its media have been taken down.
    ServedStorage storage(*service);
    QTemporaryDir files;
    const QString clip = files.filePath("clip.mp4");
    ASSERT_TRUE(writeRedThenBlueClip(clip));
    QTemporaryDir runtime;
    auto media = hublessMedia(runtime);
    signIn();
    start([&](AppShell& s) { return media->extras(s); });
    ChosenFilesDialog dialog;
    dialog.files = {clip};
    FileDialogService::setInstance(&dialog);
    auto* bar = parts().page->findChild<notes::ContentBottom*>("composer");
    ASSERT_NE(bar, nullptr);
    auto* album = bar->findChild<QToolButton*>("albumButton");
    ASSERT_NE(album, nullptr);
    QTest::mouseClick(album, Qt::LeftButton);
    ASSERT_EQ(dialog.requests.size(), 1);
    EXPECT_EQ(dialog.requests.first().mode, FileDialogRequest::Mode::OpenFiles);
    EXPECT_EQ(dialog.requests.first().nameFilters,
              QStringList{"*.jpg *.jpeg *.png *.gif *.webp *.mp4 *.avi *.mkv *.mov *.wmv *.flv"});
    notes::SmartMediaController& picked = parts().composer->mediaController();
    ASSERT_TRUE(test::waitUntil([&] { return picked.hasVideo(); }, 15000)) << "the frame was rendered";
    // For a video the list of picked files holds the rendered first frame, not the clip. It has to
    // lie in the signed-in user's media folder and carry the ending that marks such a frame.
    const QString frame = picked.paths().value(0);
    EXPECT_TRUE(frame.startsWith(DataPaths::mediaRoot("u1") + "/mp4/")) << frame.toStdString();
    EXPECT_TRUE(frame.endsWith(".video_thumb.jpg"));
    QToolButton* thumb = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            thumb = bar->findChild<QToolButton*>("thumb0");
            return thumb && thumb->isVisible();
        },
        15000));
    const QColor shown = middleOf(thumb);
    // The clip is red at first and blue later, so a red thumbnail shows that the first picture was
    // taken. Limits are used instead of an exact colour because compression shifts it a little.
    EXPECT_GT(shown.red(), 150) << "the bar shows the video's first picture";
    EXPECT_LT(shown.blue(), 100);

    QWidget* input = bar->editorView();
    input->setFocus();
    // No text is typed: the picked video alone is enough for Enter to send a note.
    QTest::keyClick(input, Qt::Key_Return);
    const auto videoPosts = [&] {
        QList<QJsonObject> out;
        // Goes through all accepted requests and keeps those that create a video note, so that
        // other posts of the window are left out.
        for (const auto& a : served().accepted) {
            // 4: a video note on the wire.
            if (a.path == "/v1/block/upload-block" && a.json.value("type").toInt() == 4) {
                out.append(a.json);
            }
        }
        return out;
    };
    ASSERT_TRUE(test::waitUntil([&] { return !videoPosts().isEmpty(); }, 15000))
        << "the uploaded video's note reached the service";
    const QJsonObject posted = videoPosts().first();
    const QJsonArray attachment = posted.value("attachment").toArray();
    ASSERT_EQ(attachment.size(), 1);
    // The note must name the video itself and not the frame shown for it. The frame is looked for
    // separately below, in the table that joins a note to its thumbnail.
    EXPECT_EQ(attachment.first().toObject().value("name").toString(), "clip.mp4");
    const QString uid = posted.value("unique_id").toString();
    const auto rows = shell->session().services().noteStore().select(
        QStringLiteral("SELECT videothumnnail FROM TABLE_SEARCH_VIDEOTHUMNNAIL WHERE unique_id = ?"), {uid});
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1);
    EXPECT_EQ(rows->first().value("videothumnnail").toString(), frame);
    // Every post of the note is answered before the window goes.
    EXPECT_TRUE(test::waitUntil(
        [&] { return !UploadOSSHelper::inProgress().contains(uid) && db::OfflineData::inFlight().isEmpty(); },
        15000));
    FileDialogService::setInstance(nullptr);
    shell.reset();
    media.reset();
}

// Without a readable video nothing is picked and the composer says why.
TEST_F(NotesPageWiringTest, ABrokenVideoPickedInTheComposerIsRefusedWithItsReason) {
    QTemporaryDir files;
    const QString broken = files.filePath("broken.mp4");
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A file with the right ending but 4096 equal letters instead of a video: it passes the
        // dialog's filter, so the refusal has to come from the attempt to render a frame.
        f.write(QByteArray(4096, 'x'));
    }
    QTemporaryDir runtime;
    auto media = hublessMedia(runtime);
    signIn();
    start([&](AppShell& s) { return media->extras(s); });
    // After the shell's own notifier.
    test::RecordingToastNotifier toasts;
    ChosenFilesDialog dialog;
    dialog.files = {broken};
    FileDialogService::setInstance(&dialog);
    auto* bar = parts().page->findChild<notes::ContentBottom*>("composer");
    QTest::mouseClick(bar->findChild<QToolButton*>("albumButton"), Qt::LeftButton);
    EXPECT_TRUE(test::waitUntil(
        [&] {
            return std::any_of(toasts.calls.begin(), toasts.calls.end(), [](const QString& call) {
                // The recorded call begins with where the notice is shown, then a bar and the
                // text. Only the fixed beginning is compared, as the reason after the colon
                // depends on the video library.
                return call.startsWith(QStringLiteral("top|处理视频文件时出错: "));
            });
        },
        15000));
    // Nothing may be left behind by the failed attempt: neither a path in the strip nor the mark
    // that a video is picked, which would change the kind of the next note.
    EXPECT_TRUE(parts().composer->mediaController().paths().isEmpty());
    EXPECT_FALSE(parts().composer->mediaController().hasVideo());
    FileDialogService::setInstance(nullptr);
    shell.reset();
    media.reset();
}

namespace {

/// The window's media over a real hub whose sub-windows are the built program (main.cpp's), and
/// the sub-windows that proved themselves on it.
struct HubMedia {
    // The members are made in the order of their declaration, so the directory exists when the
    // hub's path is formed from it, and they are destroyed backwards, so the media goes before the
    // hub it points to. The connected handler holds this object's address, so it must stay where
    // it was made.
    explicit HubMedia(const QString& program) : hub({runtime.path() + "/vorlen", program, 3000}) {
        QObject::connect(&hub, &WindowHub::windowConnected, [this](qint64 id) { connected << id; });
        media = std::make_unique<NotesPageMedia>(
            NotesPageMedia::Deps{&hub, [] { return QSizeF(1920, 1080); }, runtime.path() + "/pictures"});
    }
    /// Whether the preview window started and the manager holds its id.
    bool previewOpened() {
        // First the process has to connect to the hub, which takes longest and gets the higher
        // limit, then the manager has to know the window's id. The second is not looked at when
        // the first fails.
        return test::waitUntil([&] { return !connected.isEmpty(); }, 20000) &&
               test::waitUntil([&] { return media->previewManager()->windowId().has_value(); }, 15000);
    }
    void closeWindows() {
        // Closes every window the hub knows and waits for each one's callback, so no started
        // process is left when the hub goes.
        for (const qint64 id : hub.getAllSubWindowIds()) {
            bool closed = false;
            hub.closeWindow(id, [&] { closed = true; });
            EXPECT_TRUE(test::waitUntil([&] { return closed; }, 15000));
        }
    }
    QTemporaryDir runtime;
    WindowHub hub;
    QList<qint64> connected;
    std::unique_ptr<NotesPageMedia> media;
};

// The program is looked for beside the folder of the test's own binary. An empty answer means that
// it has not been built, and the callers then skip their test.
QString builtProgram() {
    const QString program =
        QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../vorlen_desktop");
    return QFileInfo::exists(program) ? program : QString();
}

}  // namespace

// The append dialog of the running page: its picture button asks the system's dialog for pictures
// and videos, and a click on a picked picture starts the real preview window over the hub.
TEST_F(NotesPageWiringTest, APicturePickedInTheAppendEditorOpensThePreviewWindowWhenClicked) {
    const QString program = builtProgram();
    if (program.isEmpty()) {
        GTEST_SKIP() << "the program is not built";
    }
    QTemporaryDir files;
    QImage img(120, 90, QImage::Format_RGB32);
    img.fill(Qt::darkGreen);
    const QString picture = files.filePath("picked.png");
    ASSERT_TRUE(img.save(picture));
    served().pullStore.push_back(servedNote("p1", "周会纪要", 1720000000));
    HubMedia windows(program);
    ASSERT_TRUE(windows.hub.listen().ok());
    signIn();
    start([&](AppShell& s) { return windows.media->extras(s); });
    ChosenFilesDialog dialog;
    dialog.files = {picture};
    FileDialogService::setInstance(&dialog);
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 1; }, 15000));
    // What the card's "追记" runs.
    parts().operations->contentOperation(parts().controller->contentList().first(), "append", 0);
    QPointer<notes::AppendRecordDialogWidget> shown = shownAppendDialog();
    ASSERT_NE(shown, nullptr);
    QTest::mouseClick(shown->editor()->findChild<QToolButton*>("appendRecordPicture"), Qt::LeftButton);
    ASSERT_EQ(dialog.requests.size(), 1) << "the button asked the system's dialog";
    EXPECT_EQ(dialog.requests.first().mode, FileDialogRequest::Mode::OpenFiles);
    EXPECT_TRUE(dialog.requests.first().nameFilters.value(0).contains("*.mp4"));
    // The helper gives null when no tile appears in its time. The picked picture is a small file
    // on this disk, so the limit is shorter here than for a video, whose frame has to be rendered
    // first.
    QToolButton* tile = shownAppendTile(shown, 3000);
    ASSERT_NE(tile, nullptr) << "the picked picture is in the editor's strip";
    QTest::mouseClick(tile, Qt::LeftButton);
    EXPECT_TRUE(windows.previewOpened()) << "the preview window started and proved itself on the hub";
    windows.closeWindows();
    // The dialog may have destroyed itself by now, so the guarded pointer is tested before it is
    // told to close.
    if (shown) {
        shown->done(QDialog::Rejected);
    }
    FileDialogService::setInstance(nullptr);
    shell.reset();
}

// The inline edit panel of the running page: the note's picture is drawn in the panel and a click
// on it starts the real preview window over the hub.
TEST_F(NotesPageWiringTest, APictureClickedInTheInlineEditPanelOpensThePreviewWindow) {
    const QString program = builtProgram();
    if (program.isEmpty()) {
        GTEST_SKIP() << "the program is not built";
    }
    QTemporaryDir pictures;
    QImage img(120, 90, QImage::Format_RGB32);
    img.fill(Qt::darkBlue);
    const QString file = pictures.filePath("page.png");
    ASSERT_TRUE(img.save(file));
    // One line of text keeps the note short, so its edit button opens the panel in the list and
    // not the long-note dialog. The type says that the note has text and pictures.
    PulledItem item = servedNote("short", "一行字", 1720000000);
    item.set_type(30);  // text and pictures
    auto* picture = item.add_attachment();
    picture->set_file_id("p1");
    picture->set_path(file.toStdString());
    served().pullStore.push_back(item);
    HubMedia windows(program);
    ASSERT_TRUE(windows.hub.listen().ok());
    signIn();
    start([&](AppShell& s) { return windows.media->extras(s); });
    ASSERT_TRUE(test::waitUntil([&] { return listed() == QStringList{"short"}; }, 15000));
    notes::ui::NoteListView* list = parts().page->list();
    const QPoint edit = headerAction(notes::cards::HeaderActionId::edit);
    ASSERT_FALSE(edit.isNull());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, edit);
    const QPointer<notes::EditContent> panel = shownInlineEditPanel(*list);
    ASSERT_TRUE(panel) << "a short note is edited in place";
    QToolButton* tile = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // The tile has to be visible and not just present, since it may exist in a strip that
            // is hidden.
            tile = panel->findChild<QToolButton*>("editContentTile");
            return tile && tile->isVisible();
        },
        15000))
        << "the panel shows the note's picture";
    QTest::mouseClick(tile, Qt::LeftButton);
    EXPECT_TRUE(windows.previewOpened()) << "the preview window started and proved itself on the hub";
    windows.closeWindows();
    shell.reset();
}

// A catch-up while the composer's video is still uploading or its post is out (a reconnect): the
// offline re-send leaves the note to the upload queue, whose poster sends it once.
TEST_F(NotesPageWiringTest, AVideoNoteIsPostedOnceWhenACatchUpRunsWhileItIsOnItsWay) {
    ServedStorage storage(*service);
    QTemporaryDir files;
    const QString clip = files.filePath("clip.mp4");
    ASSERT_TRUE(writeRedThenBlueClip(clip));
    QTemporaryDir runtime;
    auto media = hublessMedia(runtime);
    signIn();
    start([&](AppShell& s) { return media->extras(s); });
    ASSERT_TRUE(test::waitUntil([&] { return pulls() > 0; }, 15000));
    notes::ContentBottomController* composer = parts().composer;
    // The clip is picked through the controller and awaited, so its frame is ready before Enter is
    // pressed; picking as such is the subject of another test.
    ASSERT_TRUE(test::runTask(composer->mediaController().addMediaFiles({clip})).success);
    // Every answer takes a while: the upload and the post are still out when the catch-up runs.
    service->setBehaviour("*", local::Behaviour{.delayMs = 250});
    auto* bar = parts().page->findChild<notes::ContentBottom*>("composer");
    bar->editorView()->setFocus();
    QTest::keyClick(bar->editorView(), Qt::Key_Return);
    // Counts the accepted posts that create a video note. It is used as the end of the waiting and
    // as the result, where anything but 1 is wrong.
    const auto posts = [&] {
        int n = 0;
        for (const auto& a : served().accepted) {
            n += a.path == "/v1/block/upload-block" && a.json.value("type").toInt() == 4 ? 1 : 0;
        }
        return n;
    };
    // Catch-ups a tenth of a second apart while the note is on its way, until its post lands.
    for (int round = 0; round < 6 && posts() == 0; ++round) {
        // The catch-up is started by hand and awaited, so at least one falls into the time in
        // which the video is uploading or its post is out. After each one the post gets 100 to
        // land; at most six rounds are run.
        test::runTask(db::OfflineData::uploadNewData());
        test::waitUntil([&] { return posts() > 0; }, 100);
    }
    ASSERT_TRUE(test::waitUntil([&] { return posts() > 0; }, 15000));
    EXPECT_TRUE(test::waitUntil(
        [&] { return UploadOSSHelper::inProgress().isEmpty() && db::OfflineData::inFlight().isEmpty(); },
        15000));
    // One more catch-up after everything has finished: a note that was sent but not marked as such
    // in the store would go out again here.
    test::runTask(db::OfflineData::uploadNewData());
    ASSERT_TRUE(test::settleWithService(*service));  // a second post would have reached the service
    service->clearBehaviours();
    EXPECT_EQ(posts(), 1);
    EXPECT_TRUE(test::waitUntil(
        [&] { return UploadOSSHelper::inProgress().isEmpty() && db::OfflineData::inFlight().isEmpty(); },
        15000));
    shell.reset();
    media.reset();
}

// A video picked in the append dialog's editor: its real first frame stands in the strip, and a
// click on it opens the window's video page.
TEST_F(NotesPageWiringTest, AVideoPickedInTheAppendEditorShowsItsFrameAndOpensTheVideoPage) {
    QTemporaryDir files;
    const QString clip = files.filePath("clip.mp4");
    ASSERT_TRUE(writeRedThenBlueClip(clip));
    served().pullStore.push_back(servedNote("p1", "周会纪要", 1720000000));
    QTemporaryDir runtime;
    auto media = hublessMedia(runtime);
    signIn();
    start([&](AppShell& s) { return media->extras(s); });
    ChosenFilesDialog dialog;
    dialog.files = {clip};
    FileDialogService::setInstance(&dialog);
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 1; }, 15000));
    parts().operations->contentOperation(parts().controller->contentList().first(), "append", 0);
    QPointer<notes::AppendRecordDialogWidget> shown = shownAppendDialog();
    ASSERT_NE(shown, nullptr);
    QTest::mouseClick(shown->editor()->findChild<QToolButton*>("appendRecordPicture"), Qt::LeftButton);
    // The video's frame has to be rendered before there is a tile, so this limit is higher than
    // the 3000 given to a picture.
    QToolButton* tile = shownAppendTile(shown, 8000);
    ASSERT_NE(tile, nullptr) << "the video's frame is in the editor's strip";
    EXPECT_TRUE(shown->appendController()->imageController().hasVideo());
    const QColor frame = middleOf(tile);
    // As with the composer, a mostly red tile means the first picture of the red-then-blue clip,
    // with room for the change of colour that compression brings.
    EXPECT_GT(frame.red(), 150) << "the strip shows the video's first picture";
    EXPECT_LT(frame.blue(), 100);
    QTest::mouseClick(tile, Qt::LeftButton);
    EXPECT_TRUE(test::waitUntil(
        [&] { return shell->homeWindow()->findChild<controls::VideoPreviewPage*>() != nullptr; }, 15000))
        << "the video page stands over the window";
    // The video page is closed before the append dialog and the window, so that its player does
    // not outlive what it stands on. The page may be absent, as the expectation above is not
    // fatal.
    if (auto* page = shell->homeWindow()->findChild<controls::VideoPreviewPage*>()) {
        page->close();
    }
    if (shown) {
        shown->done(QDialog::Rejected);
    }
    FileDialogService::setInstance(nullptr);
    shell.reset();
    media.reset();
}

namespace {

// Answers the colour of the first pixel of the clipboard's PNG. With no data or no picture in it
// the colour is invalid, which equals none of the colours the tests wait for, so the callers can
// simply compare.
QColor clipboardColour() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    const QImage image = data ? QImage::fromData(data->data("image/png"), "PNG") : QImage();
    return image.isNull() ? QColor() : image.pixelColor(0, 0);
}

}  // namespace

// A right-click on one picture of a card, with pictures only in the service's object storage:
// the picture menu alone, and each entry acts on the picture under the pointer.
TEST_F(NotesPageWiringTest, ARightClickedPictureOfACardIsCopiedSavedAndReadFromItsPictureMenu) {
    auto& transfer = service->state<local::TransferState>();
    transfer.clientPublicKeyPem = test::TestKeyPair::shared().publicPem;
    OssTokenManager tokens;
    tokens.setPrivateKeyPem(test::TestKeyPair::shared().privatePem);
    tokens.setTimings(15000, 20);
    OssTokenManager::setInstance(&tokens);
    OssClient::setOriginOverride(service->baseUrl() + QStringLiteral("/oss"));
    const QByteArray red = pngOf(QColor(255, 0, 0));
    const QByteArray blue = pngOf(QColor(0, 0, 255));
    transfer.objects.insert("test/7/image/red.png", red);
    transfer.objects.insert("test/7/image/blue.png", blue);
    PulledItem item = servedNote("pics", "两张图", 1720000000);
    item.set_type(2);
    // The order of the two attachments matters further down: red is picture 0 and blue is picture
    // 1, and the preview has to open at 1.
    for (const auto& [id, path] :
         {std::pair{"r1", "test/7/image/red.png"}, {"b1", "test/7/image/blue.png"}}) {
        auto* picture = item.add_attachment();
        picture->set_file_id(id);
        picture->set_path(path);
    }
    served().pullStore.push_back(item);
    QTemporaryDir runtime;
    auto media = hublessMedia(runtime);
    signIn();
    start([&](AppShell& s) { return media->extras(s); });
    ASSERT_TRUE(test::waitUntil([&] { return listed() == QStringList{"pics"}; }, 15000));
    notes::ui::NoteListView* list = parts().page->list();
    const auto pictureArea = [&] {
        list->viewport()->repaint();
        const auto layout = list->cardLayout(0);
        for (const auto& p : layout ? layout->parts : decltype(layout->parts){}) {
            if (p.part == notes::ui::MediaPart::pictures) {
                return p.rect.translated(list->cardRect(0).topLeft());
            }
        }
        return QRect();
    };
    QPoint onRed, onBlue;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // One picture of the list serves for both searches, so the two points belong to the
            // same state of the card. Each colour needs at least 400 points; the middle ones are
            // then the places to click.
            const QImage shot = list->viewport()->grab().toImage();
            const QList<QPoint> r = pointsOf(shot, pictureArea(), QColor(255, 0, 0));
            const QList<QPoint> b = pointsOf(shot, pictureArea(), QColor(0, 0, 255));
            if (r.size() < 400 || b.size() < 400) {
                return false;
            }
            onRed = r[r.size() / 2];
            onBlue = b[b.size() / 2];
            return true;
        },
        15000))
        << "both pictures are drawn from the storage";
    test::RecordingToastNotifier toasts;
    const auto toasted = [&](const QString& text) {
        return std::any_of(toasts.calls.begin(), toasts.calls.end(),
                           [&](const QString& c) { return c.contains(text); });
    };

    // The helper answers the entries of the menu that opened, with "|" for a dividing line, and
    // chooses the one whose key is given. The full comparison shows that none of the card's own
    // entries is among them.
    EXPECT_EQ(rightClickAndChoose(list, onRed, "copy"),
              (QStringList{"复制", "|", "AI识图", "|", "AI提文字", "|", "附件另存为"}))
        << "the picture menu, not the card's own";
    EXPECT_TRUE(test::waitUntil([&] { return clipboardColour() == QColor(255, 0, 0); }, 15000))
        << "the right-clicked picture's pixels are on the clipboard";
    EXPECT_TRUE(toasted("复制成功"));
    EXPECT_FALSE(toasted("图片加载失败"));

    // A second right-click on the other picture supersedes the first one's load.
    rightClickAndChoose(list, onRed, QString());
    // The menu before this one was opened on red and left without a choice, but its picture may
    // still be loading. The copy must deliver blue, the picture under the pointer of the second
    // menu, whichever load ends last.
    rightClickAndChoose(list, onBlue, "copy");
    EXPECT_TRUE(test::waitUntil([&] { return clipboardColour() == QColor(0, 0, 255); }, 15000));

    QTemporaryDir target;
    ChosenFolderDialog dialog;
    dialog.folder = target.path();
    FileDialogService::setInstance(&dialog);
    rightClickAndChoose(list, onBlue, "downOther");
    const QString saved = QDir(target.path()).filePath("blue.png");
    EXPECT_TRUE(test::waitUntil([&] { return QFileInfo::exists(saved); }, 15000));
    QFile file(saved);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    // Saving has to hand on the file as it is stored. The comparison of the bytes also tells the
    // two pictures apart, since they differ in nothing but their colour.
    EXPECT_EQ(file.readAll(), blue) << "the stored bytes of the right-clicked picture";
    FileDialogService::setInstance(nullptr);

    rightClickAndChoose(list, onBlue, "aiExtractTxt");
    notes::ui::ImageOcrPreviewPage* preview = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return (preview = shell->homeWindow()->findChild<notes::ui::ImageOcrPreviewPage*>()) != nullptr;
        },
        15000));
    EXPECT_EQ(preview->state().currentIndex(), 1) << "the preview opens at the right-clicked picture";
    // The text extraction was chosen in the menu, so the panel has to open without a further
    // click, unlike in the tests that press the button in the preview.
    EXPECT_TRUE(test::waitUntil([&] { return preview->state().panelShown(); }, 15000))
        << "the text extraction starts at once";
    preview->reject();
    shell.reset();
    media.reset();
    OssClient::setOriginOverride(QString());
    OssTokenManager::setInstance(nullptr);
}

// A right-click on the picture of an append record under its card: the record's own menu, whose
// "复制" copies that picture, loaded from the storage as the menu opened.
TEST_F(NotesPageWiringTest, ARightClickedPictureOfAnAppendRecordIsCopiedFromTheRecordsMenu) {
    ServedStorage storage(*service);
    service->state<local::TransferState>().objects.insert("test/7/image/green.png", pngOf(QColor(0, 255, 0)));
    served().pullStore.push_back(servedNote("p1", "周会纪要", 1720000000));
    // The record has a picture and no text beyond its line break, and its parent id places it
    // under the card of p1. The search for green is limited to the record's own rectangle.
    PulledItem record = servedNote("r1", "", 1720000100);
    record.set_parent_id("p1");
    record.set_content(R"([{"insert":"\n"}])");
    record.set_type(2);
    auto* picture = record.add_attachment();
    picture->set_file_id("g1");
    picture->set_path("test/7/image/green.png");
    served().pullStore.push_back(record);
    QTemporaryDir runtime;
    auto media = hublessMedia(runtime);
    signIn();
    start([&](AppShell& s) { return media->extras(s); });
    notes::ui::NoteListView* list = parts().page->list();
    QPoint onGreen;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            list->scrollToNote(0);
            list->viewport()->repaint();
            const QRect area = list->recordRect(0, "r1");
            const QList<QPoint> g = pointsOf(list->viewport()->grab().toImage(), area, QColor(0, 255, 0));
            // The middle point is taken only from a list that has entries. A try without any green
            // leaves a null point and returns false, so that point is not used for a click.
            onGreen = g.isEmpty() ? QPoint() : g[g.size() / 2];
            return g.size() > 400;
        },
        15000))
        << "the record's picture is drawn from the storage";
    test::RecordingToastNotifier toasts;
    // The record's menu is shorter than the one of a card's picture: it has no entries for reading
    // the picture. This comparison is how the test knows that the right menu opened.
    EXPECT_EQ(rightClickAndChoose(list, onGreen, "copy"), (QStringList{"复制", "|", "附件另存为"}));
    EXPECT_TRUE(test::waitUntil([&] { return clipboardColour() == QColor(0, 255, 0); }, 15000));
    EXPECT_TRUE(std::none_of(toasts.calls.begin(), toasts.calls.end(),
                             [](const QString& c) { return c.contains("图片加载失败"); }));
    shell.reset();
    media.reset();
}

// The long-note edit dialog's picture button in the running page: the system's open dialog for
// pictures and videos, and the picked picture joins the note's strip.
TEST_F(NotesPageWiringTest, ThePictureButtonOfTheLongNoteEditDialogAddsThePickedPicture) {
    QTemporaryDir pictures;
    QImage img(120, 90, QImage::Format_RGB32);
    img.fill(Qt::darkBlue);
    const QString kept = pictures.filePath("kept.png");
    const QString picked = pictures.filePath("picked.png");
    ASSERT_TRUE(img.save(kept) && img.save(picked));
    PulledItem item = servedNote(
        "long", "第一行\\n第二行\\n第三行\\n第四行\\n第五行\\n第六行\\n第七行\\n第八行", 1720000000);
    item.set_type(30);  // text and pictures
    auto* picture = item.add_attachment();
    picture->set_file_id("p1");
    picture->set_path(kept.toStdString());
    served().pullStore.push_back(item);
    signIn();
    start();
    ASSERT_TRUE(test::waitUntil([&] { return listed() == QStringList{"long"}; }, 15000));
    const QPoint edit = headerAction(notes::cards::HeaderActionId::edit);
    ASSERT_FALSE(edit.isNull());
    QTest::mouseClick(parts().page->list()->viewport(), Qt::LeftButton, {}, edit);
    notes::ui::EditLongNoteDialog* dialog = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] { return (dialog = parts().page->findChild<notes::ui::EditLongNoteDialog*>()) != nullptr; },
        15000));
    auto* button = dialog->panel()->findChild<QToolButton*>("editContentPicture");
    ASSERT_NE(button, nullptr);
    // The note brings one picture of its own. The count is checked before the pick, so that the 2
    // waited for below means one that was added and not one that was replaced.
    ASSERT_EQ(dialog->controller().imagesPath().size(), 1);
    ChosenFilesDialog files;
    files.files = {picked};
    FileDialogService::setInstance(&files);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(files.requests.size(), 1) << "the system's dialog was asked";
    EXPECT_TRUE(test::waitUntil([&] { return dialog->controller().imagesPath().size() == 2; }, 15000))
        << "the picked picture is in the strip";
    FileDialogService::setInstance(nullptr);
    // Dismissing the dialog ends the edit without saving, so the added picture does not go to the
    // service.
    dialog->dismiss();
}

// The open preview window's "save as" of a picture held only in the object storage, as the window
// channel hands it to main.cpp's window manager: the stored bytes reach the file the user chose,
// and the same request from any other window is not taken.
TEST_F(NotesPageWiringTest, ThePreviewWindowsSaveAsWritesTheStoredPictureOnlyWhenThatWindowAsks) {
    const QString program = builtProgram();
    if (program.isEmpty()) {
        GTEST_SKIP() << "the program is not built";
    }
    ServedStorage storage(*service);
    const QByteArray stored = pngOf(QColor(0, 0, 255));
    service->state<local::TransferState>().objects.insert("test/7/image/blue.png", stored);
    HubMedia windows(program);
    ASSERT_TRUE(windows.hub.listen().ok());
    // The manager is joined to the hub in both directions: it sends through the hub and asks it
    // for the open windows, and each call the hub receives goes to it. Without the second
    // connection the two calls made below would reach nobody.
    MultiWindowManager calls(EventBus::instance());
    calls.setTransport(&windows.hub, [&] { return windows.hub.getAllSubWindowIds(); });
    QObject::connect(&windows.hub, &WindowHub::callReceived, &calls, &MultiWindowManager::handleCall);
    signIn();
    start([&](AppShell& s) { return windows.media->extras(s); });

    Media picture;
    picture.id = QStringLiteral("b1");
    picture.path = QStringLiteral("test/7/image/blue.png");
    controls::MediaImageRequest signing;
    signing.media = picture;
    // The request of the real preview carries the signed address of the picture, so the test has
    // one made in the same way. It is asserted because the answer can be empty.
    const std::optional<QString> address = test::runTask(windows.media->images().signAddress(signing));
    ASSERT_TRUE(address.has_value());
    windows.media->previewManager()->open(
        [picture]() -> QCoro::Task<std::optional<editor::ImagePreviewData>> {
            co_return editor::ImagePreviewData{{picture}, 0, std::nullopt};
        });
    ASSERT_TRUE(windows.previewOpened());
    // The id can be read without a test, as previewOpened() has just shown that the manager has
    // one. It decides below whose request is taken.
    const qint64 preview = *windows.media->previewManager()->windowId();

    QTemporaryDir target;
    const QString saved = target.filePath("saved.png");
    ChosenFilesDialog dialog;
    dialog.files = {saved};
    FileDialogService::setInstance(&dialog);
    // What the preview window sends for its "另存为".
    const QJsonObject request{{"action", "sendMainSaveImageAsFromPreview"},
                              {"imageUrl", *address},
                              {"imagePath", "test/7/image/blue.png"},
                              {"imageId", "b1"},
                              {"fileName", "blue.png"}};
    const QString text = QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact));
    // The same text is sent twice, first in the name of another window, then in that of the
    // preview. The order matters: a wrongly taken first request would have opened the dialog
    // already, and the count below would be 2.
    Q_EMIT windows.hub.callReceived(preview + 1, QStringLiteral("onReceived"), text);
    Q_EMIT windows.hub.callReceived(preview, QStringLiteral("onReceived"), text);
    EXPECT_TRUE(test::waitUntil([&] { return QFileInfo::exists(saved); }, 15000));
    // Both were taken in order: had the other window's been taken, it would have asked first.
    ASSERT_TRUE(test::settleWithService(*service));
    EXPECT_EQ(dialog.requests.size(), 1) << "another window's request is not taken";
    QFile file(saved);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), stored) << "the stored bytes from the storage";
    windows.closeWindows();
    FileDialogService::setInstance(nullptr);
    shell.reset();
}

namespace {

/// The other end of the window channel (the mini input window is another process).
class RecordingWindowChannel final : public editor::WindowCallSender {
public:
    void send(int windowId, const QString& method, const QString& jsonText) override {
        // The message is parsed on arrival, so the tests can compare its fields. A text that is
        // not a JSON object would give an empty one, and the checks on it would fail.
        sent.append({windowId, method, QJsonDocument::fromJson(jsonText.toUtf8()).object()});
    }
    struct Sent {
        int windowId;
        QString method;
        QJsonObject message;
    };
    QList<Sent> sent;
};

}  // namespace

// The mini input window's "@" search in the running page: the answer with the user's matching
// note goes back to that window over main.cpp's window manager.
TEST_F(NotesPageWiringTest, TheMiniInputWindowsNoteSearchIsAnsweredToThatWindow) {
    served().pullStore.push_back(servedNote("p1", "周会纪要", 1720000000));
    RecordingWindowChannel channel;
    MultiWindowManager calls(EventBus::instance());
    // Names the mini input window as the only one open. No such process is running; the recording
    // channel takes its place and keeps what would have been sent to it.
    calls.setTransport(&channel, [] { return QList<qint64>{qint64(WindowType::miniInput)}; });
    signIn();
    // The extras are joined to the window manager before the page is built, so the page can answer
    // the calls the manager receives.
    start([&](AppShell&) {
        NotesPageExtras extras;
        answerWindowsThrough(extras, calls);
        return extras;
    });
    ASSERT_TRUE(test::waitUntil([&] { return listed() == QStringList{"p1"}; }, 15000));
    const QJsonObject ask{{"action", "sendMainPopulateActiveNoteList"}, {"markString", "周会"}};
    calls.handleCall(qint64(WindowType::miniInput), QStringLiteral("onReceived"),
                     QString::fromUtf8(QJsonDocument(ask).toJson(QJsonDocument::Compact)));
    ASSERT_TRUE(test::waitUntil([&] { return !channel.sent.isEmpty(); }, 15000));
    const RecordingWindowChannel::Sent& answer = channel.sent.first();
    // The answer must go to the window that asked. The first recorded message is looked at, and
    // nothing was recorded before the question, because the wait ended with it.
    EXPECT_EQ(answer.windowId, int(WindowType::miniInput));
    EXPECT_EQ(answer.message.value("action").toString(), "sendMiniInputPopulateActiveNoteListData");
    const QJsonArray found = answer.message.value("activeNoteList").toArray();
    ASSERT_EQ(found.size(), 1);
    EXPECT_TRUE(QJsonDocument(found.first().toObject()).toJson().contains("p1"))
        << QJsonDocument(found.first().toObject()).toJson().toStdString();
    // The window is destroyed while the manager and the channel still exist, since the page was
    // given the manager to answer through.
    shell.reset();
}

// A picture dropped on the composer is picked only while the notes page is the main page shown.
TEST_F(NotesPageWiringTest, APictureDroppedOnTheComposerIsPickedOnlyWhileTheNotesPageShows) {
    QTemporaryDir files;
    QImage img(60, 40, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    const QString picture = files.filePath("dropped.png");
    ASSERT_TRUE(img.save(picture));
    signIn();
    start();
    auto* composer = shell->homeWindow()->findChild<notes::ContentBottom*>("composer");
    ASSERT_NE(composer, nullptr);
    MainPageController* pages = shell->session().controllers().find<MainPageController>();
    ASSERT_NE(pages, nullptr);
    const auto drop = [&] {
        // The data lives on the stack and is gone when the lambda returns, so the handler has to
        // take the address out of it during the event. A new event is made for each drop, as the
        // accepted mark belongs to it.
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(picture)});
        QDropEvent event(QPointF(composer->rect().center()), Qt::CopyAction, &mime, Qt::LeftButton, {});
        // Without a drag under way the application drops the event; the bar's handler takes it.
        static_cast<QObject*>(composer)->event(&event);
        return event.isAccepted();
    };
    // The composer still exists behind the discovery page, so the event does reach it. It has to
    // refuse by itself, on account of the page shown.
    pages->jumpToPage(int(MainPageTab::discovery));
    EXPECT_FALSE(drop()) << "the discovery page shows";
    // Kept on purpose: a refused drop starts nothing to await; a pick would land well within this.
    QTest::qWait(200);
    EXPECT_TRUE(parts().composer->mediaController().paths().isEmpty());
    pages->jumpToPage(int(MainPageTab::home));
    // The very same drop is now taken, which shows that the refusal before was due to the page and
    // not to the picture or the event. The picking itself ends later and is waited for.
    EXPECT_TRUE(drop());
    EXPECT_TRUE(
        test::waitUntil([&] { return !parts().composer->mediaController().paths().isEmpty(); }, 15000));
    shell.reset();
}

// A video dropped on the inline edit panel of the running page gets its real first frame as its
// tile (the window's frame extractor).
TEST_F(NotesPageWiringTest, AVideoDroppedOnTheInlineEditPanelShowsItsFrame) {
    QTemporaryDir files;
    const QString clip = files.filePath("clip.mp4");
    ASSERT_TRUE(writeRedThenBlueClip(clip));
    served().pullStore.push_back(servedNote("e1", "draft line", 1720000000));
    QTemporaryDir runtime;
    auto media = hublessMedia(runtime);
    signIn();
    start([&](AppShell& s) { return media->extras(s); });
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 1; }, 15000));
    notes::ui::NoteListView* list = parts().page->list();
    const QPoint edit = headerAction(notes::cards::HeaderActionId::edit);
    ASSERT_FALSE(edit.isNull());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, edit);
    const QPointer<notes::EditContent> panel = shownInlineEditPanel(*list);
    ASSERT_TRUE(panel);
    test::RecordingToastNotifier toasts;
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(clip)});
    QDropEvent dropped(QPointF(panel->rect().center()), Qt::CopyAction, &mime, Qt::LeftButton, {});
    // Without a drag under way the application drops the event; the panel's handler takes it.
    static_cast<QObject*>(panel.data())->event(&dropped);
    // A text note keeps its strip hidden (the save decides the new type), but its tile is made.
    QToolButton* tile = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // The panel is held by a guarded pointer and tested first, since the list may take it
            // away between two tries. A tile without an icon does not count yet: it can exist
            // before its frame has been rendered.
            tile = panel ? panel->findChild<QToolButton*>("editContentTile") : nullptr;
            return tile && !tile->icon().isNull();
        },
        15000))
        << "the video's frame is the panel's tile; toasts: "
        << QStringList(toasts.calls.begin(), toasts.calls.end()).join(" / ").toStdString();
    // The hidden strip cannot be photographed, so the frame is taken from the tile's icon and
    // judged by its middle pixel, with the same limits as the other video tests.
    const QImage frame = tile->icon().pixmap(68, 68).toImage();
    const QColor middle = frame.pixelColor(frame.width() / 2, frame.height() / 2);
    EXPECT_GT(middle.red(), 150) << "the tile shows the video's first picture";
    EXPECT_LT(middle.blue(), 100);
    shell.reset();
    media.reset();
}

// The sync peer's upgrade answer in the running window: the shell's upgrade dialog shows and the
// notes page's badge with it; once the user declines, the page catches up after the pause.
TEST_F(NotesPageWiringTest, AnUpgradeNoticeOnTheSyncSocketShowsTheDialogAndTheBadgeAndADeclineCatchesUp) {
    ASSERT_TRUE(startOverOneServedNote());
    auto* badge = parts().page->findChild<QWidget*>("versionBadge");
    ASSERT_NE(badge, nullptr);
    EXPECT_FALSE(badge->isVisible());
    // The clock is replaced after the start, so start-up ran on real time. From here on the test
    // can make the long pause after a decline pass at once by moving the clock.
    test::ScopedFakeClock clock;
    // The content is a string that holds JSON, hence the escaped quotes. The version is far above
    // any likely one, and is_required is 0, so the dialog offers a button to decline.
    service->state<local::SyncSocketState>().sendText(
        R"({"code":403,"message":"upgrade","content":"{\"version\":\"99.0.0\",\"is_required\":0}"})");
    UpdateVersionDialog* dialog = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // The dialog is a window of its own and is therefore looked for among all top-level
            // widgets. Its type and visibility are both tested.
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* d = qobject_cast<UpdateVersionDialog*>(w); d && d->isVisible()) {
                    dialog = d;
                }
            }
            return dialog != nullptr;
        },
        15000))
        << "the shell's upgrade dialog shows";
    EXPECT_TRUE(badge->isVisible()) << "the page's upgrade badge shows";
    ASSERT_NE(dialog->declineButton(), nullptr);
    // The pulls are counted before the decline, so that any pull the pause leads to is noticed,
    // even one that comes quickly.
    const size_t before = pulls();
    QTest::mouseClick(dialog->declineButton(), Qt::LeftButton);
    // The decline is told to the server first; its answer arms the pause on the clock.
    ASSERT_TRUE(test::waitUntil(
        [&] { return !service->requestsTo("/v1/user/cancel_client_upgrade").empty(); }, 15000))
        << "the decline is told to the server";
    // The answer, and with it the pause, may still be on its way (a count of pending timers
    // cannot tell: another timer of the window may fall due meanwhile), so the clock goes on by
    // a pause until the page has caught up.
    EXPECT_TRUE(test::waitUntil(
        [&] {
            clock.clock.advance(VersionChecker::kReArmMs);
            return pulls() > before;
        },
        15000))
        << "the page caught up";
    // The window is destroyed while the replaced clock still stands, because its timers were set
    // on it.
    shell.reset();
}

// Ctrl+V in the notes area with the composer's input focused: a picture file copied in the file
// manager, through the host's clipboard file list, is copied into the user's image folder and
// picked for the next note; a copied bitmap likewise; with the focus elsewhere nothing is picked.
TEST_F(NotesPageWiringTest, PicturesPastedIntoTheComposerArePickedForTheNextNote) {
    QTemporaryDir files;
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(Qt::darkRed);
    const QString copied = files.filePath("copied.png");
    // The file is made outside the user's image folder, so the path in the strip can later show
    // whether it was copied there or merely referred to.
    ASSERT_TRUE(img.save(copied));
    HostChannel host;
    HostClipboardFiles clipboardFiles(host);
    signIn();
    start([&](AppShell&) {
        NotesPageExtras extras;
        extras.clipboardFiles = &clipboardFiles;
        return extras;
    });
    ASSERT_TRUE(test::waitUntil([&] { return parts().composer != nullptr; }, 15000));
    const auto picked = [&] { return parts().composer->mediaController().paths(); };
    shell->homeWindow()->activateWindow();
    // Keyboard input goes to the widget with the focus in the active window, so the window has to
    // be active before the focus and the paste can mean anything.
    ASSERT_TRUE(QTest::qWaitForWindowActive(shell->homeWindow()));
    QWidget* input = parts().page->findChild<notes::ContentBottom*>("composer")->editorView();

    auto* urls = new QMimeData;
    urls->setUrls({QUrl::fromLocalFile(copied)});
    // The clipboard takes over the data object, so it is made with new and not deleted here. It
    // stays in place for both pastes below, which differ in the focus alone.
    QGuiApplication::clipboard()->setMimeData(urls);
    auto* field = parts().page->leftPanel()->findChild<notes::SearchInputView*>()->field();
    field->setFocus();
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    // Kept on purpose: a paste the composer does not take starts nothing to await.
    QTest::qWait(200);
    EXPECT_TRUE(picked().isEmpty()) << "the search box had the focus";

    input->setFocus();
    QTest::keyClick(input, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(test::waitUntil([&] { return picked().size() == 1; }, 15000));
    // The picked path must be another one than the copied file's and lie in the user's media
    // folder: the note keeps its picture even if the original is removed. The colour confirms that
    // the content came along.
    const QString first = picked().first();
    EXPECT_NE(first, copied) << "a copy in the user's image folder";
    EXPECT_TRUE(first.startsWith(DataPaths::mediaRoot(UserInfoManager::instance().getUserId())));
    EXPECT_EQ(QImage(first).pixelColor(5, 5), QColor(Qt::darkRed));

    QImage bitmap(20, 20, QImage::Format_RGB32);
    bitmap.fill(Qt::darkBlue);
    QGuiApplication::clipboard()->setImage(bitmap);
    QTest::keyClick(input, Qt::Key_V, Qt::ControlModifier);
    // The bitmap joins the file picked before and does not replace it, so the count goes to 2 and
    // the new one stands last. A bitmap has no path, so it had to be written to a file first.
    ASSERT_TRUE(test::waitUntil([&] { return picked().size() == 2; }, 15000));
    EXPECT_EQ(QImage(picked().last()).pixelColor(5, 5), QColor(Qt::darkBlue));
    // The clipboard is shared with whatever runs next in this process, so it is emptied.
    QGuiApplication::clipboard()->clear();
}

// Ctrl+V with files that only look like pictures: a link to a device, a pipe nobody writes and an
// empty file are skipped (the pipe would hold the copy's open for ever), the real picture after
// them is pasted, and nothing else is left in the image folder.
TEST_F(NotesPageWiringTest, OnlyRegularPictureFilesArePastedFromTheClipboard) {
    QTemporaryDir files;
    const QString zero = files.filePath("zero.png");
    // A link with a picture's ending that leads to an endless device: read as a file it would
    // never come to an end. The link's name alone does not tell it from a picture.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    const QString fifo = files.filePath("fifo.png");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString empty = files.filePath("empty.png");
    {
        // Opening the file for writing and closing it at the end of the block is enough to leave
        // an empty file.
        QFile f(empty);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(Qt::darkGreen);
    const QString real = files.filePath("real.png");
    ASSERT_TRUE(img.save(real));
    HostChannel host;
    HostClipboardFiles clipboardFiles(host);
    signIn();
    start([&](AppShell&) {
        NotesPageExtras extras;
        extras.clipboardFiles = &clipboardFiles;
        return extras;
    });
    ASSERT_TRUE(test::waitUntil([&] { return parts().composer != nullptr; }, 15000));
    const auto picked = [&] { return parts().composer->mediaController().paths(); };
    shell->homeWindow()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(shell->homeWindow()));
    QWidget* input = parts().page->findChild<notes::ContentBottom*>("composer")->editorView();
    auto* urls = new QMimeData;
    // The real picture stands last on purpose. It can be picked only after the three others have
    // been passed over, so one pick means that none of them held up the paste or stopped it.
    urls->setUrls({QUrl::fromLocalFile(zero), QUrl::fromLocalFile(fifo), QUrl::fromLocalFile(empty),
                   QUrl::fromLocalFile(real)});
    QGuiApplication::clipboard()->setMimeData(urls);
    input->setFocus();
    QTest::keyClick(input, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(test::waitUntil([&] { return picked().size() == 1; }, 15000)) << "the paste ended";
    EXPECT_EQ(QImage(picked().first()).pixelColor(5, 5), QColor(Qt::darkGreen));
    const QFileInfo pasted(picked().first());
    // System entries are listed too, since pipes and links without a target are left out of a
    // plain listing of files; hidden ones are included for partly written copies. The folder has
    // to hold the one picture and nothing else.
    const QStringList kept = pasted.dir().entryList(QDir::Files | QDir::System | QDir::Hidden);
    EXPECT_EQ(kept, QStringList{pasted.fileName()}) << "only the real picture is in the image folder";
    QGuiApplication::clipboard()->clear();
}

// Names from outside as a folder, a tag, the nickname, a toast and the page title: each shows as
// written (plain labels, escaped tool tips), so no markup in them is rendered and no picture it
// names is fetched (a rendered `<img src="/dev/zero">` reads that file until memory runs out).
TEST_F(NotesPageWiringTest, NamesFromOutsideShowAsWrittenInTheComposedWindow) {
    // Each name aims at another way of showing it wrongly: a very long one, a picture, bold text,
    // a link and an escaped character that rendering would turn into "<". Each has to appear
    // letter for letter.
    const QStringList names{QString(100000, QChar(u'名')), QStringLiteral(R"(<img src="/dev/zero">)"),
                            QStringLiteral("<b>x</b>"), QStringLiteral(R"(<a href="file:///etc">etc</a>)"),
                            QStringLiteral("&lt;")};
    for (const QString& name : names) {
        const std::string shown = name.left(40).toStdString();
        auto& folders = service->state<local::FolderServiceState>().folders;
        // The service's folders and notes are replaced for every name, so each pass has one folder
        // and one note, and the lookups by "10" and by position stay the same.
        folders.clear();
        // The folder, the tag and the nickname take the first 100 characters: the toast the whole name.
        const QString folderName = name.left(100);
        folders.push_back(servedFolder(10, 0, 1, folderName.toUtf8().constData()));
        served().pullStore.clear();
        served().pullStore.push_back(servedNote("h1", "一条", 1720000000, {folderName}, 10));
        // Sign-in is done by hand here, because the name under test is also the nickname and has
        // to be part of the stored user.
        AppStorageUtil::put(QStringLiteral("userId"), QStringLiteral("u1"));
        users->saveUserInfo(
            UserInfo::fromJson(
                QJsonObject{{"user_id", "u1"}, {"id", 12}, {"username", folderName}, {"token", "tok"}})
                .value());
        start();
        ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 1; }, 15000)) << shown;
        auto* section = parts().page->leftPanel()->findChild<FolderSectionView*>();
        ASSERT_TRUE(test::waitUntil([&] { return section->rowRect("10").isValid(); }, 15000)) << shown;

        // The folder's hover bubble shows the name as text, then the page title it gives once chosen.
        // The row of the same id may still hold the name before until the folder pull is in.
        const QPoint row = section->rowRect("10").center();
        QLabel* bubble = nullptr;
        ASSERT_TRUE(test::waitUntil(
            [&] {
                // The pointer first goes away and then onto the name, so that each try is a new
                // hover. The bubble is looked up afresh and compared with the expected name, as
                // the folder may still carry the one of the previous pass.
                QTest::mouseMove(section, QPoint(1, 1));
                QTest::mouseMove(section, section->nameRect("10").center());
                QWidget* tip = section->tooltip()->tip();
                bubble = tip ? tip->findChild<QLabel*>() : nullptr;
                return bubble && bubble->text() == folderName;
            },
            15000))
            << shown << " bubble: " << (bubble ? bubble->text().left(40).toStdString() : "none");
        // The right text is not enough: a label that guesses the format could still render it.
        // Plain format has to be set, so that no name, whatever it contains, is taken for markup.
        EXPECT_EQ(bubble->textFormat(), Qt::PlainText) << shown;
        QTest::mouseMove(section, QPoint(1, 1));
        EXPECT_EQ(section->tooltip()->tip(), nullptr) << shown;
        QTest::mouseClick(section, Qt::LeftButton, {}, row);
        ASSERT_TRUE(
            test::waitUntil([&] { return parts().controller->headerTitle().contains(folderName); }, 15000))
            << shown;
        auto* title = parts().page->findChild<QLabel*>("notesTitle");
        EXPECT_EQ(title->textFormat(), Qt::PlainText) << shown;
        // Tool tips have no format to set, so the text itself has to be escaped. The expected
        // value is formed from the title with the same helper the program has for it.
        EXPECT_EQ(title->toolTip(), plainToolTip(parts().controller->headerTitle())) << shown;

        ToastUtil::showInfoToast(name);
        // Opens what the rail shows on a click on its header, where the nickname stands, while the
        // notice with the whole name is still on the screen.
        QTest::mouseClick(shell->mainPage()->rail()->header(), Qt::LeftButton);
        const auto holdingTheName = [&] {
            QList<QLabel*> holding;
            for (QWidget* top : QApplication::topLevelWidgets()) {
                for (QLabel* label : top->findChildren<QLabel*>()) {
                    // Four characters are enough to recognise the name even where a label shortens
                    // it: they are "<img" for the picture, "<a h" for the link and the whole of
                    // "&lt;". Hidden labels are left out.
                    if (label->isVisible() && label->text().contains(name.left(4))) {
                        holding.append(label);
                    }
                }
            }
            return holding;
        };
        EXPECT_TRUE(test::waitUntil([&] { return holdingTheName().size() >= 2; }, 15000))
            << shown << ": the toast and the nickname show it";
        // Every label on screen that holds the name reads it as plain text.
        for (QLabel* label : holdingTheName()) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText)
                << shown << " in " << label->objectName().toStdString();
        }
        // The window is destroyed and the deferred deletes are carried out at once. Widgets of
        // this pass would otherwise still be among the top-level ones when the next pass searches
        // them.
        shell.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A note whose id is an event name open in the inline edit panel, for every name the program
// uses: a picture pasted with Ctrl+V reaches the panel, signs nobody out and fires no event that
// the same paste for a plainly named note does not, for no id is ever an event name.
TEST_F(NotesPageWiringTest, APicturePastedForANoteWhoseIdIsAnEventNameReachesItsPanelOnly) {
    QTemporaryDir files;
    QImage img(20, 20, QImage::Format_RGB32);
    img.fill(Qt::darkGreen);
    const QString copied = files.filePath("copied.png");
    ASSERT_TRUE(img.save(copied));
    // The events to listen for and, at the same time, the ids to give to the notes: each name is
    // used once in both roles. A new event of the program has to be added here to be covered.
    const QStringList eventNames{bus::netRecover.name,
                                 bus::tokenInvalid.name,
                                 bus::updataUserInfo.name,
                                 bus::folderInitComplete.name,
                                 bus::bookInsert.name,
                                 bus::bookUpdate.name,
                                 bus::bookDelete.name,
                                 bus::httpUpdateVersion.name,
                                 bus::dbDataChange.name,
                                 bus::offdataUpdataSuccess.name,
                                 bus::relatePageUpdate.name,
                                 bus::showUserPortrait.name,
                                 bus::updateAppData.name,
                                 bus::appLeftMenuExpand.name,
                                 bus::appDragWindowSize.name,
                                 bus::appChangeWindowSize.name,
                                 bus::multiWindowManager.name,
                                 bus::quickSearch.name,
                                 bus::appCloseSearchLimitDialog.name,
                                 bus::updateSubmenuScrollButtons.name,
                                 bus::appOnResume.name,
                                 bus::systemConfigUp.name,
                                 bus::sysUpdata.name,
                                 bus::updatapError.name};
    HostChannel host;
    HostClipboardFiles clipboardFiles(host);
    signIn();
    // The events the paste fires for a note named "plain" are the measure for every other id.
    std::optional<QSet<QString>> plainFired;
    qint64 created = 1720000000;
    // The plain note has to come first, since its pass provides the measure for all the others.
    // The notes of earlier passes stay in the service, so the list grows by one each time.
    for (const QString& id : QStringList{QStringLiteral("plain")} + eventNames) {
        SCOPED_TRACE(id.toStdString());
        created += 100;  // the newest note is the first card
        served().pullStore.push_back(servedNote(id.toUtf8().constData(), "draft line", created));
        start([&](AppShell&) {
            NotesPageExtras extras;
            extras.clipboardFiles = &clipboardFiles;
            return extras;
        });
        // The newest note is at the top, and the edit button used next is that of the first card,
        // so the right note has to stand there before the click.
        ASSERT_TRUE(test::waitUntil([&] { return !listed().isEmpty() && listed().first() == id; }, 15000));
        notes::ui::NoteListView* list = parts().page->list();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          headerAction(notes::cards::HeaderActionId::edit));
        const QPointer<notes::EditContent> panel = shownInlineEditPanel(*list);
        ASSERT_TRUE(panel);
        shell->homeWindow()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(shell->homeWindow()));
        // The start's own pulls, and the events they fire (the folders' "folderInitComplete"), are
        // over before the paste is watched.
        ASSERT_TRUE(test::settleWithService(*service));
        // The set is declared before the object the listeners are bound to, so it is destroyed
        // after it. The listeners end with that object and thus do not write into a set that is
        // gone.
        QSet<QString> fired;
        QObject listening;
        for (const QString& name : eventNames) {
            eventBus().on(name, &listening, [&fired, name](const QVariant&) { fired.insert(name); });
        }
        auto* urls = new QMimeData;
        urls->setUrls({QUrl::fromLocalFile(copied)});
        QGuiApplication::clipboard()->setMimeData(urls);
        panel->editorView()->setFocus();
        // The panel's editor has the focus, so the paste belongs to the note being edited. The
        // picture has to arrive as a tile of this panel, which the wait below looks for.
        QTest::keyClick(panel->editorView(), Qt::Key_V, Qt::ControlModifier);
        EXPECT_TRUE(test::waitUntil(
            [&] { return panel && panel->findChild<QToolButton*>("editContentTile"); }, 15000))
            << "the picture is the panel's tile";
        // The bus delivers at once: a sign-out would have run inside the paste that put the tile there.
        QCoreApplication::processEvents();
        // Filled once, in the first pass. The later passes compare with it and do not change it.
        if (!plainFired) {
            plainFired = fired;
        }
        // Events of the window's own life (a resize, a store write) may come and go under load; the
        // one named as the note must not come beyond what a plain paste brings.
        EXPECT_TRUE(!fired.contains(id) || plainFired->contains(id))
            << "the paste fired the event named as its note: "
            << QStringList(fired.values()).join(',').toStdString();
        // This one is demanded without regard to the plain pass: the event for an invalid token
        // would sign the user out, so it must not be fired for any note. The route is checked as
        // its visible effect.
        EXPECT_FALSE(fired.contains(bus::tokenInvalid.name));
        EXPECT_EQ(shell->currentRoute(), AppSession::kHomeRoute) << "still signed in";
        QGuiApplication::clipboard()->clear();
        shell.reset();
        // The old window's widgets have to be gone before the next pass starts its own, so the
        // deferred deletes are carried out here instead of waiting for the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(NotesPageWiringTest, TheCardMenusPinReachesTheServiceAndTheStoreInItsOrder) {
    served().pullStore.push_back(servedNote("p1", "一", 1720000000));
    served().pullStore.push_back(servedNote("p2", "二", 1720000100));
    signIn();
    start();
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 2; }, 15000));
    notes::ui::NoteListView* list = parts().page->list();
    // Reads the pin number straight from the store. A failed query and a row that is not there
    // give -1, which is neither 0 for an unpinned note nor a place among the pinned ones.
    const auto topOf = [&](const QString& uid) {
        const auto rows = shell->session().services().noteStore().select(
            QStringLiteral("SELECT is_top, isUploadSuccess FROM TABLE_NOTE_LIST WHERE unique_id = ?"), {uid});
        return rows && !rows->isEmpty() ? rows->first().value("is_top").toInt() : -1;
    };
    const auto indexOf = [&](const QString& uid) { return int(listed().indexOf(uid)); };
    // Counts the edits the service has accepted, by their path, since the accepted list also takes
    // new notes. It separates the first pin, at 1, from the second, at 2.
    const auto edits = [&] {
        return std::count_if(served().accepted.begin(), served().accepted.end(), [](const auto& a) {
            return a.path == QStringLiteral("/v1/block/update-block");
        });
    };
    ASSERT_TRUE(settled());
    ASSERT_TRUE(pickFromCardMenu(list, indexOf("p1"), "noteTop"));
    ASSERT_TRUE(test::waitUntil([&] { return edits() == 1; }, 15000));
    EXPECT_TRUE(test::waitUntil([&] { return topOf("p1") == 1; }, 15000));
    ASSERT_TRUE(settled());  // the pinned card has moved to where it goes
    ASSERT_TRUE(pickFromCardMenu(list, indexOf("p2"), "noteTop"));
    ASSERT_TRUE(test::waitUntil([&] { return edits() == 2; }, 15000));
    // The numbers grow with the order of pinning: the first note pinned has 1 and the next gets 2,
    // so the stored number is a place and not a mere yes or no.
    EXPECT_TRUE(test::waitUntil([&] { return topOf("p2") == 2; }, 15000));
    // A refusal with -2 keeps the unpin waiting for the re-send.
    served().scripted.insert("p1", -2);
    ASSERT_TRUE(settled());
    ASSERT_EQ(topOf("p1"), 1) << "the menu pressed next unpins p1";
    ASSERT_TRUE(pickFromCardMenu(list, indexOf("p1"), "noteTop"));
    // The unpinned state and the state of waiting have to be in the row together: the refusal must
    // neither bring the pin back nor mark the edit as finished.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto rows = shell->session().services().noteStore().select(
                QStringLiteral("SELECT is_top, isUploadSuccess FROM TABLE_NOTE_LIST WHERE unique_id = 'p1'"),
                {});
            return rows->first().value("is_top").toInt() == 0 &&
                   rows->first().value("isUploadSuccess").toInt() == int(UploadStatusType::uploading);
        },
        15000));
    // The index is looked up again because pinning has moved the cards. The note is then compared
    // with the row just read, so list and store have to agree after the refusal too.
    const ContentBean shownP1 = parts().controller->contentList().at(indexOf("p1"));
    EXPECT_EQ(shownP1.isTop, 0) << "the card shows what the row holds";
}

TEST_F(NotesPageWiringTest, TheCardsMarkdownCopyFillsTheClipboardOrSaysThereIsNothing) {
    served().pullStore.push_back(servedNote("m1", "要点", 1720000000));
    signIn();
    start();
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 1; }, 15000));
    test::RecordingToastNotifier toasts;
    // The clipboard is emptied first, so that the text waited for can only come from this copy and
    // not from an earlier test.
    QGuiApplication::clipboard()->clear();
    parts().operations->contentOperation(parts().controller->contentList().first(), "copyMarkDown", 0);
    EXPECT_TRUE(test::waitUntil([] { return QGuiApplication::clipboard()->text() == "要点"; }, 15000));
    ASSERT_FALSE(toasts.calls.empty());
    EXPECT_TRUE(toasts.calls.back().contains("复制成功"));
    // A copy of the listed note whose content is emptied: the listed one stays as it is, and the
    // operation sees a note with nothing to copy. The last notice has to change from success to
    // the explanation.
    ContentBean empty = parts().controller->contentList().first();
    empty.content = ContentList{};
    parts().operations->contentOperation(empty, "copyMarkDown", 0);
    EXPECT_TRUE(test::waitUntil([&] { return toasts.calls.back().contains("没有内容可以复制"); }, 15000));
}

TEST_F(NotesPageWiringTest, WithAFolderSelectedASentNoteCarriesItsFolder) {
    auto& folders = service->state<local::FolderServiceState>().folders;
    folders.push_back(servedFolder(10, 0, 1, "a"));
    signIn();
    start();
    auto* section = parts().page->leftPanel()->findChild<FolderSectionView*>();
    ASSERT_NE(section, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return section->rowRect("10").isValid(); }, 15000));
    QTest::mouseClick(section, Qt::LeftButton, {}, section->rowRect("10").center());
    // The choice has to have reached the controller before the note is sent, since the folder of a
    // new note is taken from there. Sending earlier would test a note without a folder.
    ASSERT_TRUE(test::waitUntil([&] { return parts().controller->getCurrentFolderId() == 10; }, 15000));
    auto* bar = parts().page->findChild<notes::ContentBottom*>("composer");
    QWidget* input = bar->editorView();
    input->setFocus();
    QTest::mouseClick(input, Qt::LeftButton);
    QTest::keyClicks(input, QStringLiteral("in a"));
    QTest::keyClick(input, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return !served().accepted.isEmpty(); }, 15000));
    EXPECT_EQ(served().accepted.last().json.value("folder_id").toInt(), 10);
}

namespace {

// Picks a small picture (written into `folder`) in the running composer and sends it with the
// return key.
void sendPictureOnlyNote(const NotesPageParts& parts, const QTemporaryDir& folder) {
    const QString picture = folder.filePath("p.png");
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    // The fatal checks end this helper alone and not the calling test; the caller then goes on and
    // fails at its own wait for the note.
    ASSERT_TRUE(image.save(picture));
    // Adding the picture is awaited before the key is pressed. Nothing is typed, so without a
    // picked picture Enter would have nothing to send.
    ASSERT_TRUE(test::runTask(parts.composer->mediaController().addMediaFiles({picture})).success);
    QWidget* input = parts.page->findChild<notes::ContentBottom*>("composer")->editorView();
    input->setFocus();
    QTest::keyClick(input, Qt::Key_Return);
}

}  // namespace

TEST_F(NotesPageWiringTest, APictureOnlyNoteFromTheComposerGetsItsImageTextTaskAndItsStatusRow) {
    signIn();
    start();
    // The settings page's switch: the service keeps it and the composer's rule reads it.
    ASSERT_TRUE(test::runTask(UserConfigManager::instance().updateAiAutoSummaryEnabled(true)));
    // The service's copy of the setting is checked before the note is sent. If the switch had not
    // been taken over, a task that does not come would say nothing about the composer.
    EXPECT_EQ(service->state<local::ServerState>().userConfig.value("ai_auto_summary_enabled").toInt(), 1);
    QTemporaryDir files;
    sendPictureOnlyNote(parts(), files);
    auto& tasks = shell->session().noteTasks().autoSummaries();
    QString uid;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // The note's id is not known beforehand, so the first listed note is taken and asked
            // for its tasks. Both may appear at different moments, and the try is repeated until
            // the two are there.
            const QStringList ids = listed();
            uid = ids.isEmpty() ? QString() : ids.first();
            return !uid.isEmpty() && !tasks.getTasksByNoteId(uid).isEmpty();
        },
        30000))  // the picture is stored, listed and posted first: slow with every core busy
        << "listed: " << listed().join(',').toStdString();
    EXPECT_EQ(tasks.getTasksByNoteId(uid).first().taskType, notes::AutoSummaryTaskType::imageOcr);
    notes::ui::NoteListView* list = parts().page->list();
    EXPECT_TRUE(test::waitUntil(
        [&] {
            // The row appears in the card when its state is drawn, so each try paints before it
            // reads the layout. Having a status at all is enough; how far the task has come is
            // left open.
            list->viewport()->repaint();
            const auto layout = list->cardLayout(0);
            return layout && layout->ocrStatus.has_value();
        },
        15000))
        << "the card shows the image-text row";
    // The configuration belongs to the whole process, and this test has turned the switch on, so
    // the kept values are dropped for the tests that follow.
    UserConfigManager::instance().clearCache();
}

// With the switch off the first picture-only note asks once; "去设置" opens the settings page
// and leaves it the key that highlights the switch.
TEST_F(NotesPageWiringTest, TheAutomaticSummaryGuideOpensTheSettingsPageWithItsHighlight) {
    // The kept configuration is dropped so that a switch turned on by another test is not still
    // seen here. The guide is for users who have the switch off.
    UserConfigManager::instance().clearCache();
    signIn();
    start();
    MainPageController* pages = shell->session().controllers().find<MainPageController>();
    ASSERT_NE(pages, nullptr);
    QTemporaryDir files;
    sendPictureOnlyNote(parts(), files);
    QWidget* guide = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // The guide is a window of its own, so it is searched among the top-level widgets by
            // its name and has to be visible.
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w->objectName() == QLatin1String("autoSummaryGuide") && w->isVisible()) {
                    guide = w;
                }
            }
            return guide != nullptr;
        },
        15000));
    // The title over its line, the illustration across the card.
    auto* line = guide->findChild<QLabel*>("autoSummaryGuideLine");
    auto* image = guide->findChild<QLabel*>("autoSummaryGuideImage");
    ASSERT_NE(line, nullptr);
    ASSERT_NE(image, nullptr);
    EXPECT_FALSE(line->pixmap().isNull());
    EXPECT_EQ(line->pixmap().deviceIndependentSize().width(), 100);
    EXPECT_FALSE(image->pixmap().isNull());
    EXPECT_EQ(image->pixmap().deviceIndependentSize().height(), 69);
    EXPECT_FALSE(SvgAssets::pixmap("assets/images/auto_summary_image.png", QSize(48, 48)).isNull());
    EXPECT_LE(image->pixmap().deviceIndependentSize().width(), notes::ui::AutoSummaryGuideDialog::kMaxWidth);
    auto* go = guide->findChild<QPushButton*>("autoSummaryGuideGo");
    ASSERT_NE(go, nullptr);
    EXPECT_EQ(go->text(), QStringLiteral("去设置"));
    QTest::mouseClick(go, Qt::LeftButton);
    // The button has to do three things: change to the settings page, leave the key by which that
    // page highlights the switch, and remember that the question has been asked, so that it comes
    // once.
    EXPECT_TRUE(test::waitUntil([&] { return pages->currentIndex() == int(MainPageTab::setting); }, 15000));
    EXPECT_TRUE(AppStorageUtil::get("_highlight_auto_summary_", false).toBool());
    EXPECT_TRUE(AppStorageUtil::get("auto_summary_first_time_asked", false).toBool());
}

namespace {

// The book detail page comes with the books feature: a stand-in that lists what it is given.
class OpenBookPage final : public notes::BookDetailPage {
public:
    // Hands out the list itself and not a copy, so that what the program adds to the open page can
    // be read from the member afterwards. The rebuilds are merely counted.
    QList<ContentBean>& listedNotes() override { return notes; }
    void rebuildPage() override { ++rebuilds; }
    void rebuildNote(const QString&) override {}
    // The same number as the open book's id in the sources of the test below. The two have to
    // agree, or a new note for that book would not belong to this page.
    qint64 bookId() const override { return 77; }
    QList<ContentBean> notes;
    int rebuilds = 0;
};

}  // namespace

TEST_F(NotesPageWiringTest, InsideABookPageANewNoteGetsTheBookAndTheCardsOfferNoPin) {
    served().pullStore.push_back(servedNote("b0", "书里", 1720000000));
    signIn();
    start();
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 1; }, 15000));
    // The discovery page and its book page come later: stand-ins for their controllers.
    notes::NoteContextSources sources;
    // The four sources together describe a book page that is open on the discovery tab with book
    // 77. They are given after the start, so the notes page was built outside a book and has to
    // ask for the context when it is needed.
    sources.mainPageIndex = [] { return std::optional<int>(1); };
    sources.discoveryShowsBooks = [] { return std::optional<bool>(true); };
    sources.bookDetailOpen = [] { return true; };
    sources.openBookId = [] { return std::optional<qint64>(77); };
    shell->session().noteTasks().setContextSources(sources);
    OpenBookPage bookPage;
    shell->session().noteTasks().detailPages().setPages({}, [&] { return &bookPage; });
    notes::ui::NoteListView* list = parts().page->list();
    // The helper answers false when the menu does not offer the entry. The same key works on an
    // ordinary page, as the pin test shows, so it is the book that takes the entry away.
    EXPECT_FALSE(pickFromCardMenu(list, 0, "noteTop")) << "no pin inside a book";
    auto* bar = parts().page->findChild<notes::ContentBottom*>("composer");
    QWidget* input = bar->editorView();
    input->setFocus();
    QTest::mouseClick(input, Qt::LeftButton);
    QTest::keyClicks(input, QStringLiteral("book note"));
    QTest::keyClick(input, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return !served().accepted.isEmpty(); }, 15000));
    EXPECT_EQ(served().accepted.last().json.value("book_id").toInteger(), 77);
    // Asserted before the first entry is read. Exactly one is expected: the note is added to the
    // open page when it is created, and its post must not add it again.
    ASSERT_EQ(bookPage.notes.size(), 1) << "the open book page lists the new note once";
    EXPECT_EQ(bookPage.notes.first().unique_id, served().accepted.last().json.value("unique_id").toString());
    EXPECT_EQ(bookPage.rebuilds, 1);
    // The page is a local object and the function handed over refers to it, so the pages are
    // cleared before it goes out of scope; the window of the test lives longer.
    shell->session().noteTasks().detailPages().setPages({}, {});
}
