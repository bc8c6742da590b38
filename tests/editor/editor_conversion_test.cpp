#include "editor/delta_to_markdown.h"
#include "editor/embed_catalogue.h"
#include "editor/latex_math.h"
#include "editor/markdown_parser.h"
#include "editor/markdown_to_delta.h"
#include "editor/paste_detection.h"
#include "editor/paste_routes.h"
#include "editor/text_patterns.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <algorithm>

using namespace vorlen::editor;

namespace {

// Two Deltas are compared through this text, so op boundaries and attributes count as well as the
// characters. Qt writes object keys in sorted order, which is why "attributes" stands before
// "insert" in the expected strings.
QString json(const Delta& d) {
    return QString::fromUtf8(QJsonDocument(d.toJson()).toJson(QJsonDocument::Compact));
}

QList<QJsonObject> embeds(const Delta& d) {
    QList<QJsonObject> out;
    for (const auto& op : d.ops()) {
        if (op.isEmbed()) {
            out.append(op.embed);
        }
    }
    return out;
}

// A Delta keeps the format of a line on its line break, not on its text, so this looks for the
// first break after the text and returns the attributes of the op holding it. The text must occur
// in the Delta and its line must end with a break.
QJsonObject attrsOfLine(const Delta& d, const QString& text) {
    const QString plain = d.plainText();
    const qsizetype at = plain.indexOf(text);
    const qsizetype nl = plain.indexOf(QLatin1Char('\n'), at);
    int pos = 0;
    for (const auto& op : d.ops()) {
        // With "Title" and then "\n" as two ops, the break is at 5: 5 < 0 + 5 fails, pos becomes
        // 5, and 5 < 5 + 1 picks the second op. An embed counts as one on both sides, so offsets
        // stay in step.
        if (nl < pos + op.length()) {
            return op.attributes;
        }
        pos += op.length();
    }
    return {};
}

}  // namespace

TEST(MarkdownToDeltaTables, PlaceholdersAndEmbeds) {
    const QString table = QStringLiteral("|a|b|\n|-|-|\n|1|2|");
    // With true, a break is put before the placeholder so that it starts its own line; with false,
    // the placeholder opens the text directly.
    EXPECT_TRUE(MarkdownToDelta::preprocessTables(table, true).processedText.startsWith(QLatin1Char('\n')));
    EXPECT_TRUE(
        MarkdownToDelta::preprocessTables(table, false).processedText.startsWith(QStringLiteral("<<<TABLE")));
    const Delta d = MarkdownToDelta::markdownToDeltaIsolate(table);
    const auto e = embeds(d);
    // Stops the test here if the count is wrong, since the next lines read the first entry. The
    // same guard is used before indexing further down.
    ASSERT_EQ(e.size(), 1);
    const auto data = TableData::fromJson(e[0].value(QStringLiteral("table")));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->headers, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(data->rows, (QList<QStringList>{{QStringLiteral("1"), QStringLiteral("2")}}));
    EXPECT_EQ(data->alignments, (QStringList{QStringLiteral("left"), QStringLiteral("left")}));

    struct Case {
        QString text;
        int tables;
    };
    const QList<Case> cases = {
        {QStringLiteral("|a|b|\n|-|-|"), 0},               // header and separator only
        {QStringLiteral("|a|b| \n|-|-| \n|1|2| "), 0},     // blanks after the last bar
        {QStringLiteral("|a|b|\n|-|-\n|1|2|"), 0},         // separator without closing bar
        {QStringLiteral("|a|b|\n|-|-|\n|1|2|\n|3|4"), 1},  // last row cut at its last bar
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MarkdownToDelta::preprocessTables(c.text).tables.size(), c.tables) << c.text.toStdString();
    }
    const auto cut = MarkdownToDelta::preprocessTables(QStringLiteral("|a|b|\n|-|-|\n|1|2|\n|3|4"));
    // The last row "|3|4" has its final bar behind the 3, so "|3|" goes into the table and the "4"
    // is left over as a line after the placeholder.
    EXPECT_TRUE(cut.processedText.endsWith(QStringLiteral(">>>\n4")));
    // The placeholders of a Delta become the cut tables; one of no cut table stays as text.
    const Delta placed = MarkdownToDelta::insertTables(
        Delta().insert(QStringLiteral("x\n<<<TABLE_PLACEHOLDER_0>>>\n<<<TABLE_PLACEHOLDER_1>>>y")),
        cut.tables);
    EXPECT_EQ(embeds(placed), QList<QJsonObject>{Embeds::table(cut.tables.first().data)});
    EXPECT_EQ(placed.plainText(), QStringLiteral("x\n\uFFFC\n<<<TABLE_PLACEHOLDER_1>>>y"));

    const auto aligned =
        MarkdownToDelta::parseMarkdownTable(QStringLiteral("|a|b|c|\n|:-:|-:|:-|\n|1||3|\n|1|2|3|4|"));
    ASSERT_TRUE(aligned);
    EXPECT_EQ(aligned->alignments,
              (QStringList{QStringLiteral("center"), QStringLiteral("right"), QStringLiteral("left")}));
    // The empty cell of "|1||3|" is dropped, so the 3 moves to the second column and the row is
    // filled up at its end to the three header columns. In the next row the fourth cell goes
    // beyond the header and is cut off.
    EXPECT_EQ(aligned->rows[0], (QStringList{QStringLiteral("1"), QStringLiteral("3"), QString()}));
    EXPECT_EQ(aligned->rows[1].size(), 3);
}

