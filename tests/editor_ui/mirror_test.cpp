/*
 * Checks that the QTextDocument behind the editor stays equal to the RichDocument, whoever makes
 * the edit. Edits go through a controller into the RichDocument, TextDocumentMirror carries them
 * into the QTextDocument, and readBack turns that into a Delta again for comparison. The first
 * tests drive the mirror directly, one of them with seeded random edits. The later ones send key,
 * input-method and clipboard events to a MyQuillEditor and look at the document, the selection and
 * the mirror.
 */
#include "editor/custom_quill_controller.h"
#include "editor/embed_catalogue.h"
#include "editor/rich_document.h"
#include "editor/rich_text_controller.h"
#include "editor/ui/my_quill_editor.h"
#include "editor/ui/text_document_mirror.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QJsonDocument>
#include <QMimeData>
#include <QTest>
#include <QTextDocument>

#include <random>

#include "support/test_support.h"

using namespace vorlen::editor;

namespace {

// The same text serves for comparing and for failure messages. QJsonObject keeps its keys sorted,
// so the order in which attributes were set cannot cause a mismatch.
QString dump(const Delta& d) {
    return QString::fromUtf8(QJsonDocument(d.toJson()).toJson(QJsonDocument::Compact));
}

// A failed ASSERT leaves only this helper, so a caller that loops has to test HasFatalFailure()
// itself.
void expectMirrored(const RichDocument& doc, const QTextDocument& text) {
    // Both counts include the closing line break: "ab\n" has length 3, and a QTextDocument showing
    // "ab" also counts 3 characters. Equal lengths are what let one offset serve both documents.
    ASSERT_EQ(text.characterCount(), doc.length()) << dump(doc.delta()).toStdString();
    const Delta back = TextDocumentMirror::readBack(&text);
    ASSERT_EQ(dump(back), dump(doc.delta()));
}

// The mention draws a second number for its id, n0 to n8. The number of draws may differ by branch
// because the whole sequence is fixed by the seed.
QJsonObject randomEmbed(std::mt19937& rng) {
    switch (rng() % 4) {
        case 0:
            return Embeds::divider();
        case 1:
            return Embeds::mention(QStringLiteral("n%1").arg(rng() % 9), QStringLiteral("标题"));
        case 2:
            return Embeds::latexMath(QStringLiteral("\\frac{a}{b}"));
        default:
            return {{embed_kind::kTag, QJsonObject{{QStringLiteral("name"), QStringLiteral("#tag")}}}};
    }
}

// Joins one to three pieces, so the result is not empty.
QString randomText(std::mt19937& rng) {
    // Mixes line breaks, which split and merge blocks, with an emoji that takes two UTF-16 units,
    // so offsets and visible characters differ.
    static const QStringList pieces = {QStringLiteral("ab"),   QStringLiteral("\n"),
                                       QStringLiteral("中文"), QStringLiteral("x y"),
                                       QString::fromUtf8("😀"), QStringLiteral("q\nr\n")};
    QString t;
    const int n = 1 + int(rng() % 3);
    for (int i = 0; i < n; ++i) {
        t += pieces[int(rng() % pieces.size())];
    }
    return t;
}

// Expects a length of at least 1. One draw chooses between inline and line attributes, and a
// second picks the entry.
void randomFormat(std::mt19937& rng, RichTextController& c, int index, int length) {
    struct KV {
        const char* key;
        QJsonValue value;
    };
    // A null value removes the attribute. The x-unknown key checks that an attribute the view has
    // no style for still survives the round trip.
    static const QList<KV> inlineKeys = {{"bold", true},
                                         {"bold", QJsonValue::Null},
                                         {"italic", true},
                                         {"color", QStringLiteral("#ff0000")},
                                         {"background", QStringLiteral("#80eaf512")},
                                         {"link", QStringLiteral("example.com")},
                                         {"x-unknown", 7}};
    // Several entries compete for the same line, such as list, header and code-block, so sequences
    // also cover one style replacing another.
    static const QList<KV> blockKeys = {{"header", 1},
                                        {"header", 2},
                                        {"header", QJsonValue::Null},
                                        {"list", QStringLiteral("bullet")},
                                        {"list", QStringLiteral("ordered")},
                                        {"list", QStringLiteral("checked")},
                                        {"list", QJsonValue::Null},
                                        {"indent", 2},
                                        {"align", QStringLiteral("center")},
                                        {"blockquote", true},
                                        {"code-block", true}};
    const bool block = rng() % 2;
    const KV& kv =
        block ? blockKeys[int(rng() % blockKeys.size())] : inlineKeys[int(rng() % inlineKeys.size())];
    c.formatText(index, length, QString::fromLatin1(kv.key), kv.value);
}

}  // namespace

