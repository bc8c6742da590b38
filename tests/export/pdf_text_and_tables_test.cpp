// What the PDF prints of a note's text and tables: the emoji names and runs, the pieces of a long
// run, and a table embed's cells, spans, boxes and column widths as the export builds them.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "export/pdf_builder.h"
#include "export/pdf_delta_processor.h"
#include "export/quill_pdf_generator_service.h"
#include "support/test_support.h"

using namespace vorlen;
using namespace vorlen::exporting;

namespace {

// Builds a string from code points, for characters that are hard to see or type in a literal. A
// point above 0xFFFF becomes a surrogate pair: 0x1F468 takes two UTF-16 units, 0x200D one.
QString cps(std::initializer_list<char32_t> points) {
    QString out;
    for (const char32_t c : points) {
        out += QStringView(QChar::fromUcs4(c));
    }
    return out;
}

// The zero-width joiner that ties several emoji into one sign.
constexpr char32_t kZwj = 0x200D;
// Variation selector 16, which asks for the emoji form of the character before it.
constexpr char32_t kVs16 = 0xFE0F;

// Both entries are the same font and neither is bold, so a bold face seen in a cell was set by the
// builder.
PdfFonts fonts() {
    return {QFont(QStringLiteral("Noto Serif CJK SC")), QFont(QStringLiteral("Noto Serif CJK SC"))};
}

/// The blocks of a note holding one table embed, built as the export builds them.
QList<PdfBlock> blocksOfTable(const QJsonValue& table) {
    ContentBean note;
    ContentItem item;
    // A table embed is held as compact JSON text in insert, and the attribute type marks it as a
    // table.
    item.insert =
        QString::fromUtf8(QJsonDocument(QJsonObject{{"table", table}}).toJson(QJsonDocument::Compact));
    item.attributes.type = ElementType::table;
    note.content = ContentList{item};
    return PdfBuilder::buildPageElements(PdfDeltaProcessor::buildDeltaOpsFromContentBean(note), fonts(), {});
}

/// The one table (or table message) of those blocks.
PdfBlock tableOf(const QJsonValue& table) {
    // Takes the first block with either role: a good table gives table, an empty or malformed one
    // notice. With neither, a default block comes back, and the callers' first checks on role or
    // text fail.
    for (const PdfBlock& b : blocksOfTable(table)) {
        if (b.role == QLatin1String("table") || b.role == QLatin1String("notice")) {
            return b;
        }
    }
    return {};
}

// Wraps headers and rows in the object a table embed holds. Malformed input is built by hand in
// the tests, since this helper takes arrays only.
QJsonObject table(const QJsonArray& headers, const QJsonArray& rows) {
    return {{"headers", headers}, {"rows", rows}};
}

}  // namespace

TEST(PdfEmojiStep, NamedEmojiRunsAndControlCharacters) {
    struct Case {
        const char* what;
        QString text;
        QString expected;
    };
    const QString face = QStringLiteral("[表情]");
    // Read the cases together: unnamed emoji in a row give one label, while a named emoji ends the
    // run and gives its own. A joiner is swallowed inside a single sign such as man and laptop,
    // but stays between the members of a family, giving three labels and two joiners.
    const std::vector<Case> cases{
        {"a carriage return goes", QStringLiteral("a\r\nb"), QStringLiteral("a\nb")},
        {"a tab is four spaces", QStringLiteral("a\tb"), QStringLiteral("a    b")},
        {"a named thumb, the skin tone a run of its own", QStringLiteral("👍🏽"),
         QStringLiteral("[赞][表情]")},
        {"the heart with its selector is named", cps({0x2764, kVs16}), QStringLiteral("[红心]")},
        {"the bare heart is not", cps({0x2764}), face},
        {"unnamed emoji in a row are one run", QStringLiteral("🚀🌵🤖"), face},
        {"man, joiner, laptop is one run", cps({0x1F468, kZwj, 0x1F4BB}), face},
        {"a family: each parent alone, the joiners stay", cps({0x1F468, kZwj, 0x1F469, kZwj, 0x1F467}),
         face + QChar(kZwj) + face + QChar(kZwj) + face},
        {"a couple with a named heart", cps({0x1F469, kZwj, 0x2764, kVs16, kZwj, 0x1F468}),
         face + QChar(kZwj) + QStringLiteral("[红心]") + QChar(kZwj) + face},
        {"a named emoji after a joiner is named first", cps({0x1F468, kZwj, 0x1F91D}),
         face + QChar(kZwj) + QStringLiteral("[握手]")},
        {"named and unnamed side by side", QStringLiteral("好😀🚀的"), QStringLiteral("好[开心][表情]的")},
        {"accented letters, signs and Greek stay text", QStringLiteral("café ×° αβ"),
         QStringLiteral("café ×° αβ")},
        {"the last entries of the table", QStringLiteral("🌹🌿⭐"), QStringLiteral("[玫瑰][叶子][星星]")},
        {"the sun with its selector, a flag of two indicators", cps({0x2600, kVs16, 0x1F1E8, 0x1F1F3}),
         QStringLiteral("[太阳]") + face},
        {"other control characters go",
         QStringLiteral("a\x01\x7f"
                        "b"),
         QStringLiteral("ab")},
        {"a character beyond the basic plane that is no emoji stays", cps({0x20BB7, u'x'}),
         cps({0x20BB7, u'x'})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PdfBuilder::processEmojiInText(c.text), c.expected) << c.what;
    }
}

