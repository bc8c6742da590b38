// The mind map in the composed window: a recording's detail goes to its "思维导图" tab, which shows
// the map the local service answers; its toolbar, node edit and PNG export act on the service,
// the screen and the disk.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

#include "app/export_overlay_probe.h"
#include "app/notes_page_fixture.h"
#include "detail/mind_map_image_export.h"
#include "detail/note_detail_logic.h"
#include "detail/ui/mind_map_graph_view.h"
#include "detail/ui/mind_map_node_edit_dialog.h"
#include "detail/ui/mind_map_tab.h"
#include "detail/ui/note_detail_dialog.h"
#include "detail/ui/note_detail_page.h"
#include "foundation/file_dialog_service.h"
#include "local_service/routes/detail_state.h"
#include "local_service/routes/mind_map_state.h"
#include "notes/ui/content_page.h"
#include "notes/ui/note_list_view.h"
#include "support/fake_clock.h"
#include "support/recording_toast_notifier.h"
#include "support/screenshot_checks.h"
#include "support/test_support.h"

using namespace vorlen;
using namespace vorlen::test;
using detail::ui::MindMapGraphView;
using detail::ui::MindMapTab;
using local::MindMapAnswer;

namespace {

/// Root → 甲 (→ 甲一 → 甲二 → 甲三), 乙: five levels.
QJsonObject deepTree() {
    // The tree is built from the deepest node up, because a QJsonObject is copied by value when it
    // is put into its parent's array: a child added to `third` after `second` was made would be
    // missing from the map. The ids run 1 to 6 in a different order from the graph's indices, so
    // an id and an index are easy to tell apart in the checks.
    const QJsonObject leaf{{"id", 6}, {"title", "甲三"}};
    const QJsonObject third{{"id", 5}, {"title", "甲二"}, {"children", QJsonArray{leaf}}};
    const QJsonObject second{{"id", 4}, {"title", "甲一"}, {"children", QJsonArray{third}}};
    const QJsonObject first{{"id", 2}, {"title", "甲"}, {"children", QJsonArray{second}}};
    return QJsonObject{
        {"mind_map", QJsonObject{{"id", 1},
                                 {"title", "会议纪要"},
                                 {"style", QJsonObject{{"header", 1}}},
                                 {"children", QJsonArray{first, QJsonObject{{"id", 3}, {"title", "乙"}}}}}}};
}

// Matches by part of the string, because a recorded call holds more than the message text. The
// wording passed in must therefore be specific enough not to occur in another toast.
bool toasted(const RecordingToastNotifier& toasts, const QString& text) {
    return std::any_of(toasts.calls.begin(), toasts.calls.end(),
                       [&](const QString& c) { return c.contains(text); });
}

/// The export's folder picker: answers with the folder the test chose.
class ChosenFolder final : public FileDialogService {
public:
    // Keeps the request and answers at once, without awaiting anything, so no real dialog can
    // block the test. `folder` is read when the export asks, so it has to be set before the button
    // that starts the export is pressed.
    QCoro::Task<QStringList> run(FileDialogRequest request) override {
        asked.append(request);
        co_return QStringList{folder};
    }
    QString folder;
    QList<FileDialogRequest> asked;
};

/// A picture of `w` in which each of `parts` shows something; saved for review when the run asks
/// for screenshots (VORLEN_SCREENSHOT_DIR).
QImage shoot(QWidget* w, const QList<QWidget*>& parts, const char* name) {
    // The picture is taken in `w`'s own coordinates, so each of `parts` has to lie inside `w`. The
    // checks are EXPECT and not ASSERT because a fatal gtest assertion can't be used in a function
    // that returns a value; a failed check still hands back the picture.
    const QImage shot = w->grab().toImage();
    const QStringList undrawn = test::shots::undrawnParts(shot, w, parts);
    EXPECT_TRUE(undrawn.isEmpty()) << name << ": nothing drawn in " << undrawn.join(", ").toStdString();
    EXPECT_TRUE(test::shots::saveForReview(shot, QString::fromLatin1(name)));
    return shot;
}

}  // namespace

