// Pictures of a PDF fetched over the local service's storage: the quality rendition of an
// attachment's address, the signed address of its stored path after a refusal, and one fetch
// for a picture embedded twice.
#include <QBuffer>
#include <QImage>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QPdfDocument>

#include <gtest/gtest.h>

#include "export/pdf_builder.h"
#include "export/pdf_document_layout.h"
#include "export/quill_pdf_generator_service.h"
#include "support/screenshot_checks.h"
#include "transfer/transfer_fixture.h"

using namespace vorlen;
using namespace vorlen::exporting;

namespace {

// Encodes a w by h picture of one solid colour as PNG in memory. The buffer writes into bytes,
// which holds the finished file once save returns.
QByteArray png(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::darkRed);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return bytes;
}

// Puts one stored picture behind the local service and points the generator's image dependencies
// at it. The tests then compare the service's request log with the layout that comes back.
class PdfImagesTest : public test::TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        state().objects.insert(kKey, png(800, 600));
        deps.images.dataFolder = userHome();
        deps.images.sign = [](QString key) { return OssTokenManager::instance().getOssUrl(key); };
        deps.images.network = &network;
    }
    // Counts requests under /cdn/ whose path ends with key. The match is by suffix, so a bare file
    // name such as photo.png finds u7/image/photo.png, and the query plays no part. Each true
    // comparison adds 1.
    int fetchesOf(const QString& key) const {
        int n = 0;
        for (const auto& r : service->requests()) {
            n += r.path.startsWith(QLatin1String("/cdn/")) && r.path.endsWith(key);
        }
        return n;
    }
    // Counts items with the role image over all pages. A picture that could not be loaded is
    // placed with the role placeholder and so is not counted.
    int imagesIn(const PdfLayoutModel& layout) const {
        int n = 0;
        for (const PdfPageModel& page : layout.pages) {
            for (const PdfPlaced& item : page.items) {
                n += item.role == QLatin1String("image");
            }
        }
        return n;
    }

    static inline const QString kKey = QStringLiteral("u7/image/photo.png");
    // Declared before deps, which keeps a pointer to it, so it is destroyed after deps.
    QNetworkAccessManager network;
    QuillPdfGeneratorDeps deps;
};

TEST_F(PdfImagesTest, AttachmentsComeFromTheirAddressOrTheirSignedPath) {
    const std::optional<QString> signedUrl = test::runTask(OssTokenManager::instance().getOssUrl(kKey));
    ASSERT_TRUE(signedUrl.has_value());
    struct Case {
        const char* what;
        QString url;
        QString query;  // the query the storage saw on the fetch that served the picture
    };
    // The last case expects an empty query: the address is refused, and the fetch that then serves
    // the picture by its signed path carries no quality parameters.
    const std::vector<Case> cases{
        {"the address gets the quality rendition", *signedUrl, "x-oss-process=image/quality,q_90"},
        {"an address with a query keeps it", *signedUrl + "?v=1", "v=1&x-oss-process=image/quality,q_90"},
        {"a refused address falls back to the signed path",
         service->baseUrl() + "/cdn/209901010000/bad/" + kKey, ""},
    };
    for (const Case& c : cases) {
        service->clearRequests();
        state().processed.clear();
        QuillPdfGeneratorService pdf(deps);
        ContentBean note;
        note.content = ContentList{ContentItem{QStringLiteral("附件\n"), {}}};
        Media photo;
        photo.name = QStringLiteral("photo.png");
        photo.path = kKey;
        photo.url = c.url;
        note.attachment = MediaList{photo};
        const PdfRendering rendered = test::runTask(pdf.generate(note, QStringLiteral("t")));
        ASSERT_TRUE(rendered.error.isEmpty()) << c.what;
        EXPECT_EQ(imagesIn(rendered.layout), 1) << c.what;
        ASSERT_FALSE(service->requests().empty());
        // Only /cdn/ requests count here, as the log may hold others. In the fallback case the
        // refused address comes first, so the last query is the one that served the picture.
        QStringList queries;
        for (const auto& r : service->requests()) {
            if (r.path.startsWith(QLatin1String("/cdn/"))) {
                queries << r.rawQuery;
            }
        }
        ASSERT_FALSE(queries.isEmpty()) << c.what;
        // The raw query is decoded before comparing, so image%2Fquality%2Cq_90 and
        // image/quality,q_90 are taken as the same.
        EXPECT_EQ(QUrl::fromPercentEncoding(queries.last().toUtf8()), c.query) << c.what;
    }
}

TEST_F(PdfImagesTest, APictureEmbeddedTwiceIsFetchedOnce) {
    QuillPdfGeneratorService pdf(deps);
    ContentItem picture;
    // The embed travels as JSON text inside insert and gives only a stored path, no address, so
    // the picture has to come through the signed path.
    picture.insert = QStringLiteral(R"({"styled-image":{"path":"u7/image/photo.png","name":"photo.png"}})");
    picture.attributes.type = ElementType::image;
    ContentBean note;
    note.content = ContentList{picture, ContentItem{QStringLiteral("中间\n"), {}}, picture};
    const PdfRendering rendered = test::runTask(pdf.generate(note, QStringLiteral("t")));
    EXPECT_EQ(imagesIn(rendered.layout), 2);
    EXPECT_EQ(fetchesOf(QStringLiteral("photo.png")), 1);
}

