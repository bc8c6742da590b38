// The offline page of exported notes, read back with gumbo: structure, escaping, safe colours
// and addresses, and attachments copied under names of their own.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <gumbo.h>

#include <functional>

#include "export/export_html_service.h"

using namespace vorlen;
using namespace vorlen::exporting;

namespace {

// Makes a text item; set, when given, fills in its attributes, so each test line names only the
// formatting it is about.
ContentItem text(const QString& t, std::function<void(Attributes&)> set = {}) {
    ContentItem item{t, {}};
    if (set) {
        set(item.attributes);
    }
    return item;
}

/// Every element of the page with its attributes, in document order.
struct Element {
    QString tag;
    QHash<QString, QString> attributes;
    // Holds the element's direct text only; text inside a nested element belongs to that element.
    QString text;
};

// Adds an element before it descends into its children, which gives document order. Text nodes are
// read by their parent, and other node kinds are dropped.
void collect(const GumboNode* node, QList<Element>& out) {
    if (node->type != GUMBO_NODE_ELEMENT) {
        return;
    }
    Element e;
    e.tag = QString::fromUtf8(gumbo_normalized_tagname(node->v.element.tag));
    // gumbo has no name for a tag it does not know, so the name is cut from the source text. The
    // call narrows the piece in place from the whole tag to its name.
    if (e.tag.isEmpty()) {
        GumboStringPiece original = node->v.element.original_tag;
        gumbo_tag_from_original_text(&original);
        e.tag = QString::fromUtf8(original.data, int(original.length)).toLower();
    }
    for (unsigned i = 0; i < node->v.element.attributes.length; ++i) {
        const auto* a = static_cast<const GumboAttribute*>(node->v.element.attributes.data[i]);
        e.attributes.insert(QString::fromUtf8(a->name), QString::fromUtf8(a->value));
    }
    for (unsigned i = 0; i < node->v.element.children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(node->v.element.children.data[i]);
        if (child->type == GUMBO_NODE_TEXT) {
            e.text += QString::fromUtf8(child->v.text.text);
        }
    }
    out << e;
    for (unsigned i = 0; i < node->v.element.children.length; ++i) {
        collect(static_cast<const GumboNode*>(node->v.element.children.data[i]), out);
    }
}

// The elements hold copies of names, values and text, so they stay valid after the gumbo tree is
// freed.
QList<Element> parse(const QByteArray& html) {
    GumboOutput* output =
        gumbo_parse_with_options(&kGumboDefaultOptions, html.constData(), size_t(html.size()));
    QList<Element> out;
    collect(output->root, out);
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return out;
}

class HtmlExportTest : public ::testing::Test {
protected:
    // Prepares two attachments with the same file name in different folders, each containing its
    // own path, as the source for the copies.
    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(data.filePath("file")));
        for (const char* name : {"file/a/report.pdf", "file/b/report.pdf"}) {
            QDir().mkpath(QFileInfo(data.filePath(name)).absolutePath());
            QFile f(data.filePath(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(name);
        }
        // The user id becomes part of the image addresses, as in file/u7/n1/p.png.
        context.userId = QStringLiteral("u7");
        context.dataFolder = data.path();
    }
    // Writes the page into out and parses it. An empty result from the export means success, so a
    // value there fails the test.
    QList<Element> exportAndRead(const QList<ContentBean>& notes) {
        EXPECT_FALSE(ExportHtmlService::exportNotesToHtml(notes, out.path(), context).has_value());
        QFile page(out.filePath(ExportHtmlService::kPageName));
        EXPECT_TRUE(page.open(QIODevice::ReadOnly));
        return parse(page.readAll());
    }

    QTemporaryDir data;
    QTemporaryDir out;
    ExportHtmlService::Context context;
};

TEST_F(HtmlExportTest, NotesBecomeArticlesWithTheirLinesAndMedia) {
    ContentBean first;
    first.unique_id = QStringLiteral("n1");
    first.create_time = 1720000000;
    first.type = QStringLiteral("textAndImage");
    first.content = ContentList{text("标题", [](Attributes& a) { a.header = 2; }),
                                text("粗体\n", [](Attributes& a) { a.bold = true; }),
                                text("一项", [](Attributes& a) { a.list = QStringLiteral("ordered"); }),
                                text("引用", [](Attributes& a) { a.blockquote = true; })};
    // The photo has a name and no path, so its address is built from user, note and name. It is
    // linked even though this data folder has no such file.
    Media photo;
    photo.name = QStringLiteral("p.png");
    Media doc1;
    doc1.path = QStringLiteral("file/a/report.pdf");
    doc1.name = QStringLiteral("report.pdf");
    // Same name, different path: the copy keeps report.pdf as the name and changes only the
    // source.
    Media doc2 = doc1;
    doc2.path = QStringLiteral("file/b/report.pdf");
    first.attachment = MediaList{photo, doc1, doc2};
    ContentBean second;
    second.unique_id = QStringLiteral("n2");
    second.content = ContentList{text("第二条\n")};
    const QList<Element> page = exportAndRead({first, second});
    QStringList tags;
    QStringList srcs;
    QStringList hrefs;
    for (const Element& e : page) {
        tags << e.tag;
        // The logo in the head is an inline data address and would otherwise be counted among the
        // note's images.
        if (e.attributes.contains("src") && !e.attributes.value("src").startsWith(QLatin1String("data:"))) {
            srcs << e.attributes.value("src");
        }
        if (e.attributes.contains("href")) {
            hrefs << e.attributes.value("href");
        }
    }
    EXPECT_EQ(tags.count("article"), 2);
    EXPECT_EQ(tags.count("h2"), 1);
    EXPECT_EQ(tags.count("strong"), 1);
    EXPECT_EQ(tags.count("ol"), 1);
    EXPECT_EQ(tags.count("blockquote"), 1);
    EXPECT_EQ(srcs, QStringList{"file/u7/n1/p.png"});
    // The first attachment keeps its name and the second gets a number before the extension, so
    // neither copy overwrites the other and both links work.
    EXPECT_EQ(hrefs, (QStringList{"file/report.pdf", "file/report (2).pdf"}))
        << "same-named attachments get two files";
    EXPECT_TRUE(QFile::exists(out.filePath("file/report.pdf")));
    EXPECT_TRUE(QFile::exists(out.filePath("file/report (2).pdf")));
}

// Each item tries another way out of its place: a tag in the text, a script address in a link and
// in a file, a quote in a colour, and a quote with parent folders in an image name. The page is
// parsed before it is checked, so what counts is what a browser would see and not how the escaping
// is spelled.
TEST_F(HtmlExportTest, NoteTextNeverBecomesMarkupOrScript) {
    ContentBean note;
    note.unique_id = QStringLiteral("x");
    note.content = ContentList{
        text("<script>alert(1)</script>\n"),
        text("链接", [](Attributes& a) { a.link = QStringLiteral("javascript:alert(1)"); }),
        text("色", [](Attributes& a) { a.color = QStringLiteral("red;\" onmouseover=\"alert(1)"); }),
        text("高亮\n", [](Attributes& a) { a.background = QStringLiteral("#80ff0000"); }),
        ContentItem{QStringLiteral(R"j({"styled-file":{"url":"javascript:alert(1)","name":"x"}})j"),
                    Attributes::ofType(ElementType::file)},
        ContentItem{QStringLiteral(R"j({"styled-image":{"name":"../../etc/passwd\" onerror=\"x"}})j"),
                    Attributes::ofType(ElementType::image)},
    };
    const QList<Element> page = exportAndRead({note});
    // The checks in the loop mostly forbid things and would pass on an empty page; these two flags
    // prove that the text and the highlight were really there.
    bool sawText = false;
    bool sawHighlight = false;
    for (const Element& e : page) {
        EXPECT_NE(e.tag, QStringLiteral("script"));
        // A quote that ended its attribute early would make the parser see a new attribute such as
        // onmouseover, which the key check catches.
        for (auto it = e.attributes.cbegin(); it != e.attributes.cend(); ++it) {
            EXPECT_FALSE(it.key().startsWith(QLatin1String("on"))) << it.key().toStdString();
            EXPECT_FALSE(it.value().contains(QLatin1String("javascript:"))) << it.value().toStdString();
            if (it.key() == QLatin1String("src")) {
                EXPECT_FALSE(it.value().contains(QLatin1String(".."))) << it.value().toStdString();
            }
        }
        // Eight digits are read as alpha, red, green, blue: 80 is 128, and 128 / 255 gives
        // 0.501961, followed by full red.
        if (e.attributes.value("style").contains("background-color")) {
            EXPECT_EQ(e.attributes.value("style"),
                      QStringLiteral("background-color: rgba(255, 0, 0, 0.501961);"));
            sawHighlight = true;
        }
        // The parser turns entities back into characters, so correctly escaped text reads here
        // exactly as it was typed.
        sawText = sawText || e.text.contains(QStringLiteral("<script>alert(1)</script>"));
    }
    EXPECT_TRUE(sawText) << "the text shows as text";
    EXPECT_TRUE(sawHighlight) << "a highlight with its alpha is painted";
}