// Runs 25 seeds of 60 steps and compares after each step, so a failure points at the edit that
// caused it and not at a later one.
TEST(TextDocumentMirror, RandomEditSequencesReadBackAsTheControllersDelta) {
    for (unsigned seed = 1; seed <= 25; ++seed) {
        // The standard fixes the output of mt19937 for a given seed, so the seed and step from a
        // failure message reproduce the case.
        std::mt19937 rng(seed);
        RichDocument doc;
        RichTextController controller(&doc);
        QTextDocument text;
        // Declared after doc and text, so it is destroyed before the two documents it points to.
        TextDocumentMirror mirror(&doc, &text);
        for (int step = 0; step < 60; ++step) {
            const int len = doc.length();
            const int index = int(rng() % len);
            // Keeps the span at 5 or less and off the last character, the document's closing line
            // break. With len 4, index 2 allows at most 1 and index 3 allows 0.
            const int span = std::min(int(rng() % 6), len - 1 - index);
            switch (rng() % 7) {
                // Two of the seven outcomes insert text, so documents tend to grow and leave
                // something to format and delete.
                case 0:
                case 1: {
                    QJsonObject attrs;
                    if (rng() % 2) {
                        attrs.insert(QStringLiteral("bold"), true);
                    }
                    controller.replaceText(index, span, Delta().insert(randomText(rng), attrs), std::nullopt);
                    break;
                }
                case 2:
                    controller.replaceText(index, span, randomEmbed(rng), std::nullopt);
                    break;
                case 3:
                    // Replacing with an empty string deletes the span; a span of 0 makes it an
                    // edit without effect.
                    controller.replaceText(index, span, QString(), std::nullopt);
                    break;
                case 4:
                    // At least one character is formatted. When index is the last position, that
                    // is the closing line break itself, which carries the line's attributes.
                    randomFormat(rng, controller, index, std::max(1, span));
                    break;
                case 5:
                    // Can come up before there is anything to undo, and the two documents have to
                    // agree then as well. The same goes for redo.
                    controller.undo();
                    break;
                default:
                    controller.redo();
                    break;
            }
            SCOPED_TRACE(QStringLiteral("seed %1 step %2").arg(seed).arg(step).toStdString());
            expectMirrored(doc, text);
            // Stops at the first mismatch, since every later step would only repeat it.
            if (HasFatalFailure()) {
                return;
            }
        }
    }
}

// Here the mirror is attached to a document that already has content, so the initial load is
// tested instead of single edits.
TEST(TextDocumentMirror, LoadsADocumentWithLineStylesAndEmbeds) {
    // Line attributes belong to the "\n" that ends the line, which is why header and list are set
    // on separate inserts.
    Delta content;
    content.insert(QStringLiteral("Title"))
        .insert(QStringLiteral("\n"), {{QStringLiteral("header"), 1}})
        .insert(QStringLiteral("item"), {{QStringLiteral("bold"), true}})
        .insert(QStringLiteral("\n"),
                {{QStringLiteral("list"), QStringLiteral("ordered")}, {QStringLiteral("indent"), 1}})
        .insertEmbed(Embeds::divider())
        .insertEmbed(Embeds::divider())
        .insert(QStringLiteral("\n"))
        .insert(QStringLiteral("code\n"), {{QStringLiteral("code-block"), true}});
    RichDocument doc(content);
    QTextDocument text;
    TextDocumentMirror mirror(&doc, &text);
    expectMirrored(doc, text);
    // The lines are Title, item, the one holding both dividers, and code.
    EXPECT_EQ(text.blockCount(), 4);
    // Two equal embeds stay two object characters.
    EXPECT_EQ(text.toPlainText().count(QChar::ObjectReplacementCharacter), 2);
    // Replacing the whole content has to reach the mirror too, leaving none of the old blocks or
    // styles behind.
    doc.setContent(Delta().insert(QStringLiteral("new\n")));
    expectMirrored(doc, text);
}

