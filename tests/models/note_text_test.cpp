/*
 * Checks how editor operations are split into typed pieces and how tags, copy text, word counts
 * and quotes are taken from them. The table test reduces each result to text and kind, so that a
 * row can state the whole expected sequence. Splitting is tested both on a full operation list and
 * on a single run with its attributes, and the two treat blank runs differently.
 */
#include "models/note_text.h"

#include "foundation/cons.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace vorlen;

namespace {

// Text that is not a JSON array gives an empty array, so a broken literal shows up only as a
// missing result.
QJsonArray ops(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).array();
}

// Holds the two parts of a content item that the tables compare, so that rows need not spell out
// its other attributes.
struct Piece {
    QString insert;
    ElementType type;
};

std::vector<Piece> pieces(const ContentList& items) {
    std::vector<Piece> out;
    for (const auto& i : items) {
        // A missing insert gets a visible marker, because an empty insert is a valid result that
        // the rows expect as QString().
        out.push_back({i.insert.value_or(QStringLiteral("<none>")), i.attributes.type});
    }
    return out;
}

// Comparing vectors of Piece looks this up through the type's namespace, so it has to stay beside
// Piece.
bool operator==(const Piece& a, const Piece& b) {
    return a.insert == b.insert && a.type == b.type;
}

// GoogleTest finds this by the same lookup and uses it to show pieces readably in a failure.
void PrintTo(const Piece& p, std::ostream* os) {
    *os << "{" << p.insert.toStdString() << "," << enumName(p.type).toStdString() << "}";
}

}  // namespace