TEST_F(HtmlExportTest, TheHeadCarriesTheLogoAndTheStyleOfIndentsAndCheckBoxes) {
    // An empty list still yields a full page, so the head can be checked without any note.
    const QList<Element> page = exportAndRead({});
    QString style;
    // Points into page, which is const and outlives its use here.
    const Element* logo = nullptr;
    for (const Element& e : page) {
        if (e.tag == QLatin1String("style")) {
            style = e.text;
        }
        if (e.tag == QLatin1String("img") && e.attributes.value("alt") == QLatin1String("Logo")) {
            logo = &e;
        }
    }
    ASSERT_NE(logo, nullptr);
    const QString src = logo->attributes.value("src");
    ASSERT_TRUE(src.startsWith(QLatin1String("data:image/png;base64,")));
    // 22 is the length of the "data:image/png;base64," prefix, so the rest is pure Base64.
    const QImage image = QImage::fromData(QByteArray::fromBase64(src.mid(22).toLatin1()), "PNG");
    // The image is 160 pixels high and shown at 40, so it has four times the pixels of its
    // displayed height.
    EXPECT_EQ(image.size(), QSize(360, 160));
    EXPECT_TRUE(logo->attributes.value("style").contains(QLatin1String("height: 40px")));
    // Each indent level adds 3em, so level 1 is 3em and level 8 is 24em. In the check mark's fill
    // the # is written as %23, because a bare # would start a fragment in a data address.
    for (const char* rule : {".ql-indent-1 { padding-left: 3em; }", ".ql-indent-8 { padding-left: 24em; }",
                             "h1.note-title { font-size: 1.25rem; margin: 4px 0 8px; color: #007AFF; }",
                             "li[data-checked=\"false\"]::before", "border: 2px solid #CCC",
                             "fill='%234CAF50'", "ul ul, ol ol, ul ol, ol ul { margin-left: 2em; }"}) {
        // Compares literal text, so even a change of spacing in the style sheet needs a change
        // here.
        EXPECT_TRUE(style.contains(QString::fromLatin1(rule))) << rule;
    }
}

