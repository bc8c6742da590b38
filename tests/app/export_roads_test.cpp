// The detail's export rows in the composed window against the local service: each shows its
// panel and result toast over the detail dialog, and a note the writing feature generated goes
// out as an official document.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include "app/export_overlay_probe.h"
#include "app/notes_page_fixture.h"
#include "detail/note_detail_logic.h"
#include "detail/ui/note_detail_dialog.h"
#include "detail/ui/note_detail_page.h"
#include "export/export_word_service.h"
#include "export/progress_dialog_helper.h"
#include "export/system_pdf_font_loader.h"
#include "foundation/file_dialog_service.h"
#include "local_service/routes/detail_state.h"
#include "local_service/routes/export_state.h"
#include "local_service/routes/government_writing_state.h"
#include "local_service/routes/sys_version_state.h"
#include "notes/ui/content_page.h"
#include "notes/ui/note_list_view.h"
#include "support/screenshot_checks.h"
#include "support/test_support.h"

namespace {

/// The folder the test picks for every export.
class PickedFolder final : public FileDialogService {
public:
    QCoro::Task<QStringList> run(FileDialogRequest request) override {
        (void)request;
        co_return QStringList{folder};
    }
    QString folder;
};

/// Every toast that showed over `window`, as it read and in its colour when it appeared.
class ShownToasts final : public QObject {
public:
    explicit ShownToasts(QWidget* window) : _window(window) {
        exporting::ExportProgressModel* model = exporting::ProgressDialogHelper::model();
        if (!model) {
            return;
        }
        connect(model, &exporting::ExportProgressModel::toastChanged, this, [this] {
            // The overlays follow the model first; this reads what they draw.
            if (const QString text = test::shownExportToast(_window); !text.isEmpty()) {
                texts << text;
                green << test::toastIsGreen(_window);
            }
        });
        connect(model, &exporting::ExportProgressModel::panelChanged, this, [this] {
            if (const QString text = test::shownExportText(_window, "exportProgressPanel"); !text.isEmpty()) {
                panels << text;
            }
        });
    }
    QStringList texts;
    QList<bool> green;
    QStringList panels;

private:
    QPointer<QWidget> _window;
};

const QString kSaved = QStringLiteral("导出成功，文件已保存");
const QString kFailed = QStringLiteral("导出失败，请稍后重试");

QString pdfText(const QString& path) {
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    if (!pdftotext.waitForStarted(10000) || !pdftotext.waitForFinished(30000)) {
        return {};
    }
    return QString::fromUtf8(pdftotext.readAllStandardOutput());
}

}  // namespace

