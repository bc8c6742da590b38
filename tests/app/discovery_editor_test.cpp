// The theme editor in the composed window against the local service: "添加主题" on the theme
// list and "编辑主题" on a theme's page open it; its tags, symbol picker, cover, save and delete
// reach the tag store, the sync socket, the theme store and the server.
#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QToolButton>
#include <algorithm>

#include "app/discovery_page_wiring.h"
#include "controls/ui/affirm_dialog_widget.h"
#include "controls/ui/route_navigator.h"
#include "discovery/symbol_panel_placement.h"
#include "discovery/theme_add_or_edit_logic.h"
#include "discovery/theme_detail_logic.h"
#include "discovery/theme_manager.h"
#include "discovery/ui/cover_grid_view.h"
#include "discovery/ui/detail_page_parts.h"
#include "discovery/ui/discovery_page.h"
#include "discovery/ui/select_symbol_sheet.h"
#include "discovery/ui/theme_add_or_edit_page.h"
#include "discovery/ui/theme_detail_page.h"
#include "discovery/ui/theme_list_page.h"
#include "discovery_fixture.h"
#include "foundation/file_dialog_service.h"
#include "foundation/theme.h"
#include "local_service/routes/sync_socket_state.h"
#include "local_service/routes/theme_state.h"
#include "support/recording_toast_notifier.h"
#include "support/screenshot_checks.h"
#include "sync/handlers/tag_rows.h"
#include "window_buttons_probe.h"

using namespace vorlen;
using discovery::ui::SelectSymbolBottomSheet;
using discovery::ui::ThemeAddOrEditPage;

