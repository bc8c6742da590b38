// Official documents: the title, the headings told by their numbering, body lines on the grid of
// character cells, the marks kept off line ends, the official margins and the system's faces.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "export/government_pdf_layout.h"
#include "export/progress_dialog_helper.h"
#include "export/quill_pdf_generator_service.h"
#include "export/system_pdf_font_loader.h"
#include "foundation/file_dialog_service.h"
#include "support/test_support.h"

using namespace vorlen;
using namespace vorlen::exporting;

namespace {

// Checks official documents from single rules up to a finished file. The layout tests call the
// static helpers of GovernmentPdfLayout directly with text and operations built here, so they need
// no installed font. The font test feeds SystemPdfFontLoader real and damaged data. The export
// test joins the parts: loaded faces go into the service, the folder comes from a dialog object
// set as the shared instance, and the result is read both from the service's last layout and from
// the written file. Tests that need a Chinese TrueType face skip themselves when none is found.
QJsonArray opsOf(const QList<std::pair<QString, QJsonObject>>& lines) {
    QJsonArray ops;
    for (const auto& [text, attributes] : lines) {
        ops.append(QJsonObject{{"insert", text}});
        QJsonObject end{{"insert", "\n"}};
        if (!attributes.isEmpty()) {
            // The line's attributes go on its line feed, not on its text, and the key is left out
            // when there are none.
            end.insert("attributes", attributes);
        }
        ops.append(end);
    }
    return ops;
}

// The face need not be installed, since the layout test counts cells and blocks and draws nothing.
// No entry is added to headerFonts, and a level 2 heading is still laid out with these fonts.
GovernmentPdfFonts anyFonts() {
    GovernmentPdfFonts fonts;
    fonts.bodyFont = QFont(QStringLiteral("Noto Serif CJK SC"));
    fonts.headingOneFont = fonts.bodyFont;
    return fonts;
}

// Counts the entries of each wrapped line, so a token of several characters would count once. The
// texts measured with it are Chinese characters and marks, one entry each.
QList<int> lineLengths(const QList<QStringList>& lines) {
    QList<int> out;
    for (const QStringList& l : lines) {
        out << int(l.size());
    }
    return out;
}

TEST(OfficialLayout, HeadingLevelsComeFromTheirNumbering) {
    struct Case {
        QString text;
        QJsonObject attributes;
        std::optional<int> level;
    };
    // A Chinese numeral with 、 gives level 2 and one in brackets level 3; Arabic digits give 4
    // and, in brackets, 5, with full-width and ASCII marks treated alike. Numbering wins over the
    // header attribute, so 一、 with header 3 is still level 2. With neither, the level is empty and
    // the paragraph is body text.
    const std::vector<Case> cases{
        {"一、总体要求", {}, 2},
        {"十一、其他", {}, 2},
        {"（二）工作目标", {}, 3},
        {"(二)工作目标", {}, 3},
        {"3．措施", {}, 4},
        {"3、措施", {}, 4},
        {"3.措施", {}, 4},
        {"（3）细则", {}, 5},
        {"(3)细则", {}, 5},
        {"一、压过标题三", {{"header", 3}}, 2},
        {"正文", {{"header", 1}}, 1},
        {"正文", {{"header", 3}}, 3},
        {"正文", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        GovernmentParagraph p;
        p.segments.append(std::make_pair(c.text, QJsonObject()));
        p.attributes = c.attributes;
        EXPECT_EQ(GovernmentPdfLayout::resolveHeaderLevel(p), c.level) << c.text.toStdString();
    }
    GovernmentParagraph broken;
    broken.segments.append(std::make_pair(QStringLiteral("正文"), QJsonObject()));
    broken.attributes = {{"header", "二"}};
    // The result alone could not tell a bad header from plain body text, so the failure is
    // reported through this separate flag.
    bool failed = false;
    (void)GovernmentPdfLayout::resolveHeaderLevel(broken, &failed);
    EXPECT_TRUE(failed) << "a header that is no whole number fails the document";
}

TEST(OfficialLayout, BodyLinesFollowTheGridAndKeepMarksOffTheEdges) {
    const QString sixty(60, u'字');
    // The indent of 2 cells leaves 27 - 2 = 25 on the first line; the second takes 27, and 60 - 52
    // = 8 remain.
    EXPECT_EQ(lineLengths(GovernmentPdfLayout::wrapText(sixty, 2, 27)), (QList<int>{25, 27, 8}));
    // The full-width comma as 26th character stays on the first line beyond the width.
    const QString comma = QString(25, u'字') + u'，' + QString(10, u'字');
    EXPECT_EQ(lineLengths(GovernmentPdfLayout::wrapText(comma, 2, 27)).first(), 26);
    // An opening mark before the character that no longer fits moves down with it.
    const QString quote = QString(24, u'字') + u'《' + QString(10, u'字');
    const QList<QStringList> quoted = GovernmentPdfLayout::wrapText(quote, 2, 27);
    // The mark would fit as the 25th cell but would then end the line, so the line closes at 24.
    EXPECT_EQ(quoted.first().size(), 24);
    EXPECT_EQ(quoted.at(1).first(), QStringLiteral("《"));
    // Latin words and numbers are one token at 0.56 a cell; an emoji with a skin tone is one cell.
    EXPECT_EQ(
        GovernmentPdfLayout::combineLineTokens(GovernmentPdfLayout::splitTextClusters("于2024年，《通知》")),
        (QStringList{"于", "2024", "年，", "《通", "知》"}));
    EXPECT_DOUBLE_EQ(GovernmentPdfLayout::unitWidth("7"), 0.56);
    // The emoji is two code points and four UTF-16 units, so counting QChars would give 4.
    EXPECT_EQ(GovernmentPdfLayout::splitTextClusters(QString::fromUtf8("👍🏽")).size(), 1);

    const std::optional<QList<PdfBlock>> blocks = GovernmentPdfLayout::buildPageElements(
        opsOf({{QString(30, u'题'), {}}, {sixty, {}}, {"二、工作", {}}, {"短句，一行。", {}}}), anyFonts());
    ASSERT_TRUE(blocks.has_value());
    QStringList roles;
    for (const PdfBlock& b : *blocks) {
        roles << b.role;
    }
    // The 30-character title makes two blocks, 18 and 12, and the 60-character paragraph three.
    // Blocks 2 to 4 used below are therefore the lines of that paragraph, and block 6 is the short
    // sentence after the heading.
    EXPECT_EQ(roles, (QStringList{"title", "title", "body", "body", "body", "heading2", "body"}));
    const PdfBlock& title = blocks->at(0);
    EXPECT_EQ(title.plainText().size(), 18) << "the title wraps at 18 cells";
    EXPECT_EQ(title.tokenFont.pointSizeF(), 24);
    EXPECT_TRUE(title.align & Qt::AlignHCenter);
    EXPECT_EQ(title.height, 32);
    const QList<bool> spread{blocks->at(2).spread, blocks->at(3).spread, blocks->at(4).spread};
    EXPECT_EQ(spread, (QList<bool>{true, true, false})) << "the last line of a paragraph stays left";
    // The first line alone is indented; 32 is the two indent cells at 16 each.
    EXPECT_EQ(blocks->at(2).indentWidth, 32);
    EXPECT_EQ(blocks->at(3).indentWidth, 0);
    EXPECT_EQ(blocks->at(2).height, 28);
    EXPECT_FALSE(blocks->at(6).spread) << "a one-line paragraph is not spread";
}

TEST(OfficialLayout, FontsAreTheSystemsChineseTrueTypeFaces) {
    // A CFF face (Noto CJK) is refused; the TrueType collections are taken.
    QFile cff(QStringLiteral("/usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc"));
    // Where this font is not installed the check is passed over and the rest of the test still
    // runs.
    if (cff.open(QIODevice::ReadOnly)) {
        EXPECT_TRUE(SystemPdfFontLoader::trueTypeFaces(cff.read(1 << 16)).isEmpty());
    }
    // Data cut short or without usable contents must give an empty list. The lengths are passed
    // explicitly because the bytes contain zeros, at which the one-argument constructor would
    // stop.
    for (const QByteArray& broken :
         {QByteArray(), QByteArray("ttcf"), QByteArray("ttcf\0\0\0\0\xff\xff\xff\xff", 12),
          QByteArray("\0\1\0\0\0\x40", 6)}) {
        EXPECT_TRUE(SystemPdfFontLoader::trueTypeFaces(broken).isEmpty());
    }
    const std::optional<GovernmentPdfFonts> fonts =
        SystemPdfFontLoader::loadFrom({QStringLiteral("/usr/share/fonts/truetype")});
    if (!fonts) {
        GTEST_SKIP() << "no Chinese TrueType face installed (scripts/install-deps.sh installs them)";
    }
    EXPECT_FALSE(fonts->bodyFont.family().isEmpty());
    EXPECT_TRUE(fonts->headerFonts.contains(2));
}

// Answers any request at once with the folder set by the test, without looking at what was asked.
class FolderDialogs final : public FileDialogService {
public:
    QCoro::Task<QStringList> run(FileDialogRequest) override { co_return QStringList{folder}; }
    QString folder;
};

TEST(OfficialExport, AnOfficialDocumentIsWrittenOnTheOfficialPage) {
    const std::optional<GovernmentPdfFonts> fonts =
        SystemPdfFontLoader::loadFrom({QStringLiteral("/usr/share/fonts/truetype")});
    if (!fonts) {
        GTEST_SKIP() << "no Chinese TrueType face installed";
    }
    QTemporaryDir out;
    FolderDialogs dialogs;
    dialogs.folder = out.path();
    // The shared instance now points at a local object, as the panel model does below, so both
    // must be reset before this test returns.
    FileDialogService::setInstance(&dialogs);
    ExportProgressModel panel;
    ProgressDialogHelper::setModel(&panel);
    QuillPdfGeneratorDeps deps;
    deps.governmentFonts = [fonts] { return fonts; };
    QuillPdfGeneratorService service(deps);
    ContentBean note;
    note.title = QStringLiteral("通知");
    // One item carries three lines: the title, a level 2 heading known by its numbering, and 60
    // characters that wrap to 25, 27 and 8. That gives the five roles expected below.
    note.content = ContentList{ContentItem{
        QStringLiteral("关于开展检查的通知\n一、总体要求\n") + QString(60, u'文') + QStringLiteral("\n"),
        {}}};
    // The argument 1 asks for the official layout; the ordinary note is exported without it.
    test::runTask(service.exportPdf(note, 1));
    // The resets come before the first ASSERT after the export, because a failed ASSERT returns at
    // once and would leave pointers to destroyed objects.
    FileDialogService::setInstance(nullptr);
    ProgressDialogHelper::setModel(nullptr);
    const QStringList files = QDir(out.path()).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(panel.toastText(), QuillPdfGeneratorService::kSaved);
    const PdfPageGeometry g = GovernmentPdfLayout::geometry();
    // In points, at 72 to 25.4 mm, the margins are 28 mm left, 37 mm top, 26 mm right and 35 mm
    // bottom.
    EXPECT_NEAR(g.margins.left(), 79.370, 0.001);
    EXPECT_NEAR(g.margins.top(), 104.882, 0.001);
    EXPECT_NEAR(g.margins.right(), 73.701, 0.001);
    EXPECT_NEAR(g.margins.bottom(), 99.213, 0.001);
    ASSERT_EQ(service.lastLayout().pages.size(), 1);
    EXPECT_TRUE(service.lastLayout().pages.first().footer.isEmpty()) << "no footer on official pages";
    QStringList roles;
    for (const PdfPlaced& item : service.lastLayout().pages.first().items) {
        roles << item.role;
    }
    EXPECT_EQ(roles, (QStringList{"title", "heading2", "body", "body", "body"}));
    // The text reads back from the file.
    QProcess reader;
    reader.start(QStringLiteral("pdftotext"),
                 {QDir(out.path()).filePath(files.first()), QStringLiteral("-")});
    // Without the tool just the reading back is lost; the checks on the file, margins and roles
    // have already run.
    if (!reader.waitForStarted(10000)) {
        GTEST_SKIP() << "pdftotext is not installed";
    }
    ASSERT_TRUE(reader.waitForFinished(30000));
    // Wrapping and spreading can put line feeds and spaces between characters, so both are removed
    // before searching; the expected strings contain neither.
    const QString text = QString::fromUtf8(reader.readAllStandardOutput()).remove(u'\n').remove(u' ');
    EXPECT_TRUE(text.contains(QStringLiteral("关于开展检查的通知"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("一、总体要求"))) << text.toStdString();
}

}  // namespace