// The table and formula embeds are read from JSON text written for them: each holds exactly the
// strings a value-by-value build holds, whatever they contain.
TEST(MarkdownToDeltaTables, WrittenEmbedsHoldTheirStringsAsBuilt) {
    // These are the strings where written JSON can go wrong: characters that need an escape, a NUL
    // in the middle, characters outside the basic plane stored as surrogate pairs, and single
    // surrogates, which have no valid UTF-8 form.
    const QString texts[] = {
        QStringLiteral("plain"),
        QStringLiteral("quote \" backslash \\ slash /"),
        QStringLiteral("controls \u0001\t\n\r\u001f and nul ") + QChar(0) + QStringLiteral(" end"),
        QStringLiteral("é ß 标题 \u20AC \uFFFD \uFFFF"),
        QString::fromUtf16(u"\U0001F600 and \U00010000 pairs"),
        QString::fromUtf16(u"lone \xD800 high"),
        QString::fromUtf16(u"lone \xDC00 low"),
        QString(),
    };
    for (const QString& t : texts) {
        EXPECT_EQ(Embeds::latexMath(t), (QJsonObject{{QStringLiteral("latex-math"), t}})) << t.toStdString();
        // The string is used as a header and as a cell, since the two are written into different
        // arrays.
        const TableData table{{t, QStringLiteral("b")}, {{QStringLiteral("1"), t}}, {QStringLiteral("left")}};
        const QJsonObject embed = Embeds::table(table);
        // fromJson gives an optional; an empty one equals no table, so a failed read fails here
        // too.
        EXPECT_EQ(TableData::fromJson(embed.value(QStringLiteral("table"))), table) << t.toStdString();
        const QJsonObject built{{QStringLiteral("headers"), QJsonArray{t, QStringLiteral("b")}},
                                {QStringLiteral("rows"), QJsonArray{QJsonArray{QStringLiteral("1"), t}}},
                                {QStringLiteral("alignments"), QJsonArray{QStringLiteral("left")}}};
        // The round trip above would also pass if writer and reader shared a mistake in the
        // layout, so the embed is compared with an object built by hand as well.
        EXPECT_EQ(embed, (QJsonObject{{QStringLiteral("table"), built}})) << t.toStdString();
    }
}

// The conversion writes a table's embed straight from its lines: the same embed as the table's
// parsed data gives, for aligned, short, long and empty rows and cells of every kind.
TEST(MarkdownToDeltaTables, ConvertedEmbedsEqualTheParsedTables) {
    // Beyond a plain table, the runs cover rows shorter and longer than the header, a single
    // column with characters to escape, "\r\n" line ends, a blank header cell, and two header
    // cells over a one-column separator with a lone surrogate in the row.
    const QString runs[] = {
        QStringLiteral("|a|b|\n|-|-|\n|1|2|"),
        QStringLiteral("| a | b | c |\n|:-:|-:|:-|\n|1||3|\n|1|2|3|4|\n| | |\n|x|"),
        QStringLiteral("|h|\n| --- |\n|\"q\" \\ \u0001|\n|标题 😀 é|"),
        QStringLiteral("|a|b|\r\n|---|---|\r\n| 1 | 2 |\r\n|3|4|"),
        QStringLiteral("|a| |b|\n|-|-|-|\n|1|2|3|"),
        QStringLiteral("|h|k|\n|-|\n|") + QChar(0xD800) + QStringLiteral("|y|"),
    };
    for (const QString& run : runs) {
        const auto parsed = MarkdownToDelta::parseMarkdownTable(run);
        ASSERT_TRUE(parsed) << run.toStdString();
        // Both entry points are checked, as each must turn the run into the same single embed.
        for (const Delta& d :
             {MarkdownToDelta::markdownToDeltaIsolate(run), MarkdownToDelta::pasteConversion(run, 0)}) {
            const auto e = embeds(d);
            ASSERT_EQ(e.size(), 1) << run.toStdString();
            EXPECT_EQ(e[0], Embeds::table(*parsed)) << run.toStdString();
        }
    }
}

// Runs of tables whose embeds are written straight from their lines (and the rest of the stream):
// cells with zero-width characters, lone surrogates, escapes, wide spaces, formulas around them,
// more columns and lines than the scanner keeps in place, and dozens of tables in one text. The
// random runs hold dollar signs too: no formula around a table takes its placeholder in.
TEST(MarkdownToDeltaTables, WrittenEmbedsEqualTheParsedTablesOverRandomRuns) {
    // Bars and line breaks are listed more than once so that they are drawn more often; otherwise
    // few of the random texts would hold a table.
    const QStringList alphabet = {
        QStringLiteral("|"),      QStringLiteral("|"),   QStringLiteral("|"),
        QStringLiteral("-"),      QStringLiteral(":"),   QStringLiteral(" "),
        QStringLiteral("\n"),     QStringLiteral("\n"),  QStringLiteral("\r"),
        QStringLiteral("a"),      QStringLiteral("标"),  QStringLiteral("\u200B"),
        QStringLiteral("\""),     QStringLiteral("\\"),  QStringLiteral("\u0001"),
        QStringLiteral("\u3000"), QStringLiteral("\t"),  QString::fromUtf16(u"\U0001F600"),
        QString(QChar(0xD800)),   QStringLiteral("&"),   QStringLiteral("x^{2}"),
        QStringLiteral("**"),     QStringLiteral("- ["), QStringLiteral("$"),
        QStringLiteral("$$"),
    };
    // The seed is fixed, so a failing text comes back on the next run. Each draw moves the state
    // on, so adding or removing a draw changes the texts that follow it.
    uint32_t seed = 11;
    // A linear congruential generator; the unsigned 32-bit product may overflow, which is defined
    // to wrap around.
    auto next = [&] { return seed = seed * 1664525U + 1013904223U; };
    // The low bits of such a generator repeat after few draws, so they are shifted away before the
    // remainder is taken.
    const auto pick = [&] { return alphabet.at(qsizetype(next() >> 8) % alphabet.size()); };
    // Header lines without cells are warned about; thousands of warnings say nothing here.
    QLoggingCategory::setFilterRules(QStringLiteral("vorlen.editor.markdown.warning=false"));
    int tables = 0;
    for (int round = 0; round < 1500; ++round) {
        // Blocks of a header, a separator line and rows (each line "|", cells of the alphabet,
        // "|"), now and then a line of the alphabet alone between them.
        const auto cells = [&] {
            QString line = QStringLiteral("|");
            // Takes zero to six pieces. A piece can itself be a bar or a line break, so one call
            // may give several cells or even several lines.
            for (int i = int(next() % 7); i > 0; --i) {
                line += pick();
            }
            return line + QLatin1Char('|');
        };
        // The separator with a zero-width space becomes "|--|" once removeZeroWidth has run, and
        // the last one has a letter among its dashes, so tables are not formed behind each header.
        const QString separators[] = {QStringLiteral("|---|:-:|"),  QStringLiteral("|-|"),
                                      QStringLiteral("|:-|-:|:|"),  QStringLiteral("| --- |"),
                                      QStringLiteral("|-\u200B-|"), QStringLiteral("|-a-|")};
        QString text;
        for (int block = int(next() % 3) + 1; block > 0; --block) {
            QStringList lines = {cells(), separators[next() % 6]};
            for (int row = int(next() % 5); row > 0; --row) {
                lines.append(next() % 8 == 0 ? pick() + pick() : cells());
            }
            if (next() % 4 == 0) {
                lines.prepend(pick() + pick());
            }
            text += lines.join(next() % 4 == 0 ? QStringLiteral("\r\n") : QStringLiteral("\n")) +
                    QLatin1Char('\n');
        }
        // The expected tables come from the same steps the conversion starts with, in the same
        // order: zero-width characters out, bracket items protected, tables cut. Leaving one out
        // could make a line count as a row here and not in the conversion.
        const auto cut = MarkdownToDelta::preprocessTables(
            MarkdownToDelta::protectNonCheckboxLists(removeZeroWidth(text)).processedText, true);
        tables += int(cut.tables.size());
        QList<QJsonObject> expected;
        for (const auto& t : cut.tables) {
            expected.append(Embeds::table(t.data));
        }
        // The dollar pieces can also produce formula embeds, so the comparison is narrowed to
        // tables.
        const auto tableEmbeds = [](const Delta& d) {
            QList<QJsonObject> out;
            for (const auto& e : embeds(d)) {
                if (e.contains(QStringLiteral("table"))) {
                    out.append(e);
                }
            }
            return out;
        };
        // Placeholders of the data path and embeds of the written path stand in the same order.
        ASSERT_EQ(tableEmbeds(MarkdownToDelta::markdownToDeltaIsolate(text)), expected) << text.toStdString();
        ASSERT_EQ(tableEmbeds(MarkdownToDelta::pasteConversion(text, 0)), expected) << text.toStdString();
    }
    // Clears the rule set above, so that the converter's warnings show again in later tests.
    QLoggingCategory::setFilterRules(QString());
    // Guards the test itself: if the random texts stopped forming tables, two empty lists would
    // compare equal in each round and nothing would be checked.
    EXPECT_GT(tables, 400);

    // Wider and longer than the room kept in place, and many tables in one text.
    QString wide = QStringLiteral("|");
    QString separator = QStringLiteral("|");
    // Forty columns, the first and every third after it centred, and the others with plain dashes.
    for (int c = 0; c < 40; ++c) {
        wide += QStringLiteral(" c%1 |").arg(c);
        separator += c % 3 == 0 ? QStringLiteral(":-:|") : QStringLiteral("---|");
    }
    QString run = wide + QLatin1Char('\n') + separator;
    // The first cell grows by seven characters a row, from none to 203, and the second holds
    // characters that need an escape. Just two cells are given for forty columns, so the rest has
    // to be filled up.
    for (int r = 0; r < 30; ++r) {
        run += QStringLiteral("\n|") + QString(r * 7, QChar(u'标')) + QStringLiteral("|\"\\\u0002|");
    }
    QString many;
    // Odd numbers take the wide table and even ones a one-cell table, each behind a line with a
    // formula, so placeholder numbers reach two digits and formulas and tables take turns.
    for (int t = 0; t < 25; ++t) {
        many += QStringLiteral("p $x_%1$ q\n").arg(t) +
                (t % 2 ? run : QStringLiteral("|a|\n|-|\n|%1|").arg(t)) + QStringLiteral("\n\n");
    }
    const auto cut = MarkdownToDelta::preprocessTables(many, true);
    // The blank lines keep neighbouring tables apart; a smaller count would mean that runs were
    // joined or missed.
    ASSERT_EQ(cut.tables.size(), 25);
    QList<QJsonObject> expected;
    for (const auto& t : cut.tables) {
        expected.append(Embeds::table(t.data));
    }
    QList<QJsonObject> got;
    for (const auto& e : embeds(MarkdownToDelta::markdownToDeltaIsolate(many))) {
        if (e.contains(QStringLiteral("table"))) {
            got.append(e);
        }
    }
    EXPECT_EQ(got, expected);
}