TEST(PdfEmojiStep, AnExportedNoteReadsBackTheNames) {
    ContentBean note;
    note.unique_id = QStringLiteral("e1");
    note.content =
        ContentList{ContentItem{QStringLiteral("👍") + cps({0x2764, kVs16}) + QStringLiteral("\n"), {}}};
    QuillPdfGeneratorDeps deps;
    // The clock is fixed, so the title passed below does not change from run to run.
    deps.now = [] { return QDateTime(QDate(2024, 3, 5), QTime(9, 7, 2)); };
    QuillPdfGeneratorService service(deps);
    const PdfRendering pdf =
        test::runTask(service.generate(note, QuillPdfGeneratorService::headerTitleAt(deps.now())));
    ASSERT_TRUE(pdf.error.isEmpty()) << pdf.error.toStdString();
    QTemporaryDir files;
    QFile written(files.filePath("emoji.pdf"));
    ASSERT_TRUE(written.open(QIODevice::WriteOnly));
    written.write(pdf.bytes);
    // Closing flushes the bytes to disk before the other process opens the file.
    written.close();
    QProcess pdftotext;
    // The dash sends the text to standard output, which is read below. If the tool is not
    // installed the test fails instead of skipping.
    pdftotext.start(QStringLiteral("pdftotext"), {written.fileName(), QStringLiteral("-")});
    ASSERT_TRUE(pdftotext.waitForStarted(10000)) << "pdftotext (poppler-utils) reads the file back";
    ASSERT_TRUE(pdftotext.waitForFinished(30000));
    const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
    EXPECT_TRUE(text.contains(QStringLiteral("[赞][红心]"))) << text.toStdString();
}

TEST(PdfLongText, WhiteSpaceBetweenQuotesCuts) {
    // 71 characters ending in a quote, a space, then 58 beginning with one: 130 in all.
    const QString first = QString(70, u'字') + u'"';
    const QString second = u'"' + QString(57, u'文');
    // The space at the cut is dropped: 71 and 58 make 129 of the 130 characters.
    const QStringList pieces = PdfBuilder::splitLongText(first + u' ' + second);
    ASSERT_EQ(pieces.size(), 2);
    EXPECT_EQ(pieces[0], first);
    EXPECT_EQ(pieces[1], second);
    // White space beside one quote only is no cut: 130 characters in pieces of 120 and 10.
    const QStringList plain = PdfBuilder::splitLongText(first + u' ' + QString(58, u'文'));
    ASSERT_EQ(plain.size(), 2);
    EXPECT_EQ(plain[0].size(), 120);
    EXPECT_EQ(plain[1].size(), 10);
}

TEST(PdfTables, ColumnWidthsFollowTheWeightedLengths) {
    const PdfBlock t =
        tableOf(table({"名称", "说明"}, QJsonArray{QJsonArray{"苹果", "一种很常见的水果，味道酸甜"}}));
    ASSERT_EQ(t.role, QStringLiteral("table"));
    // The values are relative shares, not points. The long cell has length 24 and its column gets
    // 1.5; the first column's texts are two characters long and get 0.6.
    EXPECT_EQ(t.columnFlex, (QList<double>{0.6, 1.5}));
    // Twelve Chinese characters at two each make 24; the comma adds nothing.
    EXPECT_EQ(PdfBuilder::textContentLength(QStringLiteral("一种很常见的水果，味道酸甜")), 24);
    EXPECT_EQ(PdfBuilder::textContentLength(QStringLiteral("**粗**")), 2) << "marks are not counted";
    // An empty column gets 0.5 next to filled ones, but when all are empty they share equally at
    // 1.0.
    EXPECT_EQ(PdfBuilder::columnWidths({"", "a", "abcdefghij"}, {}, 3), (QList<double>{0.5, 0.6, 2.0}));
    EXPECT_EQ(PdfBuilder::columnWidths({"", ""}, {}, 2), (QList<double>{1.0, 1.0}));
}

