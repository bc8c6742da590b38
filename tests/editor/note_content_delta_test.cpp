/*
 * Checks the conversion between stored note content, a list of text items with attributes, and the
 * editor's Delta, in both directions. The first test turns a stored list into a Delta, compares it
 * with one built by hand, then converts it back. The second covers forms that only one side uses.
 * Whole lists are compared as compact JSON, so a mismatch prints readable text.
 */
#include "editor/note_content_delta.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

namespace vorlen::editor {
namespace {

Attributes bold() {
    Attributes a;
    a.bold = true;
    return a;
}

std::string text(const ContentList& items) {
    return QJsonDocument(contentListToJson(items)).toJson(QJsonDocument::Compact).toStdString();
}

// Text that is not a JSON object gives an empty object instead of a failure, so the literals
// passed in have to be valid.
QJsonObject obj(const char* json) {
    return QJsonDocument::fromJson(json).object();
}

TEST(NoteContentDelta, StoredContentRoundTripsThroughTheEditorDocument) {
    const ContentList stored{
        {QStringLiteral("hello "), bold()},
        {QStringLiteral("#abc"), Attributes::ofType(ElementType::tag)},
        {QStringLiteral(R"({"styled-image":{"file_id":"f1","path":"a.png"}})"),
         Attributes::ofType(ElementType::image)},
        {QStringLiteral(R"({"latex-math":"x^2"})"), Attributes::ofType(ElementType::formula)},
        {QStringLiteral(R"({"styled-embedQuote-mention":{"title":"t>>","unique_id":"n1"}})"),
         Attributes::ofType(ElementType::quote)},
        {QStringLiteral("{broken"), Attributes::ofType(ElementType::image)},
        {QStringLiteral("\n"), Attributes{}},
    };
    const Delta doc = NoteContentDelta::toDelta(stored);
    // Items whose text parses as JSON become embeds. "{broken" does not parse, so it stays plain
    // text but keeps its image type, which lets it come back unchanged.
    const Delta expected =
        Delta()
            .insert(QStringLiteral("hello "), {{"bold", true}})
            .insert(QStringLiteral("#abc"), {{"type", "tag"}})
            .insertEmbed(obj(R"({"styled-image":{"file_id":"f1","path":"a.png"}})"), {{"type", "image"}})
            .insertEmbed(obj(R"({"latex-math":"x^2"})"), {{"type", "formula"}})
            .insertEmbed(obj(R"({"styled-embedQuote-mention":{"title":"t>>","unique_id":"n1"}})"),
                         {{"type", "quote"}})
            .insert(QStringLiteral("{broken"), {{"type", "image"}})
            .insert(QStringLiteral("\n"));
    EXPECT_EQ(doc, expected);
    // An embed counts as one character: 6 for "hello ", 4 for "#abc", 3 embeds, 7 for "{broken"
    // and 1 for the line break, 21 in all.
    EXPECT_EQ(doc.plainText().size(), 6 + 4 + 3 + 7 + 1);
    // The splitter leaves empty text pieces around a cut-out tag; they carry nothing.
    ContentList back = NoteContentDelta::toContent(doc);
    // Both conditions are needed: an empty item that still carries attributes is kept and fails
    // the comparison below.
    back.removeIf([](const ContentItem& i) { return i.insert == QString() && i.attributes == Attributes{}; });
    EXPECT_EQ(text(back), text(stored));
}

TEST(NoteContentDelta, EditorOnlyFormsBecomeStoredItems) {
    Attributes hit;
    hit.background = QString::fromLatin1(kSearchHitBackground);
    // The search highlight never enters the editor.
    EXPECT_EQ(NoteContentDelta::toDelta({{QStringLiteral("x"), hit}}), Delta().insert(QStringLiteral("x")));

    const Delta doc = Delta()
                          .insert(QStringLiteral("a "))
                          .insertEmbed(obj(R"({"styled-tag":{"name":"#t"}})"))
                          .insertEmbed(obj(R"({"divider":""})"))
                          .insert(QStringLiteral("\n"));
    // Neither embed has a type attribute. The tag is reduced to its name, while the divider keeps
    // its JSON as text and is typed as a quote.
    const ContentList items = NoteContentDelta::toContent(doc);
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0], (ContentItem{QStringLiteral("a "), Attributes{}}));
    EXPECT_EQ(items[1], (ContentItem{QStringLiteral("#t"), Attributes::ofType(ElementType::tag)}));
    EXPECT_EQ(items[2].attributes.type, ElementType::quote);
    EXPECT_EQ(items[2].insert, QStringLiteral(R"({"divider":""})"));
    // An empty document gives no items at all, not one empty item.
    EXPECT_TRUE(NoteContentDelta::toContent(Delta()).isEmpty());
}

}  // namespace
}  // namespace vorlen::editor