// QTextDocument takes "\r" and U+2029 for paragraph ends when text is inserted. They must end up
// as ordinary single characters here, or the six-character text would split into blocks and later
// offsets would no longer fit.
TEST(TextDocumentMirror, ForeignCharactersStayOneCharacterEach) {
    RichDocument doc(Delta().insert(QStringLiteral("a\rb\u2029c\n")));
    QTextDocument text;
    TextDocumentMirror mirror(&doc, &text);
    EXPECT_EQ(text.characterCount(), doc.length());
    EXPECT_EQ(text.blockCount(), 1);
}

// Sets up an empty document in a focused editor. The members are declared in the order they depend
// on each other, so the editor is destroyed before the controller and the controller before the
// document.
class MyQuillEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        controller = std::make_unique<CustomQuillController>(&doc, nullptr);
        edit = std::make_unique<MyQuillEditor>(controller.get());
        edit->resize(400, 300);
        edit->show();
        edit->setFocus();
    }
    // Compares the document with the one the widget really shows, so it also covers the mirror
    // inside the editor.
    void expectSame() { expectMirrored(doc, *edit->document()); }

    RichDocument doc;
    std::unique_ptr<CustomQuillController> controller;
    std::unique_ptr<MyQuillEditor> edit;
};

TEST_F(MyQuillEditorTest, TypingGoesThroughTheController) {
    QTest::keyClicks(edit.get(), QStringLiteral("hello world"));
    QTest::keyClick(edit.get(), Qt::Key_Return);
    QTest::keyClicks(edit.get(), QStringLiteral("ab"));
    QTest::keyClick(edit.get(), Qt::Key_Backspace);
    EXPECT_EQ(doc.plainText(), QStringLiteral("hello world\na\n"));
    // "hello world" is 11 characters, the line break makes 12 and "a" 13.
    EXPECT_EQ(controller->selection(), TextSelection::collapsed(13));
    expectSame();
    QTest::keyClick(edit.get(), Qt::Key_Left, Qt::ShiftModifier);
    // The first number is the fixed end and the second the moving one, so a selection made
    // leftwards runs from 13 to 12.
    EXPECT_EQ(controller->selection(), (TextSelection{13, 12}));
    // Typing over the selected "a" replaces it.
    QTest::keyClicks(edit.get(), QStringLiteral("Z"));
    EXPECT_EQ(doc.plainText(), QStringLiteral("hello world\nZ\n"));
    // Undo is the controller's history, not Qt's.
    QTest::keyClick(edit.get(), Qt::Key_Z, Qt::ControlModifier);
    expectSame();
    // Only checks that the last edit was taken back; how much typing one undo step covers is left
    // open.
    EXPECT_NE(doc.plainText(), QStringLiteral("hello world\nZ\n"));
}

