// The signed-in window as the program composes it (the shell with the notes page installed), against
// the local service over 127.0.0.1: the list of the user's notes, the composer and the catch-up.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "account/sign_out.h"
#include "account/user_info_manager.h"
#include "app/notes_page_wiring.h"
#include "db/db_manager.h"
#include "db/offline/offline_data.h"
#include "editor/ui/my_quill_editor.h"
#include "foundation/app_storage_util.h"
#include "foundation/connectivity/connectivity_manager.h"
#include "foundation/connectivity/reachability_checker.h"
#include "foundation/environment.h"
#include "foundation/event_bus.h"
#include "foundation/http/dio_manager.h"
#include "local_service/routes/folder_state.h"
#include "local_service/routes/note_op_state.h"
#include "local_service/routes/note_service_state.h"
#include "local_service/routes/sync_socket_state.h"
#include "notes/composer/append/ui/append_record_dialog_widget.h"
#include "notes/composer/inline_edit/ui/edit_content.h"
#include "notes/composer/ui/content_bottom.h"
#include "notes/content_controller.h"
#include "notes/left_panel/ui/left_panel_view.h"
#include "notes/search/ui/date_range_calendar_view.h"
#include "notes/search/ui/search_filter_panel.h"
#include "notes/search/ui/search_history_popup.h"
#include "notes/search/ui/search_input_view.h"
#include "notes/tags/ui/tag_section_view.h"
#include "notes/ui/content_page.h"
#include "notes/ui/hover_menu_popup.h"
#include "notes/ui/note_list_view.h"
#include "shell/app_services.h"
#include "shell/app_session.h"
#include "shell/ui/app_shell.h"
#include "support/local_service_fixture.h"
#include "support/test_support.h"
#include "sync/connection_sync.h"
#include "sync/socket_manager_util.h"
#include "vl_block_list.pb.h"
#include "vl_user_tag.pb.h"

using namespace vorlen;

namespace {

using PulledItem = vl_block_list::VlBlockList::VlBlockItem;

PulledItem servedNote(const QString& uid, const QString& text, qint64 time, const QStringList& tags = {}) {
    PulledItem item;
    item.set_unique_id(uid.toStdString());
    item.set_content(QStringLiteral(R"([{"insert":"%1\n"}])").arg(text).toStdString());
    item.set_type(1);
    item.set_status(1);
    item.set_create_time(time);
    item.set_update_time(time);
    for (const QString& t : tags) {
        item.add_tags(t.toStdString());
    }
    return item;
}

/// The machine's network as the test sees it: up (only the local service is ever reached).
class NetworkUp final : public ReachabilityChecker {
public:
    void start() override { Q_EMIT statusChanged(true); }
    void stop() override {}
    QCoro::Task<bool> hasConnection() override { co_return true; }
};

class NotesPageWiringTest : public test::LocalServiceTest {
protected:
    void SetUp() override {
        LocalServiceTest::SetUp();
        DioManager::getInstance().setBaseUrl(Environment::instance().baseHost());
        home = std::make_unique<test::TempHome>();
        AppStorageUtil::init();
        users = std::make_unique<UserInfoManager>();
        UserInfoManager::setInstance(users.get());
        SignOut::globalLoginFlag() = false;
        service->state<local::SyncSocketState>().validToken = QStringLiteral("tok");
    }
    void TearDown() override {
        shell.reset();
        ConnectivityManager::getInstance().initListen(nullptr);
        UserInfoManager::setInstance(nullptr);
        users.reset();
        LocalServiceTest::TearDown();
        AppStorageUtil::close();
        home.reset();
        eventBus().clear();
    }
    void signIn() {
        users->saveUserInfo(
            UserInfo::fromJson(
                QJsonObject{{"user_id", "u1"}, {"id", 12}, {"username", "小明"}, {"token", "tok"}})
                .value());
    }
    /// As `app/main.cpp` does: the shell, the notes page installed, then started.
    void start() {
        shell = std::make_unique<AppShell>();
        shell->setTrayAvailable([] { return false; });
        shell->setQuitHandler([] {});
        installNotesPage(*shell);
        shell->start();
        // The session watches the internet's addresses; this machine reaches only 127.0.0.1.
        ConnectivityManager::getInstance().initListen(&network);
        shell->homeWindow()->resize(1200, 800);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shell->homeWindow()));
    }
    NotesPageParts parts() const {
        return notesPageParts(shell->homeWindow()->findChild<notes::ui::ContentPage*>("notesPage"));
    }
    QStringList listed() const {
        QStringList ids;
        if (notes::ContentController* c = parts().controller) {
            for (const ContentBean& n : c->contentList()) {
                ids << n.unique_id.value_or(QString());
            }
        }
        return ids;
    }
    /// The header button of the first card in the list.
    QPoint headerAction(notes::cards::HeaderActionId id) const {
        notes::ui::NoteListView* list = parts().page->list();
        list->scrollToNote(0);
        list->viewport()->repaint();
        const auto layout = list->cardLayout(0);
        if (!layout) {
            return {};
        }
        for (const auto& a : layout->actions) {
            if (a.action.id == id) {
                return a.rect.translated(list->cardRect(0).topLeft()).center();
            }
        }
        return {};
    }
    size_t pulls() const { return service->requestsTo("/v1/pull/block").size(); }
    local::NoteServiceState& served() { return service->state<local::NoteServiceState>(); }
    SocketManagerUtil& socket() const { return shell->session().services().syncSocket(); }

    std::unique_ptr<test::TempHome> home;
    std::unique_ptr<UserInfoManager> users;
    std::unique_ptr<AppShell> shell;
    NetworkUp network;
};

}  // namespace