// The whole conversion's single stream gives the Delta its passes give one after another, for
// texts of formulas (each kind of mark alone and together), bold, brackets and tables.
TEST(MarkdownToDeltaPasses, TheStreamEqualsThePassesInTurn) {
    // The reference, with each pass working on the finished result of the one before. Tables stay
    // placeholders until the formulas are done, so a dollar sign in a cell is not read as a
    // formula, and the bracket items go back last, when nothing can reinterpret them.
    const auto inTurn = [](const QString& markdown) {
        const auto prot = MarkdownToDelta::protectNonCheckboxLists(removeZeroWidth(markdown));
        const auto cut = MarkdownToDelta::preprocessTables(prot.processedText, true);
        Delta d = MarkdownParser::toDelta(MarkdownToDelta::removeCodeBlocks(cut.processedText));
        d = MarkdownToDelta::processUnparsedBold(std::move(d));
        d = LatexMathHandler::processLatexMathInDelta(std::move(d));
        d = MarkdownToDelta::insertTables(std::move(d), cut.tables);
        return MarkdownToDelta::restoreProtectedItems(std::move(d), prot.items);
    };
    // Whole marks, a complete small table and a list item with a bracket are single pieces here,
    // since single characters would seldom line up to form them.
    const QStringList alphabet = {
        QStringLiteral("$"),
        QStringLiteral("$$"),
        QStringLiteral("\\frac{a}{b}"),
        QStringLiteral("\\alpha"),
        QStringLiteral("{"),
        QStringLiteral("}"),
        QStringLiteral("^"),
        QStringLiteral("_"),
        QStringLiteral("x"),
        QStringLiteral(" "),
        QStringLiteral("\n"),
        QStringLiteral("("),
        QStringLiteral(")"),
        QStringLiteral("["),
        QStringLiteral("]"),
        QStringLiteral("**"),
        QStringLiteral("*"),
        QStringLiteral("- "),
        QStringLiteral("- [备注] "),
        QStringLiteral("|a|\n|-|\n|b|\n"),
        QStringLiteral("标"),
        QStringLiteral("# "),
        QStringLiteral("`"),
        QStringLiteral("\u200B"),
    };
    uint32_t seed = 5;
    auto next = [&] { return seed = seed * 1664525U + 1013904223U; };
    for (int round = 0; round < 1500; ++round) {
        QString text;
        for (int i = int(next() % 30); i > 0; --i) {
            text += alphabet.at(qsizetype(next() >> 8) % alphabet.size());
        }
        // The JSON must be the same, so the stream has to split the text into the same ops as the
        // passes do, not merely give the same characters.
        ASSERT_EQ(json(MarkdownToDelta::markdownToDeltaIsolate(text)), json(inTurn(text)))
            << text.toStdString();
    }
}

