// The export of all notes against the local service: the server's task and its polls, the
// package downloaded and unpacked, the page written, the report, and every way a run fails.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <gumbo.h>

#include "export/export_html_service.h"
#include "export/export_note_controller.h"
#include "export/progress_dialog_helper.h"
#include "foundation/file_dialog_service.h"
#include "foundation/http/dio_manager.h"
#include "local_service/routes/export_state.h"
#include "support/local_service_fixture.h"
#include "support/test_support.h"

using namespace vorlen;
using namespace vorlen::exporting;

namespace {

/// The folder picker: the next folder given, or a cancel when none is left.
class FolderPicker final : public FileDialogService {
public:
    // The coroutine never suspends, so the caller gets its answer without a turn of the event
    // loop. Cancelled requests are counted in asked as well.
    QCoro::Task<QStringList> run(FileDialogRequest) override {
        ++asked;
        if (folders.isEmpty()) {
            co_return QStringList{};
        }
        co_return QStringList{folders.takeFirst()};
    }
    QStringList folders;
    int asked = 0;
};

/// The sources of the page's images, read back with gumbo.
QStringList imageSources(const QByteArray& html, int* articles) {
    // The nodes belong to the output, so the sources are copied into QStrings before it is
    // destroyed at the end.
    GumboOutput* output =
        gumbo_parse_with_options(&kGumboDefaultOptions, html.constData(), size_t(html.size()));
    QStringList sources;
    *articles = 0;
    // An explicit stack replaces recursion. Nodes are taken from the end, so later siblings come
    // first: two images p and q in one parent are returned as q, p.
    QList<const GumboNode*> stack{output->root};
    while (!stack.isEmpty()) {
        const GumboNode* node = stack.takeLast();
        if (node->type != GUMBO_NODE_ELEMENT) {
            continue;
        }
        if (node->v.element.tag == GUMBO_TAG_ARTICLE) {
            ++*articles;
        }
        if (node->v.element.tag == GUMBO_TAG_IMG) {
            // gumbo returns null for an image without a src, hence the check before the value is
            // read.
            const GumboAttribute* src = gumbo_get_attribute(&node->v.element.attributes, "src");
            // The page's own logo is inline.
            if (src && !QByteArray(src->value).startsWith("data:")) {
                sources << QString::fromUtf8(src->value);
            }
        }
        for (unsigned i = 0; i < node->v.element.children.length; ++i) {
            stack << static_cast<const GumboNode*>(node->v.element.children.data[i]);
        }
    }
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return sources;
}

// The image embed carries only a name. The page has to build its address from the user u1, the
// note n1 and p.png, which is the path the fixture's package uses.
ContentBean pictureNote() {
    ContentBean note;
    note.unique_id = QStringLiteral("n1");
    note.type = QStringLiteral("textAndImage");
    note.create_time = 1720000000;
    note.content = ContentList{ContentItem{QStringLiteral("春天的笔记\n"), {}},
                               ContentItem{QStringLiteral(R"j({"styled-image":{"name":"p.png"}})j"),
                                           Attributes::ofType(ElementType::image)}};
    return note;
}

class ExportNotesTest : public test::LocalServiceTest {
protected:
    // The base class starts the service first, because the client needs its address. The picker
    // and the panel are set before the controller is made.
    void SetUp() override {
        LocalServiceTest::SetUp();
        ASSERT_TRUE(out.isValid() && temp.isValid() && media.isValid());
        client = std::make_unique<DioManager>(service->baseUrl(local::Role::api));
        FileDialogService::setInstance(&picker);
        ProgressDialogHelper::setModel(&panel);
        // Collects the messages shown while the panel is visible. Repeated signals with the same
        // message add one entry, so steps reads as the sequence of stages.
        QObject::connect(&panel, &ExportProgressModel::panelChanged, [this] {
            if (panel.panelShown() && (steps.isEmpty() || steps.last() != panel.message())) {
                steps << panel.message();
            }
        });
        // The entry path is user, note and file name, so once unpacked it lies where the page
        // points for pictureNote.
        exports().package = {{QStringLiteral("u1/n1/p.png"), QByteArrayLiteral("\x89PNG-bytes")}};
        controller = make();
    }
    // Takes things down in reverse: the controller uses the client, the picker and the panel, and
    // the client talks to the service, so each goes before what it depends on.
    void TearDown() override {
        controller.reset();
        FileDialogService::setInstance(nullptr);
        ProgressDialogHelper::setModel(nullptr);
        client.reset();
        LocalServiceTest::TearDown();
    }
    // The callbacks capture the fixture and read it when called, so a test can change notes after
    // the controller exists, as the case without notes does.
    std::unique_ptr<ExportNoteController> make() {
        ExportNoteDeps deps;
        deps.client = client.get();
        deps.userId = [] { return QStringLiteral("u1"); };
        deps.mediaFolder = [this] { return media.path(); };
        deps.findNotes = [this] { return notes; };
        deps.pollIntervalMs = 50;
        // A temporary root of its own lets archivesGone check for leftovers by looking for an
        // empty folder.
        deps.tempRoot = temp.path();
        return std::make_unique<ExportNoteController>(std::move(deps));
    }
    // Returns the service's live state by reference: tests write the answers to give into it and
    // read the recorded requests from it.
    local::ExportState& exports() { return service->state<local::ExportState>(); }
    // Creates missing parents too, so a name such as run1/out works.
    QString folder(const QString& name) {
        const QString path = out.filePath(name);
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    }
    /// Starts a run into `path` and waits for its outcome.
    bool runInto(const QString& path) {
        // Must be queued before the run starts, since the picker answers inside the call and an
        // empty queue counts as a cancel.
        picker.folders << path;
        // The spy is made before the run for the same reason: a signal emitted inside exportNote
        // would otherwise be missed.
        QSignalSpy done(controller.get(), &ExportNoteController::finished);
        QCoro::Task<> running = controller->exportNote();
        Q_UNUSED(running);
        // A run that fails before its first request ends inside the call.
        return !done.isEmpty() || done.wait(15000);
    }
    [[nodiscard]] bool archivesGone() const { return QDir(temp.path()).isEmpty(); }

