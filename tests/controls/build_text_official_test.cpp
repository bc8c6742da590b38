/*
 * Shows one note in its ordinary form, switches the text to the official document form and back,
 * and compares the resulting QTextDocument each time. The content comes from JSON operations
 * holding a heading, blank lines and mixed bold and underline, so one note covers the paragraph
 * and the character rules together.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include "controls/read_only_text.h"
#include "controls/ui/build_text.h"
#include "editor/ui/cached_note_documents.h"

using namespace vorlen;
using namespace vorlen::controls;

namespace {

// Parses a JSON array of insert operations into content items. A bad item is reported by the
// EXPECT but does not stop the loop.
ContentList contentOf(const char* json) {
    ContentList out;
    for (const QJsonValue& v : QJsonDocument::fromJson(json).array()) {
        auto item = ContentItem::fromJson(v.toObject());
        EXPECT_TRUE(item.ok());
        out << item.value();
    }
    return out;
}

TEST(BuildTextOfficial, AnOfficialNoteIsIndentedCentredAndWithoutBlankLines) {
    editor::CachedNoteDocuments documents;
    ReadOnlySelectionCoordinator selection;
    BuildText text(documents, selection);
    text.resize(600, 400);
    text.setContent(contentOf(R"([{"insert":"关于开会的通知"},{"insert":"\n","attributes":{"header":1}},
        {"insert":"\n各部门：\n\n"},{"insert":"请准时参加","attributes":{"bold":true,"underline":true}},{"insert":"。\n"}])"),
                    {"gov-1", "b-1", 100});
    const QString ordinary = text.document()->toPlainText();
    EXPECT_TRUE(ordinary.contains(QStringLiteral("\n\n")));

    // Switching the flag drops the blank lines and puts two ideographic spaces before each body
    // paragraph, but not before the title.
    text.setGovernmentDocument(true);
    // Asked for again after the switch, since the text may now show another document.
    QTextDocument* doc = text.document();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->toPlainText(),
              QStringLiteral("关于开会的通知\n\u3000\u3000各部门：\n\u3000\u3000请准时参加。"));
    const QTextBlock title = doc->firstBlock();
    EXPECT_TRUE(title.blockFormat().alignment() & Qt::AlignHCenter);
    EXPECT_EQ(title.begin().fragment().charFormat().fontFamilies().toStringList().value(0),
              QStringLiteral("SimSun"));
    const QTextBlock body = title.next();
    EXPECT_EQ(body.blockFormat().lineHeight(), 190);
    // Underline is no official format; bold stays.
    bool bold = false;
    // A paragraph splits into fragments wherever the format changes, so the bold words have to be
    // looked for among them.
    for (auto it = body.next().begin(); !it.atEnd(); ++it) {
        EXPECT_FALSE(it.fragment().charFormat().fontUnderline());
        bold = bold || (it.fragment().text() == QStringLiteral("请准时参加") &&
                        it.fragment().charFormat().fontWeight() == QFont::Bold);
    }
    EXPECT_TRUE(bold);
    // The ordinary form comes back when the flag goes.
    text.setGovernmentDocument(false);
    EXPECT_EQ(text.document()->toPlainText(), ordinary);
}

}  // namespace
