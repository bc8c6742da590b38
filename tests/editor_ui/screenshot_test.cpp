/*
 * Renders one window with an editor full of line styles, formulas and embeds, and the formatting
 * toolbar above it, then grabs it as an image. The document goes into a controller that the editor
 * and the toolbar share, so both widgets work on the same content. The image is handed over for
 * saving first and then checked in two coarse ways: enough ink in the toolbar's area and enough
 * dark pixels in the whole window. No reference picture is compared, so the looks of a single
 * embed are left to the eye of whoever opens the saved file.
 */
#include "editor/custom_quill_controller.h"
#include "editor/embed_catalogue.h"
#include "editor/rich_document.h"
#include "editor/ui/embed_object_handler.h"
#include "editor/ui/media_embed_presenters.h"
#include "editor/ui/my_quill_editor.h"
#include "editor/ui/quill_toolbar.h"
#include "editor/ui/search_replace_strip.h"
#include "fake_transfers.h"
#include "support/screenshot_checks.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QVBoxLayout>

using namespace vorlen::editor;

namespace {

// Line formats such as header, list and blockquote are attributes of the newline that ends a line.
// The text therefore goes in plain and the "\n" after it carries the style.
Delta everyEmbedKind() {
    // The second row has two cells and the alignments two entries for three headers, so the
    // picture also covers a table with gaps.
    const QJsonObject table{{"headers", QJsonArray{"名称", "**数量**", "备注"}},
                            {"rows", QJsonArray{QJsonArray{"苹果", "3", "`fresh`"}, QJsonArray{"梨", "12"}}},
                            {"alignments", QJsonArray{"left", "right"}}};
    Delta d;
    d.insert("每种嵌入").insert("\n", {{"header", 1}});
    d.insert("加粗", {{"bold", true}})
        .insert(" 和 ")
        .insert("高亮", {{"background", "#80eaf512"}})
        .insert(" 文字 ");
    // The tag comes in two forms, as text with a type attribute and as an embed.
    d.insert("#标签", {{"type", "tag"}})
        .insert(" ")
        .insertEmbed({{embed_kind::kTag, QJsonObject{{"name", "#读书"}}}});
    d.insert(" ").insertEmbed(Embeds::mention("n1", "会议纪要>>")).insert("\n");
    d.insert("列表一").insert("\n", {{"list", "bullet"}});
    d.insert("第二项").insert("\n", {{"list", "ordered"}});
    d.insert("已完成").insert("\n", {{"list", "checked"}});
    d.insert("待办").insert("\n", {{"list", "unchecked"}});
    d.insert("引用的话").insert("\n", {{"blockquote", true}});
    d.insertEmbed(Embeds::divider()).insert("\n");
    d.insertEmbed(Embeds::table(*TableData::fromJson(table))).insert("\n");
    // The last formula stops inside an open brace, so unfinished input is drawn along with the
    // complete formulas.
    const QStringList formulas = {"\\frac{-b \\pm \\sqrt{b^2-4ac}}{2a}",
                                  "\\sqrt[3]{x^3+y^3}",
                                  "\\sum_{i=1}^{n} i^2 = \\frac{n(n+1)(2n+1)}{6}",
                                  "x_{i,j}^{2} + e^{i\\pi}",
                                  "\\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}",
                                  "\\int_0^\\infty e^{-x^2} dx = \\frac{\\sqrt{\\pi}}{2}",
                                  "\\left[ \\frac{\\partial f}{\\partial x} \\right] \\leq \\mathbb{R}",
                                  "\\lim_{x \\to 0} \\frac{\\sin x}{x} = 1",
                                  "\\frac{a}{"};
    for (const QString& f : formulas) {
        d.insertEmbed(Embeds::latexMath(f)).insert("\n");
    }
    d.insert("行内公式 ").insertEmbed({{embed_kind::kMathFormula, "E = mc^2"}}).insert("\n");
    d.insertEmbed(Embeds::media(embed_kind::kFile, QJsonObject{{"file_id", "f1"},
                                                               {"name", "季度报告.pdf"},
                                                               {"path", "oss/f1.pdf"},
                                                               {"size", 2700000}}))
        .insert("\n");
    d.insertEmbed(Embeds::media(embed_kind::kAudio, QJsonObject{{"file_id", "a1"}, {"file_duration", 75}}))
        .insert("\n");
    d.insertEmbed(Embeds::media(embed_kind::kVideo, QJsonObject{{"file_id", "v1"}, {"name", "旅行.mp4"}}))
        .insert("\n");
    d.insertEmbed(Embeds::media(embed_kind::kImage, QJsonObject{{"file_id", "i1"}})).insert("\n");
    return d;
}

}  // namespace

TEST(Screenshots, EditorWithEveryEmbedKindFormulasAndTheToolbar) {
    RichDocument doc(everyEmbedKind());
    CustomQuillController controller(&doc, nullptr);
    QWidget window;
    auto* col = new QVBoxLayout(&window);
    // The window owns the editor through Qt's parent link. The document and the controller are
    // declared before the window and so outlive the widgets that point to them.
    auto* edit = new MyQuillEditor(&controller, &window);
    vorlen::editor::test::FakeTransfers transfers;
    installMediaEmbeds(*edit->embeds(),
                       {&transfers, [](const QString&, const QString&, qint64) { return false; }});
    MyQuillToolbar::Options options;
    options.onTimestamp = [] {};
    options.onEmoji = [] {};
    options.onImage = [] {};
    options.onFile = [] {};
    options.openMenusDownward = true;
    auto* toolbar = new MyQuillToolbar(&controller, edit, options, &window);
    col->addWidget(toolbar);
    col->addWidget(edit, 1);
    window.resize(720, 1500);
    window.show();
    // Showing the window posts events. The second pass handles what the first one posted in turn,
    // so the grab sees a settled layout.
    QApplication::processEvents();
    QApplication::processEvents();
    const QImage shot = window.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(vorlen::test::shots::saveForReview(shot, QStringLiteral("editor_every_embed.png")));
    EXPECT_GT(vorlen::test::shots::inkShare(shot, vorlen::test::shots::areaOf(toolbar, &window)), 0.01)
        << "the toolbar's buttons are drawn";
    // Something was drawn beyond the white page (saved for review to $VORLEN_SCREENSHOT_DIR when set).
    int dark = 0;
    // Every third pixel in both directions is sampled: 720 by 1500 gives 240 * 500 = 120,000
    // samples, of which more than 300, or 0.25 %, must be darker than grey 160.
    for (int y = 0; y < shot.height(); y += 3) {
        for (int x = 0; x < shot.width(); x += 3) {
            dark += qGray(shot.pixel(x, y)) < 160 ? 1 : 0;
        }
    }
    EXPECT_GT(dark, 300);
}
