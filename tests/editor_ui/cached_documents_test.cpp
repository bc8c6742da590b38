#include "editor/embed_catalogue.h"
#include "editor/ui/cached_note_documents.h"
#include "editor/ui/embed_object_handler.h"
#include "editor/ui/text_document_mirror.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTextDocument>

using namespace vorlen::editor;

TEST(CachedNoteDocuments, OneDocumentPerNoteVersionDrawnAndTappableWithoutAnEditor) {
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
