// The export of all notes in the composed window against the local service: the settings row,
// the page's start button, the server's task polled until its package is ready, the package
// unpacked beside the page written from the store's notes, and the refusals shown in the panel.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTemporaryDir>

#include "db/db_current_user.h"
#include "db/db_manager.h"
#include "export/export_note_controller.h"
#include "export/progress_dialog_helper.h"
#include "export/ui/export_note_page.h"
#include "export/ui/export_progress_overlay.h"
#include "foundation/file_dialog_service.h"
#include "local_service/routes/export_state.h"
#include "settings/ui/setting_cards.h"
#include "settings/ui/setting_page.h"
#include "settings_page_fixture.h"

namespace {

using vorlen::exporting::ExportNoteController;
using vorlen::exporting::ui::ExportNotePage;
using vorlen::exporting::ui::ExportProgressOverlay;

// Runs the export from its button to the files on disk, with a picker that answers at once in
// place of a folder dialog. Each case writes its notes straight into the store, sets the service's
// answers through `exports()`, and only then presses the button, since a running export reads
// both. The outcome is checked in three places: the overlay's toast, the requests the service
// recorded, and the picked folder.
class FolderPicker final : public vorlen::FileDialogService {
public:
    // Nothing is awaited here, so the answer is ready as soon as the call returns; an empty
    // `folders` plays the user who cancels.
    QCoro::Task<QStringList> run(vorlen::FileDialogRequest) override {
        ++asked;
        // A copy: GCC 12 moves from a member named in co_return.
        const QStringList picked = folders;
        co_return picked;
    }
    int asked = 0;
    QStringList folders;
};

class ExportNotesWindowTest : public vorlen::test::SettingsWindowTest {
protected:
    // The window keeps asking this same picker, so a case can change `picker.folders` between two
    // exports.
    void start() { startWithPicker(picker); }
    vorlen::local::ExportState& exports() { return service->state<vorlen::local::ExportState>(); }

    // The defaults make an ordinary, already uploaded note of the signed-in user, so a case names
    // just the field that should matter. The current user is read here, hence `start()` has to
    // come first.
    void addNote(const QString& uid, const QString& type, const QString& text, int status = 1,
                 int archived = 0, const QVariant& vault = {}, const QString& user = {}) {
        const QString owner = user.isEmpty() ? vorlen::db::DbCurrentUser::currentUserId() : user;
        // In the raw literal `\n` stays two characters, the JSON escape for a line end. `text` is
        // inserted unescaped, so it must hold no quotes or backslashes.
        const QString content = QStringLiteral(R"([{"insert":"%1\n"}])").arg(text);
        ASSERT_TRUE(vorlen::db::DBManager::instance()
                        .insertNote("TABLE_NOTE_LIST", vorlen::db::RowMap{{"id", uid},
                                                                          {"unique_id", uid},
                                                                          {"userId", owner},
                                                                          {"type", type},
                                                                          {"status", status},
                                                                          {"content", content},
                                                                          {"isUploadSuccess", "1"},
                                                                          {"create_time", "1720000000"},
                                                                          {"update_time", 1720000000},
                                                                          {"attachment", "[]"},
                                                                          {"is_vault", vault},
                                                                          {"is_archive", archived}})
                        .ok());
    }
    ExportNotePage* openExport() {
        return openRow<ExportNotePage>(QStringLiteral("导出笔记"), "exportNotePage");
    }
    /// The text of the window's export toast once it reads `text`.
    [[nodiscard]] bool panelToast(const QString& text) {
        return vorlen::test::waitUntil(
            [&] {
                // Looked up anew on each try, because the overlay may not exist yet when the wait
                // begins.
                auto* overlay = shell->homeWindow()->findChild<ExportProgressOverlay*>();
                return overlay && overlay->toast() && overlay->toast()->isVisible() &&
                       overlay->toastLine() == text;
            },
            15000);
    }