TEST(MarkdownToDeltaPasses, ListsBracketsNumbersAndCleanUp) {
    EXPECT_TRUE(MarkdownToDelta::markdownToDeltaIsolate(QString()).isEmpty());
    // The second argument is the paste position: 3 becomes a retain of three characters, which
    // stays even when there is nothing to insert. For position 0 no retain is written, so an empty
    // paste gives an empty Delta.
    EXPECT_EQ(json(MarkdownToDelta::pasteConversion(QString(), 3)), QStringLiteral("[{\"retain\":3}]"));
    EXPECT_TRUE(MarkdownToDelta::pasteConversion(QString(), 0).isEmpty());

    // A blank or an "x" in the brackets makes a task, also when nested. Any other word there is
    // ordinary text: the brackets stay visible and the line is a plain bullet.
    const Delta tasks = MarkdownToDelta::markdownToDeltaIsolate(
        QStringLiteral("- [ ] todo\n- [x] done\n  - [ ] nested\n- [重要] first\n- [备注] second"));
    EXPECT_EQ(attrsOfLine(tasks, QStringLiteral("todo")).value(QStringLiteral("list")),
              QStringLiteral("unchecked"));
    EXPECT_EQ(attrsOfLine(tasks, QStringLiteral("done")).value(QStringLiteral("list")),
              QStringLiteral("checked"));
    EXPECT_EQ(attrsOfLine(tasks, QStringLiteral("nested")).value(QStringLiteral("list")),
              QStringLiteral("unchecked"));
    EXPECT_TRUE(tasks.plainText().contains(QStringLiteral("[重要] first")));
    EXPECT_TRUE(tasks.plainText().contains(QStringLiteral("[备注] second")));
    EXPECT_EQ(attrsOfLine(tasks, QStringLiteral("first")).value(QStringLiteral("list")),
              QStringLiteral("bullet"));

    const QString numbered = QStringLiteral("1. one\n2. two");
    // This path rewrites "1. " to "1、 ", so the number stays as typed text and the line is no
    // list. The paste path below leaves the number alone and gets an ordered list.
    const Delta sync = MarkdownToDelta::markdownToDeltaIsolate(numbered);
    EXPECT_TRUE(sync.plainText().startsWith(QStringLiteral("1、 one\n2、 two")));
    EXPECT_FALSE(attrsOfLine(sync, QStringLiteral("one")).contains(QStringLiteral("list")));
    const Delta paste = MarkdownToDelta::pasteConversion(numbered, 0);
    EXPECT_EQ(attrsOfLine(paste, QStringLiteral("one")).value(QStringLiteral("list")),
              QStringLiteral("ordered"));

    // Images, citation marks and footnote definitions are removed where they stand. The footnote
    // goes without its line break, which leaves the empty line before "d".
    EXPECT_EQ(MarkdownToDelta::removeCodeBlocks(QStringLiteral("a![x](y.png)b[citation:12]c\n[^1]: note\nd")),
              QStringLiteral("abc\n\nd"));
    EXPECT_EQ(MarkdownToDelta::markdownToDeltaIsolate(QStringLiteral("a\u200Db")).plainText(),
              QStringLiteral("ab\n"));
    // Zero-width characters are found at every place of a text scanned eight at a time; their
    // neighbours in the code table stay.
    for (const char16_t zero : {u'\u200B', u'\u200C', u'\u200D', u'\uFEFF'}) {
        // Nineteen characters make two groups of eight and a rest of three, so the loop visits
        // each place within a group as well as the tail.
        for (qsizetype at = 0; at < 19; ++at) {
            QString text(19, QLatin1Char('a'));
            text[at] = QChar(zero);
            EXPECT_EQ(removeZeroWidth(text), QString(18, QLatin1Char('a'))) << int(zero) << " at " << at;
        }
    }
    const QString kept = QString::fromUtf16(u"a\u200A\u200E\uFEFE\uFF00b\u200A\u200E\uFEFE\uFF00\u200Ac");
    EXPECT_EQ(removeZeroWidth(kept), kept);

    Delta unparsed;
    unparsed.insert(QStringLiteral("x **y** z"));
    // The text op is split in three: "x ", then "y" with bold, then " z". The asterisks are gone
    // from the result.
    const Delta bold = MarkdownToDelta::processUnparsedBold(unparsed);
    EXPECT_EQ(json(bold),
              QStringLiteral("[{\"insert\":\"x \"},{\"attributes\":{\"bold\":true},\"insert\":\"y\"},"
                             "{\"insert\":\" z\"}]"));
    const Delta headed =
        MarkdownToDelta::markdownToDeltaIsolate(QStringLiteral("# T\n\n**b** and `c`\n\n---"));
    EXPECT_EQ(attrsOfLine(headed, QStringLiteral("T")).value(QStringLiteral("header")).toInt(), 1);
    // value(0) gives an empty object when there is no embed, so a missing divider fails the
    // comparison and does not read past the list.
    EXPECT_EQ(embeds(headed).value(0), (QJsonObject{{QStringLiteral("divider"), QStringLiteral("hr")}}));
}

TEST(MarkdownToDeltaPasses, BulletLinkIsNotProtected) {
    // Both lines start with a dash and a bracket, but in the first the bracket is followed
    // directly by "(", which makes it a link for the parser and no item to protect.
    const Delta d =
        MarkdownToDelta::markdownToDeltaIsolate(QStringLiteral("- [site](https://a.b)\n- [备注] x"));
    bool linked = false;
    // The link may sit in any op, so all are scanned for one that has both the text and the
    // address.
    for (const auto& op : d.ops()) {
        linked |= op.text == QStringLiteral("site") &&
                  op.attributes.value(QStringLiteral("link")) == QStringLiteral("https://a.b");
    }
    EXPECT_TRUE(linked);
    EXPECT_TRUE(d.plainText().contains(QStringLiteral("[备注] x")));
}