TEST_F(NotesPageWiringTest, SignedInTheHomePageListsTheUsersNotesFromTheService) {
    served().pullStore.push_back(servedNote("n1", "第一条", 1720000000));
    served().pullStore.push_back(servedNote("n2", "第二条", 1720000100));
    signIn();
    start();
    ASSERT_NE(parts().page, nullptr) << "the home tab is the notes page, not a placeholder";
    EXPECT_TRUE(parts().page->isVisible());
    EXPECT_TRUE(test::waitUntil([&] { return listed().size() == 2; }, 8000))
        << listed().join(',').toStdString();
    EXPECT_TRUE(listed().contains("n1") && listed().contains("n2"));
    EXPECT_TRUE(parts().page->list()->cardRect(0).isValid());
    const auto rows = shell->session().services().noteStore().select(
        QStringLiteral("SELECT unique_id FROM TABLE_NOTE_LIST"), {});
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->size(), 2);
}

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
    EXPECT_TRUE(test::waitUntil([&] { return !served().accepted.isEmpty(); }, 8000)) << "posted";
    const auto rows = shell->session().services().noteStore().select(
        QStringLiteral("SELECT unique_id, searchStr FROM TABLE_NOTE_LIST"), {});
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1);
    EXPECT_TRUE(rows->first().value("searchStr").toString().contains("hello vorlen"));
    ASSERT_FALSE(served().accepted.isEmpty());
    EXPECT_TRUE(QString::fromUtf8(served().accepted.last().body).contains("hello vorlen"));
    const QString uid = rows->first().value("unique_id").toString();
    EXPECT_TRUE(test::waitUntil([&] { return listed().contains(uid); }, 3000))
        << "the list shows the new note";
}

TEST_F(NotesPageWiringTest, EachSyncConnectionGivesOneCatchUp) {
    signIn();
    start();
    ASSERT_NE(parts().catchUp, nullptr);
    ASSERT_TRUE(
        test::waitUntil([&] { return socket().status() == SocketStatus::socketStatusConnected; }, 8000));
    ASSERT_TRUE(test::waitUntil(
        [&] { return parts().catchUp->rounds() >= 1 && !parts().catchUp->isRunning(); }, 8000));
    QTest::qWait(500);  // a second catch-up of the same connection would be out by now
    // The page's first load pulls too; what a connection adds is counted from here.
    const size_t notes = pulls(), tags = service->requestsTo("/v1/pull/tag").size();
    // A slow folder list keeps the catch-up's note pull apart from any other one.
    local::Behaviour slow;
    slow.delayMs = 1000;
    service->setBehaviour("/v1/pull/folder", slow);
    service->state<local::SyncSocketState>().dropAll();
    ASSERT_TRUE(
        test::waitUntil([&] { return socket().status() != SocketStatus::socketStatusConnected; }, 8000));
    ASSERT_TRUE(
        test::waitUntil([&] { return socket().status() == SocketStatus::socketStatusConnected; }, 15000));
    ASSERT_TRUE(test::waitUntil(
        [&] { return parts().catchUp->rounds() >= 2 && !parts().catchUp->isRunning(); }, 8000));
    QTest::qWait(500);
    EXPECT_EQ(pulls() - notes, 1u) << "one connection, one note pull";
    EXPECT_EQ(service->requestsTo("/v1/pull/tag").size() - tags, 1u) << "one connection, one tag pull";
    EXPECT_TRUE(test::waitUntil([&] { return parts().controller->isSubscribed(); }, 3000))
        << "the page still subscribes on the new connection";
}