class ExportRoadsTest : public NotesPageWiringTest {
protected:
    void TearDown() override {
        FileDialogService::setInstance(nullptr);
        exporting::SystemPdfFontLoader::setFolderSource({});
        NotesPageWiringTest::TearDown();
        storage.reset();
    }
    /// Serves the recording "n1" (its audio at the service's download address) beside the text
    /// note "p1", signs in and starts the window.
    bool startWithNotes() {
        storage = std::make_unique<ServedStorage>(*service);
        PulledItem recording = servedNote("n1", "会议纪要", 1720000100);
        recording.set_sound_type(2);
        recording.set_summary_status(2);
        auto* audio = recording.add_attachment();
        audio->set_file_id("f1");
        audio->set_name("会议.mp3");
        audio->set_duration(600);
        audio->set_url((service->baseUrl() + QStringLiteral("/download/Vorlen.exe")).toStdString());
        served().pullStore.push_back(recording);
        served().pullStore.push_back(servedNote("p1", "普通笔记\\n第二段", 1720000000));
        service->state<local::SysVersionState>().installer = QByteArray("ID3 recorded audio");
        service->state<local::DetailState>().taskInfo["f1"] = {
            QJsonObject{{"task_id", "f1"},
                        {"status", 2},
                        {"original_text", QJsonArray{QJsonObject{{"begin_time", 0}, {"text", "大家好"}}}}}};
        signIn();
        start();
        FileDialogService::setInstance(&picker);  // after the window's own
        picker.folder = folder.path();
        return test::waitUntil([&] { return listed().size() == 2; }, 15000) && settled();
    }
    QPointer<detail::ui::NoteDetailDialog> openNote(const QString& id) {
        notes::ui::NoteListView* list = parts().page->list();
        const int index = static_cast<int>(listed().indexOf(id));
        for (int attempt = 0; attempt < 5; ++attempt) {
            list->scrollToNote(index);
            list->viewport()->repaint();
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->cardRect(index).center());
            detail::ui::NoteDetailDialog* dialog = nullptr;
            if (test::waitUntil(
                    [&] {
                        dialog = shell->homeWindow()->findChild<detail::ui::NoteDetailDialog*>();
                        return dialog && dialog->isVisible();
                    },
                    3000)) {
                return dialog;
            }
        }
        return {};
    }
    /// Opens the dialog's export menu and presses the source chip (when there is one) and a row.
    bool exportFrom(detail::ui::NoteDetailDialog* dialog, const char* source, const char* row) {
        auto* button = dialog->findChild<QPushButton*>("detailExportButton");
        if (!button) {
            return false;
        }
        QTest::mouseClick(button, Qt::LeftButton);
        QWidget* menu = nullptr;
        if (!test::waitUntil(
                [&] {
                    menu = nullptr;
                    for (QWidget* each : button->findChildren<QWidget*>("noteExportMenu")) {
                        menu = each->isVisible() ? each : menu;
                    }
                    return menu != nullptr;
                },
                15000)) {
            return false;
        }
        if (auto* chip = menu->findChild<QPushButton*>(QLatin1String(source))) {
            QTest::mouseClick(chip, Qt::LeftButton);
        }
        auto* pressed = menu->findChild<QPushButton*>(QLatin1String(row));
        if (!pressed) {
            return false;
        }
        QTest::mouseClick(pressed, Qt::LeftButton);
        return true;
    }
    [[nodiscard]] QStringList files(const QString& pattern) const {
        return QDir(folder.path()).entryList({pattern}, QDir::Files);
    }
    const QList<QJsonObject>& wordRequests() { return service->state<local::ExportState>().wordRequests; }

    std::unique_ptr<ServedStorage> storage;
    QTemporaryDir folder;
    PickedFolder picker;
};