    QTemporaryDir out;
    QTemporaryDir temp;
    // Stays empty in these tests, so a picture found in a target folder can only have come from
    // the package.
    QTemporaryDir media;
    std::unique_ptr<DioManager> client;
    FolderPicker picker;
    ExportProgressModel panel;
    QStringList steps;
    QList<ContentBean> notes{pictureNote()};
    std::unique_ptr<ExportNoteController> controller;
};

TEST_F(ExportNotesTest, APackageReadyAfterSomePollsIsUnpackedBesideThePageAndReported) {
    // Answers slower than the poll interval: a tick while one poll is out sends none.
    service->setBehaviour(ExportNoteController::kProcessPath, local::Behaviour{.delayMs = 250});
    // Two pending answers, then status 1 without a file, then status 1 with one. Only the fourth
    // ends the polling, which gives the four polls expected below.
    exports().polls = {local::ExportPoll{0, false, {}}, local::ExportPoll{0, false, {}},
                       local::ExportPoll{1, false, {}}, local::ExportPoll{1, true, {}}};
    // The dot makes the folder look like a file with an extension; the page must still be written
    // inside it.
    const QString target = folder(QStringLiteral("notes.2024"));
    ASSERT_TRUE(runInto(target));

    EXPECT_EQ(panel.toastText(), ExportNoteController::kSucceeded);
    EXPECT_FALSE(panel.toastIsError());
    EXPECT_FALSE(panel.panelShown());
    // One create request with exactly these fields; an additional field would fail the comparison
    // too.
    ASSERT_EQ(exports().createRequests.size(), 1);
    EXPECT_EQ(exports().createRequests.first(),
              QJsonObject({{"is_archive", 0}, {"status", 1}, {"type", QJsonArray()}, {"user_id", "u1"}}));
    EXPECT_EQ(exports().polledIds, QStringList(4, QStringLiteral("701")))
        << "one poll at a time, and a ready answer without a file goes on polling";
    EXPECT_EQ(exports().packageDownloads, 1);

    // Package entries are unpacked below file/ in the target, so u1/n1/p.png becomes
    // file/u1/n1/p.png.
    QFile picture(target + QStringLiteral("/file/u1/n1/p.png"));
    ASSERT_TRUE(picture.open(QIODevice::ReadOnly));
    EXPECT_EQ(picture.readAll(), QByteArrayLiteral("\x89PNG-bytes"));
    QFile page(target + u'/' + ExportHtmlService::kPageName);
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QByteArray html = page.readAll();
    int articles = 0;
    // The address is relative to the page, so the exported folder can be moved as a whole.
    EXPECT_EQ(imageSources(html, &articles), QStringList{"file/u1/n1/p.png"});
    EXPECT_EQ(articles, 1);
    EXPECT_TRUE(html.contains(QStringLiteral("春天的笔记").toUtf8()));
    EXPECT_TRUE(archivesGone()) << "the downloaded archive is removed";
    for (const QString& step :
         {ExportNoteController::kPreparing, ExportNoteController::kNotifying, ExportNoteController::kPolling,
          QStringLiteral("正在解压文件"), ExportNoteController::kGenerating}) {
        EXPECT_TRUE(steps.contains(step)) << step.toStdString() << " in " << steps.join('|').toStdString();
    }
    // The report to the server can arrive after finished, so it is waited for and not read at
    // once.
    ASSERT_TRUE(test::waitUntil([&] { return !exports().updateRequests.isEmpty(); }, 15000));
    EXPECT_EQ(exports().updateRequests.first(), QJsonObject({{"export_id", 701}, {"status", 3}}));
    EXPECT_FALSE(controller->polling());
}

// Two polls are answered with 500 and the third with status 3, which makes three recorded polls.
// Status 3 ends the wait without a package, and the run still counts as a success.
TEST_F(ExportNotesTest, APollWithoutAnswerIsRetriedAndAnEndWithoutFileWritesThePageAlone) {
    service->setBehaviour(ExportNoteController::kProcessPath, local::Behaviour{.status = 500, .times = 2});
    exports().polls = {local::ExportPoll{3, false, {}}};
    const QString target = folder(QStringLiteral("plain"));
    ASSERT_TRUE(runInto(target));
    EXPECT_EQ(panel.toastText(), ExportNoteController::kSucceeded);
    EXPECT_EQ(exports().polledIds.size(), 3);
    EXPECT_EQ(exports().packageDownloads, 0) << "status 3 downloads nothing";
    EXPECT_TRUE(QFile::exists(target + u'/' + ExportHtmlService::kPageName));
    EXPECT_FALSE(QFile::exists(target + QStringLiteral("/file/u1/n1/p.png")));
}

// Runs the failures one after another on the same controller, which also shows that a failed run
// does not block the next. created tells whether the failure comes after the create request; only
// the empty note list stops before it.
TEST_F(ExportNotesTest, EveryFailureShowsItsMessageAndLeavesNoPageNorArchive) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString shown;
        bool created;
    };
    // A message from the server is shown as it came; without one, a refused create falls back to
    // the general failure text. Status 2 puts its own prefix in front of the server's message, or
    // of 未知错误 when there is none.
    const std::vector<Case> cases{
        {"no notes", [this] { notes.clear(); }, QStringLiteral("Exception: 没有需要导出的笔记"), false},
        {"create refused", [this] { exports().refuseCreate = QStringLiteral("导出任务进行中"); },
         QStringLiteral("Exception: 导出任务进行中"), true},
        {"create refused silently", [this] { exports().refuseCreate = QString(); },
         QStringLiteral("Exception: 导出失败，请稍后重试"), true},
        {"no export id", [this] { exports().createWithoutId = true; },
         QStringLiteral("Exception: 导出失败，请稍后重试"), true},
        {"server failed",
         [this] {
             exports().polls = {local::ExportPoll{2, false, "磁盘已满"}};
         },
         QStringLiteral("Exception: 服务端导出失败: 磁盘已满"), true},
        {"server failed quietly",
         [this] {
             exports().polls = {local::ExportPoll{2, false, {}}};
         },
         QStringLiteral("Exception: 服务端导出失败: 未知错误"), true},
        {"package missing", [this] { exports().packageMissing = true; },
         QStringLiteral("Exception: 导出失败，请稍后重试"), true},
        {"package entry leaves the folder",
         [this] {
             // Added to the normal package, so a valid entry comes first and the run must fail as
             // a whole, without writing the page.
             exports().package << std::pair{QStringLiteral("../escaped.txt"), QByteArrayLiteral("x")};
         },
         QStringLiteral("Exception: 导出失败，请稍后重试"), true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same notes and a fresh service state. Replacing the state also
        // clears the recorded requests, so the counts below belong to this case alone. arrange
        // comes last because it changes these defaults.
        notes = {pictureNote()};
        exports() = local::ExportState{};
        exports().package = {{QStringLiteral("u1/n1/p.png"), QByteArrayLiteral("png")}};
        c.arrange();
        // Each case has its own folder, so a page from one cannot be mistaken for a page from
        // another. n is raised here and used again for the escaped.txt check below.
        const QString target = folder(QStringLiteral("run%1/out").arg(++n));
        ASSERT_TRUE(runInto(target));
        EXPECT_EQ(panel.toastText(), c.shown);
        EXPECT_TRUE(panel.toastIsError());
        EXPECT_FALSE(panel.panelShown());
        EXPECT_EQ(exports().createRequests.size() > 0, c.created);
        EXPECT_FALSE(QFile::exists(target + u'/' + ExportHtmlService::kPageName));
        // Looks one level above the target, in run%1, which still lies within the temporary
        // folder.
        EXPECT_FALSE(QFile::exists(out.filePath(QStringLiteral("run%1/escaped.txt").arg(n))));
        EXPECT_TRUE(archivesGone());
        // The status report is sent for a successful run only.
        EXPECT_TRUE(exports().updateRequests.isEmpty());
        EXPECT_FALSE(controller->polling());
    }
}

