// The PDF of an ordinary note: its operations, its blocks, the pages they fall on and the file
// written through the folder picker.
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPdfDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "export/pdf_builder.h"
#include "export/pdf_delta_processor.h"
#include "export/pdf_document_layout.h"
#include "export/pdf_image_loader.h"
#include "export/progress_dialog_helper.h"
#include "export/quill_pdf_generator_service.h"
#include "export/system_pdf_font_loader.h"
#include "foundation/file_dialog_service.h"
#include "support/screenshot_checks.h"
#include "support/test_support.h"

using namespace vorlen;
using namespace vorlen::exporting;

namespace {

// Follows an ordinary note through the PDF export, first stage by stage and then as a whole. Notes
// built by the small helpers become operations in PdfDeltaProcessor, blocks in the service and
// PdfBuilder, and pages in the renderer, whose layout model is compared with the bytes it
// produced. The fixture supplies a media folder with one picture, a fixed clock, and the dialog
// and progress objects that the code under test reaches through shared pointers. These pointers
// are set before each fixture test and cleared after it. The last tests cover the file written to
// the picked folder and which local pictures may be read.
class FolderDialogs final : public FileDialogService {
public:
    QCoro::Task<QStringList> run(FileDialogRequest request) override {
        asked.append(request.mode);
        // An empty folder gives an empty list, which is how a cancelled picker looks to the
        // export; this is the state a test starts in.
        co_return folder.isEmpty() ? QStringList{} : QStringList{folder};
    }
    QString folder;
    QList<FileDialogRequest::Mode> asked;
};

ContentItem text(const QString& t, Attributes a = {}) {
    return ContentItem{t, a};
}

// An embed travels as JSON text in the insert field, so the delta processor has to recognise it
// there and turn it back into an object.
ContentItem embed(const QJsonObject& o, ElementType type) {
    ContentItem item;
    item.insert = QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
    item.attributes.type = type;
    return item;
}

// Lets attributes be set inside an expression, so a one-off style needs no named variable.
Attributes line(std::function<void(Attributes&)> set) {
    Attributes a;
    set(a);
    return a;
}

int pageObjects(const QByteArray& pdf) {
    // The character after /Page must not be an s, or the /Pages tree node would be counted as a
    // page too.
    static const QRegularExpression kPage(QStringLiteral("/Type\\s*/Page[^s]"));
    // Latin-1 maps each byte to one character, so binary streams in the file cannot upset the
    // decoding.
    return int(QString::fromLatin1(pdf).count(kPage));
}

QByteArray png(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, so it is filled before it is saved.
    img.fill(Qt::darkBlue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return bytes;
}

// A new fixture object is made for each test, so the folders start empty and the dialog, panel and
// deps carry nothing over. Tests may change deps before they build a service from it.
class PdfExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Opening a QFile for writing does not create missing folders, so the image folder is made
        // first.
        ASSERT_TRUE(QDir().mkpath(media.path() + "/image"));
        QFile picture(media.path() + "/image/pic.png");
        ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
        picture.write(png(800, 600));
        picture.close();
        deps.images.dataFolder = media.path();
        // The fixed time makes names and headers predictable: the brand line shows 2024-03-05 and
        // the file name ends in 20240305090702.
        deps.now = [] { return QDateTime(QDate(2024, 3, 5), QTime(9, 7, 2)); };
        FileDialogService::setInstance(&dialogs);
        ProgressDialogHelper::setModel(&panel);
    }
    void TearDown() override {
        // Runs even when a test stops at a failed ASSERT, and before the members are destroyed, so
        // the shared pointers do not outlive dialogs and panel.
        FileDialogService::setInstance(nullptr);
        ProgressDialogHelper::setModel(nullptr);
    }

