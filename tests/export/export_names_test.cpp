// Generated export names and target paths, and the progress panel with its toasts as the window
// shows them.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include "export/export_services_util.h"
#include "export/progress_dialog_helper.h"
#include "export/ui/export_progress_overlay.h"
#include "support/fake_clock.h"

using namespace vorlen;
using vorlen::exporting::ExportServicesUtil;

namespace {

// Month, day, hour, minute and second are each below ten, so the expected digits also prove the
// zero padding: 9:07:02 on 5 March 2024 becomes 20240305090702.
const QDateTime kAt(QDate(2024, 3, 5), QTime(9, 7, 2));
const QString kDigits = QStringLiteral("20240305090702");

// Builds a note with one item per text. A title of nullopt is a missing one and QString() an empty
// one; the cases use both, since a name has to fall back to the text for either.
ContentBean noteOf(std::optional<QString> title, QStringList texts, bool withEmbed = false) {
    ContentBean note;
    note.title = std::move(title);
    ContentList items;
    // The picture goes in front of the texts, so a name taken from the content has to pass over it
    // to reach them.
    if (withEmbed) {
        ContentItem picture;
        // The insert is JSON full of letters that could pass for text; only the image type set
        // below tells it apart.
        picture.insert = QStringLiteral(R"({"styled-image":{"path":"a/b.png"}})");
        picture.attributes.type = ElementType::image;
        items << picture;
    }
    for (const QString& t : texts) {
        items << ContentItem{t, {}};
    }
    note.content = items;
    return note;
}

TEST(ExportNames, FileNamesComeFromTitleTextOrBrand) {
    struct Case {
        const char* what;
        ContentBean note;
        QString expected;
    };
    // Three times the 100 characters that the expected name keeps. The cap applies to the title
    // alone, as the underscore and the 14 digits still follow it whole.
    const QString longTitle(300, u'长');
    // Text names collect usable characters across items up to eight: "Hello, 世界! 2024" gives Hello
    // (5), 世界 (2) and 2 (1), and "a b-c" gives three, leaving five for 01234. Items without a
    // usable character leave the part before the underscore empty, while a note with no items at
    // all takes the brand name. Windows reserves device names by what stands before the first dot,
    // so aux.txt gets a leading underscore; nul needs none, because the digits join it before any
    // dot.
    const std::vector<Case> cases{
        {"title wins over text", noteOf(QStringLiteral("周报"), {"别的"}), QStringLiteral("周报_") + kDigits},
        {"slash and colon removed", noteOf(QStringLiteral("a/b:c\\d*?\"<>|e\x01"), {}),
         QStringLiteral("abcde_") + kDigits},
        {"untitled: eight characters of text", noteOf(std::nullopt, {"Hello, 世界! 2024"}),
         QStringLiteral("Hello世界2_") + kDigits},
        {"3 + 5 characters", noteOf(QString(), {"a b-c", "0123456789"}),
         QStringLiteral("abc01234_") + kDigits},
        {"embeds give nothing", noteOf(QString(), {"图"}, true), QStringLiteral("图_") + kDigits},
        {"no usable text", noteOf(QString(), {"!!! ..."}), QStringLiteral("_") + kDigits},
        {"no items", noteOf(std::nullopt, {}), QStringLiteral("Vorlen笔记_") + kDigits},
        {"long title capped", noteOf(longTitle, {}), QString(100, u'长') + u'_' + kDigits},
        {"device name before the dot", noteOf(QStringLiteral("aux.txt"), {}),
         QStringLiteral("_aux.txt_") + kDigits},
        {"device name any case", noteOf(QStringLiteral("CON.x"), {}), QStringLiteral("_CON.x_") + kDigits},
        {"numbered device", noteOf(QStringLiteral("com1.tar"), {}), QStringLiteral("_com1.tar_") + kDigits},
        {"device word without a dot is a name", noteOf(QStringLiteral("nul"), {}),
         QStringLiteral("nul_") + kDigits},
        {"right-to-left override dropped", noteOf(QStringLiteral("report\u202Etxt.exe"), {}),
         QStringLiteral("reporttxt.exe_") + kDigits},
        {"isolate dropped", noteOf(QStringLiteral("\u2066x"), {}), QStringLiteral("x_") + kDigits},
        {"every bidi control dropped",
         noteOf(QStringLiteral("a\u200E\u200F\u061C\u202A\u202B\u202C\u202D\u2067\u2068\u2069b"), {}),
         QStringLiteral("ab_") + kDigits},
    };
    // The expectation does not stop the loop, so one run reports every failing case by its
    // description.
    for (const Case& c : cases) {
        EXPECT_EQ(ExportServicesUtil::generateFileName(c.note, kAt), c.expected) << c.what;
    }
}

// Covers both kinds of pick: an existing folder, which gets the name appended, and a file path,
// which keeps its own name and ignores the generated one.
TEST(ExportNames, PickedFolderOrFileBecomesTheTarget) {
    QTemporaryDir dir;
    const QString folder = dir.path();
    struct Case {
        QString path, name, ext, expected;
    };
    // The folder exists on disk, but neither report path is created. A picked file's extension
    // matches in any case, so report.DOCX stays as it is, whereas a generated name must end in the
    // exact lower-case extension, so n.DOCX becomes n.DOCX.docx.
    const std::vector<Case> cases{
        {folder, "n", "docx", folder + "/n.docx"},
        {folder, "n.docx", "docx", folder + "/n.docx"},
        {folder, "n.DOCX", "docx", folder + "/n.DOCX.docx"},
        {folder + "/report.DOCX", "n", "docx", folder + "/report.DOCX"},
        {folder + "/report", "n", "docx", folder + "/report.docx"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExportServicesUtil::resolveExportPathWithExt(c.path, c.name, c.ext), c.expected)
            << c.path.toStdString() << " " << c.name.toStdString();
    }
    // A hostile title stays a name inside the picked folder.
    const QString name = ExportServicesUtil::generateFileName(noteOf(QStringLiteral("../../etc/x"), {}), kAt);
    // Comparing the parent folder is enough: a slash surviving in the name would give the target a
    // different parent.
    const QString target = ExportServicesUtil::resolveExportPathWithExt(folder, name, "pdf");
    EXPECT_EQ(QFileInfo(target).absolutePath(), QDir(folder).absolutePath());
}

// Drives the static helper and reads the result from the overlay, with the model as the link
// between them.
class ExportPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(800, 600);
        window.show();
        exporting::ProgressDialogHelper::setModel(&model);
    }
    // The helper is static and outlives the fixture, so it must let go of the model before the
    // model is destroyed.
    void TearDown() override { exporting::ProgressDialogHelper::setModel(nullptr); }

    // Declaration order matters: the model holds a pointer to the clock and the overlay holds
    // pointers to the model and the window, and members are destroyed in reverse.
    test::FakeClock clock;
    exporting::ExportProgressModel model{&clock};
    QWidget window;
    exporting::ui::ExportProgressOverlay overlay{&model, &window};
};