TEST_F(ExportNotesTest, ASecondRunRestartsAndTheFirstShowsNothingMore) {
    // The last answer is repeated, so a single pending one keeps the first run polling until the
    // second replaces it.
    exports().polls = {local::ExportPoll{0, false, {}}};
    const QString first = folder(QStringLiteral("first"));
    picker.folders << first;
    // This spy watches both runs, while runInto has one of its own. A count of one at the end
    // shows that only the second run reported an outcome.
    QSignalSpy done(controller.get(), &ExportNoteController::finished);
    QCoro::Task<> firstRun = controller->exportNote();
    Q_UNUSED(firstRun);
    // Waiting for two polls makes sure that the first run is well into its polling when it is
    // replaced.
    ASSERT_TRUE(test::waitUntil([&] { return exports().polledIds.size() >= 2; }, 15000));

    exports().polls = {};  // the next task is ready at once
    const QString second = folder(QStringLiteral("second"));
    ASSERT_TRUE(runInto(second));
    ASSERT_EQ(done.size(), 1);
    EXPECT_EQ(done.first().at(0).toBool(), true);
    EXPECT_EQ(picker.asked, 2) << "the second run asks for its folder again";
    EXPECT_TRUE(QFile::exists(second + u'/' + ExportHtmlService::kPageName));
    // 701 is the first run's task. The number is taken once the second run is over and compared
    // again after the first coroutine has ended.
    const qsizetype firstPolls = exports().polledIds.count(QStringLiteral("701"));
    // The first run has ended: its task is asked about no more.
    ASSERT_TRUE(test::waitUntil([&] { return firstRun.isReady(); }, 15000));
    // Delivers what is still queued, so a late signal or poll would show up in the checks that
    // follow.
    QCoreApplication::processEvents();
    EXPECT_EQ(exports().polledIds.count(QStringLiteral("701")), firstPolls);
    EXPECT_EQ(done.size(), 1);
    EXPECT_FALSE(QFile::exists(first + u'/' + ExportHtmlService::kPageName));
}