TEST_F(NotesPageWiringTest, TheLeftPanelsTagRowFiltersTheList) {
    served().pullStore.push_back(servedNote("w1", "周一的会", 1720000000, {"工作"}));
    served().pullStore.push_back(servedNote("t1", "去海边", 1720000100, {"旅行"}));
    served().pullStore.push_back(servedNote("p1", "没有标签", 1720000200));
    for (const char* name : {"工作", "旅行"}) {
        vl_user_tag::VlUserTag::VlUserTagItem item;
        item.set_name(name);
        item.set_update_time(1720000000);
        service->state<local::TagServiceState>().tags.push_back(item);
    }
    signIn();
    start();
    ASSERT_NE(parts().page, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 3; }, 8000))
        << listed().join(',').toStdString();
    auto* panel = parts().page->leftPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_NE(panel->findChild<notes::SearchInputView*>(), nullptr) << "the search box sits in its slot";
    auto* menu = panel->findChild<left_panel::MenuRowsView*>();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return menu->countOf(0) == 3; }, 3000))
        << "全部 counts the listed notes";
    auto* tags = panel->findChild<tags::TagSectionView*>();
    ASSERT_NE(tags, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return tags->shownNames().contains("工作"); }, 8000));
    tags->repaint();
    const QRect row = tags->rowRect(QStringLiteral("工作"));
    ASSERT_TRUE(row.isValid());
    QTest::mouseClick(tags, Qt::LeftButton, {}, row.center());
    EXPECT_TRUE(test::waitUntil([&] { return listed() == QStringList{"w1"}; }, 3000))
        << listed().join(',').toStdString();
}

// Writes the home page with its notes to $VORLEN_SCREENSHOT_DIR (run under Xvfb with
// QT_QPA_PLATFORM=xcb).
TEST_F(NotesPageWiringTest, ACardsToDoButtonInTheRunningPageReachesTheService) {
    served().pullStore.push_back(servedNote("n1", "要做的事", 1720000000));
    signIn();
    start();
    ASSERT_NE(parts().page, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 1; }, 8000));
    notes::ui::NoteListView* list = parts().page->list();
    list->scrollToNote(0);
    list->viewport()->repaint();
    const auto layout = list->cardLayout(0);
    ASSERT_TRUE(layout);
    QRect todo;
    for (const auto& a : layout->actions) {
        if (a.action.id == notes::cards::HeaderActionId::todo) {
            todo = a.rect.translated(list->cardRect(0).topLeft());
        }
    }
    ASSERT_TRUE(todo.isValid()) << "the card offers its to-do button";
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, todo.center());
    auto& ops = service->state<local::NoteOpState>();
    const auto sent = [&ops] {
        return std::count_if(ops.received.begin(), ops.received.end(),
                             [](const auto& r) { return r.path == QStringLiteral("/v1/block/update-todo"); });
    };
    EXPECT_TRUE(test::waitUntil([&] { return sent() == 1; }, 5000)) << "the click ran the list's operation";
}

