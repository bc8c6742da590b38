/*
 * Table and round-trip tests for the JSON reader and writer of a book cover. The reader accepts
 * several spellings for some keys and converts between numbers and text in some fields, while the
 * writer uses one spelling per field. Reading the written object must therefore give an equal
 * value. Names of the wrong kind make the whole read fail with an error that carries a key.
 */
#include "models/book_cover.h"

#include "model_test_util.h"

using namespace vorlen;

namespace {

struct BookCase {
    const char* name;
    const char* json;
    std::optional<qint64> bookId;
    std::optional<QString> bookName;
    qint64 syncState;
    BookOperationType operation;
};

TEST(BookCoverTest, ReadsAlternativeKeysAndNumbersAsText) {
    // An unreadable value does not fall through to the alternative key: book_id "abc" leaves
    // bookId empty although id is 5, whereas a null book_id lets id supply 5. Operation 7 becomes
    // initial, and the text "2" becomes deleted.
    const BookCase cases[] = {
        {"pushed id as text", R"({"id":"12"})", 12, std::nullopt, 0, BookOperationType::initial},
        {"book_id letters", R"({"book_id":"abc","id":5})", std::nullopt, std::nullopt, 0,
         BookOperationType::initial},
        {"null book_id falls back", R"({"book_id":null,"id":5})", 5, std::nullopt, 0,
         BookOperationType::initial},
        {"title as name", R"({"title":"书名"})", std::nullopt, QString("书名"), 0,
         BookOperationType::initial},
        {"book_name wins", R"({"book_name":"a","title":"b"})", std::nullopt, QString("a"), 0,
         BookOperationType::initial},
        {"operation out of range", R"({"operation_type":7,"sync_state":"3"})", std::nullopt, std::nullopt, 3,
         BookOperationType::initial},
        {"operation as text", R"({"operation_type":"2","sync_state":"x"})", std::nullopt, std::nullopt, 0,
         BookOperationType::deleted},
    };
    for (const auto& c : cases) {
        auto b = BookCover::fromJson(::test::obj(c.json));
        ASSERT_TRUE(b.ok()) << c.name;
        EXPECT_EQ(b.value().bookId, c.bookId) << c.name;
        EXPECT_EQ(b.value().bookName, c.bookName) << c.name;
        EXPECT_EQ(b.value().syncState, c.syncState) << c.name;
        EXPECT_EQ(b.value().operationType, c.operation) << c.name;
    }
}

TEST(BookCoverTest, WritesTheSixteenKeys) {
    auto b = BookCover::fromJson(::test::obj(
        R"({"title":"t","authors":"a","publishers":"p","book_isbn":978,"coverPath":"c","createdAt":"x",)"
        R"("user_id":"9","block_count":3,"operation_type":"2"})"));
    ASSERT_TRUE(b.ok());
    const QJsonObject j = b.value().toJson();
    // The input fills nine fields, yet sixteen keys are written, so fields without a value still
    // get a key.
    EXPECT_EQ(j.size(), 16);
    EXPECT_EQ(j.value("book_name").toString(), "t");
    EXPECT_FALSE(j.contains("title"));
    EXPECT_EQ(j.value("author").toString(), "a");
    EXPECT_EQ(j.value("publisher").toString(), "p");
    EXPECT_EQ(j.value("isbn").toString(), "978");
    EXPECT_EQ(j.value("cover").toString(), "c");
    EXPECT_EQ(j.value("created_at").toString(), "x");
    EXPECT_EQ(j.value("user_id").toInteger(), 9);
    EXPECT_EQ(j.value("operation_type").toInteger(), 2);
    EXPECT_EQ(j.value("sync_state").toInteger(), 0);

    auto back = BookCover::fromJson(j);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), b.value());
}

TEST(BookCoverTest, NonTextNamesFail) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"book_name":1})", "book_name"},
        {R"({"title":1})", "title"},
        {R"({"authors":[]})", "authors"},
        {R"({"publisher":true})", "publisher"},
    };
    for (const auto& [json, key] : cases) {
        auto b = BookCover::fromJson(::test::obj(json));
        ASSERT_FALSE(b.ok()) << json;
        // The error names the key found in the input, so a bad title reports title, not book_name.
        EXPECT_EQ(b.error().key, key) << json;
    }
}

}  // namespace