namespace {

/// The system's open dialog: answers with the file the test chose.
class ChosenFileDialog final : public FileDialogService {
public:
    QCoro::Task<QStringList> run(FileDialogRequest) override { co_return QStringList{file}; }
    QString file;
};

class DiscoveryEditorTest : public DiscoveryWindowTest {
protected:
    void TearDown() override {
        FileDialogService::setInstance(nullptr);
        toasts.reset();
        DiscoveryWindowTest::TearDown();
    }
    /// Signs in, opens the theme list and waits for `cards` covers.
    discovery::ui::ThemeListPage* openThemeList(int cards, NotesPageMedia* media = nullptr) {
        signIn();
        startWithDiscovery(media);
        toasts = std::make_unique<test::RecordingToastNotifier>();
        page = openFeature(discovery::DiscoveryFeature::themeRecord);
        auto* list =
            page ? qobject_cast<discovery::ui::ThemeListPage*>(page->themeNavigator()->topPage()) : nullptr;
        if (!list || !test::waitUntil([&] { return list->grid()->cards().size() == cards; }, 15000)) {
            return nullptr;
        }
        return list;
    }
    /// The editor's page once its panel shows.
    ThemeAddOrEditPage* shownEditor() const {
        ThemeAddOrEditPage* editor = nullptr;
        test::waitUntil(
            [&] {
                // Shown once it has slid in to the window's right half.
                editor = shell->homeWindow()->findChild<ThemeAddOrEditPage*>();
                return editor && editor->isVisible() &&
                       editor->x() == shell->homeWindow()->width() - editor->width();
            },
            15000);
        return editor;
    }
    bool editorGone() const {
        return test::waitUntil([&] { return !shell->homeWindow()->findChild<ThemeAddOrEditPage*>(); }, 15000);
    }
    /// Types `text` as an input method commits it (Chinese text has no key codes).
    static void typeInto(QWidget* input, const QString& text) {
        input->setFocus();
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QApplication::sendEvent(input, &commit);
    }
    static void enterTag(ThemeAddOrEditPage* editor, const QString& text) {
        typeInto(editor->tagInput(), text);
        QTest::keyClick(editor->tagInput(), Qt::Key_Return);
    }
    static QStringList chipTexts(ThemeAddOrEditPage* editor) {
        QStringList out;
        for (QPushButton* chip : editor->tagChips()) {
            out << chip->text();
        }
        return out;
    }
    bool toasted(const QString& line) const {
        return std::find(toasts->calls.cbegin(), toasts->calls.cend(), line) != toasts->calls.cend();
    }
    /// The theme the server keeps under that name, else an empty map.
    QJsonObject servedNamed(const QString& name) {
        for (const QJsonObject& t : service->state<local::ThemeServiceState>().themes) {
            if (t.value("name").toString() == name) {
                return t;
            }
        }
        return {};
    }
    /// Picks a 30 by 40 picture in `dir` through the editor's cover tile; true once the editor
    /// holds its copy.
    static bool pickCover(ThemeAddOrEditPage* editor, QTemporaryDir& dir, ChosenFileDialog& dialog) {
        dialog.file = dir.filePath("cover.png");
        QImage picture(30, 40, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        if (!picture.save(dialog.file)) {
            return false;
        }
        FileDialogService::setInstance(&dialog);
        QTest::mouseClick(editor->coverTile(), Qt::LeftButton);
        return test::waitUntil([&] { return !editor->logic()->coverPath().isEmpty(); }, 15000);
    }
    SelectSymbolBottomSheet* picker() const {
        return shell->homeWindow()->findChild<SelectSymbolBottomSheet*>();
    }

    discovery::ui::DiscoveryPage* page = nullptr;
    std::unique_ptr<test::RecordingToastNotifier> toasts;
};

}  // namespace

TEST_F(DiscoveryEditorTest, AddingAThemeStoresItsTagsSendsItWithTheTaggedNotesAndShowsItInTheGrid) {
    served().pullStore.push_back(servedNote("r1", "读过的书", 1720000000, {"读书"}));
    served().pullStore.push_back(servedNote("x1", "别的", 1720000100));
    discovery::ui::ThemeListPage* list = openThemeList(0);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 2; }, 15000));
    // The connection's catch-up pulls the tags too: the rows below go in after it.
    ASSERT_TRUE(settled());
    const QString user = UserInfoManager::instance().getUserId();
    TagList known;
    known.name = QStringLiteral("读书");
    known.userId = user;
    known.sendState = UploadStatusType::uploadSuccess;
    ASSERT_TRUE(tag_rows::insert(known));
    TagList renamed = known;
    renamed.name = QStringLiteral("新名");
    renamed.original_name = QStringLiteral("旧名");
    ASSERT_TRUE(tag_rows::insert(renamed));

    ASSERT_NE(list->addButton(), nullptr);
    QTest::mouseClick(list->addButton(), Qt::LeftButton);
    ThemeAddOrEditPage* editor = shownEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->backButton()->text(), "主题记录");
    EXPECT_EQ(editor->deleteButton(), nullptr) << "a new theme has nothing to delete";
    EXPECT_EQ(editor->saveButton()->width(), editor->saveButton()->parentWidget()->width() - 32);
    EXPECT_EQ(editor->nameInput()->placeholderText(), "请输入主题名称");
    EXPECT_EQ(editor->coverTile()->text(), "上传封面");
    EXPECT_EQ(editor->width(), shell->homeWindow()->width() / 2);

    // Nothing saves without a name; an empty tag and a pending old name are refused.
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    EXPECT_TRUE(toasted("top|请输入主题名称|assets/toast/exclamation-circle.svg"));
    QTest::keyClick(editor->tagInput(), Qt::Key_Return);
    EXPECT_TRUE(toasted("toast|请先输入标签名称！|2000"));
    enterTag(editor, QStringLiteral("旧名"));
    EXPECT_TRUE(toasted("toast|您原有标签名修改，尚未同步，请先同步！|2000"));
    EXPECT_TRUE(chipTexts(editor).isEmpty());
    editor->tagInput()->clear();

    // A 21st character is refused.
    editor->tagInput()->setFocus();
    QTest::keyClicks(editor->tagInput(), QString(21, QLatin1Char('a')));
    EXPECT_EQ(editor->tagInput()->text().size(), ThemeAddOrEditPage::kTagMaxLength);
    editor->tagInput()->clear();

    // A new tag is stored, sent and first; a known one moves to the front without a row.
    auto& socket = service->state<local::SyncSocketState>();
    enterTag(editor, QStringLiteral("新标签"));
    EXPECT_EQ(editor->tagInput()->text(), "");
    ASSERT_EQ(tag_rows::byName(QStringLiteral("新标签"), user).size(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return !socket.framesOf("manager_tag").isEmpty(); }, 15000));
    const QJsonObject sentTag =
        QJsonDocument::fromJson(socket.framesOf("manager_tag").first().value("request").toString().toUtf8())
            .object();
    EXPECT_EQ(sentTag.value("name").toString(), "新标签");
    enterTag(editor, QStringLiteral("读书"));
    enterTag(editor, QStringLiteral("新标签"));
    EXPECT_EQ(chipTexts(editor), (QStringList{"#新标签", "#读书"}));
    // Each chip ends in the grey close picture, right of its text, as the window shows it.
    for (QPushButton* chip : editor->tagChips()) {
        SCOPED_TRACE(chip->text().toStdString());
        QWidget* window = editor->window();
        const auto faceOf = [&] { return QRect(chip->mapTo(window, QPoint(0, 0)), chip->size()); };
        // Once the tags area has grown to hold its chips.
        ASSERT_TRUE(test::waitUntil(
            [&] {
                return chip->isVisible() && chip->width() > 24 && test::shownPartIn(window, chip) == faceOf();
            },
            15000))
            << "the chip shows only in part";
        const QRect face = faceOf();
        const QImage picture = window->grab().toImage();
        const QColor fill = Theme::current().colors.editorMentionBackground;
        const QColor mark = QColor(0xA3, 0xA8, 0xB0);  // the close picture's grey
        // The last 8 + 12 + 4 px of the chip: its padding, the 12 px picture and the gap before it.
        const QRect end(face.right() + 1 - 24, face.top(), 24, face.height());
        EXPECT_GT(test::shots::pixelsOf(picture, end, mark, 40), 6) << "no close picture after the text";
        EXPECT_GT(test::shots::pixelsOf(picture, end, fill, 6), end.width() * end.height() / 2)
            << "the picture stands on the chip's fill";
        // The text ends before the picture: no text colour in the last 24 px.
        EXPECT_EQ(test::shots::pixelsOf(picture, end, Theme::current().colors.blue, 40), 0);
    }
    EXPECT_EQ(socket.framesOf("manager_tag").size(), 1);
    EXPECT_EQ(tag_rows::byName(QStringLiteral("读书"), user).size(), 1);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return tag_rows::byName(QStringLiteral("新标签"), user).first().sendState ==
                   UploadStatusType::uploadSuccess;
        },
        15000));
    // The notes page's tags list it.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            for (const TagList& t : parts().controller->pageTagList()) {
                if (t.name == QStringLiteral("新标签")) {
                    return true;
                }
            }
            return false;
        },
        15000));

    // Saved: created at the server with its tags and the note carrying one of them.
    typeInto(editor->nameInput(), QStringLiteral("  我的主题 "));
    typeInto(editor->remarkInput(), QStringLiteral("坚持"));
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !servedNamed("我的主题").isEmpty(); }, 15000));
    const QJsonObject made = servedNamed("我的主题");
    EXPECT_EQ(made.value("tag_names").toArray(), (QJsonArray{"新标签", "读书"}));
    EXPECT_EQ(made.value("blocks").toArray(), QJsonArray{"r1"});
    EXPECT_EQ(made.value("remarks").toString(), "坚持");
    EXPECT_TRUE(editorGone());
    ASSERT_TRUE(test::waitUntil([&] { return list->grid()->cards().size() == 1; }, 15000));
    EXPECT_EQ(list->grid()->cards().first().title, "我的主题");
    EXPECT_EQ(list->grid()->cards().first().count, "1条");
}