// The second run is started from within the panel's signal at the moment the first one announces
// its unpacking, which makes the overlap repeatable without timing.
TEST_F(ExportNotesTest, ARunEndedWhileItsPackageUnpacksLeavesNothingInItsFolder) {
    // Enough to unpack that the second run starts while the first one's worker still writes.
    for (int i = 0; i < 20; ++i) {
        // Adds 20 files of 512 KB, about 10 MB in all, in the folders n2 to n21 next to the
        // picture in n1.
        exports().package.append(
            {QStringLiteral("u1/n%1/big.bin").arg(i + 2), QByteArray(512 * 1024, char('a' + i))});
    }
    const QString first = folder(QStringLiteral("first"));
    const QString second = folder(QStringLiteral("second"));
    QSignalSpy done(controller.get(), &ExportNoteController::finished);
    // Empty until the second run starts. The second run shows the same unpacking message, and the
    // filled optional keeps it from starting a third.
    std::optional<QCoro::Task<>> secondRun;
    QObject::connect(&panel, &ExportProgressModel::panelChanged, [&] {
        if (!secondRun && panel.message() == QStringLiteral("正在解压文件")) {
            // Queued first, because exportNote asks the picker at once.
            picker.folders << second;
            secondRun.emplace(controller->exportNote());
        }
    });
    picker.folders << first;
    QCoro::Task<> firstRun = controller->exportNote();
    Q_UNUSED(firstRun);

    ASSERT_TRUE(done.wait(15000) || !done.isEmpty());
    ASSERT_EQ(done.size(), 1);
    EXPECT_TRUE(done.first().at(0).toBool());
    EXPECT_TRUE(QFile::exists(second + QStringLiteral("/file/u1/n1/p.png")));
    // n21 is the last entry added, so its presence shows that the second run got through the
    // package.
    EXPECT_TRUE(QFile::exists(second + QStringLiteral("/file/u1/n21/big.bin")));
    // The first run's worker ends on its own; its folder goes with it.
    ASSERT_TRUE(test::waitUntil([&] { return archivesGone(); }, 15000));
    QCoreApplication::processEvents();
    QStringList left;
    // Hidden files are included so that a partly written one is not overlooked. Folders are not
    // listed, so empty ones may remain.
    QDirIterator files(first, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        left << files.next();
    }
    EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
    // Both runs downloaded the package, so the first was indeed ended after its download and not
    // before.
    EXPECT_EQ(exports().packageDownloads, 2);
    EXPECT_EQ(done.size(), 1) << "the ended run shows nothing";
}