TEST_F(NotesPageWiringTest, AppendOnACardOpensTheDialogAndItsSendPostsTheRecord) {
    served().pullStore.push_back(servedNote("p1", "周会纪要", 1720000000));
    signIn();
    start();
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 1; }, 8000));
    notes::ui::NoteListView* list = parts().page->list();
    list->scrollToNote(0);
    list->viewport()->repaint();
    const auto layout = list->cardLayout(0);
    ASSERT_TRUE(layout);
    QRect append;
    for (const auto& a : layout->actions) {
        if (a.action.id == notes::cards::HeaderActionId::append) {
            append = a.rect.translated(list->cardRect(0).topLeft());
        }
    }
    ASSERT_TRUE(append.isValid()) << "the card offers its append button";
    QTest::mouseMove(list->viewport(), append.center());
    ASSERT_TRUE(test::waitUntil([&] { return list->hoverMenu() != nullptr; }, 3000));
    auto* menu = static_cast<notes::ui::HoverMenuPopup*>(list->hoverMenu());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->lineRect(0).center());  // "追记"
    QPointer<notes::AppendRecordDialogWidget> dialog;                         // it deletes itself once closed
    ASSERT_TRUE(test::waitUntil(
        [&] {
            dialog = shell->homeWindow()->findChild<notes::AppendRecordDialogWidget*>();
            return dialog && dialog->isVisible();
        },
        3000));
    EXPECT_EQ(dialog->title(), QStringLiteral("追加笔记"));
    ASSERT_NE(dialog->preview(), nullptr);
    EXPECT_TRUE(dialog->preview()->text().contains(QStringLiteral("周会纪要")));
    auto* input = dialog->editor()->editorView();
    input->setFocus();
    QTest::keyClicks(input, "one more line");
    QTest::keyClick(input, Qt::Key_Return);
    const auto posted = [&] {
        return std::any_of(served().accepted.begin(), served().accepted.end(),
                           [](const auto& a) { return a.json.value("parent_id").toString() == "p1"; });
    };
    ASSERT_TRUE(test::waitUntil(posted, 8000)) << "the record reached the service";
    EXPECT_TRUE(test::waitUntil([&] { return dialog.isNull() || !dialog->isVisible(); }, 3000));
    // The list may be read again meanwhile (the catch-up's pull): the record comes with its parent.
    const auto recordsOfParent = [&] {
        for (const ContentBean& n : parts().controller->contentList()) {
            if (n.unique_id == QStringLiteral("p1")) {
                return int(n.appendRecords.size());
            }
        }
        return -1;
    };
    EXPECT_TRUE(test::waitUntil([&] { return recordsOfParent() == 1; }, 5000))
        << "the record is under its parent: " << recordsOfParent();
}

TEST_F(NotesPageWiringTest, EditOnACardOpensTheInlinePanelOverItAndItsSaveReachesTheService) {
    served().pullStore.push_back(servedNote("e1", "draft line", 1720000000));
    signIn();
    start();
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 1; }, 8000));
    notes::ui::NoteListView* list = parts().page->list();
    const QPoint edit = headerAction(notes::cards::HeaderActionId::edit);
    ASSERT_FALSE(edit.isNull()) << "the card offers its edit button";
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, edit);
    QPointer<notes::EditContent> panel;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            panel = list->viewport()->findChild<notes::EditContent*>("inlineEditPanel");
            return panel && panel->isVisible();
        },
        3000));
    EXPECT_EQ(panel->geometry().left(), list->cardRect(0).left()) << "laid over the card";
    EXPECT_TRUE(list->viewport()->rect().contains(panel->geometry())) << "whole in view, its buttons too";
    auto* input = panel->editorView();
    input->setFocus();
    QTest::keyClick(input, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(input, " more");
    QTest::mouseClick(panel->saveButton(), Qt::LeftButton);
    const auto edited = [&] {
        return std::any_of(served().accepted.begin(), served().accepted.end(), [](const auto& a) {
            return a.json.value("unique_id").toString() == "e1" && QString::fromUtf8(a.body).contains("more");
        });
    };
    ASSERT_TRUE(test::waitUntil(edited, 8000)) << "the edit reached the service";
    EXPECT_TRUE(test::waitUntil([&] { return panel.isNull(); }, 3000)) << "the card is shown again";
    const ContentBean& note = parts().controller->contentList().first();
    EXPECT_FALSE(note.isEdit.value_or(false));
    EXPECT_TRUE(note.searchStr.value_or(QString()).contains("more"));
    EXPECT_TRUE(test::waitUntil(
        [&] {
            return parts().controller->contentList().first().isUploadSuccess == UploadStatusType::syncSuccess;
        },
        5000))
        << "the answer settled the edit";
}

TEST_F(NotesPageWiringTest, Screenshot) {
    const QString dir = qEnvironmentVariable("VORLEN_SCREENSHOT_DIR");
    if (dir.isEmpty()) {
        GTEST_SKIP() << "VORLEN_SCREENSHOT_DIR not set";
    }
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
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 3; }, 8000));
    auto* menu = parts().page->leftPanel()->findChild<left_panel::MenuRowsView*>();
    ASSERT_TRUE(test::waitUntil([&] { return menu->countOf(0) == 3; }, 3000));  // the debounced counts
    QTest::qWait(100);
    ASSERT_TRUE(shell->homeWindow()->grab().save(QDir(dir).filePath(QStringLiteral("home_notes_page.png"))));
}