TEST_F(DiscoveryEditorTest, EditingAThemeRenamesItAtTheServerAndAConfirmedDeleteReturnsToTheList) {
    served().pullStore.push_back(servedNote("k1", "旧笔记", 1720000000, {"旧标签"}));
    served().pullStore.push_back(servedNote("k2", "新笔记", 1720000100, {"新标签"}));
    service->state<local::ThemeServiceState>().put(QJsonObject{{"unique_id", "th1"},
                                                               {"name", "读书会"},
                                                               {"remarks", "每周"},
                                                               {"tags", QJsonArray{"旧标签"}},
                                                               {"blocks", QJsonArray{"gone"}},
                                                               {"status", 1}},
                                                   QDateTime::currentDateTime());
    discovery::ui::ThemeListPage* list = openThemeList(1);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 2; }, 15000));
    QTest::mouseClick(list->grid()->viewport(), Qt::LeftButton, {}, list->grid()->coverRect(0).center());
    auto* detail = qobject_cast<discovery::ui::ThemeDetailPage*>(page->themeNavigator()->topPage());
    ASSERT_NE(detail, nullptr);
    ASSERT_NE(detail->editButton(), nullptr);

    QTest::mouseClick(detail->editButton(), Qt::LeftButton);
    ThemeAddOrEditPage* editor = shownEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->backButton()->text(), "主题记录/读书会");
    EXPECT_EQ(editor->nameInput()->text(), "读书会");
    EXPECT_EQ(editor->nameInput()->placeholderText(), "读书会");
    EXPECT_EQ(editor->remarkInput()->toPlainText(), "每周");
    EXPECT_EQ(chipTexts(editor), QStringList{"#旧标签"});
    ASSERT_NE(editor->deleteButton(), nullptr);

    // The old tag removed here still links its notes on this save; the new one adds its own.
    // A click on its close picture removes it.
    QPushButton* old = editor->tagChips().first();
    QTest::mouseClick(old, Qt::LeftButton, {}, QPoint(old->width() - 8 - 6, old->height() / 2));
    EXPECT_TRUE(chipTexts(editor).isEmpty());
    enterTag(editor, QStringLiteral("新标签"));
    editor->nameInput()->selectAll();
    typeInto(editor->nameInput(), QStringLiteral("读书会二"));
    service->clearRequests();
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    EXPECT_TRUE(editorGone());
    auto& served = service->state<local::ThemeServiceState>();
    ASSERT_TRUE(
        test::waitUntil([&] { return served.themes.value("th1").value("name") == "读书会二"; }, 15000));
    EXPECT_EQ(service->requestsTo("/v1/theme/edit").size(), 1u);
    EXPECT_TRUE(service->requestsTo("/v1/theme/create").empty());
    EXPECT_EQ(served.themes.value("th1").value("tag_names").toArray(), QJsonArray{"新标签"});
    QStringList blocks;
    for (const QJsonValue& id : served.themes.value("th1").value("blocks").toArray()) {
        blocks << id.toString();
    }
    ASSERT_EQ(blocks.size(), 3);
    EXPECT_EQ(blocks.first(), "gone") << "the theme's own notes stay first";
    EXPECT_TRUE(blocks.contains("k1") && blocks.contains("k2"));
    ASSERT_TRUE(test::waitUntil([&] { return detail->header()->backButton()->text() == "读书会二"; }, 15000));

    // A picked cover shows at once from its copy in the data folder and waits there for the
    // upload of the next send.
    QTest::mouseClick(detail->editButton(), Qt::LeftButton);
    editor = shownEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->backButton()->text(), "主题记录/读书会二");
    QTemporaryDir dir;
    ChosenFileDialog dialog;
    ASSERT_TRUE(pickCover(editor, dir, dialog));
    const QString copy = editor->logic()->coverPath();
    EXPECT_NE(copy, dialog.file);
    EXPECT_TRUE(QFileInfo::exists(copy));
    ASSERT_TRUE(test::waitUntil([&] { return editor->coverTile()->text().isEmpty(); }, 15000));
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    EXPECT_TRUE(editorGone());
    ASSERT_TRUE(test::waitUntil(
        [&] {
            for (const ThemeCover& t :
                 discovery->themes().getAllThemeList(db::ThemeSortType::updatedAtDesc)) {
                if (t.uniqueId == "th1") {
                    return t.localCoverPath == copy;
                }
            }
            return false;
        },
        15000));

    // Cancelling the delete leaves without a result; a confirmed one goes back to the list.
    QTest::mouseClick(detail->editButton(), Qt::LeftButton);
    editor = shownEditor();
    ASSERT_NE(editor, nullptr);
    QTest::mouseClick(editor->deleteButton(), Qt::LeftButton);
    controls::AffirmDialogWidget* confirm = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            confirm = shell->homeWindow()->findChild<controls::AffirmDialogWidget*>("deleteThemeDialog");
            return confirm && confirm->isVisible();
        },
        15000));
    EXPECT_EQ(confirm->titleLabel()->text(), "是否删除该主题？");
    QTest::mouseClick(confirm->cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(editorGone());
    EXPECT_EQ(page->themeNavigator()->topPage(), detail);

    QTest::mouseClick(detail->editButton(), Qt::LeftButton);
    editor = shownEditor();
    ASSERT_NE(editor, nullptr);
    QTest::mouseClick(editor->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            confirm = shell->homeWindow()->findChild<controls::AffirmDialogWidget*>("deleteThemeDialog");
            return confirm && confirm->isVisible();
        },
        15000));
    QTest::mouseClick(confirm->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return qobject_cast<discovery::ui::ThemeListPage*>(page->themeNavigator()->topPage()) != nullptr;
        },
        15000));
    ASSERT_TRUE(test::waitUntil([&] { return !service->requestsTo("/v1/theme/delete/th1").empty(); }, 15000));
    EXPECT_FALSE(served.themes.contains("th1"));
    EXPECT_TRUE(editorGone());
}