// Two quiet endings: a cancelled picker, which stops before any step or request, and onClose
// during polling, which ends the coroutine without a toast or a finished signal.
TEST_F(ExportNotesTest, ACancelledPickerOrAClosedControllerEndsQuietly) {
    QCoro::Task<> cancelled = controller->exportNote();
    Q_UNUSED(cancelled);
    QCoreApplication::processEvents();
    EXPECT_EQ(picker.asked, 1);
    EXPECT_TRUE(steps.isEmpty());
    EXPECT_TRUE(exports().createRequests.isEmpty());

    // Pending answers keep the run polling, so only onClose can end it.
    exports().polls = {local::ExportPoll{0, false, {}}};
    picker.folders << folder(QStringLiteral("closed"));
    QSignalSpy done(controller.get(), &ExportNoteController::finished);
    QCoro::Task<> running = controller->exportNote();
    Q_UNUSED(running);
    ASSERT_TRUE(test::waitUntil([&] { return !exports().polledIds.isEmpty(); }, 15000));
    controller->onClose();
    EXPECT_FALSE(controller->polling());
    // Counted after onClose. A request sent before it may still reach the service, hence the
    // allowance of one below.
    const qsizetype polls = exports().polledIds.size();
    ASSERT_TRUE(test::waitUntil([&] { return running.isReady(); }, 15000)) << "the closed run ends";
    QCoreApplication::processEvents();
    EXPECT_LE(exports().polledIds.size(), polls + 1) << "at most the poll already out";
    EXPECT_TRUE(done.isEmpty());
    EXPECT_TRUE(panel.toastText().isEmpty());
    EXPECT_FALSE(panel.panelShown()) << "the closed run's panel goes";
}

}  // namespace