TEST(SplitWithPatternsTest, Table) {
    using T = ElementType;
    struct Case {
        const char* operations;
        std::vector<Piece> expected;
    };
    const QString long25 = QStringLiteral("#") + QString(25, QLatin1Char('x'));
    // The text before and after a match is kept even when empty, so "#tag" alone gives three
    // pieces. "#a#b" counts as a single tag. An embedded object becomes its compact JSON with
    // sorted keys, except styled-tag, which is reduced to its name. A blank run marked as a tag
    // turns into plain text.
    const Case cases[] = {
        {R"([{"insert":"word #tag end"}])",
         {{QStringLiteral("word "), T::text},
          {QStringLiteral("#tag"), T::tag},
          {QStringLiteral(" end"), T::text}}},
        {R"([{"insert":"#tag"}])",
         {{QString(), T::text}, {QStringLiteral("#tag"), T::tag}, {QString(), T::text}}},
        {R"([{"insert":"#a#b"}])",
         {{QString(), T::text}, {QStringLiteral("#a#b"), T::tag}, {QString(), T::text}}},
        // Runs of equal formatting are joined before splitting, so a split tag is whole again.
        {R"([{"insert":"#ta"},{"insert":"g x","attributes":{"type":"text"}}])",
         {{QString(), T::text}, {QStringLiteral("#tag"), T::tag}, {QStringLiteral(" x"), T::text}}},
        {R"([{"insert":"  ","attributes":{"type":"tag"}}])", {{QStringLiteral("  "), T::text}}},
        {R"([{"insert":"see https://a.com/x 好"}])",
         {{QStringLiteral("see "), T::text},
          {QStringLiteral("https://a.com/x"), T::link},
          {QStringLiteral(" 好"), T::text}}},
        {R"([{"insert":{"styled-embedQuote-mention":{"unique_id":"q","title":"t"}}}])",
         {{QStringLiteral(R"({"styled-embedQuote-mention":{"title":"t","unique_id":"q"}})"), T::quote}}},
        {R"([{"insert":{"styled-tag":{"name":"n"}}},{"insert":{"latex-math":"x"}}])",
         {{QStringLiteral("n"), T::tag}, {QStringLiteral(R"({"latex-math":"x"})"), T::formula}}},
        {R"([{"attributes":{"bold":true}}])", {{QStringLiteral("<none>"), T::text}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pieces(note_text::splitWithPatternsText(ops(c.operations), Cons::patterns())), c.expected)
            << c.operations;
    }
    const auto longTag = pieces(note_text::splitWithPatternsText(
        QJsonArray{QJsonObject{{QStringLiteral("insert"), long25}}}, Cons::patterns()));
    // The input is # and 25 letters. The tag takes # and 20 of them and gains a trailing space,
    // the other 5 become text, and an empty text piece closes the list.
    ASSERT_EQ(longTag.size(), 4u);
    EXPECT_EQ(longTag[1], (Piece{long25.left(21) + QLatin1Char(' '), T::tag}));
    EXPECT_EQ(longTag[2], (Piece{QStringLiteral("xxxxx"), T::text}));
    EXPECT_EQ(longTag[3], (Piece{QString(), T::text}));
}

TEST(SplitWithPatternsTest, LinkKindsAndBlankRuns) {
    const QJsonObject textMap{{QStringLiteral("type"), QStringLiteral("text")}};
    const auto withScheme =
        note_text::splitWithPatterns(QStringLiteral("https://a.cn"), Cons::patterns(), textMap);
    ASSERT_FALSE(withScheme.isEmpty());
    // Without this flag the loop would pass even if no link had been found.
    bool sawLink = false;
    for (const auto& item : withScheme) {
        if (item.attributes.type == ElementType::link) {
            EXPECT_EQ(item.attributes.link, QStringLiteral("https://a.cn"));
            sawLink = true;
        }
    }
    EXPECT_TRUE(sawLink);
    const auto bare = note_text::splitWithPatterns(QStringLiteral("x abc.COM y"), Cons::patterns(), textMap);
    bool bareLink = false;
    for (const auto& item : bare) {
        if (item.insert == QStringLiteral("abc.COM")) {
            EXPECT_EQ(item.attributes.type, ElementType::link);
            // A bare domain is recognised whatever its letter case, but it gets no link address.
            // Only the text with a scheme above carries one.
            EXPECT_FALSE(item.attributes.link.has_value());
            bareLink = true;
        }
    }
    EXPECT_TRUE(bareLink);
    // A blank run with the tag type gives nothing at this level, while the same blank with the
    // text type is kept as one item.
    EXPECT_TRUE(note_text::splitWithPatterns(QStringLiteral(" "), Cons::patterns(),
                                             QJsonObject{{QStringLiteral("type"), QStringLiteral("tag")}})
                    .isEmpty());
    EXPECT_EQ(note_text::splitWithPatterns(QStringLiteral(" "), Cons::patterns(), textMap).size(), 1);
}

TEST(NoteTextTest, TagsCopyValueWordsAndQuotes) {
    // Tags are taken from plain text without their #. The embedded styled-tag is not reported.
    EXPECT_EQ(
        note_text::getTagLists(ops(R"([{"insert":"a #one b #two"},{"insert":{"styled-tag":{"name":"x"}}}])")),
        QStringList({QStringLiteral("one"), QStringLiteral("two")}));
    const QString longTag = QStringLiteral("#") + QString(30, QLatin1Char('y'));
    // Of the 30 letters the first 20 form the tag, and the rest is dropped without starting
    // another tag.
    EXPECT_EQ(note_text::getTagLists(QJsonArray{QJsonObject{{QStringLiteral("insert"), longTag}}}),
              QStringList({QString(20, QLatin1Char('y'))}));

    // Runs without attributes and links are copied. The bold run, whose attributes have no type,
    // and the image are skipped, and the leading blank goes, which leaves "ac".
    EXPECT_EQ(
        note_text::getCopyValue(ops(
            R"([{"insert":" a"},{"insert":"b","attributes":{"bold":true}},{"insert":"c","attributes":{"type":"link"}},{"insert":"{}","attributes":{"type":"image"}}])")),
        QStringLiteral("ac"));

    ContentList twoLetters{{QStringLiteral("a\nb"), Attributes{}}};
    EXPECT_EQ(note_text::calculateNoteWordsNumber(twoLetters), 2);
    ContentList escaped{{QStringLiteral("a\\\nb"), Attributes{}}};
    // The literal is a, a backslash, a line break and b. A line break after a backslash is
    // counted, so the result is 4, while the plain one above adds nothing.
    EXPECT_EQ(note_text::calculateNoteWordsNumber(escaped), 4);
    // The ideographic space U+3000 must go as well, not just the ASCII blanks.
    EXPECT_EQ(note_text::removeWhitespaceAndNewlines(QStringLiteral(" a\t b\u3000c\n")),
              QStringLiteral("abc"));

    const auto quotes = note_text::getBlockQuoteList(
        ops(R"([{"insert":{"styled-embedQuote-mention":{"unique_id":"q1","title":"A"}}},
                {"insert":{"styled-embedQuote-mention":{"unique_id":"q1","title":"A"}}},
                {"insert":{"styled-embedQuote-mention":{"unique_id":"q2","title":"B"}}}])"),
        QStringLiteral("n"));
    // The repeated q1 is reported once. Each quote keeps the id it refers to as quote_unique_id,
    // while unique_id takes the note id passed in.
    ASSERT_EQ(quotes.size(), 2);
    EXPECT_EQ(quotes[1].value(QStringLiteral("quote_unique_id")).toString(), QStringLiteral("q2"));
    EXPECT_EQ(quotes[1].value(QStringLiteral("unique_id")).toString(), QStringLiteral("n"));
}