TEST_F(DiscoveryEditorTest, TheSymbolPickerWaitsForTheListOnceFollowsTheWindowAndReportsTheTappedSymbol) {
    // The program's image source, so that the picker's cells show the service's pictures.
    QTemporaryDir runtime;
    auto media = hublessMedia(runtime);
    discovery::ui::ThemeListPage* list = openThemeList(0, media.get());
    ASSERT_NE(list, nullptr);
    QTest::mouseClick(list->addButton(), Qt::LeftButton);
    ThemeAddOrEditPage* editor = shownEditor();
    ASSERT_NE(editor, nullptr);
    QWidget* window = shell->homeWindow();
    QWidget* row = editor->symbolRow();
    auto anchorRect = [&] { return QRect(row->mapTo(window, QPoint(0, 0)), row->size()); };
    auto& symbols = service->state<local::ThemeServiceState>();

    // An empty cache: the picker opens once the server's list came.
    QTest::mouseClick(row, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return picker() && picker()->isVisible(); }, 15000));
    EXPECT_EQ(service->requestsTo("/v1/theme/symbol").size(), 1u);
    SelectSymbolBottomSheet* sheet = picker();
    ASSERT_EQ(sheet->cells().size(), symbols.symbolFiles.size());
    const discovery::SymbolPanelPlacement where = discovery::placeSymbolPanel(window->size(), anchorRect());
    EXPECT_EQ(sheet->panel()->geometry().x(), anchorRect().x());
    EXPECT_EQ(sheet->panel()->width(), where.width);
    EXPECT_EQ(where.below ? sheet->panel()->y() : sheet->panel()->geometry().bottom() + 1, where.edge);
    // Each cell shows its symbol's picture, drawn in the panel.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto cells = sheet->cells();
            return std::all_of(cells.begin(), cells.end(),
                               [](QToolButton* c) { return !c->icon().isNull(); });
        },
        15000));
    {
        const QImage shot = window->grab().toImage();
        QToolButton* cell = sheet->cells().first();
        const QRect at(cell->mapTo(window, QPoint()), cell->size());
        EXPECT_FALSE(test::shots::isBlank(shot, at.adjusted(6, 6, -6, -6))) << "the symbol is drawn";
        EXPECT_TRUE(test::shots::saveForReview(shot, "theme_editor_symbols.png"));
    }

    // A resized window places the panel again beside its anchor.
    window->resize(window->width() - 200, window->height() - 100);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const discovery::SymbolPanelPlacement now =
                discovery::placeSymbolPanel(window->size(), anchorRect());
            return sheet->geometry() == window->rect() && sheet->panel()->x() == anchorRect().x() &&
                   sheet->panel()->width() == now.width;
        },
        15000));

    const QString second = service->baseUrl() + "/app/theme/symbol/" + symbols.symbolFiles.at(1);
    QTest::mouseClick(sheet->cells().at(1), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !picker(); }, 15000));
    EXPECT_EQ(editor->logic()->symbol(), second);

    // A stored list opens at once; a tap outside the panel keeps the symbol.
    QTest::mouseClick(row, Qt::LeftButton);
    sheet = picker();
    ASSERT_NE(sheet, nullptr) << "no wait for the server";
    EXPECT_TRUE(sheet->cells().at(1)->isChecked());
    QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(2, 2));
    ASSERT_TRUE(test::waitUntil([&] { return !picker(); }, 15000));
    EXPECT_EQ(editor->logic()->symbol(), second);

    // The chosen symbol tapped again removes the choice.
    QTest::mouseClick(row, Qt::LeftButton);
    sheet = picker();
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(sheet->cells().at(1), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !picker(); }, 15000));
    EXPECT_EQ(editor->logic()->symbol(), "");
    ASSERT_TRUE(test::waitUntil([&] { return service->requestsTo("/v1/theme/symbol").size() == 3u; }, 15000))
        << "each opening refreshes the stored list";

    // Leaving by the header gives no theme and saves nothing.
    QTest::mouseClick(editor->backButton(), Qt::LeftButton);
    EXPECT_TRUE(editorGone());
    EXPECT_TRUE(service->requestsTo("/v1/theme/create").empty());
}

