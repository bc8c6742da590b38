// The header's draft tag and the more-menu's information block, on the real painted list over
// the note store as the program opens it.
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QWidgetAction>

#include "card_fixture.h"
#include "controls/media/note_draft_store.h"
#include "support/test_support.h"
#include "support/widgets/drop_menus.h"

using namespace vorlen;
using namespace vorlen::notes::ui;
using notes::cards::HeaderActionId;

namespace {

class CardHeaderExtrasTest : public test::CardViewTest {
protected:
    // The drafts go to this test's own store, which is current only once SetUp has made it so:
    // a store taken in a member initializer was the process's store under the caller's HOME, one
    // file that parallel runs wrote each other's drafts into (and whose first open they raced).
    void SetUp() override {
        test::CardViewTest::SetUp();
        // As the program does: the store's changes go out on the event bus, where the list
        // learns that a draft was written or dropped.
        store().useEventBus();
        drafts.emplace(store());
    }
    void TearDown() override {
        drafts.reset();
        test::CardViewTest::TearDown();
    }
    void showWithDrafts() {
        auto d = deps();
        d.drafts = &*drafts;
        d.folderName = [](qint64 id) { return id == 5 ? QStringLiteral("周报") : QString(); };
        d.folderPath = [](qint64 id) { return id == 5 ? QStringLiteral("/工作/周报") : QString(); };
        show(std::move(d));
    }
    int indexOf(const QString& uid) const {
        const auto& l = controller->contentList();
        for (int i = 0; i < l.size(); ++i) {
            if (l[i].unique_id == uid) {
                return i;
            }
        }
        return -1;
    }
    QRect actionRect(const QString& uid, HeaderActionId id) {
        const int i = indexOf(uid);
        view->scrollToNote(i);
        view->viewport()->repaint();
        // Held here: a loop over the member of the returned copy would read it after it is gone.
        const auto layout = view->cardLayout(i);
        EXPECT_TRUE(layout) << "no card for " << uid.toStdString();
        if (!layout) {
            return {};
        }
        for (const auto& a : layout->actions) {
            if (a.action.id == id) {
                return a.rect.translated(view->cardRect(i).topLeft());
            }
        }
        return {};
    }
    void writeDraft(const QString& uid, const QString& text) {
        controls::NoteDraftModel draft;
        draft.noteId = uid;
        draft.content = QJsonArray{QJsonObject{{"insert", text}}};
        ASSERT_TRUE(drafts->insert(draft).ok());
    }
    /// Opens a menu by `open` and returns the lines of its information block (none: empty).
    QStringList informationOf(const std::function<void()>& open) {
        QStringList lines;
        bool seen = false;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            controls::PopupMenuOverlay* drop = test::shownDropMenu();
            QWidget* menu = drop ? static_cast<QWidget*>(drop) : QApplication::activePopupWidget();
            if (!menu) {
                return;
            }
            poll.stop();
            seen = true;
            if (QWidget* block = menu->findChild<QWidget*>(QStringLiteral("noteInformation"))) {
                for (QLabel* l : block->findChildren<QLabel*>()) {
                    lines << l->text();
                }
            }
            if (drop) {
                drop->close(std::nullopt);
            } else {
                menu->close();
            }
        });
        poll.start();
        open();
        // The drop menu stands without a loop of its own: the poll takes it on its next round.
        test::waitUntil([&] { return !poll.isActive(); }, 5000);
        EXPECT_TRUE(seen) << "a menu opened";
        return lines;
    }

    std::optional<controls::NoteDraftStore> drafts;
};

}  // namespace

TEST_F(CardHeaderExtrasTest, TheDraftTagTakesRoomOnlyWhileAnUploadedNoteHasADraftAndReopensItsEdit) {
    storeNote("up", 1720000000);
    storeNote("blank", 1720000100);
    storeNote("pending", 1720000200, db::RowMap{{"isUploadSuccess", "0"}});
    loadStored();
    showWithDrafts();
    const QRect editBefore = actionRect("up", HeaderActionId::edit);
    EXPECT_FALSE(actionRect("up", HeaderActionId::draftTag).isValid()) << "no draft, no room";

    writeDraft("up", QStringLiteral("没写完的话\n"));
    writeDraft("blank", QStringLiteral(" \n"));
    writeDraft("pending", QStringLiteral("草稿\n"));
    struct Case {
        const char* uid;
        bool tag;
    };
    for (const Case& c : {Case{"up", true}, Case{"blank", false}, Case{"pending", false}}) {
        EXPECT_TRUE(test::waitUntil(
            [&] { return actionRect(c.uid, HeaderActionId::draftTag).isValid() == c.tag; }, 15000))
            << c.uid;
    }
    EXPECT_TRUE(actionRect("pending", HeaderActionId::waiting).isValid()) << "待同步 stands in its place";
    const QRect tag = actionRect("up", HeaderActionId::draftTag);
    const QRect editAfter = actionRect("up", HeaderActionId::edit);
    EXPECT_EQ(editAfter, editBefore);
    EXPECT_LT(tag.right(), editAfter.left()) << "the tag takes its own room left of 编辑";
    EXPECT_GT(tag.width(), 20);

    click(tag.center());
    EXPECT_EQ(ops.operations, QStringList{"up:edit"});

    ASSERT_TRUE(drafts->deleteByNoteId("up").ok());
    EXPECT_TRUE(test::waitUntil([&] { return !actionRect("up", HeaderActionId::draftTag).isValid(); }, 15000))
        << "a saved or dropped draft takes the tag away";
}

TEST_F(CardHeaderExtrasTest, TheMoreMenuEndsWithTheNotesInformationAndTheRightClickMenuDoesNot) {
    storeNote("inFolder", 1720000000,
              db::RowMap{{"folder_id", 5},
                         {"content", R"([{"insert":"一条笔记的文字\n"}])"},
                         {"searchStr", "一条笔记的文字"}});
    storeNote("loose", 1720000100,
              db::RowMap{{"content", R"([{"insert":"两个 字\n"}])"}, {"searchStr", "两个 字"}});
    loadStored();
    showWithDrafts();
    const auto openMore = [&](const QString& uid) {
        return [&, uid] {
            const int i = indexOf(uid);
            view->scrollToNote(i);
            view->viewport()->repaint();
            click(view->cardRect(i).topLeft() + view->cardLayout(i)->more.center());
        };
    };
    const ContentBean& inFolder = controller->contentList()[indexOf("inFolder")];
    const QStringList lines = informationOf(openMore("inFolder"));
    EXPECT_EQ(lines, (QStringList{"所属文件夹：/工作/周报", "字数统计：7",
                                  "创建时间：" + inFolder.getCreateTimeYMDHM(),
                                  "编辑时间：" + inFolder.getUpdateTime()}));
    const QStringList loose = informationOf(openMore("loose"));
    ASSERT_EQ(loose.size(), 3) << loose.join('|').toStdString();
    EXPECT_EQ(loose.first(), "字数统计：3") << "no folder line outside folders";

    const QStringList rightClick = informationOf([&] {
        const QPoint at = view->cardRect(indexOf("loose")).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &event);
    });
    EXPECT_TRUE(rightClick.isEmpty());
}
