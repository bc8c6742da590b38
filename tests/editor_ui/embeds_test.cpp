/*
 * Checks how embeds are parsed, drawn, tapped and searched inside a live editor, together with
 * links, focus counting, check boxes and text scale. Shown builds the document, controller and
 * view and paints once; presses are then aimed at the rectangles that paint recorded. Small fakes
 * stand in for the card's tap lock, the note lookup and the link opener, and record what reached
 * them. Some of the state touched here is shared by the whole process, namely the clipboard, the
 * link opener, the focus count and the text scale, so tests clear it, restore it or compare
 * against a starting value.
 */
#include "editor/card_tap_arbiter.h"
#include "editor/custom_quill_controller.h"
#include "editor/delta_to_markdown.h"
#include "editor/editor_focus_count.h"
#include "editor/embed_catalogue.h"
#include "editor/link_opener.h"
#include "editor/mention_tap.h"
#include "editor/rich_document.h"
#include "editor/search_replace.h"
#include "editor/ui/embed_object_handler.h"
#include "editor/ui/latex_math_embed_builder.h"
#include "editor/ui/mirror_formats.h"
#include "editor/ui/my_quill_editor.h"
#include "editor/ui/structured_embeds.h"
#include "editor/ui/table_embed_builder.h"
#include "foundation/app_globals.h"
#include "support/test_support.h"
#include "ui_test_helpers.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QTextBlock>

using namespace vorlen::editor;
using vorlen::editor::test::hasToast;

namespace {

// Deliberately uneven against its three headers: one row has five cells, the other has one, and a
// single alignment is given.
QJsonObject tableMap() {
    return QJsonObject{{"headers", QJsonArray{"A", "B", "C"}},
                       {"rows", QJsonArray{QJsonArray{"1", "2", "3", "4", "5"}, QJsonArray{"x"}}},
                       {"alignments", QJsonArray{"left"}}};
}

/// An editor over a content, shown and painted once so that every embed has its rectangle.
struct Shown {
    explicit Shown(const Delta& content, bool readOnly = false) : doc(content), controller(&doc, nullptr) {
        controller.setReadOnly(readOnly);
        edit = std::make_unique<MyQuillEditor>(&controller);
        edit->resize(600, 500);
        edit->show();
        edit->grab();
    }
    EmbedPresenter* presenter(int pos) { return edit->embeds()->presenterAt(edit->document(), pos); }
    // The point is relative to the embed's top left corner. False means either that the embed has
    // no painted rectangle or that it did not take the press.
    bool pressAt(int pos, QPointF local) {
        const auto rect = edit->embeds()->lastRect(pos, edit->document());
        return rect && edit->embeds()->press(rect->topLeft() + local, edit->document());
    }

    // Declaration order matters: the controller points to the document and the view to the
    // controller, so destruction in reverse takes the view down first.
    RichDocument doc;
    CustomQuillController controller;
    std::unique_ptr<MyQuillEditor> edit;
};

class CountingArbiter final : public CardTapArbiter {
public:
    bool tryConsumeCardEmbedTap() override {
        // Counted before the answer, so refused taps show up in the number too.
        ++asked;
        return allow;
    }
    bool allow = true;
    int asked = 0;
};

class FakeLookup final : public MentionNoteLookup {
public:
    // An id without rows yields an empty list, which is how a test plays a note that no longer
    // exists.
    QCoro::Task<QList<QJsonObject>> notesByUniqueId(QString id) override {
        asked.append(id);
        co_return rows.value(id);
    }
    void showQuoteDetail(const QJsonObject& row) override { shown.append(row); }
    void reportLookReference() override { ++points; }
    QHash<QString, QList<QJsonObject>> rows;
    QStringList asked;
    QList<QJsonObject> shown;
    int points = 0;
};

class RecordingOpener final : public LinkOpener {
public:
    // Installs itself as the opener for the whole process. The destructor sets null rather than
    // the previous opener, so two of these must not overlap.
    RecordingOpener() { LinkOpener::setInstance(this); }
    ~RecordingOpener() override { LinkOpener::setInstance(nullptr); }
    void open(const QUrl& url) override { opened.append(url.toString()); }
    QStringList opened;
};

}  // namespace