// Fixture for the detail's mind map and export tests. A test first scripts the service's map
// answers, then opens the detail, then presses the tab: opening the detail already looks the map
// up, so a script set afterwards comes too late for that first request.
class NotesPageMindMapTest : public NotesPageWiringTest {
protected:
    /// Serves a recording "n1" and opens its detail by a tap on its card.
    QPointer<detail::ui::NoteDetailDialog> openRecordingDetail() {
        // The note is filled in completely before it is pushed into the store the service serves
        // from, since push_back takes a copy. All of this happens before sign-in and start, so the
        // first pull already finds the note.
        PulledItem recording = servedNote("n1", "会议纪要", 1720000000);
        recording.set_sound_type(2);
        recording.set_summary_status(2);
        recording.set_number_of_words(500);
        auto* audio = recording.add_attachment();
        audio->set_file_id("f1");
        audio->set_name("会议.mp3");
        audio->set_duration(600);
        served().pullStore.push_back(recording);
        // The task is keyed by the attachment's file id, "f1", which ties this transcript to the
        // audio added above. Its one sentence, 大家好, is what the Markdown export test later looks
        // for in the written file.
        service->state<local::DetailState>().taskInfo["f1"] = {
            QJsonObject{{"task_id", "f1"},
                        {"status", 2},
                        {"original_text", QJsonArray{QJsonObject{{"begin_time", 0}, {"text", "大家好"}}}}}};
        signIn();
        start();
        // Waits for the card first and then for the connected socket. If either takes longer than
        // 15 seconds, an empty pointer goes back instead of a tap on a page that isn't ready,
        // which is why callers assert that the dialog isn't null before using it.
        if (!test::waitUntil([&] { return listed() == QStringList{"n1"}; }, 15000) ||
            !test::waitUntil([&] { return socket().status() == SocketStatus::socketStatusConnected; },
                             15000)) {
            return {};
        }
        notes::ui::NoteListView* list = parts().page->list();
        return tapFirstCardForDetail(list);
    }

    /// Presses the detail's "思维导图" tab and returns its body.
    MindMapTab* pressMindMapTab(detail::ui::NoteDetailDialog* dialog) {
        // The tab's number is taken from the logic, since the button's object name is made of it,
        // e.g. index 2 gives "detailTab_2". The label is checked as well, so an index that points
        // at a different tab ends in nullptr and not in a press on the wrong one.
        detail::NoteDetailLogic* logic = dialog->page()->logic();
        auto* tab =
            dialog->findChild<QPushButton*>(QStringLiteral("detailTab_%1").arg(logic->mindMapTabIndex()));
        if (!tab || tab->text() != QStringLiteral("思维导图")) {
            return nullptr;
        }
        QTest::mouseClick(tab, Qt::LeftButton);
        return dialog->findChild<MindMapTab*>(QStringLiteral("mindMapTab"));
    }

    // Returns a reference into the running service, so a script written through it is what the
    // next request meets, and edits the service has received can be read back through the same
    // call.
    local::MindMapState& maps() { return service->state<local::MindMapState>(); }
};

