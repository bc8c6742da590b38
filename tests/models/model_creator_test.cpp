/*
 * Checks the ids, notes, attachments, tags and search entries that ModelCreator builds. The
 * factory takes the time, the signed-in user and the open page from globally installed providers,
 * not from arguments. Each test therefore creates the fakes it needs as local objects before
 * calling it, and their lifetime decides what the factory sees. Where no provider is installed,
 * the tests expect the matching fields to stay unset.
 */
#include "models/model_creator.h"

#include "foundation/cons.h"
#include "foundation/ulid.h"
#include "models/note_context_provider.h"

#include "fake_current_user.h"
#include "support/fake_clock.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace vorlen;

namespace {

QJsonArray ops(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).array();
}

// Installs itself as the global note context. The destructor resets the global to null and does
// not restore an earlier provider, so two of these must not overlap. The fields are public and
// read at each call, so a test can set them after construction.
class FakeNoteContext final : public NoteContextProvider {
public:
    FakeNoteContext() { NoteContextProvider::setInstance(this); }
    ~FakeNoteContext() override { NoteContextProvider::setInstance(nullptr); }
    [[nodiscard]] Context current() const override { return context; }
    [[nodiscard]] std::optional<QString> selectedFolderId() const override { return folder; }
    [[nodiscard]] bool hasBookDetail() const override { return bookPage; }
    [[nodiscard]] std::optional<qint64> openBookId() const override { return book; }

    Context context = Context::other;
    std::optional<QString> folder;
    bool bookPage = false;
    std::optional<qint64> book;
};

}  // namespace

TEST(ModelCreatorTest, IdentifiersShareTheNamespace) {
    // Both ids below are made under one fake clock, so they must differ without relying on time
    // passing between them.
    test::ScopedFakeClock clock(1700000000123);
    {
        test::FakeCurrentUser user(QStringLiteral("u1"), QStringLiteral("NS01"), QStringLiteral("u1"));
        const QString a = ModelCreator::newId();
        const QString b = ModelCreator::newId();
        EXPECT_NE(a, b);
        EXPECT_TRUE(a.endsWith(QStringLiteral("NS01")) && b.endsWith(QStringLiteral("NS01")));
        // A ULID has 26 characters, and the four of NS01 follow it, which makes 30.
        EXPECT_EQ(a.size(), 30);
        EXPECT_TRUE(Ulid::isValid(a.left(26)));
    }
    // The user went out of scope with the block above, so no namespace is available and the id is
    // the bare ULID.
    const QString bare = ModelCreator::newId();
    EXPECT_EQ(bare.size(), 26);
    EXPECT_TRUE(Ulid::isValid(bare));
}