    /// A note with each kind of line and embed the PDF shows.
    static ContentBean richNote() {
        ContentBean note;
        note.unique_id = QStringLiteral("rich");
        note.type = QStringLiteral("textAndImage");
        ContentList items;
        // The text has no line feed of its own; the header attribute makes the processor end the
        // line and put the header on that line feed.
        items << text("标题二", line([](Attributes& a) { a.header = 2; }));
        Attributes bold;
        bold.bold = true;
        items << text("粗体", bold);
        Attributes colour;
        colour.color = QStringLiteral("#ff0000");
        // Eight digits put the alpha first, so this is red at alpha 0x80 and not a colour with red
        // 0x80.
        colour.background = QStringLiteral("#80ff0000");
        items << text("红字高亮\n", colour);
        for (const char* item : {"第一项", "第二项", "第三项"}) {
            items << text(item, line([](Attributes& a) { a.list = QStringLiteral("ordered"); }));
        }
        items << text("引用的话", line([](Attributes& a) { a.blockquote = true; }));
        items << text("int main() {}", line([](Attributes& a) { a.codeblock = true; }));
        items << embed(QJsonObject{{"table", QJsonObject{{"headers", QJsonArray{"名称", "数量"}},
                                                         {"rows", QJsonArray{QJsonArray{"苹果", "3"}}},
                                                         {"alignments", QJsonArray{"left", "right"}}}}},
                       ElementType::table);
        items << embed(QJsonObject{{"divider", "hr"}}, ElementType::quote);
        // The path is relative to the media folder, where SetUp wrote the 800 by 600 picture.
        items << embed(
            QJsonObject{{"styled-image", QJsonObject{{"path", "image/pic.png"}, {"name", "pic.png"}}}},
            ElementType::image);
        items << embed(QJsonObject{{"styled-mention", QJsonObject{{"title", "张三"}}}}, ElementType::quote);
        items << embed(QJsonObject{{"latex-math", "E=mc^2"}}, ElementType::formula);
        // Longer than one piece of text may be: 300 characters come out as 120, 120 and 60, which
        // the layout test looks for.
        items << text(QString(300, u'长') + "\n");
        items << text("café ×° A 12345\n");
        note.content = items;
        return note;
    }

    QTemporaryDir media;
    QTemporaryDir out;
    FolderDialogs dialogs;
    ExportProgressModel panel;
    QuillPdfGeneratorDeps deps;
};

TEST(PdfDelta, OperationsEndLinesWithTheirAttributes) {
    struct Case {
        const char* what;
        ContentList items;
        QString expected;
    };
    Attributes h2;
    h2.header = 2;
    Attributes h1bold;
    h1bold.header = 1;
    h1bold.bold = true;
    // For "a\nb" with header 2, the inner line feed takes the header, while the one added after b
    // stays plain. With bold and header on one item, bold goes to the text and header to the line
    // feed. A closing line feed is added after final text, but not after a final embed or for an
    // empty note.
    const std::vector<Case> cases{
        {"a line feed inside a header item",
         {text("a\nb", h2)},
         R"([{"insert":"a"},{"attributes":{"header":2},"insert":"\n"},{"insert":"b"},{"insert":"\n"}])"},
        {"inline and line attributes apart",
         {text("t", h1bold)},
         R"([{"attributes":{"bold":true},"insert":"t"},{"attributes":{"header":1},"insert":"\n"}])"},
        {"a table is an embed, other JSON stays text",
         {embed(QJsonObject{{"table", QJsonObject{}}}, ElementType::table), text(R"({"x":1})")},
         R"([{"insert":{"table":{}}},{"insert":"{\"x\":1}"},{"insert":"\n"}])"},
        {"an embed last gets no closing line feed",
         {text("a\n"), embed(QJsonObject{{"divider", "hr"}}, ElementType::quote)},
         R"([{"insert":"a"},{"insert":"\n"},{"insert":{"divider":"hr"}}])"},
        {"no items", {}, "[]"},
    };
    for (const Case& c : cases) {
        ContentBean note;
        note.content = c.items;
        const QJsonArray ops = PdfDeltaProcessor::buildDeltaOpsFromContentBean(note);
        // QJsonObject writes its keys in sorted order, which is why "attributes" precedes "insert"
        // in the expected strings.
        EXPECT_EQ(QString::fromUtf8(QJsonDocument(ops).toJson(QJsonDocument::Compact)), c.expected) << c.what;
    }
}