// Markdown, audio, PDF and Word each end in the toast over the detail dialog, above its scrim;
// Markdown into a folder that cannot be written and a Word file the service lost show the red
// toast and write nothing.
TEST_F(ExportRoadsTest, EveryDetailRowShowsItsToastOverTheDialog) {
    ASSERT_TRUE(startWithNotes());
    QPointer<detail::ui::NoteDetailDialog> dialog = openNote(QStringLiteral("n1"));
    ASSERT_FALSE(dialog.isNull());
    ASSERT_TRUE(
        test::waitUntil([&] { return dialog->page()->logic()->transcriptData().has_value(); }, 15000));
    ShownToasts shown(dialog);

    picker.folder = folder.filePath(QStringLiteral("missing/folder"));
    ASSERT_TRUE(exportFrom(dialog, "exportSourceSummary", "exportMarkdownRow"));
    ASSERT_TRUE(test::waitUntil([&] { return shown.texts.size() == 1; }, 15000));
    EXPECT_EQ(shown.texts.last(), kFailed);
    EXPECT_FALSE(shown.green.last()) << test::shownToastColour(dialog).name().toStdString();
    EXPECT_TRUE(test::toastIsRed(dialog));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());

    picker.folder = folder.path();
    ASSERT_TRUE(exportFrom(dialog, "exportSourceSummary", "exportMarkdownRow"));
    ASSERT_TRUE(test::waitUntil([&] { return shown.texts.size() == 2; }, 15000));
    EXPECT_EQ(shown.texts.last(), kSaved);
    EXPECT_TRUE(shown.green.last());
    EXPECT_EQ(files("*.md").size(), 1);

    // The audio's download waits: the panel shows its step over the dialog meanwhile.
    service->setBehaviour(QStringLiteral("/download/Vorlen.exe"), {.delayMs = 1500, .times = 1});
    ASSERT_TRUE(exportFrom(dialog, "exportSourceSummary", "exportAudioRow"));
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return test::shownExportText(dialog, "exportProgressPanel") == QStringLiteral("正在导出音频...");
        },
        15000));
    ASSERT_TRUE(test::waitUntil([&] { return shown.texts.size() == 3; }, 15000));
    EXPECT_EQ(shown.texts.last(), kSaved);
    EXPECT_TRUE(shown.green.last());
    EXPECT_EQ(test::shownExportWidget(dialog, "exportProgressPanel"), nullptr);
    ASSERT_EQ(files("*.mp3"), QStringList{QStringLiteral("会议.mp3")});
    QFile mp3(QDir(folder.path()).filePath(QStringLiteral("会议.mp3")));
    ASSERT_TRUE(mp3.open(QIODevice::ReadOnly));
    EXPECT_EQ(mp3.readAll(), QByteArray("ID3 recorded audio"));

    ASSERT_TRUE(exportFrom(dialog, "exportSourceSummary", "exportPdfRow"));
    ASSERT_TRUE(test::waitUntil([&] { return shown.texts.size() == 4; }, 30000));
    EXPECT_EQ(shown.texts.last(), kSaved);
    EXPECT_TRUE(shown.green.last());
    EXPECT_EQ(files("*.pdf").size(), 1);

    ASSERT_TRUE(exportFrom(dialog, "exportSourceSummary", "exportWordRow"));
    ASSERT_TRUE(test::waitUntil([&] { return shown.texts.size() == 5; }, 30000));
    EXPECT_EQ(shown.texts.last(), kSaved);
    EXPECT_TRUE(shown.green.last());
    EXPECT_EQ(files("*.docx").size(), 1);
    EXPECT_FALSE(shown.panels.isEmpty());

    // A Word file the service never stored: the red toast over the dialog, no second file.
    service->state<local::ExportState>().storeDocument = false;
    ASSERT_TRUE(exportFrom(dialog, "exportSourceSummary", "exportWordRow"));
    ASSERT_TRUE(test::waitUntil([&] { return shown.texts.size() == 6; }, 30000));
    EXPECT_EQ(shown.texts.last(), kFailed);
    EXPECT_FALSE(shown.green.last());
    EXPECT_TRUE(test::toastIsRed(dialog));
    EXPECT_EQ(files("*.docx").size(), 1);
    service->state<local::ExportState>().storeDocument = true;
    ASSERT_TRUE(exportFrom(dialog, "exportSourceSummary", "exportMarkdownRow"));
    ASSERT_TRUE(test::waitUntil([&] { return shown.texts.size() == 7; }, 15000));
    EXPECT_EQ(shown.texts.last(), kSaved);
    // The toast is drawn above the dialog's scrim and page, not only under them on the home
    // window: the dialog's picture shows its green where it stands.
    QWidget* toast = test::shownExportWidget(dialog, "exportResultToast");
    ASSERT_NE(toast, nullptr);
    const QImage shot = dialog->grab().toImage();
    EXPECT_TRUE(test::shots::saveForReview(shot, QStringLiteral("detail_export_toast.png")));
    const qreal ratio = shot.devicePixelRatio();
    const QPoint inToast = toast->geometry().topLeft() + QPoint(toast->width() / 30 + 2, toast->height() / 2);
    EXPECT_EQ(shot.pixelColor((QPointF(inToast) * ratio).toPoint()), Theme::current().colors.brandGreen);
    const QRect toastAt = test::shots::regionOf(toast, dialog.data(), shot);
    EXPECT_GT(test::shots::shareNear(shot, toastAt, Theme::current().colors.brandGreen), 0.3)
        << "its green fill";
    EXPECT_GT(test::shots::inkShare(shot, toastAt), 0.03) << "its words are written on the green";
    EXPECT_LT(toast->geometry().top(), 40) << "20 px below the dialog's top";
    EXPECT_NEAR(toast->geometry().center().x(), dialog->width() / 2, 2);
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return dialog.isNull(); }, 15000));
}