TEST(TableEmbed, JsonTextAndMapShowTheSameCellsCutOrPaddedToTheHeaders) {
    EmbedEnvironment env;
    const QString text = QString::fromUtf8(QJsonDocument(tableMap()).toJson());
    auto fromMap = makeTableEmbed(tableMap(), env);
    auto fromText = makeTableEmbed(text, env);
    // The five-cell row loses 4 and 5, and the one-cell row gains two empty cells, because the
    // header count of three fixes the width.
    const QList<QStringList> expected = {{"A", "B", "C"}, {"1", "2", "3"}, {"x", "", ""}};
    EXPECT_EQ(tableEmbedShownRows(fromMap.get()), expected);
    EXPECT_EQ(tableEmbedShownRows(fromText.get()), expected);
    // Without headers no cells are shown, whatever the rows hold.
    QJsonObject noHeaders = tableMap();
    noHeaders.insert("headers", QJsonArray{});
    EXPECT_TRUE(tableEmbedShownRows(makeTableEmbed(noHeaders, env).get()).isEmpty());
    // Unreadable data gives the error box.
    // Unreadable data gives the error box; its plain-text form is the table conversion's own.
    auto broken = makeTableEmbed(QStringLiteral("{not json"), env);
    EXPECT_TRUE(tableEmbedErrorMessage(broken.get()).startsWith(QStringLiteral("表格解析错误: ")));
    EXPECT_EQ(broken->plainText(), QStringLiteral("[表格解析失败]"));
    QJsonObject badCell = tableMap();
    // This is valid JSON, but the cells are numbers instead of strings. The box starts with the
    // same words as for unreadable text, while the plain-text form differs, which tells the two
    // failures apart.
    badCell.insert("rows", QJsonArray{QJsonArray{1, 2}});
    auto badCellView = makeTableEmbed(badCell, env);
    EXPECT_TRUE(tableEmbedErrorMessage(badCellView.get()).startsWith(QStringLiteral("表格解析错误: ")));
    EXPECT_EQ(badCellView->plainText(), QStringLiteral("[表格转换失败]"));
}

TEST(TableEmbed, CopyPutsMarkdownOnTheClipboardUnlessTheCardLocksTaps) {
    vorlen::test::RecordingToastNotifier toasts;
    Shown s(Delta().insertEmbed({{embed_kind::kTable, tableMap()}}).insert("\n"));
    CountingArbiter arbiter;
    s.edit->embeds()->environment().arbiter = &arbiter;
    QGuiApplication::clipboard()->clear();
    const double width = s.edit->embeds()->lastRect(0, s.edit->document())->width();
    arbiter.allow = false;
    // The copy button is hit 40 pixels in from the right edge and 16 down. The press counts as
    // taken even when the arbiter refuses, but nothing reaches the clipboard.
    EXPECT_TRUE(s.pressAt(0, {width - 40, 16}));
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
    arbiter.allow = true;
    EXPECT_TRUE(s.pressAt(0, {width - 40, 16}));
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              DeltaToMarkdownConverter::convertTableToMarkdown(tableMap()));
    EXPECT_TRUE(hasToast(toasts, QStringLiteral("已复制为 Markdown")));
    EXPECT_EQ(arbiter.asked, 2);
    // A press on the table's body is not the copy button.
    EXPECT_FALSE(s.pressAt(0, {20, 60}));
}

TEST(LatexEmbed, SourceCleaningRemovesEachOuterDelimiterOnce) {
    // Delimiters go only when they enclose the whole source: (a)(b) keeps its brackets because the
    // first one closes before the end, and a lone $ has no partner. In the last case the square
    // brackets, the dollars and the braces come off in turn, with spaces trimmed between, leaving
    // y.
    const QList<QPair<QString, QString>> cases = {
        {"$$x^2$$", "x^2"}, {"[$a+b$]", "a+b"},   {"(a)(b)", "(a)(b)"}, {"{x}", "x"},
        {"$", "$"},         {"  (x+1)  ", "x+1"}, {"{a}{b}", "{a}{b}"}, {"[$$ {y} $$]", "y"}};
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(cleanLatexEmbedSource(in), out) << in.toStdString();
    }
}