// Bracket items are found by hand where a pattern ("^(\\s*-\\s+\\[([^\\]]*)\\]\\s*)(.*)" over lines,
// JavaScript blanks) found them: over random texts of dashes, blanks of every kind, brackets,
// marks and line breaks, the same items and the same protected text.
TEST(MarkdownToDeltaPasses, BracketItemsAreThePatternsMatches) {
    // The reference for the hand-written search. For "- [备注] x" the item kept is the whole match,
    // and the text passed on is "- [PROTECTED] x", so the parser still sees a bullet.
    const auto byPattern = [](const QString& text) {
        const auto compile = [](const char* pattern) {
            return QRegularExpression(jsPattern(QString::fromUtf8(pattern)),
                                      QRegularExpression::MultilineOption);
        };
        // Group 1 runs from the line start through the bracket and the blanks behind it, group 2
        // is the text in the brackets, and group 3 the rest of the line. Being static, the
        // patterns are compiled once for all 4000 rounds.
        static const QRegularExpression item = compile("^(\\s*-\\s+\\[([^\\]]*)\\]\\s*)(.*)");
        static const QRegularExpression checkbox = compile("^(\\s*-\\s+\\[(\\s|x|X)\\]\\s*)");
        static const QRegularExpression bracket(QStringLiteral("\\[[^\\]]*\\]"));
        MarkdownToDelta::Protected out;
        qsizetype last = 0;
        auto it = item.globalMatch(text);
        while (it.hasNext()) {
            const auto m = it.next();
            const QString rest = m.captured(3);
            // Group 1 takes in blanks after the bracket, so ending in "]" means that none
            // followed. "- [a](b" is therefore a link, while "- [a] (b" is an item to protect.
            const bool isLink = m.captured(1).endsWith(QLatin1Char(']')) && rest.startsWith(QLatin1Char('('));
            if (checkbox.match(m.captured(0)).hasMatch() || isLink) {
                // last is left where it was, so the skipped match is copied unchanged along with
                // the text before the next item.
                continue;
            }
            out.items.append(m.captured(0));
            QString head = m.captured(1);
            // Replaces the bracket in the head alone, so brackets later in the line stay as
            // written.
            head.replace(bracket, QStringLiteral("[PROTECTED]"));
            out.processedText += text.mid(last, m.capturedStart() - last) + head + rest;
            last = m.capturedEnd();
        }
        out.processedText += text.mid(last);
        return out;
    };
    // The ideographic space and U+FEFF are blanks in a JavaScript pattern and so are part of the
    // comparison. Dashes, spaces and line breaks are doubled to make list items likely.
    const QStringList alphabet = {
        QStringLiteral("-"),      QStringLiteral("-"),  QStringLiteral(" "),   QStringLiteral(" "),
        QStringLiteral("\n"),     QStringLiteral("\n"), QStringLiteral("["),   QStringLiteral("]"),
        QStringLiteral("x"),      QStringLiteral("a"),  QStringLiteral("\t"),  QStringLiteral("\u3000"),
        QStringLiteral("\uFEFF"), QStringLiteral("("),  QStringLiteral("- ["), QStringLiteral("] "),
        QStringLiteral("标"),     QStringLiteral("\r"),
    };
    uint32_t seed = 3;
    auto next = [&] { return seed = seed * 1664525U + 1013904223U; };
    int items = 0;
    for (int round = 0; round < 4000; ++round) {
        QString text;
        for (int i = int(next() % 28); i > 0; --i) {
            text += alphabet.at(qsizetype(next() >> 8) % alphabet.size());
        }
        const auto expected = byPattern(text);
        const auto got = MarkdownToDelta::protectNonCheckboxLists(text);
        items += int(expected.items.size());
        ASSERT_EQ(got.items, expected.items) << text.toStdString();
        ASSERT_EQ(got.processedText, expected.processedText) << text.toStdString();
    }
    // Makes sure that the random texts gave a fair number of items; without items, equal results
    // would prove little.
    EXPECT_GT(items, 400);
}

TEST(DeltaToMarkdown, BlocksInlineAndEmbeds) {
    struct Case {
        Delta delta;
        QString markdown;
    };
    // Block formats are given to the inserted line break, as a Delta stores them there; inline
    // formats in the cases below sit on the text.
    const QJsonObject h2{{QStringLiteral("header"), 2}};
    const QJsonObject bullet1{{QStringLiteral("list"), QStringLiteral("bullet")},
                              {QStringLiteral("indent"), 1}};
    // Each ordered line is written as "1.", since Markdown counts up from the first number of a
    // list by itself.
    const QJsonObject ordered{{QStringLiteral("list"), QStringLiteral("ordered")}};
    const QJsonObject checked{{QStringLiteral("list"), QStringLiteral("checked")}};
    // Neighbouring code lines share one pair of fences, and the fence is closed before the next
    // ordinary line: "c1" and "c2" stand together and "p" comes after the closing marks.
    const QJsonObject code{{QStringLiteral("code-block"), true}};
    const QString nl = QStringLiteral("\n");
    // The inline cases fix the nesting: bold stands inside italic and inside a link, while code
    // drops the bold. A formula of 50 characters gets single dollars and one of 51 double ones. An
    // image without a source and an embed of an unknown kind give nothing, but a number for a
    // formula or a word for a header level turns the result into the failure text.
    const QList<Case> cases = {
        {Delta(), QString()},
        {Delta().insert(QStringLiteral("\n\n")), QString()},
        {Delta().insert(QStringLiteral("Title")).insert(nl, h2), QStringLiteral("## Title")},
        {Delta().insert(QStringLiteral("x")).insert(nl, bullet1), QStringLiteral("- x")},  // trimmed
        {Delta()
             .insert(QStringLiteral("a"))
             .insert(nl, ordered)
             .insert(QStringLiteral("b"))
             .insert(nl, ordered),
         QStringLiteral("1. a\n1. b")},
        {Delta().insert(QStringLiteral("t")).insert(nl, checked), QStringLiteral("- [x] t")},
        {Delta()
             .insert(QStringLiteral("c1"))
             .insert(nl, code)
             .insert(QStringLiteral("c2"))
             .insert(nl, code)
             .insert(QStringLiteral("p\n")),
         QStringLiteral("```\nc1\nc2\n```\np")},
        {Delta().insert(QStringLiteral("w"),
                        {{QStringLiteral("bold"), true}, {QStringLiteral("italic"), true}}),
         QStringLiteral("_**w**_")},
        {Delta().insert(QStringLiteral("w"),
                        {{QStringLiteral("bold"), true}, {QStringLiteral("link"), QStringLiteral("u")}}),
         QStringLiteral("[**w**](u)")},
        {Delta().insert(QStringLiteral("w"),
                        {{QStringLiteral("bold"), true}, {QStringLiteral("code"), true}}),
         QStringLiteral("`w`")},
        {Delta().insertEmbed({{QStringLiteral("latex-math"), QString(50, QLatin1Char('x'))}}),
         QStringLiteral("$") + QString(50, QLatin1Char('x')) + QStringLiteral("$")},
        {Delta().insertEmbed({{QStringLiteral("latex-math"), QString(51, QLatin1Char('x'))}}),
         QStringLiteral("$$") + QString(51, QLatin1Char('x')) + QStringLiteral("$$")},
        {Delta().insertEmbed({{QStringLiteral("image"), QString()}}), QString()},
        {Delta().insertEmbed({{QStringLiteral("math-formula"), QStringLiteral("x")}}), QString()},
        {Delta().insertEmbed({{QStringLiteral("latex-math"), 3}}), QStringLiteral("[转换失败]")},
        {Delta().insert(QStringLiteral("h")).insert(nl, {{QStringLiteral("header"), QStringLiteral("x")}}),
         QStringLiteral("[转换失败]")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DeltaToMarkdownConverter::convert(c.delta), c.markdown) << json(c.delta).toStdString();
    }
    // The text of a two-level list keeps its indent in the middle of a document.
    EXPECT_EQ(DeltaToMarkdownConverter::convert(Delta().insert(QStringLiteral("p\nx")).insert(nl, bullet1)),
              QStringLiteral("p\n  - x"));
}