// The editor's panel keeps to the window's right half when the window is resized, during its
// slide and after it.
TEST_F(DiscoveryEditorTest, TheEditorPanelKeepsToTheRightHalfOfAResizedWindow) {
    discovery::ui::ThemeListPage* list = openThemeList(0);
    ASSERT_NE(list, nullptr);
    QWidget* window = shell->homeWindow();
    QTest::mouseClick(list->addButton(), Qt::LeftButton);
    window->resize(window->width() - 160, window->height() - 80);
    ThemeAddOrEditPage* editor = shownEditor();
    ASSERT_NE(editor, nullptr) << "the slide ends at the new size's right half";
    EXPECT_EQ(editor->width(), window->width() / 2);
    EXPECT_EQ(editor->height(), window->height());

    window->resize(window->width() + 300, window->height() + 40);
    EXPECT_TRUE(test::waitUntil(
        [&] {
            return editor->width() == window->width() / 2 &&
                   editor->x() == window->width() - editor->width() && editor->height() == window->height();
        },
        15000));
    QTest::mouseClick(editor->backButton(), Qt::LeftButton);
    EXPECT_TRUE(editorGone());
}

// A picked cover goes to the storage with the edit's send: the object the service stores is the
// picture, and the edit names its key.
TEST_F(DiscoveryEditorTest, APickedCoverIsUploadedWithTheSendAndTheEditNamesItsKey) {
    ServedStorage storage(*service);
    service->state<local::ThemeServiceState>().put(
        QJsonObject{{"unique_id", "th1"}, {"name", "读书会"}, {"tags", QJsonArray{}}, {"status", 1}},
        QDateTime::currentDateTime());
    discovery::ui::ThemeListPage* list = openThemeList(1);
    ASSERT_NE(list, nullptr);
    QTest::mouseClick(list->grid()->viewport(), Qt::LeftButton, {}, list->grid()->coverRect(0).center());
    auto* detail = qobject_cast<discovery::ui::ThemeDetailPage*>(page->themeNavigator()->topPage());
    ASSERT_NE(detail, nullptr);
    QTest::mouseClick(detail->editButton(), Qt::LeftButton);
    ThemeAddOrEditPage* editor = shownEditor();
    ASSERT_NE(editor, nullptr);

    QTemporaryDir dir;
    ChosenFileDialog dialog;
    ASSERT_TRUE(pickCover(editor, dir, dialog));
    QFile original(dialog.file);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray bytes = original.readAll();
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    EXPECT_TRUE(editorGone());

    QString key;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            for (const auto& r : service->requestsTo("/v1/theme/edit")) {
                key = r.jsonBody().value("cover").toString();
                if (!key.isEmpty()) {
                    return true;
                }
            }
            return false;
        },
        15000))
        << "the edit names the uploaded cover";
    const auto& objects = service->state<local::TransferState>().objects;
    ASSERT_TRUE(objects.contains(key)) << key.toStdString();
    EXPECT_EQ(objects.value(key), bytes);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            for (const ThemeCover& t :
                 discovery->themes().getAllThemeList(db::ThemeSortType::updatedAtDesc)) {
                if (t.uniqueId == "th1") {
                    return t.coverUploaded == 1 && t.cover == key;
                }
            }
            return false;
        },
        15000));
}
