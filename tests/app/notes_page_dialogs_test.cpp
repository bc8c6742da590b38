// What "存入笔记" makes of a note: the kept operations after its content, with the line break,
// tags, type and states the edit is sent with.
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include "app/notes_page_dialogs.h"
#include "notes/operations/content_list_controller.h"

using namespace vorlen;

namespace {

// Each test builds a note in memory, passes it with a JSON array of insert operations to
// withAddedText and checks the note that comes back. This helper makes content of a single item,
// and joined() flattens the result to one string, so the text cases compare what is written and
// not how it is split into items.
ContentItem text(const QString& insert) {
    ContentItem item;
    item.insert = insert;
    return item;
}

// Missing content reads as an empty list and an item without an insert adds nothing, so neither
// stops the comparison.
QString joined(const ContentBean& note) {
    QString out;
    for (const ContentItem& item : note.content.value_or(ContentList{})) {
        out += item.insert.value_or(QString());
    }
    return out;
}

}  // namespace

TEST(AddedText, ALineBreakGoesInFrontOnlyWhenTheContentDoesNotEndWithOne) {
    const struct {
        const char* name;
        ContentList content;
        QJsonArray operations;
        const char* expected;
    } cases[] = {
        {"ends with a line break", {text("旧\n")}, {QJsonObject{{"insert", "新\n"}}}, "旧\n新\n"},
        {"ends inside a line", {text("旧")}, {QJsonObject{{"insert", "新\n"}}}, "旧\n新\n"},
        {"empty content", {}, {QJsonObject{{"insert", "新\n"}}}, "新\n"},
        {"nothing kept, open line", {text("旧")}, {}, "旧\n"},
        {"nothing kept, closed line", {text("旧\n")}, {}, "旧\n"},
    };
    // Traced by row: "旧" with "新\n" added needs a break between them, giving "旧\n新\n", while "旧\n"
    // gets no second one. Empty content gets none in front, and with no operations an open line is
    // still closed.
    for (const auto& c : cases) {
        ContentBean note;
        note.content = c.content;
        const ContentBean out = NotesPageDialogs::withAddedText(note, c.operations);
        EXPECT_EQ(joined(out), QString::fromUtf8(c.expected)) << c.name;
    }
}

TEST(AddedText, InlineTagsJoinTheNotesTagsAndTheNoteBecomesTextAndImage) {
    ContentBean note;
    note.type = QStringLiteral("longNote");
    note.tags = QStringList{QStringLiteral("旧标签")};
    note.content = ContentList{text("图\n")};
    const ContentBean out =
        NotesPageDialogs::withAddedText(note, QJsonArray{QJsonObject{{"insert", "发票 #报销 金额\n"}}});
    EXPECT_EQ(out.type, QStringLiteral("textAndImage"));
    // Order counts here: the note's own tag stays first, and the inline one follows without its
    // "#".
    EXPECT_EQ(out.tags, (QStringList{QStringLiteral("旧标签"), QStringLiteral("报销")}));
    EXPECT_TRUE(out.searchStr.value_or(QString()).contains(QStringLiteral("金额")));
    // The note starts with one item, so a size above two means the added line came in as several
    // items.
    EXPECT_GT(out.content->size(), 2) << "the tag is an operation of its own";
}

TEST(AddedText, TheNoteIsSentAsAnEditUnlessItWasNeverSent) {
    const struct {
        std::optional<BlockActiveType> before;
        BlockActiveType after;
    } cases[] = {{BlockActiveType::unthing, BlockActiveType::edit},
                 {BlockActiveType::edit, BlockActiveType::edit},
                 {BlockActiveType::add, BlockActiveType::add}};
    for (const auto& c : cases) {
        ContentBean note;
        note.noteStatus = c.before;
        // Starting from success makes the check for uploading prove that the call changed the
        // state.
        note.isUploadSuccess = UploadStatusType::uploadSuccess;
        const ContentBean out =
            NotesPageDialogs::withAddedText(note, QJsonArray{QJsonObject{{"insert", "x\n"}}});
        // The fallback value only labels a failure message for a row without a status; it takes no
        // part in the check.
        EXPECT_EQ(out.noteStatus, c.after) << int(c.before.value_or(BlockActiveType::conflict));
        EXPECT_EQ(out.isUploadSuccess, UploadStatusType::uploading);
    }
}