TEST(PdfBuilderText, LongRunsColoursAndEmoji) {
    EXPECT_EQ(PdfBuilder::splitLongText(QString(300, u'字')).size(), 3);
    // Without punctuation the run is cut at 120 characters, leaving 300 - 240 = 60.
    EXPECT_EQ(PdfBuilder::splitLongText(QString(300, u'字')).last().size(), 60);
    // Each sentence is 50 characters with its full stop. A cut at 120 would fall inside the third,
    // so it moves back to the full stop at 100 and the second piece holds the last 50.
    const QString sentence = QString(49, u'句') + u'。';
    const QStringList three = PdfBuilder::splitLongText(sentence + sentence + sentence);
    ASSERT_EQ(three.size(), 2);
    EXPECT_EQ(three[0].size(), 100);
    EXPECT_EQ(three[1].size(), 50);

    struct Colour {
        const char* text;
        std::optional<QColor> colour;
    };
    // Three digits are doubled, so #f00 equals #ff0000. Four digits, letters outside hex and
    // colour names give no colour, although QColor itself knows "red".
    for (const Colour& c : std::vector<Colour>{{"#ff0000", QColor(255, 0, 0)},
                                               {"#f00", QColor(255, 0, 0)},
                                               {"#80ff0000", QColor(255, 0, 0, 0x80)},
                                               {"#ff00", std::nullopt},
                                               {"#gg0000", std::nullopt},
                                               {"red", std::nullopt}}) {
        EXPECT_EQ(PdfBuilder::parseColor(QString::fromLatin1(c.text)), c.colour) << c.text;
    }
    // A JSON number is refused as well; the colour has to be a string.
    EXPECT_EQ(PdfBuilder::parseColor(QJsonValue(5)), std::nullopt);

    // The two emoji become different bracketed labels, and the control character at the end is
    // dropped.
    EXPECT_EQ(PdfBuilder::processEmojiInText("好😀🚀的\x01"), QStringLiteral("好[开心][表情]的"));
    // Accented letters, signs and Greek must pass unchanged, so the replacement may not simply
    // take all that is neither ASCII nor Chinese.
    EXPECT_EQ(PdfBuilder::processEmojiInText("café ×° αβ"), QStringLiteral("café ×° αβ"));
}