TEST_F(ExportPanelTest, PanelShowsThePercentageOfItsStep) {
    using H = exporting::ProgressDialogHelper;
    struct Case {
        std::optional<double> progress;
        QString line;
    };
    H::show(QStringLiteral("正在准备导出..."));
    EXPECT_EQ(overlay.panelLine(), QStringLiteral("正在准备导出..."));
    // Centred across the 800 pixel window: (800 - 200) / 2 = 300, and 20 from the top.
    EXPECT_EQ(overlay.panel()->geometry(), QRect(300, 20, 200, 40));
    // Progress is a fraction. 1.7 is capped at 100%, 0.256 is cut to 25% and not rounded to 26%,
    // and a missing, zero or negative value shows the message without a number.
    for (const Case& c : std::vector<Case>{{1.7, "导出 100%"},
                                           {0.256, "导出 25%"},
                                           {std::nullopt, "导出"},
                                           {0.0, "导出"},
                                           {-0.5, "导出"}}) {
        H::update(QStringLiteral("导出"), c.progress);
        EXPECT_EQ(overlay.panelLine(), c.line);
    }
    // A second show changes the one panel's text.
    H::show(QStringLiteral("正在保存文件..."));
    // Looks the panel up by object name in the whole window, so a second panel left by the
    // repeated show would be counted.
    EXPECT_EQ(window.findChildren<QWidget*>(QStringLiteral("exportProgressPanel")).size(), 1);
    EXPECT_EQ(overlay.panelLine(), QStringLiteral("正在保存文件..."));
    H::hide();
    EXPECT_FALSE(overlay.panel()->isVisible());
    // update on a hidden panel shows it again.
    H::update(QStringLiteral("再来"), 0.5);
    EXPECT_EQ(overlay.panelLine(), QStringLiteral("再来 50%"));
}

// With the fake clock the first toast starts at 0 ms and the second at 1000 ms, so the second must
// last until 5000 ms.
TEST_F(ExportPanelTest, ASecondToastReplacesTheFirstForFourSeconds) {
    using H = exporting::ProgressDialogHelper;
    H::showToast(QStringLiteral("第一"));
    clock.advance(1000);
    H::showToast(QStringLiteral("导出失败，请稍后重试"), true);
    EXPECT_EQ(overlay.toastLine(), QStringLiteral("导出失败，请稍后重试"));
    // The clock now stands at 4999 ms, past the 4000 ms at which the first toast would have ended;
    // had its timer survived, it would have cleared the second toast.
    clock.advance(3999);
    EXPECT_EQ(overlay.toastLine(), QStringLiteral("导出失败，请稍后重试")) << "the first one's timer is gone";
    clock.advance(1);
    EXPECT_TRUE(overlay.toastLine().isEmpty());
}

// Without a model the calls have nowhere to go and must simply return; the last check shows that
// none of them made a model of its own.
TEST(ExportPanelWithoutWindow, NothingIsShownAndNothingFails) {
    exporting::ProgressDialogHelper::setModel(nullptr);
    exporting::ProgressDialogHelper::show(QStringLiteral("x"));
    exporting::ProgressDialogHelper::showToast(QStringLiteral("x"));
    exporting::ProgressDialogHelper::hide();
    EXPECT_EQ(exporting::ProgressDialogHelper::model(), nullptr);
}

}  // namespace