// Ctrl+K is tried while the editor is still writable, so it is not the read-only mode that stops
// it. Afterwards read-only has to block deleting as well as typing.
TEST_F(MyQuillEditorTest, ReadOnlyEditorIgnoresTypingAndCtrlKDoesNothing) {
    QTest::keyClicks(edit.get(), QStringLiteral("ab"));
    QTest::keyClick(edit.get(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(doc.plainText(), QStringLiteral("ab\n"));
    controller->setReadOnly(true);
    QTest::keyClicks(edit.get(), QStringLiteral("cd"));
    QTest::keyClick(edit.get(), Qt::Key_Backspace);
    EXPECT_EQ(doc.plainText(), QStringLiteral("ab\n"));
}

TEST_F(MyQuillEditorTest, InputMethodCommitsAndEscapeDropsThePreedit) {
    QTest::keyClicks(edit.get(), QStringLiteral("ab"));
    // A preedit string with no commit string stands for a composition still in progress.
    QInputMethodEvent pre(QStringLiteral("ni"), {});
    QApplication::sendEvent(edit.get(), &pre);
    EXPECT_TRUE(edit->isComposing());
    EXPECT_EQ(doc.plainText(), QStringLiteral("ab\n"));  // the preedit is only drawn
    // The event has a commit string and an empty preedit, so it ends the composition and inserts
    // the character in one go.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("你"));
    QApplication::sendEvent(edit.get(), &commit);
    EXPECT_EQ(doc.plainText(), QStringLiteral("ab你\n"));
    QInputMethodEvent pre2(QStringLiteral("ha"), {});
    QApplication::sendEvent(edit.get(), &pre2);
    // Escape drops "ha" without inserting it, and the caret stays at 3, right after the committed
    // character.
    QTest::keyClick(edit.get(), Qt::Key_Escape);
    EXPECT_FALSE(edit->isComposing());
    EXPECT_EQ(doc.plainText(), QStringLiteral("ab你\n"));
    EXPECT_EQ(controller->selection(), TextSelection::collapsed(3));
    expectSame();
}

TEST_F(MyQuillEditorTest, PasteAndDropInsertThroughTheController) {
    QTest::keyClicks(edit.get(), QStringLiteral("ab"));
    QGuiApplication::clipboard()->setText(QStringLiteral("XY"));
    QTest::keyClick(edit.get(), Qt::Key_V, Qt::ControlModifier);
    // The pasted text may arrive after the key event has returned, so the test waits for it.
    EXPECT_TRUE(vorlen::test::waitUntil([&] { return doc.plainText() == QStringLiteral("abXY\n"); }, 15000));
    expectSame();
    // Select all and copy: the clipboard gets the plain text.
    QTest::keyClick(edit.get(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit.get(), Qt::Key_C, Qt::ControlModifier);
    // The document's closing line break is not part of the copied text.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("abXY"));
}

TEST_F(MyQuillEditorTest, HeadingsAndCodeBlocksTakeTheirFontFamiliesAsTyped) {
    doc.setContent(Delta()
                       .insert(QStringLiteral("Title"))
                       .insert(QStringLiteral("\n"), {{QStringLiteral("header"), 1}})
                       .insert(QStringLiteral("code"))
                       .insert(QStringLiteral("\n"), {{QStringLiteral("code-block"), true}})
                       .insert(QStringLiteral("body\n")));
    // The offsets allow for the X typed before: the first makes "TiXtle\n" 7 long, so 9 lies two
    // characters into "code". After "coXde\n" the body starts at 13, and 15 is again two
    // characters in.
    for (int at : {2, 9, 15}) {
        controller->updateSelection(TextSelection::collapsed(at));
        QTest::keyClicks(edit.get(), QStringLiteral("X"));
    }
    ASSERT_EQ(doc.plainText(), QStringLiteral("TiXtle\ncoXde\nboXdy\n"));
    // QTextCursor::charFormat() describes the character before the cursor, so the cursor goes one
    // past the character in question.
    const auto familyAt = [&](int pos) {
        QTextCursor c(edit->document());
        c.setPosition(pos + 1);
        const QStringList families = c.charFormat().fontFamilies().toStringList();
        return families.isEmpty() ? QString() : families.first();
    };
    EXPECT_EQ(familyAt(2), QStringLiteral("Microsoft YaHei"));
    EXPECT_EQ(familyAt(9), QStringLiteral("Microsoft YaHei"));
    // The contrast with body text shows that the family comes from the line style and is not the
    // default everywhere.
    EXPECT_NE(familyAt(15), QStringLiteral("Microsoft YaHei"));
}