TEST_F(NotesPageMindMapTest, TheTabShowsTheServicesMapAndItsToolsActOnIt) {
    // One answer is enough for the whole test: the look-up made by the opening is shared by the
    // tab, as the request count below confirms. A second look-up would show up there as 2.
    maps().scripts["n1"] = {MindMapAnswer::tree(deepTree())};
    QPointer<detail::ui::NoteDetailDialog> dialog = openRecordingDetail();
    ASSERT_FALSE(dialog.isNull());
    MindMapTab* tab = pressMindMapTab(dialog);
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(test::waitUntil(
        [&] { return tab->currentView() == MindMapTab::View::map && tab->graphView(); }, 15000));
    EXPECT_EQ(service->requestsTo("/v1/summary/mind-map").size(), 1u)
        << "the open and the tab share one look-up";
    MindMapGraphView* graph = tab->graphView();
    // Tile positions depend on the view's size, so the checks below wait until the graph has been
    // laid out with a real width.
    ASSERT_TRUE(test::waitUntil([&] { return graph->isVisible() && graph->width() > 0; }, 15000));
    EXPECT_EQ(graph->scene().graph().size(), 6);
    EXPECT_EQ(graph->scene().displayTitle(0), QStringLiteral("会议纪要"));
    EXPECT_TRUE(graph->rect().contains(graph->tileOnScreen(0).center().toPoint())) << "fitted into the view";
    // The map's lines and titles cover little of its view: each tile is checked below instead.
    const QImage drawn =
        shoot(dialog, {graph->findChild<QWidget*>("mindMapToolPill")}, "detail_mind_map_graph.png");
    // A tile comes in the graph's own coordinates, while the picture is of the whole dialog. It is
    // rounded outwards to whole pixels, cut to the part inside the view and moved by the graph's
    // origin in the dialog. A tile wholly out of view ends up empty and stops the test before its
    // ink is measured.
    for (int i = 0; i < graph->scene().graph().size(); ++i) {
        const QRect tile = graph->tileOnScreen(i)
                               .toAlignedRect()
                               .intersected(graph->rect())
                               .translated(graph->mapTo(dialog.data(), QPoint()));
        ASSERT_FALSE(tile.isEmpty()) << "tile " << i << " in sight";
        EXPECT_GT(test::shots::inkShare(drawn, tile), 0.02) << "tile " << i << " shows its title";
    }

    // The bottom bar's zoom.
    const double fitted = graph->scale();
    QTest::mouseClick(graph->findChild<QToolButton*>("mindMapZoomInButton"), Qt::LeftButton);
    // One press multiplies the scale by 1.15 up to a limit of 10: from 1.0 it goes to 1.15, from
    // 9.0 it would reach 10.35 and stays at 10. The min keeps the check right whatever scale the
    // fit chose.
    EXPECT_NEAR(graph->scale(), std::min(10.0, fitted * 1.15), 1e-9);
    QTest::mouseClick(graph->findChild<QToolButton*>("mindMapResetButton"), Qt::LeftButton);
    EXPECT_NEAR(graph->scale(), fitted, 1e-9);

    // Five levels: the fold chip folds the map to three visible levels.
    auto* fold = tab->findChild<QPushButton*>("mindMapFoldChip");
    ASSERT_TRUE(fold->isVisible());
    EXPECT_EQ(fold->text(), QStringLiteral("一键折叠"));
    QTest::mouseClick(fold, Qt::LeftButton);
    // The chip's label names what the next press will do, so it changes from folding to showing
    // once the map is folded.
    EXPECT_EQ(fold->text(), QStringLiteral("一键展示"));
    EXPECT_TRUE(graph->isThreeLevelFolded());
    // Indices follow the tree depth first: 0 会议纪要, 1 甲, 2 甲一, 3 甲二, 4 甲三, 5 乙. Index 3 is on the
    // fourth level, the first one that a fold to three levels hides.
    EXPECT_FALSE(graph->isShown(3)) << "甲二 sits under the folded 甲一";
    // The fold's animation has to end before the transform is kept for comparison, or its last
    // steps would look like a change made by the edit. The zoom out then moves the view away from
    // the fitted scale, so a refit after the edit can't pass unnoticed.
    ASSERT_TRUE(test::waitUntil([&] { return !graph->isAnimating(); }, 15000));
    QTest::mouseClick(graph->findChild<QToolButton*>("mindMapZoomOutButton"), Qt::LeftButton);
    const QTransform before = graph->viewTransform();

    // A double click on 乙 opens the editor; its new title goes to the service and onto the tile.
    const int yi = 5;
    ASSERT_EQ(graph->scene().displayTitle(yi), QStringLiteral("乙"));
    QTest::mouseDClick(graph, Qt::LeftButton, {}, graph->tileOnScreen(yi).center().toPoint());
    auto* editor = tab->findChild<detail::ui::MindMapNodeEditDialog*>();
    ASSERT_NE(editor, nullptr);
    auto* field = editor->findChild<QPlainTextEdit*>("mindMapNodeTitleField");
    // With the old title selected, the typed text replaces it; without this the new text would be
    // added to 乙.
    field->selectAll();
    // Typed text that is not ASCII arrives as one key event carrying it, as an input method sends it.
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("乙方案"));
    QApplication::sendEvent(field, &typed);
    QTest::mouseClick(editor->findChild<QPushButton*>("mindMapNodeEditConfirm"), Qt::LeftButton);
    ASSERT_TRUE(
        test::waitUntil([&] { return graph->scene().displayTitle(yi) == QStringLiteral("乙方案"); }, 15000));
    ASSERT_EQ(maps().edits.size(), 1);
    EXPECT_EQ(maps().edits.front().value("node_id").toInt(), 3);
    EXPECT_EQ(maps().edits.front().value("original_title").toString(), QStringLiteral("乙"));
    // The same pointer means the view was not built anew. Fold and zoom belong to the view, so the
    // three checks after this one confirm that the user's place in the map survives a title edit.
    EXPECT_EQ(tab->graphView(), graph) << "a title edit keeps the view";
    EXPECT_TRUE(graph->isThreeLevelFolded());
    EXPECT_FALSE(graph->isShown(3));
    EXPECT_EQ(graph->viewTransform(), before);

    // The outline and its copy.
    QTest::mouseClick(tab->findChild<QPushButton*>("mindMapOutlinePill"), Qt::LeftButton);
    auto* outline = tab->findChild<QTextEdit*>("mindMapOutline");
    ASSERT_TRUE(outline->isVisible());
    EXPECT_TRUE(outline->toPlainText().contains(QStringLiteral("乙方案")));
    shoot(dialog, {outline->viewport(), tab->findChild<QWidget*>("mindMapCopyChip")},
          "detail_mind_map_outline.png");
    EXPECT_FALSE(tab->findChild<QPushButton*>("mindMapFoldChip")->isVisible());
    QTest::mouseClick(tab->findChild<QPushButton*>("mindMapCopyChip"), Qt::LeftButton);
    // The root becomes a heading and its children plain list items; each deeper level adds two
    // spaces. 甲三 on level five therefore has six spaces before its dash. The edited title is part
    // of the copy, so the text comes from the current map and not from the first answer.
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("# 会议纪要\n- 甲\n  - 甲一\n    - 甲二\n      - 甲三\n- 乙方案"));
    QTest::mouseClick(tab->findChild<QPushButton*>("mindMapGraphPill"), Qt::LeftButton);
    // The graph is asked for again instead of using `graph` from before the outline, because the
    // switch may have replaced the view. The fold made earlier doesn't carry over, and the chip's
    // label is back to its first wording with it.
    ASSERT_NE(tab->graphView(), nullptr);
    EXPECT_FALSE(tab->graphView()->isThreeLevelFolded()) << "the graph comes back fully open";
    EXPECT_EQ(tab->findChild<QPushButton*>("mindMapFoldChip")->text(), QStringLiteral("一键折叠"));
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return dialog.isNull(); }, 15000));
}

