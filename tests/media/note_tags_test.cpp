/*
 * Checks the draft tag that a note shows while it has unsaved text, from the stored draft to the
 * tap that reopens the note. A draft written through the shared NoteDraftStore is announced on the
 * event bus, and the slot of that note updates itself in a later turn of the event loop. The tests
 * therefore check once right after the write and then wait. The last test covers which of the
 * header's tags a note may show for its upload state.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include "controls/media/note_draft_store.h"
#include "controls/media/ui/note_tags.h"
#include "db/store_fixture.h"
#include "support/test_support.h"

namespace vorlen::controls {
namespace {

// Both ids get the same value, so a draft made with that text as its noteId belongs to this note.
ContentBean note(const QString& unique) {
    ContentBean n;
    n.id = unique;
    n.unique_id = unique;
    return n;
}

// Each text becomes its own insert entry, so a case can spread blank text over several entries. No
// texts at all give a draft with empty content.
NoteDraftModel draft(const QString& noteId, const QStringList& inserts) {
    NoteDraftModel d;
    d.noteId = noteId;
    for (const QString& text : inserts) {
        d.content.append(QJsonObject{{"insert", text}});
    }
    d.createdAt = d.updatedAt = 1700000000000;
    return d;
}

class NoteTagsTest : public vorlen::test::StoreTest {
protected:
    // The base class prepares the store that store() returns, so it has to run first.
    void SetUp() override {
        StoreTest::SetUp();
        store().useEventBus();  // as the program's store announces its changes
        drafts = std::make_unique<NoteDraftStore>(store());
    }
    // The slot gets a plain pointer to the fixture's draft store. Slots are locals of a test body
    // and go before the fixture's members do, which keeps that pointer valid for their whole life.
    std::unique_ptr<NoteDraftTagSlot> slot(const ContentBean& n, NoteDraftTagSlot::Actions actions = {}) {
        auto s = std::make_unique<NoteDraftTagSlot>(n, drafts.get(), std::move(actions));
        s->show();
        QTest::qWait(1);  // the first frame
        return s;
    }
    std::unique_ptr<NoteDraftStore> drafts;
};

// Every entry counts: one letter in the second entry is enough to make the draft non-empty,
// whatever blank text stands around it.
TEST(NoteDraftModel, EmptyWhenOnlySpacesAndLineBreaks) {
    EXPECT_TRUE(draft("n", {}).isEmpty());
    EXPECT_TRUE(draft("n", {" \n", "\n\n  "}).isEmpty());
    EXPECT_FALSE(draft("n", {"\n", " a "}).isEmpty());
}

TEST_F(NoteTagsTest, ADraftSaveShowsTheTagOnThatNoteAtTheNextFrame) {
    auto a = slot(note("A"));
    auto b = slot(note("B"));
    EXPECT_FALSE(a->hasDraft());
    EXPECT_EQ(a->sizeHint(), QSize(0, 0));
    ASSERT_TRUE(drafts->insert(draft("A", {"half a thought"})).ok());
    // No event loop has run since the insert, so the slot must still show its old state. A slot
    // that updated within the write would fail here.
    EXPECT_FALSE(a->hasDraft());  // not within the change itself
    EXPECT_TRUE(vorlen::test::waitUntil([&] { return a->hasDraft(); }));
    EXPECT_GT(a->sizeHint().width(), 0);
    EXPECT_FALSE(b->hasDraft());
    // Emptied to spaces and line breaks: the tag goes.
    NoteDraftModel blank = draft("A", {"  \n"});
    ASSERT_TRUE(drafts->update(blank).ok());
    EXPECT_TRUE(vorlen::test::waitUntil([&] { return !a->hasDraft(); }));
    ASSERT_TRUE(drafts->update(draft("A", {"again"})).ok());
    EXPECT_TRUE(vorlen::test::waitUntil([&] { return a->hasDraft(); }));
    ASSERT_TRUE(drafts->deleteByNoteId("A").ok());
    EXPECT_TRUE(vorlen::test::waitUntil([&] { return !a->hasDraft(); }));
}

// The draft stored under an empty noteId is the trap: a note without a key must not be matched
// with it.
TEST_F(NoteTagsTest, BlankDraftsAndKeylessNotesShowNothing) {
    ASSERT_TRUE(drafts->insert(draft("S", {" ", "\n"})).ok());
    ASSERT_TRUE(drafts->insert(draft("", {"text"})).ok());
    auto s = slot(note("S"));
    EXPECT_FALSE(s->hasDraft());
    ContentBean keyless = note("");
    keyless.unique_id.reset();
    auto k = slot(keyless);
    EXPECT_FALSE(k->hasDraft());
    // Another note given by the host reloads at once.
    ASSERT_TRUE(drafts->insert(draft("T", {"x"})).ok());
    // Unlike a change in the store, a new note is loaded within the call, so the next line checks
    // without waiting.
    k->setNote(note("T"));
    EXPECT_TRUE(k->hasDraft());
}

// The order of the choice matters: the first case is both a related note and a vault note, and the
// related pane wins. The vault editor comes next and the list last.
TEST_F(NoteTagsTest, TapReopensTheNoteWhereItStands) {
    ASSERT_TRUE(drafts->insert(draft("E", {"x"})).ok());
    struct Case {
        const char* name;
        bool related;
        bool vault;
        const char* expected;
    };
    const Case cases[] = {{"related pane", true, true, "related"},
                          {"safety box", false, true, "vault"},
                          {"list", false, false, "list"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList calls;
        NoteDraftTagSlot::Actions actions;
        actions.relatedNotesInDetailPage = c.related;
        actions.editRelatedNote = [&](const ContentBean&) { calls.append("related"); };
        actions.editVaultNote = [&](const ContentBean&) { calls.append("vault"); };
        actions.editInList = [&](const ContentBean&) { calls.append("list"); };
        ContentBean n = note("E");
        n.isVault = c.vault ? 1 : 0;
        auto s = slot(n, actions);
        ASSERT_TRUE(s->hasDraft());
        QTest::mouseClick(s.get(), Qt::LeftButton, {}, QPoint(5, 5));
        // Comparing the whole list also proves that one tap calls exactly one action.
        EXPECT_EQ(calls, QStringList{c.expected});
    }
}

// Each status sets exactly one of the three flags. Waiting and running uploads share the pending
// tag, a failed one offers the resend link, and the two finished states leave room for the draft.
TEST(NoteHeaderTags, DraftSlotNeverBesideThePendingTagOrTheResendLink) {
    struct Case {
        UploadStatusType status;
        bool pending, resend, draft;
    };
    const Case cases[] = {
        {UploadStatusType::uploading, true, false, false},
        {UploadStatusType::notUpload, true, false, false},
        {UploadStatusType::uploadFail, false, true, false},
        {UploadStatusType::uploadSuccess, false, false, true},
        {UploadStatusType::syncSuccess, false, false, true},
    };
    for (const Case& c : cases) {
        ContentBean n;
        n.isUploadSuccess = c.status;
        const NoteHeaderTags tags = NoteHeaderTags::forNote(n);
        EXPECT_EQ(tags.pending, c.pending) << int(c.status);
        EXPECT_EQ(tags.resend, c.resend) << int(c.status);
        EXPECT_EQ(tags.draftSlot, c.draft) << int(c.status);
    }
    EXPECT_EQ(NoteStateTag(NoteStateTag::Kind::waitingUpdate).text(), QStringLiteral("待同步"));
}

}  // namespace
}  // namespace vorlen::controls