TEST_F(PdfExportTest, ARichNoteIsLaidOutWithHeaderListsPiecesAndFooters) {
    QuillPdfGeneratorService service(deps);
    const ContentBean note = richNote();
    // Calls generate instead of exportPdf, which gives the bytes and the layout together without a
    // picker or a file.
    const PdfRendering pdf =
        test::runTask(service.generate(note, QuillPdfGeneratorService::headerTitleAt(deps.now())));
    ASSERT_TRUE(pdf.error.isEmpty()) << pdf.error.toStdString();
    ASSERT_TRUE(pdf.bytes.startsWith("%PDF"));
    const int pages = int(pdf.layout.pages.size());
    EXPECT_EQ(pageObjects(pdf.bytes), pages);
    // Qt Pdf reads it back: n A4 pages; their pictures go to the screenshots folder.
    QBuffer bytes;
    bytes.setData(pdf.bytes);
    bytes.open(QIODevice::ReadOnly);
    QPdfDocument reader;
    reader.load(&bytes);
    ASSERT_EQ(reader.status(), QPdfDocument::Status::Ready);
    ASSERT_EQ(reader.pageCount(), pages);
    for (int p = 0; p < pages; ++p) {
        EXPECT_NEAR(reader.pagePointSize(p).width(), PdfPageGeometry::kPageWidth, 0.5);
        EXPECT_NEAR(reader.pagePointSize(p).height(), PdfPageGeometry::kPageHeight, 0.5);
        // About one pixel to a point, enough to tell a page with text from a blank one.
        const QImage page = reader.render(p, QSize(596, 842));
        EXPECT_FALSE(page.isNull());
        EXPECT_FALSE(test::shots::isBlank(page)) << "page " << p + 1 << " shows its text";
        EXPECT_TRUE(test::shots::saveForReview(page, QStringLiteral("export_pdf_page_%1.png").arg(p + 1)));
    }

    QStringList roles;
    QStringList lines;
    for (int p = 0; p < pages; ++p) {
        EXPECT_EQ(pdf.layout.pages[p].footer, pdfPageCountText(p + 1, pages));
        for (const PdfPlaced& item : pdf.layout.pages[p].items) {
            roles << item.role;
            // Positions count from the top of the body area, so the lower edge is compared with
            // the body height; 0.01 allows for floating-point rounding.
            EXPECT_LE(item.y + item.height, PdfPageGeometry::ordinary().bodyHeight() + 0.01);
            if (item.role == QLatin1String("brand")) {
                EXPECT_EQ(p, 0) << "the brand header stands on the first page only";
                EXPECT_EQ(item.text, QStringLiteral("Vorlen笔记   2024-03-05"));
            }
            if (item.role == QLatin1String("line")) {
                lines << item.text;
            }
        }
    }
    EXPECT_EQ(roles.count("brand"), 1);
    EXPECT_EQ(roles.count("heading"), 1);
    EXPECT_EQ(roles.count("list"), 3);
    EXPECT_EQ(roles.count("quote"), 1);
    EXPECT_EQ(roles.count("code"), 1);
    EXPECT_EQ(roles.count("table"), 1);
    EXPECT_EQ(roles.count("image"), 1) << "the picture is read from the media folder";
    EXPECT_TRUE(lines.contains(QString(120, u'长')));
    // The 300 characters give two pieces of 120 and one of 60, each placed as an item of its own.
    EXPECT_EQ(lines.count(QString(120, u'长')), 2);
    EXPECT_TRUE(lines.contains(QString(60, u'长')));
    EXPECT_TRUE(lines.contains(QStringLiteral("café ×° A 12345")));

    // pdftotext reads the note's text back from the file.
    QTemporaryDir files;
    QFile written(files.filePath("rich.pdf"));
    ASSERT_TRUE(written.open(QIODevice::WriteOnly));
    written.write(pdf.bytes);
    // Closing writes out the buffered bytes, so the other process sees the complete file.
    written.close();
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"), {written.fileName(), QStringLiteral("-")});
    // A missing tool leaves out this part alone; the block checks further down still run.
    if (pdftotext.waitForStarted(10000)) {
        ASSERT_TRUE(pdftotext.waitForFinished(30000));
        // A 120-character piece wraps on the page, so line feeds are removed. Spaces stay, because
        // "int main() {}" and "1. 第一项" contain them.
        const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput()).remove(u'\n');
        for (const QString& expected :
             {QStringLiteral("标题二"), QStringLiteral("粗体红字高亮"), QStringLiteral("1. 第一项"),
              QStringLiteral("引用的话"), QStringLiteral("int main() {}"), QStringLiteral("苹果"),
              QStringLiteral("@张三"), QStringLiteral("[数学公式: E=mc^2]"), QString(120, u'长'),
              QStringLiteral("café ×° A 12345")}) {
            EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << " in " << text.toStdString();
        }
        // Spaces are removed here, so gaps around the numbers in the footer do not matter. The
        // check also fixes the length of the note at two pages.
        EXPECT_TRUE(QString(text).remove(u' ').contains(QStringLiteral("第2页/共2页")));
    }

    // Builds the blocks again without placing them on pages, to reach the markers, chips and spans
    // that the page items above were not checked for.
    const QList<PdfBlock> blocks = service.blocksOf(
        note, PdfDeltaProcessor::buildDeltaOpsFromContentBean(note), {}, QStringLiteral("t"));
    QStringList markers;
    QStringList chips;
    for (const PdfBlock& b : blocks) {
        if (b.role == QLatin1String("list")) {
            markers << b.marker;
        }
        if (b.role == QLatin1String("chip")) {
            chips << b.plainText();
        }
        if (b.plainText() == QStringLiteral("红字高亮")) {
            EXPECT_EQ(b.spans.first().color, QColor(255, 0, 0));
            EXPECT_EQ(b.spans.first().background, QColor(255, 0, 0, 0x80));
        }
    }
    EXPECT_EQ(markers, (QStringList{"1.", "1.", "1."}));
    // A mention and a formula are shown as plain text: the name behind an @, the formula source in
    // a labelled bracket.
    EXPECT_EQ(chips, (QStringList{"@张三", "[数学公式: E=mc^2]"}));
}