TEST(ModelCreatorTest, NewNoteFromEditorOperations) {
    test::ScopedFakeClock clock(1700000000999);
    test::FakeCurrentUser user(QStringLiteral("u1"), QStringLiteral("NS"), QStringLiteral("stored"));
    const auto r = ModelCreator::createContentModel(
        ops(R"([{"insert":"hi #work\n"},{"insert":{"styled-embedQuote-mention":{"unique_id":"q","title":"T"}}}])"),
        Cons::patterns(), 1600000000);
    ASSERT_TRUE(r.ok());
    const ContentBean& n = r.value();
    EXPECT_EQ(n.id, n.unique_id);
    EXPECT_TRUE(n.id->endsWith(QStringLiteral("NS")));
    // The owner of a note is storedUserId(), not userId(). The fake gives the two different values
    // so that a mix-up shows.
    EXPECT_EQ(n.userId, QStringLiteral("stored"));
    EXPECT_EQ(n.create_time, 1600000000);
    // Times in a note are whole seconds. The clock's 1700000000999 ms is cut to 1700000000, not
    // rounded up, while the creation time passed in is kept as it is.
    EXPECT_EQ(n.update_time, 1700000000);
    EXPECT_EQ(n.type, QStringLiteral("text"));
    EXPECT_EQ(n.tags, QStringList{QStringLiteral("work")});
    EXPECT_EQ(n.searchStr, QStringLiteral("hi #work"));
    // This equals the length of "hi #work" with its space. Neither the line break nor the embedded
    // quote adds to it.
    EXPECT_EQ(n.numberOfWords, 8);
    ASSERT_EQ(n.quotes.size(), 1);
    // The quote's unique_id is that of the new note, not the "q" of the operation.
    EXPECT_EQ(n.quotes.first().value(QStringLiteral("unique_id")).toString(), *n.id);
    EXPECT_EQ(n.isUploadSuccess, UploadStatusType::uploadSuccess);
    // No note context is installed in this test, so the note belongs to no folder and no book.
    EXPECT_FALSE(n.folderId.has_value());
    EXPECT_FALSE(n.bookId.has_value());
    // When no creation time is passed, the clock supplies it. An empty list of operations is
    // accepted.
    EXPECT_EQ(ModelCreator::createContentModel({}, Cons::patterns()).value().create_time, 1700000000);
}

TEST(ModelCreatorTest, PlacementTable) {
    using C = NoteContextProvider::Context;
    struct Case {
        C context;
        std::optional<QString> folder;
        bool bookPage;
        std::optional<qint64> book;
        bool ok;
        std::optional<qint64> folderId;
        std::optional<qint64> bookId;
    };
    // On the main page the folder id is turned from text into a number, and "abc" makes the
    // creation fail. On a book page the folder is ignored: book 7 is used only while bookPage is
    // set, and an open page without an id gives 0. In any other context both ids stay unset.
    const Case cases[] = {
        {C::mainNotes, QStringLiteral("12"), false, std::nullopt, true, 12, std::nullopt},
        {C::mainNotes, std::nullopt, true, 3, true, std::nullopt, std::nullopt},
        {C::mainNotes, QStringLiteral("abc"), false, std::nullopt, false, std::nullopt, std::nullopt},
        {C::bookDetail, QStringLiteral("12"), true, 7, true, std::nullopt, 7},
        {C::bookDetail, std::nullopt, true, std::nullopt, true, std::nullopt, 0},
        {C::bookDetail, std::nullopt, false, 7, true, std::nullopt, std::nullopt},
        {C::other, QStringLiteral("12"), true, 7, true, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // The context is created inside the loop, so each row starts from the defaults and the
        // global is reset before the next one.
        FakeNoteContext ctx;
        ctx.context = c.context;
        ctx.folder = c.folder;
        ctx.bookPage = c.bookPage;
        ctx.book = c.book;
        const auto r = ModelCreator::createContentModel(ops(R"([{"insert":"x"}])"), Cons::patterns());
        ASSERT_EQ(r.ok(), c.ok);
        if (c.ok) {
            EXPECT_EQ(r.value().folderId, c.folderId);
            EXPECT_EQ(r.value().bookId, c.bookId);
        }
    }
}

TEST(ModelCreatorTest, AttachmentsAndTags) {
    test::ScopedFakeClock clock(1700000000999);
    test::FakeCurrentUser user(QStringLiteral("u1"), QStringLiteral("NS"), QStringLiteral("stored"));
    // A web address gets no id and serves whole as both name and url. A local path gets an id, its
    // last part as the name and the full path as locationPath.
    const Media web = ModelCreator::CreateMedia(QStringLiteral("https://x.cn/a.png"));
    EXPECT_FALSE(web.id.has_value());
    EXPECT_EQ(web.name, QStringLiteral("https://x.cn/a.png"));
    EXPECT_EQ(web.url, QStringLiteral("https://x.cn/a.png"));
    const Media local = ModelCreator::CreateMedia(QStringLiteral("C:\\docs\\b.pdf"), 1);
    EXPECT_TRUE(local.id->endsWith(QStringLiteral("NS")));
    EXPECT_EQ(local.name, QStringLiteral("b.pdf"));
    EXPECT_EQ(local.locationPath, QStringLiteral("C:\\docs\\b.pdf"));
    EXPECT_EQ(local.duration, 0);
    EXPECT_EQ(local.action, 1);

    Media m = local;
    m.createTime = QStringLiteral("abc");
    // Text that is not a number cannot be used as a creation time, so the clock's seconds take its
    // place.
    EXPECT_EQ(ModelCreator::CreateUpMedia(m).create_time, 1700000000);
    m.createTime = QStringLiteral("1600000000");
    const UpdateMedia up = ModelCreator::CreateUpMedia(m);
    EXPECT_EQ(up.create_time, 1600000000);
    EXPECT_EQ(up.file_id, local.id);
    EXPECT_EQ(up.action, 1);

    const TagList tag = ModelCreator::createTagModel(QStringLiteral("work"), 2);
    // A tag belongs to userId(), unlike a note, which uses the stored id.
    EXPECT_EQ(tag.userId, QStringLiteral("u1"));
    EXPECT_EQ(tag.action, 2);
    // Ten digits show that the time is in seconds, since milliseconds would have thirteen.
    EXPECT_EQ(QString::number(*tag.create_time).size(), 10);
    EXPECT_EQ(tag.status, 0);
    EXPECT_EQ(tag.original_name, QString());
    EXPECT_EQ(tag.block_count, 0);

    const SearchNoteItem search = ModelCreator::createSearchNoteItem(QStringLiteral("q"));
    // A search entry keeps the full milliseconds, as text.
    EXPECT_EQ(search.createTime, QStringLiteral("1700000000999"));
    EXPECT_EQ(search.userId, QStringLiteral("u1"));
    const VideoThumbnail thumb =
        ModelCreator::createVideoThumbnail(QStringLiteral("n"), QStringLiteral("/t.png"));
    EXPECT_EQ(thumb.uniqueId, QStringLiteral("n"));
    EXPECT_EQ(thumb.videothumnnail, QStringLiteral("/t.png"));
    EXPECT_EQ(thumb.userId, QStringLiteral("u1"));
}