// A note the writing feature generated: Word sends type 1 and no title, its PDF has neither the
// brand header nor the page footer; its transcript is a PDF of type 1 and an ordinary Word
// request. An ordinary note still sends its title and no type.
TEST_F(ExportRoadsTest, AnOfficialNoteExportsAsAnOfficialDocument) {
    // One embeddable Chinese TrueType face stands for the system's fonts.
    QTemporaryDir fonts;
    ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc"),
                            fonts.filePath(QStringLiteral("wqy-zenhei.ttc"))));
    const QString fontFolder = fonts.path();
    exporting::SystemPdfFontLoader::setFolderSource([fontFolder] { return QStringList{fontFolder}; });
    service->state<local::GovernmentWritingState>().records["n1"] =
        QJsonObject{{"generated", true}, {"generation_id", "w1"}};
    ASSERT_TRUE(startWithNotes());
    QPointer<detail::ui::NoteDetailDialog> dialog = openNote(QStringLiteral("n1"));
    ASSERT_FALSE(dialog.isNull());
    detail::NoteDetailLogic* logic = dialog->page()->logic();
    ASSERT_TRUE(test::waitUntil(
        [&] { return logic->transcriptData().has_value() && logic->isGovernmentWritingNote(); }, 15000));
    ShownToasts shown(dialog);

    ASSERT_TRUE(exportFrom(dialog, "exportSourceSummary", "exportWordRow"));
    ASSERT_TRUE(test::waitUntil([&] { return shown.texts.size() == 1; }, 30000));
    EXPECT_EQ(shown.texts.last(), kSaved);
    ASSERT_EQ(wordRequests().size(), 1);
    const QJsonObject official = wordRequests().last();
    EXPECT_EQ(official.value("documentType").toInt(-1), 1);
    EXPECT_TRUE(official.contains("title") && official.value("title").isNull());
    for (const QJsonValue& op : official.value("ops").toArray()) {
        EXPECT_FALSE(op.toObject().value("insert").isObject()) << "no embed";
        EXPECT_FALSE(op.toObject().value("attributes").toObject().contains("indent")) << "no indent";
    }

    ASSERT_TRUE(exportFrom(dialog, "exportSourceSummary", "exportPdfRow"));
    ASSERT_TRUE(test::waitUntil([&] { return shown.texts.size() == 2; }, 30000));
    EXPECT_EQ(shown.texts.last(), kSaved);
    ASSERT_EQ(files("*.pdf").size(), 1);
    const QString summaryPdf = files("*.pdf").first();
    const QString text = pdfText(QDir(folder.path()).filePath(summaryPdf));
    ASSERT_FALSE(text.isEmpty()) << "pdftotext (poppler-utils) reads the file back";
    EXPECT_TRUE(text.contains(QStringLiteral("会议纪要"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Vorlen笔记"))) << "no brand header";
    EXPECT_FALSE(QString(text).remove(u' ').contains(QStringLiteral("第1页/共1页"))) << "no page footer";

    // The transcript: a PDF laid out as an official document, an ordinary Word request.
    QDir(folder.path()).remove(summaryPdf);
    ASSERT_TRUE(exportFrom(dialog, "exportSourceTranscript", "exportPdfRow"));
    ASSERT_TRUE(test::waitUntil([&] { return shown.texts.size() == 3; }, 30000));
    ASSERT_EQ(files("*.pdf").size(), 1);
    const QString transcript = pdfText(QDir(folder.path()).filePath(files("*.pdf").first()));
    EXPECT_TRUE(transcript.contains(QStringLiteral("大家好"))) << transcript.toStdString();
    EXPECT_FALSE(transcript.contains(QStringLiteral("Vorlen笔记")));
    EXPECT_FALSE(QString(transcript).remove(u' ').contains(QStringLiteral("第1页/共1页")));
    ASSERT_TRUE(exportFrom(dialog, "exportSourceTranscript", "exportWordRow"));
    ASSERT_TRUE(
        test::waitUntil([&] { return wordRequests().size() == 2 && shown.texts.size() == 4; }, 30000));
    EXPECT_FALSE(wordRequests().last().contains("documentType"));
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return dialog.isNull(); }, 15000));

    QPointer<detail::ui::NoteDetailDialog> plain = openNote(QStringLiteral("p1"));
    ASSERT_FALSE(plain.isNull());
    ASSERT_TRUE(exportFrom(plain, "exportSourceSummary", "exportWordRow"));
    ASSERT_TRUE(test::waitUntil([&] { return wordRequests().size() == 3; }, 30000));
    EXPECT_FALSE(wordRequests().last().contains("documentType"));
    EXPECT_TRUE(wordRequests().last().value("title").isString());
    // The export goes on after its request: one still under way when the case ends holds the
    // process's one Word export, and every later case's export is refused.
    EXPECT_TRUE(test::waitUntil([] { return !exporting::ExportWordService::running(); }, 30000));
    QTest::keyClick(plain, Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return plain.isNull(); }, 15000));
}