TEST(PdfPagination, TallBlocksContinueOrSplitWithinTheBody) {
    const PdfPageGeometry geometry = PdfPageGeometry::ordinary();
    QFont font(QStringLiteral("Noto Serif CJK SC"));
    // Makes a block of 120 lines, more than one page holds. The boxed form also takes the role
    // "code", by which its pieces are found again on the pages.
    auto tall = [&](bool boxed) {
        PdfBlock b = PdfBuilder::textBlock(QStringList(120, QStringLiteral("一行")).join(u'\n'), font, 12);
        if (boxed) {
            b.role = QStringLiteral("code");
            PdfBoxStyle box;
            box.padding = QMarginsF(12, 12, 12, 12);
            box.border = Qt::gray;
            box.borderWidth = 1;
            b.box = box;
        }
        return b;
    };
    struct Case {
        const char* what;
        QList<PdfBlock> blocks;
        QString role;
    };
    // The short paragraph in the first case makes the tall one start part of the way down the
    // page; the boxed block starts at the top.
    const std::vector<Case> cases{
        {"a tall paragraph continues line by line",
         {PdfBuilder::textBlock("开头", font, 12), tall(false)},
         "line"},
        {"a boxed block longer than a page is cut with its box repeated", {tall(true)}, "code"},
    };
    for (const Case& c : cases) {
        const PdfRendering pdf = renderPdf(c.blocks, geometry, font);
        ASSERT_TRUE(pdf.error.isEmpty());
        ASSERT_GE(pdf.layout.pages.size(), 2) << c.what;
        EXPECT_EQ(pageObjects(pdf.bytes), pdf.layout.pages.size()) << c.what;
        int continued = 0;
        for (const PdfPageModel& page : pdf.layout.pages) {
            for (const PdfPlaced& item : page.items) {
                EXPECT_LE(item.y + item.height, geometry.bodyHeight() + 0.01) << c.what;
                // Adds 1 for each piece that has the expected role and is marked as continuing a
                // block from before.
                continued += item.role == c.role && item.continued;
            }
        }
        EXPECT_GE(continued, 1) << c.what;
    }
    // A block that fits moves on whole instead of splitting.
    PdfBlock quote = PdfBuilder::textBlock(QStringList(20, QStringLiteral("引用")).join(u'\n'), font, 12,
                                           Qt::black, QStringLiteral("quote"));
    quote.box = PdfBoxStyle{QMarginsF(0, 4, 0, 4), QMarginsF(12, 12, 12, 12)};
    PdfBlock filler = PdfBuilder::textBlock(QStringList(40, QStringLiteral("填充")).join(u'\n'), font, 12);
    const PdfRendering moved = renderPdf({filler, quote}, geometry, font);
    ASSERT_EQ(moved.layout.pages.size(), 2);
    EXPECT_EQ(moved.layout.pages[1].items.first().role, QStringLiteral("quote"));
    EXPECT_FALSE(moved.layout.pages[1].items.first().continued);
}