TEST_F(PdfImagesTest, APictureThatCannotBeHadLeavesItsPlaceholder) {
    QuillPdfGeneratorService pdf(deps);
    ContentBean note;
    note.content = ContentList{ContentItem{QStringLiteral("附件\n"), {}}};
    // Neither path nor url is set, so there is nothing to fetch. The size in the placeholder can
    // only come from the width and height given here.
    Media missing;
    missing.name = QStringLiteral("gone.png");
    missing.width = 800;
    missing.height = 600;
    note.attachment = MediaList{missing};
    const PdfRendering rendered = test::runTask(pdf.generate(note, QStringLiteral("t")));
    QString placeholder;
    for (const PdfPlaced& item : rendered.layout.pages.first().items) {
        if (item.role == QLatin1String("placeholder")) {
            placeholder = item.text;
        }
    }
    EXPECT_TRUE(placeholder.contains(QStringLiteral("图片: gone.png")));
    EXPECT_TRUE(placeholder.contains(QStringLiteral("尺寸: 800×600")));
}

// Both placeholders as they are drawn: the attachment's grey square over its lines, and the text
// picture's icon, lines and warning chip in a frame 120 high.
TEST(PdfPlaceholders, AreDrawnWithTheirBoxesAndLines) {
    PdfFonts fonts;
    fonts.regular = QFont(QStringLiteral("DejaVu Sans"));
    fonts.bold = fonts.regular;
    fonts.bold.setBold(true);
    // The three blocks keep this order in the layout, so items[0] to items[2] below match them.
    // The second gives its width as the string 300 and loses the size line; the third has no name
    // and shows 未知图片 instead.
    const QList<PdfBlock> blocks{
        PdfBuilder::attachmentPlaceholder(QStringLiteral("gone.png"), 800, 600, fonts),
        PdfBuilder::embedPlaceholder(QJsonObject{{"name", "x.png"}, {"width", "300"}, {"height", 20}}, fonts),
        PdfBuilder::embedPlaceholder(QJsonObject{{"width", 640}, {"height", 480}}, fonts)};
    const PdfPageGeometry geometry = PdfPageGeometry::ordinary();
    const PdfRendering rendered = renderPdf(blocks, geometry, fonts.regular);
    ASSERT_TRUE(rendered.error.isEmpty()) << rendered.error.toStdString();
    ASSERT_EQ(rendered.layout.pages.size(), 1);
    const QList<PdfPlaced>& items = rendered.layout.pages.first().items;
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0].text, "[IMG]\n图片: gone.png\n尺寸: 800×600");
    EXPECT_EQ(items[1].text, "[IMG]\n[图片内容]\nx.png\n[警告] 图片文件无法加载")
        << "a width as text: no size line";
    EXPECT_EQ(items[2].text, "[IMG]\n[图片内容]\n未知图片\n尺寸: 640×480\n[警告] 图片文件无法加载");
    EXPECT_DOUBLE_EQ(items[1].height, 120 + 16) << "120 high with 8 above and below";

    QBuffer bytes;
    bytes.setData(rendered.bytes);
    bytes.open(QIODevice::ReadOnly);
    QPdfDocument reader;
    reader.load(&bytes);
    ASSERT_EQ(reader.status(), QPdfDocument::Status::Ready);
    // Two pixels a point: page coordinates times two.
    // The page is drawn without a background: on white, as a viewer shows it.
    QImage page(1191, 1684, QImage::Format_RGB32);
    page.fill(Qt::white);
    // The temporary painter ends with this statement, so the page is free to be saved and sampled
    // afterwards.
    QPainter(&page).drawImage(0, 0, reader.render(0, page.size()));
    EXPECT_TRUE(test::shots::saveForReview(page, QStringLiteral("pdf_placeholders.png")));
    const double centre = geometry.margins.left() + geometry.contentWidth() / 2;
    // Takes page points and truncates to a pixel: left margin + 0.5 is one pixel inside the edge,
    // within a border four pixels wide.
    const auto at = [&](double x, double y) { return page.pixelColor(int(x * 2), int(y * 2)); };
    const double top = geometry.margins.top() + items[0].y;
    EXPECT_EQ(at(geometry.margins.left() + 6, top + 6), QColor(0xF5, 0xF5, 0xF5)) << "the box";
    EXPECT_EQ(at(geometry.margins.left() + 0.5, top + 40), QColor(0xBD, 0xBD, 0xBD)) << "its 2-point border";
    // Half of 60 is 30, so 27 left of the centre lies inside the square and 33 outside it.
    EXPECT_EQ(at(centre - 27, top + 14 + 3), QColor(0xE0, 0xE0, 0xE0)) << "the 60-point square, centred";
    EXPECT_EQ(at(centre - 33, top + 14 + 3), QColor(0xF5, 0xF5, 0xF5)) << "and no wider";

    // The text picture's frame: its fill, the icon box centred across, the warning chip's fill.
    const double frameTop = geometry.margins.top() + items[1].y + 8;
    EXPECT_EQ(at(geometry.margins.left() + 4, frameTop + 60), QColor(0xFA, 0xFA, 0xFA));
    EXPECT_EQ(at(geometry.margins.left() + 4, frameTop + 120 + 4), QColor(Qt::white)) << "120 high";
    int icon = 0;
    int warning = 0;
    // Half-point steps sample one pixel row each, 240 in all. A fill 36 points high therefore
    // gives at most 72 hits, and the floor of 60 hits stands for 30 points.
    for (double y = frameTop; y < frameTop + 120; y += 0.5) {
        icon += at(centre - 20, y) == QColor(0xEE, 0xEE, 0xEE);
        warning += at(centre, y) == QColor(0xFF, 0xEB, 0xEE);
    }
    EXPECT_GE(icon, 2 * 30) << "about 33 points of the 36-point icon box's fill";
    EXPECT_LE(icon, 2 * 36);
    EXPECT_GT(warning, 0) << "the warning chip";
}

}  // namespace