TEST(LatexEmbed, ParseErrorShowsTheSourceInsteadOfAFormula) {
    EmbedEnvironment env;
    auto good = makeLatexEmbed(QStringLiteral("$\\frac{a}{b}$"), env);
    good->setStandsInline(false);
    EXPECT_FALSE(latexEmbedHasError(good.get()));
    // \frac needs two arguments, so one is a parse error. The embed still needs a width, because
    // the source is drawn in place of the formula.
    auto bad = makeLatexEmbed(QStringLiteral("\\frac{a}"), env);
    bad->setStandsInline(false);
    EXPECT_TRUE(latexEmbedHasError(bad.get()));
    EXPECT_EQ(bad->plainText(), QStringLiteral("[数学公式: \\frac{a}]"));
    EXPECT_GT(bad->size(400).width(), 0);
}

TEST(TagChip, ActsOnlyInReadOnlyEditorsWithTheNameAfterTheHash) {
    // The name is what follows the first #, so a#b#c gives b#c. A label without a #, or with
    // nothing after it, is returned whole.
    EXPECT_EQ(tagNameOfLabel("#word"), "word");
    EXPECT_EQ(tagNameOfLabel("word"), "word");
    EXPECT_EQ(tagNameOfLabel("word#"), "word#");
    EXPECT_EQ(tagNameOfLabel("a#b#c"), "b#c");
    const Delta content =
        Delta().insertEmbed({{embed_kind::kTag, QJsonObject{{"name", "#word"}}}}).insert("\n");
    QStringList tapped;
    {
        // Same content and same press point as the read-only editor below, so the editing mode
        // alone decides whether the handler runs.
        Shown editable(content, false);
        editable.edit->embeds()->environment().onTagTap = [&](const QString& n) { tapped.append(n); };
        editable.pressAt(0, {4, 4});
        EXPECT_TRUE(tapped.isEmpty());
    }
    Shown readOnly(content, true);
    readOnly.edit->embeds()->environment().onTagTap = [&](const QString& n) { tapped.append(n); };
    EXPECT_TRUE(readOnly.pressAt(0, {4, 4}));
    EXPECT_EQ(tapped, QStringList{"word"});
}

TEST(MentionEmbed, LabelAndTapMessages) {
    vorlen::test::RecordingToastNotifier toasts;
    FakeLookup lookup;
    // The mentioned note is gone.
    vorlen::test::runTask(handleMentionTap(&lookup, "n1", std::nullopt));
    EXPECT_TRUE(hasToast(toasts, QStringLiteral("引用笔记已被彻底删除!")));
    // A row with status -1 is reported just like a missing row.
    lookup.rows.insert("n2", {QJsonObject{{"unique_id", "n2"}, {"status", -1}}});
    // Cleared so that the identical message from the previous tap cannot satisfy the next check.
    toasts.calls.clear();
    vorlen::test::runTask(handleMentionTap(&lookup, "n2", std::nullopt));
    EXPECT_TRUE(hasToast(toasts, QStringLiteral("引用笔记已被彻底删除!")));
    // An empty host id finds nothing even though the mentioned note exists.
    lookup.rows.insert("n3", {QJsonObject{{"unique_id", "n3"}, {"status", 1}}});
    toasts.calls.clear();
    // An empty host id is not the same as no host id: QString() asks for a host note and fails,
    // while std::nullopt goes straight to the mentioned note.
    vorlen::test::runTask(handleMentionTap(&lookup, "n3", QString()));
    EXPECT_TRUE(hasToast(toasts, QStringLiteral("引用内容已删除，无法查看")));
    EXPECT_TRUE(lookup.shown.isEmpty());
    // Without a host id the mentioned note opens.
    vorlen::test::runTask(handleMentionTap(&lookup, "n3", std::nullopt));
    ASSERT_EQ(lookup.shown.size(), 1);
    EXPECT_EQ(lookup.shown[0].value("unique_id").toString(), "n3");
    // Four taps were made and two of them were reported.
    EXPECT_EQ(lookup.points, 2);
}

TEST(MentionEmbed, ShowsAtTitleAndATapInsideALockedCardDoesNothing) {
    Shown s(Delta().insertEmbed(Embeds::mention("n9", "标题>>")).insert("\n"));
    EXPECT_EQ(s.presenter(0)->plainText(), QStringLiteral("@标题>>"));
    FakeLookup lookup;
    CountingArbiter arbiter;
    arbiter.allow = false;
    s.edit->embeds()->environment().mentionLookup = &lookup;
    s.edit->embeds()->environment().arbiter = &arbiter;
    s.pressAt(0, {2, 2});
    // The arbiter is asked before the lookup, so a locked card causes no query at all.
    EXPECT_TRUE(lookup.asked.isEmpty());
    arbiter.allow = true;
    s.pressAt(0, {2, 2});
    // Checked without waiting, so the lookup has to start within the press itself.
    EXPECT_EQ(lookup.asked, QStringList{"n9"});
}