TEST(DeltaToMarkdown, Tables) {
    // Three headers with two alignments and a row of two cells: the missing alignment becomes a
    // plain "---" and the missing cell an empty one, so each line has three columns.
    const QJsonObject three{
        {QStringLiteral("headers"),
         QJsonArray{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
        {QStringLiteral("rows"), QJsonArray{QJsonArray{QStringLiteral("1"), QStringLiteral("2")}}},
        {QStringLiteral("alignments"), QJsonArray{QStringLiteral("center"), QStringLiteral("right")}}};
    EXPECT_EQ(DeltaToMarkdownConverter::convertTableToMarkdown(three),
              QStringLiteral("| a | b | c |\n| :---: | ---: | --- |\n| 1 | 2 |  |\n"));
    // A table may also arrive as JSON text; it must give the same Markdown as the object itself.
    EXPECT_EQ(
        DeltaToMarkdownConverter::convertTableToMarkdown(QString::fromUtf8(QJsonDocument(three).toJson())),
        DeltaToMarkdownConverter::convertTableToMarkdown(three));
    // The three failures have their own texts: a value that is no table at all, an object without
    // contents, and, below, an object whose header is a number where a string is needed.
    EXPECT_EQ(DeltaToMarkdownConverter::convertTableToMarkdown(5), QStringLiteral("[表格解析失败]"));
    EXPECT_EQ(DeltaToMarkdownConverter::convertTableToMarkdown(QJsonObject()), QStringLiteral("[空表格]"));
    const QJsonObject bad{{QStringLiteral("headers"), QJsonArray{1}}};
    EXPECT_EQ(DeltaToMarkdownConverter::convertTableToMarkdown(bad), QStringLiteral("[表格转换失败]"));
}

TEST(LatexMath, DetectionSplittingAndCleaning) {
    const auto parts = LatexMathHandler::splitTextWithLatexMath(QStringLiteral("a $x^2$ b"));
    ASSERT_EQ(parts.size(), 3);
    EXPECT_TRUE(parts[1].isLatex);
    // The formula becomes an embed of its own between "a " and " b". Its dollars are dropped, and
    // it keeps the bold of the text it came from while gaining a type attribute.
    const Delta d = LatexMathHandler::processLatexMathInDelta(
        Delta().insert(QStringLiteral("a $x^2$ b"), {{QStringLiteral("bold"), true}}));
    ASSERT_EQ(d.ops().size(), 3);
    EXPECT_EQ(d.ops()[1].embed, (QJsonObject{{QStringLiteral("latex-math"), QStringLiteral("x^2")}}));
    EXPECT_EQ(d.ops()[1].attributes.value(QStringLiteral("type")), QStringLiteral("latex-math"));
    EXPECT_EQ(d.ops()[1].attributes.value(QStringLiteral("bold")), true);

    struct Case {
        QString text;
        QStringList sources;
    };
    // Brackets and parentheses count as a formula when a command stands inside, so "(a)" is passed
    // over and "(\\b)" taken. A backslash followed by letters is a command wherever it stands, so
    // a Windows path gives two. Two dollars with nothing between are a formula with empty content.
    const QList<Case> cases = {
        {QStringLiteral("cost $$ here"), {QString()}},
        {QStringLiteral("$$a\n+b$$"), {QStringLiteral("a\n+b")}},
        {QStringLiteral("see [\\alpha] now"), {QStringLiteral("\\alpha")}},
        {QStringLiteral("(\\beta)"), {QStringLiteral("\\beta")}},
        {QStringLiteral("(a)(\\b)"), {QStringLiteral("\\b")}},
        {QStringLiteral("C:\\Users\\me"), {QStringLiteral("\\Users"), QStringLiteral("\\me")}},
        {QStringLiteral("no maths here"), {}},
    };
    for (const auto& c : cases) {
        QStringList got;
        for (const auto& m : LatexMathDetector::extractLatexMath(c.text)) {
            got.append(LatexMathHandler::cleanLatexContent(m.text));
        }
        EXPECT_EQ(got, c.sources) << c.text.toStdString();
        // The first case lists one empty string, which is still an entry, so a formula is expected
        // there; the list is empty just for the text without maths.
        EXPECT_EQ(LatexMathDetector::containsLatexMath(c.text), !c.sources.isEmpty());
    }
}

// The "$$…$$" and "$…$" formulas are found without the regular expressions they were written as;
// over random texts of dollars, letters, spaces and line breaks the matches are the expressions'.
TEST(LatexMath, DollarFormulasAreFoundWhereTheirExpressionsFindThem) {
    // The order matters: the double-dollar expression claims its ranges first. It may run over
    // line breaks, while the single-dollar one stops at them.
    const QList<QRegularExpression> expressions = {QRegularExpression(QStringLiteral("\\$\\$[^$]*\\$\\$")),
                                                   QRegularExpression(QStringLiteral("\\$[^$\\n]*\\$"))};
    // Three of the seven characters are dollars, so runs of two, three or more turn up often;
    // those are the texts where the two kinds of formula compete.
    const QString alphabet = QStringLiteral("$$$a \nx");
    uint32_t seed = 7;
    auto next = [&] { return seed = seed * 1664525U + 1013904223U; };
    for (int round = 0; round < 3000; ++round) {
        QString text;
        for (int i = int(next() % 24); i > 0; --i) {
            text += alphabet.at(qsizetype(next() >> 8) % alphabet.size());
        }
        QList<QPair<qsizetype, qsizetype>> expected;
        for (const auto& re : expressions) {
            auto it = re.globalMatch(text);
            while (it.hasNext()) {
                const auto m = it.next();
                // Ranges are half open, so two that merely touch do not overlap. In "$$a$$" the
                // first expression takes 0 to 5, and the second then finds 0 to 2 and 3 to 5,
                // which both overlap and are dropped.
                const bool overlaps = std::any_of(expected.begin(), expected.end(), [&](const auto& e) {
                    return m.capturedStart() < e.second && m.capturedEnd() > e.first;
                });
                if (!overlaps) {
                    expected.append({m.capturedStart(), m.capturedEnd()});
                }
            }
        }
        // The expected ranges were gathered one expression after the other, while the detector
        // returns its matches in text order.
        std::sort(expected.begin(), expected.end());
        QList<QPair<qsizetype, qsizetype>> got;
        for (const auto& m : LatexMathDetector::extractLatexMath(text)) {
            got.append({m.start, m.end});
        }
        ASSERT_EQ(got, expected) << text.toStdString();
    }
}

TEST(LatexMath, CleaningStripsBalancedOuterPairs) {
    // The first and last characters are taken off as a pair although each belongs to a different
    // group. The next text starts with "(" but ends in "b", so nothing is removed.
    EXPECT_EQ(LatexMathHandler::cleanLatexContent(QStringLiteral("(a)(\\b)")), QStringLiteral("a)(\\b"));
    EXPECT_EQ(LatexMathHandler::cleanLatexContent(QStringLiteral("(a))(b")), QStringLiteral("(a))(b"));
    // Layers come off from the outside in, with blanks trimmed between them: first the double
    // dollars, then the braces.
    EXPECT_EQ(LatexMathHandler::cleanLatexContent(QStringLiteral(" $$ {x} $$ ")), QStringLiteral("x"));
}

TEST(LatexMath, ReadableText) {
    // "\\int", "\\infty" and "\\in" share their first letters, so a replacement that took the
    // short name first would leave "fty" behind. A digit below the line becomes a subscript
    // character, a braced group after "^" or "_" mostly gets parentheses, and a matrix is reduced
    // to its name.
    const QList<QPair<QString, QString>> cases = {
        {QStringLiteral("\\frac{a}{b}"), QStringLiteral("(a)/(b)")},
        {QStringLiteral("\\sqrt{x}"), QStringLiteral("√(x)")},
        {QStringLiteral("\\sqrt[3]{x}"), QStringLiteral("3√(x)")},
        {QStringLiteral("x^2"), QStringLiteral("x^2")},
        {QStringLiteral("x^{n+1}"), QStringLiteral("x^(n+1)")},
        {QStringLiteral("\\begin{matrix}1&2\\\\3&4\\end{matrix}"), QStringLiteral("[matrix]")},
        {QStringLiteral("\\sum_{i=1}^{n}"), QStringLiteral("∑_(i=1)^{n}")},
        {QStringLiteral("\\int"), QStringLiteral("∫")},
        {QStringLiteral("\\infty"), QStringLiteral("∞")},
        {QStringLiteral("\\in A"), QStringLiteral("∈ A")},
        {QStringLiteral("H_2O"), QStringLiteral("H₂O")},
        {QStringLiteral("$\\alpha \\times \\text{m}$"), QStringLiteral("α × m")},
        {QString(), QString()},
    };
    for (const auto& [latex, readable] : cases) {
        EXPECT_EQ(AdvancedMathProcessor::convertLatexToReadable(latex), readable) << latex.toStdString();
    }
}

TEST(PasteDetection, MarkdownSignsTablesAndDeferral) {
    struct Case {
        QString text;
        bool probably;
        bool definitely;
    };
    const QString table = QStringLiteral("| a | b |\n| --- | --- |\n| 1 | 2 |");
    // The two answers differ on weak signs. Two list lines are not enough, but a third one, or
    // inline code beside them, makes Markdown probable without making it definite. A heading, a
    // table head, bold text or a task is definite by itself. Seven "#" are one more than a heading
    // may have.
    const QList<Case> cases = {
        {QString(), false, false},
        {QStringLiteral("ab"), false, false},
        {QStringLiteral("## Heading"), true, true},
        {QStringLiteral("####### seven"), false, false},
        {QStringLiteral("- a\n- b\n- c"), true, false},
        {QStringLiteral("- a\n- b"), false, false},
        {QStringLiteral("- a\n- b\nuse `x`"), true, false},
        {QStringLiteral("> q\n---"), true, false},
        {table, true, true},
        {QStringLiteral("| a | b |\n| --- | --- |\n| 1 |"), true, true},  // incomplete, but a table head
        {QStringLiteral("a **b** c"), true, true},
        {QStringLiteral("- [ ] task"), true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PasteDetection::isProbablyMarkdown(c.text), c.probably) << c.text.toStdString();
        EXPECT_EQ(PasteDetection::isDefinitelyMarkdown(c.text), c.definitely) << c.text.toStdString();
    }
    EXPECT_TRUE(PasteDetection::isCompleteMarkdownTable(table));
    // The same text was accepted as definite Markdown above; completeness is the stricter
    // question, and the row with one cell for two columns fails it.
    EXPECT_FALSE(PasteDetection::isCompleteMarkdownTable(QStringLiteral("| a | b |\n| --- | --- |\n| 1 |")));

    // Blanks and zero-width characters leave no visible text, so there is nothing to defer for.
    EXPECT_FALSE(PasteDetection::clipboardPlainShouldDeferOsHtmlMarkdown(QStringLiteral(" \u200B\n")));
    EXPECT_TRUE(PasteDetection::clipboardPlainShouldDeferOsHtmlMarkdown(QStringLiteral("# Title")));
    EXPECT_TRUE(PasteDetection::clipboardPlainShouldDeferOsHtmlMarkdown(QStringLiteral("area $r^2$")));
    EXPECT_FALSE(PasteDetection::clipboardPlainShouldDeferOsHtmlMarkdown(QStringLiteral("a $r$")));
    // The citation mark stays in this text of 13 characters and is removed from the one of 28
    // below: short texts are returned untouched.
    EXPECT_EQ(PasteDetection::removeCitation(QStringLiteral("x[citation:1]")),
              QStringLiteral("x[citation:1]"));
    EXPECT_EQ(PasteDetection::removeCitation(QStringLiteral("long enough text[citation:1]")),
              QStringLiteral("long enough text"));
}

TEST(PasteRoutesHtml, BoldWeightsAndUnescape) {
    // The whole element is replaced, so other styles such as the colour in the next case are lost,
    // and the tag name matches in either case.
    EXPECT_EQ(PasteRoutes::preprocessHtmlForBold(QStringLiteral("<span style=\"font-weight: 700\">b</span>")),
              QStringLiteral("<strong>b</strong>"));
    EXPECT_EQ(PasteRoutes::preprocessHtmlForBold(
                  QStringLiteral("<SPAN style=\"color:red;font-weight:bold\">b</SPAN>")),
              QStringLiteral("<strong>b</strong>"));
    // 700 and the word "bold" count as bold, 600 does not, so this HTML has to come back exactly
    // as it went in.
    const QString semi = QStringLiteral("<span style=\"font-weight: 600\">b</span>");
    EXPECT_EQ(PasteRoutes::preprocessHtmlForBold(semi), semi);
    EXPECT_EQ(PasteRoutes::unescapeMarkdownFromHtml(QStringLiteral("\\*\\*a\\*\\* \\# \\> \\- \\[b\\]")),
              QStringLiteral("**a** # > - [b]"));
}

// A web page's HTML may open thousands of bold-styled elements it never closes: each is looked for
// its end tag once, not by rereading the rest of the page (20,000 took over 20 s), and closed ones
// still turn bold around them.
TEST(PasteRoutesHtml, UnclosedBoldStylesCostOneReadOfThePage) {
    QString unclosed;
    // An img element has no end tag, so each of these asks for a search that finds nothing, and
    // the markup must stay unchanged.
    for (int i = 0; i < 20000; ++i) {
        unclosed += QStringLiteral("<img style=\"font-weight:bold\" src=\"x.png\">");
    }
    // The outer "b" is never closed and stays as it is. Each span is paired with the first end tag
    // behind it, so for the last one this is the end tag of the span nested inside, and "b</span>"
    // is left over.
    const QString closed = QStringLiteral(
        "<b style=\"font-weight:bold\">x<span style=\"font-weight:700\">y</span>"
        "<SPAN style=\"font-weight:bold\"><span>a</span>b</span>");
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(
        PasteRoutes::preprocessHtmlForBold(unclosed + closed),
        unclosed + QStringLiteral(
                       "<b style=\"font-weight:bold\">x<strong>y</strong><strong><span>a</strong>b</span>"));
    // Far above what one pass needs and far below the time of repeated rereading, so a slow
    // machine should not fail it.
    EXPECT_LT(timer.elapsed(), 2000);
}

// Prices around a table: a "$" on a line before the table and one after it in the same paragraph
// (text after the last bar, a last row cut short) or in the next one ("$$") make no formula, so
// the table's embed and the dollar lines come through; a formula on one line and a display
// formula over lines stay formulas.
TEST(MarkdownToDeltaFormulas, DollarsAroundATableLeaveTheTableAndTheirLines) {
    const QString table = QStringLiteral("|a|b|\n|-|-|\n|1|2|");
    struct Case {
        QString markdown;
        QString table;  // the run cut out
        QString plain;  // U+FFFC: the table
    };
    // Text behind the last bar moves to a line of its own below the table and loses its leading
    // blank; in the third case this is the "4" of the cut row. One break separates the table from
    // what follows, even where the source had an empty line.
    const QList<Case> withTables = {
        {QStringLiteral("cost $5\n") + table + QStringLiteral("\ntotal $10"), table,
         QStringLiteral("cost $5\n\uFFFC\ntotal $10\n")},
        {QStringLiteral("cost $5\n") + table + QStringLiteral(" total $10"), table,
         QStringLiteral("cost $5\n\uFFFC\ntotal $10\n")},
        {QStringLiteral("cost: $5\n") + table + QStringLiteral("\n|3|4\ntotal: $10"),
         table + QStringLiteral("\n|3|"), QStringLiteral("cost: $5\n\uFFFC\n4\ntotal: $10\n")},
        // Each "$$" alone is an empty formula (two dollars with nothing between), the table stays.
        {QStringLiteral("cost $$5\n") + table + QStringLiteral("\n\ntotal $$10"), table,
         QStringLiteral("cost \uFFFC5\n\uFFFC\ntotal \uFFFC10\n")},
    };
    for (const Case& c : withTables) {
        for (const Delta& d : {MarkdownToDelta::pasteConversion(c.markdown, 0),
                               MarkdownToDelta::markdownToDeltaIsolate(c.markdown)}) {
            QList<QJsonObject> e = embeds(d);
            // The last case yields two empty formulas beside its table, so formulas are taken out
            // before the embeds are counted.
            e.removeIf([](const QJsonObject& o) { return o.contains(QStringLiteral("latex-math")); });
            // The size is tested first, so the first entry is not read when no table came through.
            // On failure the whole Delta is printed.
            EXPECT_TRUE(e.size() == 1 && e[0] == Embeds::table(*MarkdownToDelta::parseMarkdownTable(c.table)))
                << c.markdown.toStdString() << " gave " << json(d).toStdString();
            EXPECT_EQ(d.plainText().toStdString(), c.plain.toStdString()) << c.markdown.toStdString();
        }
    }
    // Without a table: a "$" on each of two lines of a paragraph is no formula either.
    EXPECT_EQ(json(MarkdownToDelta::pasteConversion(QStringLiteral("price $5 each\nand $10 in all"), 0))
                  .toStdString(),
              R"([{"insert":"price $5 each\nand $10 in all\n"}])");

    // An embed that is no formula has no such value and adds an empty string, so a stray one next
    // to a formula shows up in the joined text compared below.
    const auto formulas = [](const Delta& d) {
        QStringList out;
        for (const auto& e : embeds(d)) {
            out.append(e.value(QStringLiteral("latex-math")).toString());
        }
        return out;
    };
    struct Kept {
        QString markdown;
        QStringList formulas;
        QString plain;
    };
    // A display formula may span lines. Breaks next to the dollars are trimmed away, a single
    // break inside becomes a blank, and an empty line inside leaves one break. On the two-line
    // text each line pairs its own dollars.
    const QList<Kept> kept = {
        {QStringLiteral("a $x^2$ b"), {QStringLiteral("x^2")}, QStringLiteral("a \uFFFC b\n")},
        {QStringLiteral("see $x$\nand $y$"),
         {QStringLiteral("x"), QStringLiteral("y")},
         QStringLiteral("see \uFFFC\nand \uFFFC\n")},
        {QStringLiteral("$$\nx^2\n$$"), {QStringLiteral("x^2")}, QStringLiteral("\uFFFC\n")},
        {QStringLiteral("$$a\nb$$"), {QStringLiteral("a b")}, QStringLiteral("\uFFFC\n")},
        {QStringLiteral("$$a\n\nb$$"), {QStringLiteral("a\nb")}, QStringLiteral("\uFFFC\n")},
    };
    for (const Kept& k : kept) {
        const Delta d = MarkdownToDelta::pasteConversion(k.markdown, 0);
        // Joined and turned into standard strings, so that a failure prints both sides as readable
        // text.
        EXPECT_EQ(formulas(d).join(u'|').toStdString(), k.formulas.join(u'|').toStdString())
            << k.markdown.toStdString();
        EXPECT_EQ(d.plainText().toStdString(), k.plain.toStdString()) << k.markdown.toStdString();
    }
}