TEST_F(NotesPageMindMapTest, GenerateButtonAsksTheServiceAndShowsTheMap) {
    const MindMapAnswer none = MindMapAnswer::failure(400026, "不存在");
    // The answers are used up in order: the first for the look-up made by the opening, the second
    // for the one made by choosing the tab, the third for the generate button.
    maps().scripts["n1"] = {none, none, MindMapAnswer::tree(deepTree())};
    QPointer<detail::ui::NoteDetailDialog> dialog = openRecordingDetail();
    ASSERT_FALSE(dialog.isNull());
    // The look-up of the opening finds nothing; choosing the tab looks again.
    detail::NoteDetailLogic* logic = dialog->page()->logic();
    // The first look-up has to be over, not just sent, before the tab is pressed. While it is
    // still running, the tab would join it, no second request would be made and the order of the
    // scripted answers would shift.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return service->requestsTo("/v1/summary/mind-map").size() == 1 && !logic->mindMapDisplayFuture();
        },
        15000));
    MindMapTab* tab = pressMindMapTab(dialog);
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return service->requestsTo("/v1/summary/mind-map").size() == 2 && !logic->mindMapDisplayFuture();
        },
        15000));
    EXPECT_EQ(tab->currentView(), MindMapTab::View::generate);
    auto* generate = tab->findChild<QPushButton*>("mindMapGenerateButton");
    shoot(dialog, {tab->findChild<QWidget*>("mindMapGenerateCard"), generate},
          "detail_mind_map_generate.png");
    ASSERT_TRUE(generate->isVisible());
    QTest::mouseClick(generate, Qt::LeftButton);
    // Checked without waiting, because the press itself has to switch to the waiting view. The
    // map's answer replaces that view soon after, so a later look could miss it.
    EXPECT_EQ(tab->currentView(), MindMapTab::View::waiting);
    shoot(dialog, {tab->findChild<QWidget*>("mindMapWaitingPicture")}, "detail_mind_map_waiting.png");
    ASSERT_TRUE(test::waitUntil([&] { return tab->currentView() == MindMapTab::View::map; }, 15000));
    const auto asks = service->requestsTo("/v1/summary/mind-map");
    ASSERT_EQ(asks.size(), 3u);
    // Both look-ups ask whether a map exists, while the button's request, the third, asks for one
    // to be made. It is a first generation, so it doesn't carry the regenerate flag.
    EXPECT_EQ(asks[1].queryValue("check_exist_only"), "1");
    EXPECT_EQ(asks[2].queryValue("check_exist_only"), "0");
    EXPECT_EQ(asks[2].queryValue("is_regenerate"), "0");
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return dialog.isNull(); }, 15000));
}