TEST(EditorRules, LinksFocusCountPlaceholderAndCheckBoxes) {
    vorlen::test::RecordingToastNotifier toasts;
    RecordingOpener opener;
    EXPECT_TRUE(LinkOpener::openLink("example.com/a"));
    EXPECT_TRUE(LinkOpener::openLink("http://x.org"));
    EXPECT_TRUE(LinkOpener::openLink("HTTPS://y.org"));
    EXPECT_EQ(opener.opened, (QStringList{"https://example.com/a", "http://x.org", "https://https//y.org"}));
    EXPECT_FALSE(LinkOpener::openLink("bad host with spaces"));
    EXPECT_TRUE(hasToast(toasts, QStringLiteral("网址错误")));

    const Delta content = Delta().insert("todo").insert("\n", {{"list", "unchecked"}});
    Shown a(content);
    Shown b(content);
    EXPECT_EQ(a.edit->placeholderText(), QStringLiteral("请输入Vorlen内容"));
    // The counter is shared by the whole process, so the checks compare against this starting
    // value instead of zero.
    const int base = EditorFocusCount::instance().count();
    QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
    QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
    // Focus events are sent straight to the widgets, which keeps the count independent of what the
    // window system does.
    QApplication::sendEvent(a.edit.get(), &in);
    EXPECT_EQ(EditorFocusCount::instance().count(), base + 1);
    QApplication::sendEvent(a.edit.get(), &out);
    QApplication::sendEvent(b.edit.get(), &in);
    EXPECT_EQ(EditorFocusCount::instance().count(), base + 1);
    b.edit.reset();  // disposing the focused editor uncounts it
    EXPECT_EQ(EditorFocusCount::instance().count(), base);
    // This editor already lost focus above, so a repeated focus-out must not push the count below
    // the start.
    QApplication::sendEvent(a.edit.get(), &out);
    EXPECT_EQ(EditorFocusCount::instance().count(), base);

    // A press on the check box flips the line.
    const QTextBlock block = a.edit->document()->firstBlock();
    const QRectF br = a.edit->document()->documentLayout()->blockBoundingRect(block);
    // The box is drawn in the margin, so the click goes 11 pixels left of where the text begins
    // and 10 below the top of the line.
    const QPoint marker(int(br.left() + block.blockFormat().leftMargin() - 11), int(br.top() + 10));
    QTest::mouseClick(a.edit->viewport(), Qt::LeftButton, {}, marker);
    // List state belongs to the line's newline, which is the last operation of the delta.
    EXPECT_EQ(a.doc.delta().ops().last().attributes.value("list").toString(), QStringLiteral("checked"));
}