TEST(PdfTables, CellsUndoEscapesAndShowTheirSpans) {
    const PdfBlock t = tableOf(table(
        {"名称", "说明"}, {QJsonArray{"1\\. 项目", "a\\|b"}, QJsonArray{"**粗** 普通 `代码`", "\\*词\\*"}}));
    ASSERT_EQ(t.role, QStringLiteral("table"));
    // Row 0 holds the header, so the two data rows are cells[1] and cells[2].
    ASSERT_EQ(t.cells.size(), 3);
    const auto textOf = [](const QList<PdfSpan>& cell) {
        QString out;
        for (const PdfSpan& s : cell) {
            out += s.text;
        }
        return out;
    };
    // The header: one bold span at 16.
    ASSERT_EQ(t.cells[0][0].size(), 1);
    EXPECT_EQ(t.cells[0][0][0].text, QStringLiteral("名称"));
    EXPECT_TRUE(t.cells[0][0][0].font.bold());
    EXPECT_EQ(t.cells[0][0][0].font.pointSizeF(), 16);
    EXPECT_EQ(textOf(t.cells[1][0]), QStringLiteral("1. 项目"));
    EXPECT_EQ(textOf(t.cells[1][1]), QStringLiteral("a|b"));
    EXPECT_FALSE(t.cells[1][0][0].font.bold()) << "a data cell is plain";

    const QList<PdfSpan>& mixed = t.cells[2][0];
    ASSERT_EQ(mixed.size(), 3);
    EXPECT_EQ(mixed[0].text, QStringLiteral("粗"));
    EXPECT_TRUE(mixed[0].font.bold());
    EXPECT_EQ(mixed[0].font.pointSizeF(), 16);
    EXPECT_EQ(mixed[1].text, QStringLiteral(" 普通 "));
    EXPECT_FALSE(mixed[1].font.bold());
    EXPECT_EQ(mixed[1].font.pointSizeF(), 16);
    EXPECT_EQ(mixed[2].text, QStringLiteral("代码"));
    // Code is set at nine tenths of the cell size: 16 × 0.9 = 14.4.
    EXPECT_EQ(mixed[2].font.pointSizeF(), 14.4);
    EXPECT_EQ(mixed[2].background, QColor(0xEE, 0xEE, 0xEE));

    ASSERT_EQ(t.cells[2][1].size(), 1);
    // The source cell is \*词\*. The backslashes are undone before the marks are read, so the stars
    // make the word italic and are not printed.
    EXPECT_EQ(t.cells[2][1][0].text, QStringLiteral("词"));
    EXPECT_TRUE(t.cells[2][1][0].font.italic());
    EXPECT_FALSE(t.cells[2][1][0].font.bold());

    const QList<PdfSpan> strong = PdfBuilder::tableCellSpans(QStringLiteral("***全***"), fonts(), false);
    ASSERT_EQ(strong.size(), 1);
    EXPECT_TRUE(strong[0].font.bold() && strong[0].font.italic());
}

TEST(PdfTables, EmptyAndMalformedTablesShowTheirBoxes) {
    const PdfBlock empty = tableOf(QJsonObject{{"headers", QJsonArray()}, {"rows", QJsonArray()}});
    EXPECT_EQ(empty.plainText(), QStringLiteral("[空表格]"));
    // Stops here if there is no box, because the lines below dereference it.
    ASSERT_TRUE(empty.box.has_value());
    EXPECT_EQ(empty.box->padding, QMarginsF(12, 12, 12, 12));
    EXPECT_EQ(empty.box->background, QColor(0xF5, 0xF5, 0xF5));
    EXPECT_EQ(empty.box->border, QColor(0xE0, 0xE0, 0xE0));
    EXPECT_EQ(empty.box->borderWidth, 1);
    EXPECT_EQ(empty.box->radius, 4);
    EXPECT_EQ(empty.spans.first().color, PdfBuilder::brandGreen());
    EXPECT_EQ(empty.spans.first().font.pointSizeF(), 16);

    // Rows is a string where an array is expected. Only the start and end of the message are
    // compared, so the reason between them is free to vary.
    const PdfBlock broken = tableOf(QJsonObject{{"headers", QJsonArray{"a"}}, {"rows", "not rows"}});
    EXPECT_TRUE(broken.plainText().startsWith(QStringLiteral("[表格渲染失败: ")))
        << broken.plainText().toStdString();
    EXPECT_TRUE(broken.plainText().endsWith(u']'));
    ASSERT_TRUE(broken.box.has_value());
    EXPECT_EQ(broken.box->padding, QMarginsF(12, 12, 12, 12));
    EXPECT_EQ(broken.box->background, QColor(0xFF, 0xEB, 0xEE));
    EXPECT_EQ(broken.box->border, QColor(0xEF, 0x9A, 0x9A));
    EXPECT_EQ(broken.box->radius, 4);
    EXPECT_EQ(broken.spans.first().color, QColor(0xD3, 0x2F, 0x2F));
    EXPECT_EQ(broken.spans.first().font.pointSizeF(), 16);

    // A longer row keeps its first cells, a shorter one gets empty ones.
    const PdfBlock ragged = tableOf(table({"a", "b"}, {QJsonArray{"1", "2", "3"}, QJsonArray{"4"}}));
    ASSERT_EQ(ragged.cells.size(), 3);
    EXPECT_EQ(ragged.cells[1].size(), 2);
    EXPECT_EQ(ragged.cells[2].size(), 2);
    // The filled-in cell still holds one span with empty text, so reading its first span is valid.
    EXPECT_EQ(ragged.cells[2][1].first().text, QString());
}
