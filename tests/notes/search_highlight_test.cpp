// Search matches marked in the text operations of loaded notes.
#include "notes/search_highlighter.h"
#include "notes_fixture.h"

using namespace vorlen;
using notes::SearchHighlighter;

namespace {

// A run with default attributes, which runs() prints as plain text.
ContentItem text(const QString& s) {
    return ContentItem{s, Attributes{}};
}

/// The runs as "text" and "[marked]" joined, embeds as "<kind:text>".
QString runs(const ContentList& items) {
    QString out;
    for (const auto& i : items) {
        if (i.attributes.type != ElementType::text) {
            // The insert is optional, and an absent one prints as empty, so it still shows up as
            // "<>" in the comparison.
            out += QStringLiteral("<%1>").arg(i.insert.value_or(QString()));
        } else if (i.attributes.background == QString::fromLatin1(kSearchHitBackground)) {
            out += QLatin1Char('[') + i.insert.value_or(QString()) + QLatin1Char(']');
        } else {
            out += i.insert.value_or(QString());
        }
        // The bar follows every run, the last one too, so run boundaries are compared as well:
        // "[ab]|[ab]|" fails if two adjacent hits are merged into "[abab]|".
        out += QLatin1Char('|');
    }
    return out;
}

}  // namespace

TEST(SearchHighlight, RunsForSearchTexts) {
    struct Case {
        QString search;
        QString text;
        QString expected;
    };
    // The search text is split at spaces, and each term is matched literally and without regard to
    // case. "ab abc" over "abc" gives "[ab]|c|", as the term listed first takes the hit although
    // the second is longer. In "50%_off" the percent sign and underscore are plain characters, so
    // "50x_off" stays unmarked. Spaces alone hold no term and leave the text as one run.
    const QList<Case> cases = {
        {"a+b", "xa+bx aab", "x|[a+b]|x aab|"}, {"(x)", "f(x) x", "f|[(x)]| x|"},
        {"ab abc", "abc", "[ab]|c|"},           {"note", "Note here note", "[Note]| here |[note]|"},
        {"ab", "abab", "[ab]|[ab]|"},           {"   ", "anything", "anything|"},
        {"x  y", "x y", "[x]| |[y]|"},          {"50%_off", "50%_off 50x_off", "[50%_off]| 50x_off|"},
    };
    for (const Case& c : cases) {
        // The highlighter rewrites the content in place, so each case starts from a new note.
        QList<ContentBean> notes{ContentBean{}};
        notes[0].content = ContentList{text(c.text)};
        SearchHighlighter::setBlockSearchStr(notes, c.search);
        EXPECT_EQ(runs(*notes[0].content), c.expected) << c.search.toStdString();
    }
}

// Each item holds "word", the image inside its JSON, yet just the text run may be split. Marking
// inside an embed would break its value.
TEST(SearchHighlight, TagsLinksAndEmbedsAreNeverMarkedAndAttributesAreKept) {
    QList<ContentBean> notes{ContentBean{}};
    ContentItem bold = text("word bold");
    bold.attributes.bold = true;
    notes[0].content =
        ContentList{ContentItem{"word", Attributes::ofType(ElementType::tag)},
                    ContentItem{"word", Attributes::ofType(ElementType::link)},
                    ContentItem{R"({"image":"word.png"})", Attributes::ofType(ElementType::image)}, bold};
    SearchHighlighter::setBlockSearchStr(notes, "word");
    const ContentList& out = *notes[0].content;
    EXPECT_EQ(runs(out), R"(<word>|<word>|<{"image":"word.png"}>|[word]| bold|)");
    // The three embeds keep indexes 0 to 2, so 3 and 4 are the halves of "word bold". Both must
    // still be bold, or a search would strip formatting from the displayed note.
    EXPECT_EQ(out[3].attributes.bold, true);
    EXPECT_EQ(out[4].attributes.bold, true);
}

// The check is on the record alone; the note's own text "no hit" holds the term as well.
TEST(SearchHighlight, AppendRecordsAreMarkedWithTheirNote) {
    QList<ContentBean> notes{ContentBean{}};
    notes[0].content = ContentList{text("no hit")};
    ContentBean record;
    record.content = ContentList{text("hit me")};
    notes[0].appendRecords = {record};
    SearchHighlighter::setBlockSearchStr(notes, "hit");
    EXPECT_EQ(runs(*notes[0].appendRecords[0].content), "[hit]| me|");
}

TEST(SearchHighlight, ServerResultsAreMarkedEachByItsOwnTerms) {
    // A result's highlight carries its search words; without them, the runs the server wrapped
    // in its content fragments. A note without a highlight is not a search result.
    auto note = [](const QString& body, std::optional<Highlight> h) {
        ContentBean n;
        n.content = ContentList{text(body)};
        if (h) {
            // The highlight travels inside the note as JSON. Without one the field stays unset,
            // which is different from a highlight with an empty word list.
            n.highlight = h->toJson();
        }
        return n;
    };
    Highlight fromFragments;
    // No search words here, so the term comes from between the em tags: "Plan", which then marks
    // "plan" in the body.
    fromFragments.blockContent = QStringList{R"(the <em class="highlight">Plan</em> for)"};
    ContentBean withRecord = note("a+b and c", Highlight::withSearchWords({"a+b"}));
    withRecord.appendRecords = {note("note c", Highlight::withSearchWords({"c"})),
                                note("plain c", std::nullopt)};
    const QList<ContentBean> out = notes::ContentDataUtils::applyServerHighlight(
        {withRecord, note("plan (x)", Highlight::withSearchWords({"(x)"})), note("plan", std::nullopt),
         note("the plan", fromFragments), note("nothing", Highlight::withSearchWords({}))});
    ASSERT_EQ(out.size(), 5);
    // "c" is a term of the appended record, so the "c" in this body stays unmarked.
    EXPECT_EQ(runs(*out[0].content), "[a+b]| and c|") << "its own terms only";
    EXPECT_EQ(runs(*out[0].appendRecords[0].content), "note |[c]|");
    // A record without a highlight stays plain even though its note has one and a sibling record
    // searches for "c".
    EXPECT_EQ(runs(*out[0].appendRecords[1].content), "plain c|");
    EXPECT_EQ(runs(*out[1].content), "plan |[(x)]|");
    EXPECT_EQ(runs(*out[2].content), "plan|");
    EXPECT_EQ(runs(*out[3].content), "the |[plan]|");
    // An empty word list and no fragments leave no term, so the text comes back as one run.
    EXPECT_EQ(runs(*out[4].content), "nothing|");
    EXPECT_TRUE(notes::ContentDataUtils::applyServerHighlight({}).isEmpty());
}
