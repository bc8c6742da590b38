// Search matches marked in the text operations of loaded notes.
#include "notes/search_highlighter.h"
#include "notes_fixture.h"

using namespace vorlen;
using notes::SearchHighlighter;

namespace {

ContentItem text(const QString& s) {
    return ContentItem{s, Attributes{}};
}

/// The runs as "text" and "[marked]" joined, embeds as "<kind:text>".
QString runs(const ContentList& items) {
    QString out;
    for (const auto& i : items) {
        if (i.attributes.type != ElementType::text) {
            out += QStringLiteral("<%1>").arg(i.insert.value_or(QString()));
        } else if (i.attributes.background == QString::fromLatin1(kSearchHitBackground)) {
            out += QLatin1Char('[') + i.insert.value_or(QString()) + QLatin1Char(']');
        } else {
            out += i.insert.value_or(QString());
        }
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
    const QList<Case> cases = {
        {"a+b", "xa+bx aab", "x|[a+b]|x aab|"}, {"(x)", "f(x) x", "f|[(x)]| x|"},
        {"ab abc", "abc", "[ab]|c|"},           {"note", "Note here note", "[Note]| here |[note]|"},
        {"ab", "abab", "[ab]|[ab]|"},           {"   ", "anything", "anything|"},
        {"x  y", "x y", "[x]| |[y]|"},          {"50%_off", "50%_off 50x_off", "[50%_off]| 50x_off|"},
    };
    for (const Case& c : cases) {
        QList<ContentBean> notes{ContentBean{}};
        notes[0].content = ContentList{text(c.text)};
        SearchHighlighter::setBlockSearchStr(notes, c.search);
        EXPECT_EQ(runs(*notes[0].content), c.expected) << c.search.toStdString();
    }
}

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
    EXPECT_EQ(out[3].attributes.bold, true);
    EXPECT_EQ(out[4].attributes.bold, true);
}

TEST(SearchHighlight, AppendRecordsAreMarkedWithTheirNote) {
    QList<ContentBean> notes{ContentBean{}};
    notes[0].content = ContentList{text("no hit")};
    ContentBean record;
    record.content = ContentList{text("hit me")};
    notes[0].appendRecords = {record};
    SearchHighlighter::setBlockSearchStr(notes, "hit");
    EXPECT_EQ(runs(*notes[0].appendRecords[0].content), "[hit]| me|");
}
