/*
 * Drives the document cache for read-only note cards without an editor view. A test asks for a
 * document by note id, version, content and width, paints it into an image, then sends presses,
 * moves and wheel turns to the cache in document coordinates. Painting has to come first, because
 * the embed rectangles the presses are aimed with are those of the last paint.
 */
#include "editor/embed_catalogue.h"
#include "editor/ui/cached_note_documents.h"
#include "editor/ui/embed_object_handler.h"
#include "editor/ui/table_embed_builder.h"
#include "editor/ui/text_document_mirror.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QJsonArray>
#include <QPainter>
#include <QTextDocument>

using namespace vorlen::editor;

TEST(CachedNoteDocuments, OneDocumentPerNoteVersionDrawnAndTappableWithoutAnEditor) {
    // Room for two documents, so the third distinct id and version requested below forces one out.
    CachedNoteDocuments cache(2);
    QStringList tapped;
    cache.environment().onTagTap = [&](const QString& name) { tapped.append(name); };
    const Delta content = Delta()
                              .insertEmbed({{embed_kind::kTag, QJsonObject{{"name", "#读书"}}}})
                              .insert(" 笔记正文")
                              .insert("\n")
                              .insert("item")
                              .insert("\n", {{"list", "bullet"}});
    QTextDocument* a = cache.document("n1", 100, content, 300);
    EXPECT_EQ(cache.document("n1", 100, content, 300), a);
    EXPECT_EQ(TextDocumentMirror::readBack(a), content);
    QTextDocument* b = cache.document("n1", 200, content, 300);
    EXPECT_NE(b, a);
    // This third key evicts the document behind a, so a must not be used from here on; b was
    // requested later and stays for the painting below.
    cache.document("n2", 100, content, 300);
    EXPECT_EQ(cache.size(), 2);  // the least recently used version went

    QImage img(300, 120, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    cache.paint(p, b, {0, 0}, QRectF(0, 0, 300, 120));
    p.end();
    int ink = 0;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            // Counts dark pixels, since the white fill alone would leave the count at zero.
            ink += qGray(img.pixel(x, y)) < 160 ? 1 : 0;
        }
    }
    EXPECT_GT(ink, 20);
    // The tag chip takes a press in the read-only card document.
    const auto rect = cache.embeds(b)->lastRect(0, b);
    ASSERT_TRUE(rect.has_value());
    EXPECT_TRUE(cache.press(b, rect->center()));
    EXPECT_EQ(tapped, QStringList{"读书"});
    EXPECT_FALSE(cache.press(b, {250, 100}));
}

TEST(CachedNoteDocuments, AWideTableInACardScrollsByWheelAndBar) {
    CachedNoteDocuments cache;
    QJsonArray headers;
    // Ten long headers make the table far wider than the 300 pixel card.
    for (int c = 0; c < 10; ++c) {
        headers.append(QStringLiteral("一个相当长的表头文字 %1").arg(c));
    }
    const Delta content =
        Delta().insertEmbed({{embed_kind::kTable, QJsonObject{{"headers", headers}}}}).insert("\n");
    QTextDocument* doc = cache.document("t1", 1, content, 300);
    QImage img(300, 200, QImage::Format_ARGB32);
    QPainter p(&img);
    cache.paint(p, doc, {0, 0}, QRectF(0, 0, 300, 200));
    p.end();
    EmbedPresenter* table = cache.embeds(doc)->presenterAt(doc, 0);
    const QRectF rect = *cache.embeds(doc)->lastRect(0, doc);
    // A copy taken before any scrolling; its widths later give the largest offset.
    const TableScrollState s = *tableEmbedScroll(table);
    ASSERT_FALSE(s.thumb.isEmpty());
    EXPECT_TRUE(cache.wheel(doc, rect.topLeft() + QPointF(20, 40), {0, -120}, Qt::ShiftModifier));
    EXPECT_DOUBLE_EQ(tableEmbedScroll(table)->offset, 60);
    EXPECT_FALSE(cache.move(doc, {10, 10}));  // no press held
    const QPointF grip = rect.topLeft() + tableEmbedScroll(table)->thumb.center();
    EXPECT_TRUE(cache.press(doc, grip));
    // A drag far past the end stops at content width minus view width.
    EXPECT_TRUE(cache.move(doc, grip + QPointF(1000, 0)));
    EXPECT_DOUBLE_EQ(tableEmbedScroll(table)->offset, s.contentWidth - s.viewWidth);
    EXPECT_TRUE(cache.release(doc, grip));
    // The first release ended the drag, so a second finds nothing to take.
    EXPECT_FALSE(cache.release(doc, grip));
}
