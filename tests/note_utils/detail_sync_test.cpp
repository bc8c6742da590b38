// Detail page sync over fake theme and book pages (their features come later).
#include <gtest/gtest.h>

#include "foundation/event_bus.h"
#include "foundation/event_names.h"
#include "notes/tasks/detail_page_sync_manager.h"

using namespace vorlen;
using namespace vorlen::notes;

namespace {

// Drives the detail page sync manager against two in-memory pages and a real event bus. The
// manager gets its pages through callbacks, changes their note lists in place and asks them to
// redraw, which the fakes merely record. A test fills the lists and ids, calls the manager and
// then reads the lists, the recorded rebuilds or the announced ids. The base class is a template
// parameter so that both fakes share this bookkeeping while keeping their own page interface.
template <class Base>
class FakePage : public Base {
public:
    // Hands out the list by reference, so what the manager inserts, replaces or removes is what
    // the tests read in notes.
    QList<ContentBean>& listedNotes() override { return notes; }
    void rebuildPage() override { ++pageRebuilds; }
    void rebuildNote(const QString& id) override { noteRebuilds.append(id); }
    QList<ContentBean> notes;
    int pageRebuilds = 0;
    QStringList noteRebuilds;
};

class FakeTheme final : public FakePage<ThemeDetailPage> {
public:
    QStringList themeNoteIds() const override { return ids; }
    QStringList ids;
};

class FakeBook final : public FakePage<BookDetailPage> {
public:
    qint64 bookId() const override { return id; }
    qint64 id = 7;
};

// The default book 7 equals the id of FakeBook, so a note belongs to the open book unless a test
// says otherwise.
ContentBean note(const QString& uid, const QString& text = QStringLiteral("x"), qint64 book = 7) {
    ContentBean n;
    n.unique_id = uid;
    n.bookId = book;
    n.searchStr = text;
    return n;
}

class DetailSyncTest : public ::testing::Test {
protected:
    // The callbacks return addresses of the members below. The manager is declared last, so it is
    // built after the bus and pages and destroyed before them.
    DetailSyncTest()
        : manager(DetailPageSyncDeps{[this] { return &theme; }, [this] { return &book; }, &bus}) {}
    EventBus bus;
    FakeTheme theme;
    FakeBook book;
    DetailPageSyncManager manager;
};

}  // namespace

TEST_F(DetailSyncTest, ANoteOutsideTheThemeStaysOutAndEveryChangeIsAnnounced) {
    QStringList announced;
    bus.on(bus::relatePageUpdate.key(),
           [&](const QVariant& v) { announced.append(v.toJsonObject().value("unique_id").toString()); });
    manager.syncNoteToAllDetailPages(note("n1"));
    EXPECT_TRUE(theme.notes.isEmpty());
    // The theme does not list this id, so its page stays empty, yet the change still goes out on
    // the bus.
    EXPECT_EQ(announced, QStringList{"n1"});
    theme.ids = {"n1"};
    theme.notes = {note("n1", "old")};
    manager.syncNoteToAllDetailPages(note("n1", "new"));
    // Once the id belongs to the theme and the note is shown, it is replaced in place and one note
    // is rebuilt.
    EXPECT_EQ(theme.notes.first().searchStr, QStringLiteral("new"));
    EXPECT_EQ(theme.noteRebuilds, QStringList{"n1"});
}

TEST_F(DetailSyncTest, TheBookPageInsertsOnceOnTopAndKeepsANoteBeingEdited) {
    book.notes = {note("old")};
    manager.applyNoteToBookDetail(book, note("n1"), false);
    // The same note arrives a second time by the other route; "old" plus one "n1" must stay at
    // two.
    manager.notifyBookDetailNewNote(note("n1"), 7);
    ASSERT_EQ(book.notes.size(), 2);
    EXPECT_EQ(book.notes.first().unique_id, QStringLiteral("n1"));
    // The note itself carries book 7, so it is the id 8 in the call that keeps it out.
    manager.notifyBookDetailNewNote(note("n2"), 8);
    EXPECT_EQ(book.notes.size(), 2) << "another book";

    book.notes.first().isEdit = true;
    manager.applyNoteToBookDetail(book, note("n1", "from elsewhere"), false);
    EXPECT_EQ(book.notes.first().searchStr, QStringLiteral("x")) << "the edit in place is kept";

    // A page with id 0 has no book yet. The note's book is 0 too, so equal ids alone must not let
    // it in.
    FakeBook noId;
    noId.id = 0;
    manager.applyNoteToBookDetail(noId, note("n1", "x", 0), false);
    EXPECT_TRUE(noId.notes.isEmpty());
}

TEST_F(DetailSyncTest, TheRecycleBinTakesTheNoteOffBothPages) {
    theme.ids = {"n1"};
    theme.notes = {note("n1")};
    book.notes = {note("n1")};
    ContentBean recycled = note("n1");
    recycled.status = 2;
    manager.syncNoteToAllDetailPages(recycled);
    // The caller decides about removal: leavesPages turns the note's status 2 into the flag that
    // makes this call remove instead of insert.
    manager.applyNoteToBookDetail(book, recycled, DetailPageSyncManager::leavesPages(recycled));
    EXPECT_TRUE(theme.notes.isEmpty());
    EXPECT_TRUE(book.notes.isEmpty());
    // A removal changes the list, so the whole page is rebuilt, once.
    EXPECT_EQ(theme.pageRebuilds, 1);
    EXPECT_EQ(book.pageRebuilds, 1);
}