    QTemporaryDir out;
    FolderPicker picker;
};

TEST_F(ExportNotesWindowTest, TheStartButtonFetchesThePackageAndWritesTheStoresOrdinaryNotes) {
    start();
    ASSERT_TRUE(socketUp());
    addNote("n1", "1", "要导出的笔记");
    addNote("n2", "30", "图文笔记");
    // From here each note except "voice" differs from n1 in one respect that must keep it out:
    // status 2, archived, in the vault, or owned by u2; "voice" is kept out by its type 3.
    addNote("gone", "1", "回收站的笔记", 2);
    addNote("kept", "1", "归档的笔记", 1, 1);
    addNote("boxed", "1", "保险箱的笔记", 1, 0, 1);
    addNote("voice", "3", "语音笔记");
    addNote("theirs", "1", "别人的笔记", 1, 0, {}, "u2");
    // The first answer leaves the task unfinished, so success is reached only if the export polls
    // again.
    exports().polls = {vorlen::local::ExportPoll{0, false, {}}, vorlen::local::ExportPoll{1, true, {}}};
    exports().package = {{QStringLiteral("u1/n2/p.png"), QByteArrayLiteral("png")}};
    const QString folder = out.filePath("导出");
    ASSERT_TRUE(QDir().mkpath(folder));
    picker.folders = {folder};

    ExportNotePage* page = openExport();
    ASSERT_NE(page, nullptr);
    press(page->formatChip());
    EXPECT_TRUE(exports().createRequests.isEmpty()) << "the format chip starts nothing";
    press(page->exportButton());
    EXPECT_TRUE(toasted(ExportNoteController::kStarted));
    ASSERT_TRUE(panelToast(ExportNoteController::kSucceeded));

    ASSERT_EQ(exports().createRequests.size(), 1);
    EXPECT_EQ(exports().createRequests.first().value("user_id").toString(), "u1");
    EXPECT_EQ(exports().packageDownloads, 1);
    // The package's own paths are kept below "file": the entry u1/n2/p.png lands at
    // file/u1/n2/p.png.
    EXPECT_TRUE(QFile::exists(folder + "/file/u1/n2/p.png"));
    QFile html(folder + "/tavo_notes.html");
    ASSERT_TRUE(html.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(html.readAll());
    EXPECT_TRUE(text.contains("要导出的笔记"));
    EXPECT_TRUE(text.contains("图文笔记"));
    for (const char* absent : {"回收站的笔记", "归档的笔记", "保险箱的笔记", "语音笔记", "别人的笔记"}) {
        EXPECT_FALSE(text.contains(QString::fromUtf8(absent))) << absent;
    }
    // One article for n1 and one for n2; a note written twice would pass the text checks above but
    // not this count.
    EXPECT_EQ(text.count("<article"), 2);
    // Waited for, as this request may reach the service after the success toast shows.
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return exports().updateRequests.size() == 1; }, 15000));
}

TEST_F(ExportNotesWindowTest, ARefusedTaskAndAFailedPollShowTheirMessagesInThePanel) {
    start();
    ASSERT_TRUE(socketUp());
    addNote("n1", "1", "笔记");
    ExportNotePage* page = openExport();
    ASSERT_NE(page, nullptr);

    // A cancelled picker: only the start's note is shown.
    press(page->exportButton());
    EXPECT_TRUE(toasted(ExportNoteController::kStarted));
    // Lets queued work run first, so that the checks for nothing shown and nothing sent are not
    // made too early.
    QCoreApplication::processEvents();
    EXPECT_FALSE(vorlen::exporting::ProgressDialogHelper::model()->panelShown());
    EXPECT_TRUE(exports().createRequests.isEmpty());

    picker.folders = {out.path()};

    exports().refuseCreate = QStringLiteral("导出任务进行中");
    press(page->exportButton());
    ASSERT_TRUE(panelToast("Exception: 导出任务进行中"));
    EXPECT_TRUE(vorlen::exporting::ProgressDialogHelper::model()->toastIsError());

    // Left set, the refusal would stop the next export at its creation and the failing poll would
    // never be reached.
    exports().refuseCreate.reset();
    exports().polls = {vorlen::local::ExportPoll{2, false, QStringLiteral("打包失败")}};
    press(page->exportButton());
    // The text differs from the previous toast's, so a leftover toast cannot satisfy this wait.
    ASSERT_TRUE(panelToast("Exception: 服务端导出失败: 打包失败"));
    // A failed poll ends the export before the download and before the page is written, and no
    // update is sent.
    EXPECT_FALSE(QFile::exists(out.filePath("tavo_notes.html")));
    EXPECT_EQ(exports().packageDownloads, 0);
    EXPECT_TRUE(exports().updateRequests.isEmpty());
}

}  // namespace
