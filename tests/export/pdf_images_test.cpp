// Pictures of a PDF fetched over the local service's storage: the quality rendition of an
// attachment's address, the signed address of its stored path after a refusal, and one fetch
// for a picture embedded twice.
#include <QBuffer>
#include <QImage>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include "export/quill_pdf_generator_service.h"
#include "transfer/transfer_fixture.h"

using namespace vorlen;
using namespace vorlen::exporting;

namespace {

QByteArray png(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::darkRed);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return bytes;
}

class PdfImagesTest : public test::TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        state().objects.insert(kKey, png(800, 600));
        deps.images.dataFolder = userHome();
        deps.images.sign = [](QString key) { return OssTokenManager::instance().getOssUrl(key); };
        deps.images.network = &network;
    }
    int fetchesOf(const QString& key) const {
        int n = 0;
        for (const auto& r : service->requests()) {
            n += r.path.startsWith(QLatin1String("/cdn/")) && r.path.endsWith(key);
        }
        return n;
    }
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
        QStringList queries;
        for (const auto& r : service->requests()) {
            if (r.path.startsWith(QLatin1String("/cdn/"))) {
                queries << r.rawQuery;
            }
        }
        ASSERT_FALSE(queries.isEmpty()) << c.what;
        EXPECT_EQ(QUrl::fromPercentEncoding(queries.last().toUtf8()), c.query) << c.what;
    }
}

TEST_F(PdfImagesTest, APictureEmbeddedTwiceIsFetchedOnce) {
    QuillPdfGeneratorService pdf(deps);
    ContentItem picture;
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

}  // namespace