TEST_F(NotesPageMindMapTest, SaveButtonWritesAnOpaquePngIntoTheChosenFolder) {
    maps().scripts["n1"] = {MindMapAnswer::tree(deepTree())};
    QTemporaryDir folder;
    QPointer<detail::ui::NoteDetailDialog> dialog = openRecordingDetail();
    ASSERT_FALSE(dialog.isNull());
    // After the shell's own: the folder picker and the toasts.
    ChosenFolder picker;
    picker.folder = folder.path();
    // Set after the detail is open, since starting the window installs its own service, which
    // would replace a picker set earlier.
    FileDialogService::setInstance(&picker);
    RecordingToastNotifier toasts;
    MindMapTab* tab = pressMindMapTab(dialog);
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return tab->graphView() != nullptr; }, 15000));
    // The pause before the capture goes by when the test says so.
    test::FakeClock pause;
    auto& exports = detail::MindMapImageExportCoordinator::instance();
    exports.setClock(&pause);
    // The coordinator is a single shared instance that outlives this test, while `pause` is a
    // local. The guard takes the clock back on each way out, including a failed ASSERT.
    const auto restoreClock = qScopeGuard([&] { exports.setClock(nullptr); });
    auto* save = tab->graphView()->findChild<QToolButton*>("mindMapSaveButton");
    // The first press starts an export that stops at its pause, because the fake clock doesn't
    // move by itself. The second press finds it still running and gets the "please wait" toast;
    // the single file found later confirms that it started no second export.
    QTest::mouseClick(save, Qt::LeftButton);
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_TRUE(toasted(toasts, QStringLiteral("该笔记导图正在生成图片，请稍候")));
    pause.advance(detail::MindMapImageExportCoordinator::kSettleMs);
    ASSERT_TRUE(
        test::waitUntil([&] { return !QDir(folder.path()).entryList(QDir::Files).isEmpty(); }, 15000));
    const QStringList files = QDir(folder.path()).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files.front().endsWith(QStringLiteral("_vorlen.png")));
    ASSERT_TRUE(test::waitUntil([&] { return toasted(toasts, QStringLiteral("保存成功")); }, 15000));
    const QImage png(QDir(folder.path()).filePath(files.front()));
    ASSERT_FALSE(png.isNull());
    EXPECT_FALSE(png.hasAlphaChannel());
    EXPECT_LE(std::max(png.width(), png.height()), 8192);
    // The value is ARGB: alpha FF, then F7 for red, green and blue. The corner is thus an opaque
    // light grey, the map's background, and not a transparent or black pixel.
    EXPECT_EQ(png.pixel(0, 0), 0xFFF7F7F7u);
    EXPECT_TRUE(detail::MindMapImageExportCoordinator::instance().activeNoteId().isEmpty());
    // Sign-out's teardown ends a running export without a word.
    const size_t shown = toasts.calls.size();
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_EQ(detail::MindMapImageExportCoordinator::instance().activeNoteId(), QStringLiteral("n1"));
    // The cancel clears the active note at once, but the job itself still sleeps on the fake
    // clock, hence the one pending timer. Advancing the clock wakes it, and the checks after that
    // confirm that it ends without writing a second file or showing a further toast.
    shell->session().teardown().cancelMindMapExports();
    EXPECT_TRUE(detail::MindMapImageExportCoordinator::instance().activeNoteId().isEmpty());
    ASSERT_EQ(pause.pendingTimers(), 1u);
    pause.advance(detail::MindMapImageExportCoordinator::kSettleMs);  // the ended job wakes and stops
    EXPECT_EQ(pause.pendingTimers(), 0u);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 1);
    EXPECT_EQ(toasts.calls.size(), shown + 1) << "only the start's own toast";
    // `picker` lives on this test's stack, so the service must let go of it before the test
    // returns.
    FileDialogService::setInstance(nullptr);
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return dialog.isNull(); }, 15000));
}