// Writes the append dialog opened from a card and the inline edit panel over a card to
// $VORLEN_SCREENSHOT_DIR (under Xvfb, as the home page above).
TEST_F(NotesPageWiringTest, ScreenshotsOfTheAppendDialogAndTheInlineEditPanel) {
    const QString dir = qEnvironmentVariable("VORLEN_SCREENSHOT_DIR");
    if (dir.isEmpty()) {
        GTEST_SKIP() << "VORLEN_SCREENSHOT_DIR not set";
    }
    served().pullStore.push_back(servedNote("s1", "明天上午十点和设计组过一遍首页", 1720000000, {"工作"}));
    signIn();
    start();
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 1; }, 8000));
    notes::ui::NoteListView* list = parts().page->list();
    QTest::mouseMove(list->viewport(), headerAction(notes::cards::HeaderActionId::append));
    ASSERT_TRUE(test::waitUntil([&] { return list->hoverMenu() != nullptr; }, 3000));
    auto* menu = static_cast<notes::ui::HoverMenuPopup*>(list->hoverMenu());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->lineRect(0).center());
    QPointer<notes::AppendRecordDialogWidget> dialog;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            dialog = shell->homeWindow()->findChild<notes::AppendRecordDialogWidget*>();
            return dialog && dialog->isVisible();
        },
        3000));
    dialog->editor()->editorController()->replaceText(0, 0, QStringLiteral("会上确认了首页改版的排期"),
                                                      editor::TextSelection::collapsed(12));
    QTest::qWait(100);
    ASSERT_TRUE(dialog->grab().save(QDir(dir).filePath(QStringLiteral("append_record_dialog.png"))));
    QTest::mouseClick(dialog->findChild<QToolButton*>("appendRecordClose"), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return dialog.isNull() || !dialog->isVisible(); }, 3000));

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, headerAction(notes::cards::HeaderActionId::edit));
    QPointer<notes::EditContent> panel;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            panel = list->viewport()->findChild<notes::EditContent*>("inlineEditPanel");
            return panel && panel->isVisible();
        },
        3000));
    QTest::qWait(100);
    ASSERT_TRUE(
        shell->homeWindow()->grab().save(QDir(dir).filePath(QStringLiteral("inline_edit_panel.png"))));
}

TEST_F(NotesPageWiringTest, AConnectionDuringTheFirstLoadStillCatchesUp) {
    // The first load's pull is still out when the socket connects: what was pushed in between
    // comes only with the connection's own pull, and the tags only with the catch-up.
    local::Behaviour slow;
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
        test::waitUntil([&] { return socket().status() == SocketStatus::socketStatusConnected; }, 8000));
    ASSERT_TRUE(parts().controller->isPulling()) << "the first load is still out";
    ASSERT_TRUE(test::waitUntil(
        [&] { return parts().catchUp->rounds() >= 1 && !parts().catchUp->isRunning(); }, 8000));
    EXPECT_EQ(pulls(), 2u) << "the first load, then the connection's pull after it";
    EXPECT_EQ(service->requestsTo("/v1/pull/tag").size(), 1u);
    EXPECT_TRUE(test::waitUntil([&] { return parts().controller->pageTagList().size() == 1; }, 3000));
}

TEST_F(NotesPageWiringTest, ARefusedTokenSignsOutAndTheNextSignInShowsTheNotesAgain) {
    served().pullStore.push_back(servedNote("n1", "第一条", 1720000000));
    signIn();
    start();
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 1; }, 8000));
    ASSERT_TRUE(
        test::waitUntil([&] { return socket().status() == SocketStatus::socketStatusConnected; }, 8000));
    service->state<local::SyncSocketState>().sendText(R"({"code":401,"message":"token invalid"})");
    ASSERT_TRUE(test::waitUntil([&] { return shell->currentRoute() == AppSession::kLoginRoute; }, 8000));
    QTest::qWait(100);
    EXPECT_EQ(shell->homeWindow()->findChild<notes::ui::ContentPage*>("notesPage"), nullptr);
    EXPECT_EQ(shell->session().controllers().find<notes::ContentController>(), nullptr);
    signIn();
    shell->replaceAll(AppSession::kHomeRoute);
    ASSERT_NE(parts().page, nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return listed().size() == 1; }, 8000));
}