TEST(TextScale, HeadingsBodyAndChipsFollowTheScaleInOpenEditors) {
    // Puts the process-wide scale back even if the test returns early. Declared before the editor,
    // it is destroyed after it.
    struct ResetScale {
        ~ResetScale() { vorlen::AppGlobals::textScaleNotifier().setValue(1.0); }
    } reset;
    const Delta content = Delta()
                              .insert("Title")
                              .insert("\n", {{"header", 1}})
                              .insertEmbed({{embed_kind::kTag, QJsonObject{{"name", "#读书"}}}})
                              .insert(" body\n");
    Shown s(content, true);
    // Reads the format afresh on every call, so it sees the sizes the open editor applied after a
    // scale change.
    auto headingPx = [&] {
        return MirrorFormats::pixelSizeOf(s.edit->document()->firstBlock().begin().fragment().charFormat());
    };
    // Title takes positions 0 to 4 and its newline 5, so the tag stands at 6.
    const int tagPos = 6;
    EXPECT_DOUBLE_EQ(headingPx(), 17);
    EXPECT_DOUBLE_EQ(chipEmbedFontSize(s.presenter(tagPos)), 14);
    const double chipWidth = s.edit->embeds()->lastRect(tagPos, s.edit->document())->width();
    const double lineHeight = s.edit->document()
                                  ->documentLayout()
                                  ->blockBoundingRect(s.edit->document()->findBlock(tagPos))
                                  .height();

    vorlen::AppGlobals::textScaleNotifier().setValue(1.5);
    // Repaints so that lastRect returns the rectangle at the new scale instead of the old one.
    s.edit->grab();
    // Heading 1 goes from 17 to 17 × 1.5 = 25.5. Heading 6 comes to 21, the same as body text at
    // 14 × 1.5.
    EXPECT_DOUBLE_EQ(MirrorFormats::headingFontSize(1), 25.5);
    EXPECT_DOUBLE_EQ(MirrorFormats::headingFontSize(6), 21);
    EXPECT_NEAR(headingPx(), 25.5, 0.01);
    EXPECT_DOUBLE_EQ(MirrorFormats::baseFontSize(), 21);
    // The open editor measured its embeds and lines again.
    EXPECT_DOUBLE_EQ(chipEmbedFontSize(s.presenter(tagPos)), 21);
    // A bound of 1.3 instead of the full 1.5 proves growth without fixing the exact layout.
    EXPECT_GT(s.edit->embeds()->lastRect(tagPos, s.edit->document())->width(), chipWidth * 1.3);
    EXPECT_GT(s.edit->document()
                  ->documentLayout()
                  ->blockBoundingRect(s.edit->document()->findBlock(tagPos))
                  .height(),
              lineHeight * 1.3);
    EXPECT_DOUBLE_EQ(s.edit->embeds()->environment().fontSize, 21);

    vorlen::AppGlobals::textScaleNotifier().setValue(1.0);
    EXPECT_DOUBLE_EQ(headingPx(), 17);
}

TEST(EmbedPlainText, SearchInAnEditorFindsEmbedsByTheirPlainTextForms) {
    const TableData table{{"列"}, {{"值"}}, {}};
    // An embed takes one position, so after the letter at 0 they stand at 1 to 5: formula, tag,
    // mention, table, divider.
    const Delta content = Delta()
                              .insert("a")
                              .insertEmbed(Embeds::latexMath(QStringLiteral("$x^2$")))
                              .insertEmbed({{embed_kind::kTag, QJsonObject{{"name", "#标签"}}}})
                              .insertEmbed(Embeds::mention(QStringLiteral("n1"), QStringLiteral("标题")))
                              .insertEmbed(Embeds::table(table))
                              .insertEmbed(Embeds::divider())
                              .insert("\n");
    Shown s(content);
    // The plain text keeps the dollars of the stored source, so a search that includes them still
    // matches.
    EXPECT_EQ(s.presenter(1)->plainText(), QStringLiteral("[数学公式: $x^2$]"));
    EXPECT_EQ(s.presenter(2)->plainText(), QStringLiteral("#标签"));
    EXPECT_EQ(s.presenter(3)->plainText(), QStringLiteral("@标题"));
    SearchReplaceState search(&s.controller);
    // A hit anywhere inside an embed's plain text is reported at the embed's own position. The
    // object replacement character finds the divider alone, because the other embeds are searched
    // by their words.
    const QList<std::pair<QString, QList<int>>> cases = {
        {QStringLiteral("数学公式: $x^2$"), {1}}, {QStringLiteral("标签"), {2}},
        {QStringLiteral("@标题"), {3}},           {QStringLiteral("值"), {4}},
        {QStringLiteral("\uFFFC"), {5}},
    };
    for (const auto& [text, offsets] : cases) {
        search.setFindText(text);
        EXPECT_EQ(search.matches(), offsets) << text.toStdString();
    }
}

TEST(LatexEmbed, AFormulaNestedTwentyThousandDeepShowsItsSourceInTheEditor) {
    // The braces are balanced, so it is depth and not syntax that makes this formula fail; it must
    // end as an ordinary error with a visible size, not as a crash.
    const QString tex =
        QStringLiteral("{").repeated(20000) + QStringLiteral("x") + QStringLiteral("}").repeated(20000);
    Shown s(Delta().insert("a").insertEmbed(Embeds::latexMath(tex)).insert("\n"));
    ASSERT_NE(s.presenter(1), nullptr);
    EXPECT_TRUE(latexEmbedHasError(s.presenter(1)));
    EXPECT_GT(s.presenter(1)->size(400).height(), 0);
}