TEST_F(NotesPageMindMapTest, HeaderExportWritesTheTranscriptAsMarkdownAndPdfIntoTheChosenFolder) {
    QPointer<detail::ui::NoteDetailDialog> dialog = openRecordingDetail();
    ASSERT_FALSE(dialog.isNull());
    QTemporaryDir folder;
    ChosenFolder picker;
    picker.folder = folder.path();
    FileDialogService::setInstance(&picker);
    detail::NoteDetailLogic* logic = dialog->page()->logic();
    // The export takes its text from the loaded transcript, so the menu is opened once that has
    // arrived.
    ASSERT_TRUE(test::waitUntil([&] { return logic->transcriptData().has_value(); }, 15000));
    auto* button = dialog->findChild<QPushButton*>("detailExportButton");
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    QWidget* menu = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            menu = button->findChild<QWidget*>("noteExportMenu");
            return menu && menu->isVisible();
        },
        15000));
    ASSERT_NE(menu->findChild<QPushButton*>("exportPdfRow"), nullptr) << "the export services write PDFs";
    ASSERT_NE(menu->findChild<QPushButton*>("exportWordRow"), nullptr);
    shoot(menu, {menu->findChild<QWidget*>("exportPdfRow"), menu->findChild<QWidget*>("exportWordRow")},
          "detail_export_menu.png");
    ASSERT_NE(menu->findChild<QPushButton*>("exportAudioRow"), nullptr);
    // The source is chosen first and the format second: pressing the format row is what starts the
    // export, with the source that is selected at that moment.
    QTest::mouseClick(menu->findChild<QPushButton*>("exportSourceTranscript"), Qt::LeftButton);
    QTest::mouseClick(menu->findChild<QPushButton*>("exportMarkdownRow"), Qt::LeftButton);
    ASSERT_TRUE(
        test::waitUntil([&] { return QDir(folder.path()).entryList(QDir::Files).size() == 1; }, 15000));
    QFile md(QDir(folder.path()).filePath(QDir(folder.path()).entryList(QDir::Files).front()));
    ASSERT_TRUE(md.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(md.readAll()).contains(QStringLiteral("大家好")));
    // Checked before the PDF export below, which does ask for the marks; after it this list would
    // no longer be empty.
    EXPECT_TRUE(service->requestsTo("/v1/block/point/n1").empty()) << "Markdown asks for no marks";
    EXPECT_TRUE(test::waitUntil(
        [&] { return test::shownExportToast(dialog) == QStringLiteral("导出成功，文件已保存"); }, 15000))
        << "the toast stands over the dialog";

    // The transcript as a PDF, written by the notes page's export services.
    const auto restorePicker = qScopeGuard([] { FileDialogService::setInstance(nullptr); });
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // The menu from the first export may still be a hidden child of the button, so a plain
            // look-up by name could return the old one. The pointer is cleared at each poll, so a
            // menu seen earlier can't end the wait, and only a visible one is taken.
            menu = nullptr;
            for (QWidget* each : button->findChildren<QWidget*>("noteExportMenu")) {
                menu = each->isVisible() ? each : menu;
            }
            return menu != nullptr;
        },
        15000));
    QTest::mouseClick(menu->findChild<QPushButton*>("exportSourceTranscript"), Qt::LeftButton);
    QTest::mouseClick(menu->findChild<QPushButton*>("exportPdfRow"), Qt::LeftButton);
    // Filtered by extension because the Markdown file is already in the same folder; a count of
    // all files would be 2 here.
    const auto pdfs = [&] { return QDir(folder.path()).entryList({QStringLiteral("*.pdf")}, QDir::Files); };
    ASSERT_TRUE(test::waitUntil([&] { return pdfs().size() == 1; }, 15000)) << "one PDF in the folder";
    QFile pdf(QDir(folder.path()).filePath(pdfs().front()));
    // A file can be listed before its bytes are written, so the content is read only after the
    // size is above zero.
    ASSERT_TRUE(test::waitUntil([&] { return pdf.size() > 0; }, 15000));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.readAll().startsWith("%PDF"));
    EXPECT_FALSE(service->requestsTo("/v1/block/point/n1").empty())
        << "a PDF of the transcript asks for the marks";
    EXPECT_TRUE(test::waitUntil([&] { return test::toastIsGreen(dialog); }, 15000));
    FileDialogService::setInstance(nullptr);
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return dialog.isNull(); }, 15000));
}
