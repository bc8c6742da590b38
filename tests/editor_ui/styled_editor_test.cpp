/*
 * Draws the same document twice, once under the application's style sheet and once without any,
 * and requires both images to be equal pixel for pixel. The helper builds a fresh document,
 * controller and window for each image, so the application-wide sheet is the only thing that
 * differs between them. That sheet is shared by the tests of this executable, which is why it is
 * put back right after the second grab.
 */
#include "editor/custom_quill_controller.h"
#include "editor/embed_catalogue.h"
#include "editor/rich_document.h"
#include "editor/ui/embed_object_handler.h"
#include "editor/ui/media_embed_presenters.h"
#include "editor/ui/my_quill_editor.h"
#include "fake_transfers.h"
#include "support/app_style_environment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonArray>
#include <QVBoxLayout>

using namespace vorlen::editor;

namespace {

// Every editor view test in this executable runs under the application's style sheet (the
// included environment); this one checks that the sheet leaves the painted editor as it is.
QImage grabEditor(const Delta& content) {
    // Declaration order matters: the widgets point to the controller and the controller to the
    // document, so the window comes after both and is destroyed before them.
    RichDocument doc(content);
    CustomQuillController controller(&doc, nullptr);
    QWidget window;
    auto* col = new QVBoxLayout(&window);
    auto* edit = new MyQuillEditor(&controller, &window);
    vorlen::editor::test::FakeTransfers transfers;
    installMediaEmbeds(*edit->embeds(),
                       {&transfers, [](const QString&, const QString&, qint64) { return false; }});
    col->addWidget(edit, 1);
    window.resize(480, 520);
    window.show();
    QApplication::processEvents();
    QApplication::processEvents();
    return window.grab().toImage();
}

TEST(StyledEditor, TheApplicationSheetChangesNoPixelOfTheEditorAndItsEmbeds) {
    const QJsonObject table{{"headers", QJsonArray{"名称", "数量"}},
                            {"rows", QJsonArray{QJsonArray{"苹果", "3"}}}};
    Delta d;
    d.insert("标题").insert("\n", {{"header", 1}});
    d.insert("高亮", {{"background", "#80eaf512"}})
        .insert(" ")
        .insertEmbed(Embeds::mention("n1", "会议纪要>>"));
    d.insert("\n");
    d.insert("待办").insert("\n", {{"list", "unchecked"}});
    d.insertEmbed(Embeds::divider()).insert("\n");
    d.insertEmbed(Embeds::table(*TableData::fromJson(table))).insert("\n");
    d.insertEmbed(Embeds::latexMath("\\frac{a}{b}")).insert("\n");
    d.insertEmbed(Embeds::media(embed_kind::kFile, QJsonObject{{"file_id", "f1"}, {"name", "报告.pdf"}}))
        .insert("\n");

    const QString sheet = qApp->styleSheet();
    // With an empty sheet both grabs would be unstyled and their equality would prove nothing.
    ASSERT_FALSE(sheet.isEmpty());
    const QImage styled = grabEditor(d);
    qApp->setStyleSheet(QString());
    const QImage plain = grabEditor(d);
    // Restored before the comparisons, because a failing ASSERT returns at once and would leave
    // later tests without the sheet.
    qApp->setStyleSheet(sheet);
    ASSERT_EQ(styled.size(), plain.size());
    EXPECT_TRUE(styled == plain);
}

}  // namespace