TEST_F(PdfExportTest, ExportWritesOneFileIntoThePickedFolderOrNothing) {
    QuillPdfGeneratorService service(deps);
    ContentBean note = richNote();
    note.title = QStringLiteral("周报/三月:上");
    // Cancelled picker: no panel, no toast, no file.
    test::runTask(service.exportPdf(note));
    EXPECT_FALSE(panel.toastShown());
    EXPECT_TRUE(QDir(out.path()).isEmpty());

    dialogs.folder = out.path();
    test::runTask(service.exportPdf(note));
    const QStringList files = QDir(out.path()).entryList(QDir::Files);
    // The slash and the colon are dropped from the title, and the time from the fixed clock
    // follows it.
    ASSERT_EQ(files, QStringList{"周报三月上_20240305090702.pdf"});
    QFile file(out.filePath(files.first()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().startsWith("%PDF"));
    EXPECT_EQ(panel.toastText(), QuillPdfGeneratorService::kSaved);
    EXPECT_FALSE(panel.toastIsError());
    // The progress panel has to be gone once the toast reports the result.
    EXPECT_FALSE(panel.panelShown());

    // The same note again replaces its file; an official document without its fonts writes none.
    test::runTask(service.exportPdf(note));
    // The clock stands still, so the second export arrives at the same file name and the count
    // stays at 1.
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files).size(), 1);
    QTemporaryDir noFonts;
    // An empty folder yields no faces. The lambda holds noFonts by reference, so that folder must
    // live as long as the service using it.
    deps.governmentFonts = [&] { return SystemPdfFontLoader::loadFrom({noFonts.path()}); };
    QuillPdfGeneratorService withoutFaces(deps);
    // The new title would give a new file name, so a file written in spite of the failure would
    // raise the count to 2 and not hide behind the old one.
    note.title = QStringLiteral("公文");
    test::runTask(withoutFaces.exportPdf(note, 1));
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files).size(), 1);
    EXPECT_EQ(panel.toastText(), QuillPdfGeneratorService::kFailed);
    EXPECT_TRUE(panel.toastIsError());
}

TEST_F(PdfExportTest, LocalPicturesStayInsideTheMediaFolder) {
    QTemporaryDir outside;
    QFile secret(outside.path() + "/x.png");
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    // A real picture is written, so a refused path below cannot be explained by a missing or
    // unreadable file.
    secret.write(png(10, 10));
    secret.close();
    ASSERT_TRUE(QDir().mkpath(media.path() + "/textAndImage"));
    QFile other(media.path() + "/textAndImage/moved.png");
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write(png(20, 20));
    other.close();
    // The link itself lies in the media folder but its target does not, so a check on the path
    // text alone would accept it.
    ASSERT_TRUE(QFile::link(outside.path() + "/x.png", media.path() + "/image/link.png"));
    PdfImageLoader loader(deps.images);
    // A relative path that climbs out of the media folder with .. and ends at the existing outside
    // picture.
    const QString escape = QDir(media.path()).relativeFilePath(outside.path() + "/x.png");
    struct Case {
        QString path;
        bool found;
    };
    // The folder "gone" does not exist, yet moved.png is found by its name under textAndImage. The
    // outside picture is refused in each form tried: relative, with backslashes, absolute, through
    // the link and as a file URL. A data URL is no local file and gives nothing either.
    for (const Case& c : std::vector<Case>{{"image/pic.png", true},
                                           {"gone/moved.png", true},
                                           {escape, false},
                                           {QString(escape).replace(u'/', u'\\'), false},
                                           {outside.path() + "/x.png", false},
                                           {"image/link.png", false},
                                           {"file://" + outside.path() + "/x.png", false},
                                           {"data:image/png;base64,AAAA", false}}) {
        EXPECT_EQ(loader.readLocal(c.path, {}).has_value(), c.found) << c.path.toStdString();
    }
    // The address already has a query, so a=1 is kept and the quality setting is appended with an
    // ampersand.
    EXPECT_EQ(PdfImageLoader::withQuality(QUrl("https://h/p.png?a=1")).toString(),
              QStringLiteral("https://h/p.png?a=1&x-oss-process=image/quality,q_90"));
}

}  // namespace