TEST(HtmlExportParts, ColoursAndAddressesAreCheckedOneByOne) {
    struct Colour {
        const char* in;
        std::optional<QString> out;
    };
    // Accepted colours come back unchanged, except eight digits, which become rgba with the alpha
    // moved last: #FF00FF00 gives 0, 255, 0 and 1. A semicolon, a url() or a digit that is not
    // hexadecimal rejects the whole value; nothing is repaired.
    for (const Colour& c : std::vector<Colour>{{"#f00", "#f00"},
                                               {"#a4d52f", "#a4d52f"},
                                               {"#FF00FF00", "rgba(0, 255, 0, 1)"},
                                               {"rgb(1, 2, 3)", "rgb(1, 2, 3)"},
                                               {"red;x:y", std::nullopt},
                                               {"url(x)", std::nullopt},
                                               {"#gg0000", std::nullopt}}) {
        EXPECT_EQ(ExportHtmlService::safeColour(QString::fromLatin1(c.in)), c.out) << c.in;
    }
    // Web addresses and plain relative paths pass, the latter because the page links its own files
    // that way.
    for (const char* ok : {"https://a.b/c?d=1", "http://a.b", "file/u7/n1/a.png"}) {
        EXPECT_TRUE(ExportHtmlService::safeAddress(ok).has_value()) << ok;
    }
    // Other schemes, absolute paths and a path with a parent step are refused, even where it
    // starts with file/.
    for (const char* bad : {"javascript:alert(1)", "data:text/html,x", "file:///etc/passwd", "file/../x",
                            "/etc/x", "vbscript:x"}) {
        EXPECT_FALSE(ExportHtmlService::safeAddress(bad).has_value()) << bad;
    }
    // Both kinds of quote are escaped, so the value fits either style of attribute. The ampersands
    // of the new entities must not be escaped again: a quote becomes &quot; and not &amp;quot;.
    EXPECT_EQ(ExportHtmlService::attributeEscape("a\"<b>&'"), QStringLiteral("a&quot;&lt;b&gt;&amp;&#39;"));
}

}  // namespace
