/*
 * Checks which address a video preview page plays, and how the page ends. The fixture supplies a
 * fake player, a signing coroutine, a link recorder and a dialog counter through `deps`;
 * showNote() and showAddress() build pages from them inside one window. Opening, signing and page
 * deletion may finish later, so the tests wait on the recorded lists or on pageGone() before
 * checking. The later tests reach the page through the preview host, once directly and once from
 * the editor's play button. The last one runs the real mpv player and needs an X11 screen.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include "controls/media/ui/mpv_player.h"
#include "controls/media/ui/video_preview_page.h"
#include "editor/delta.h"
#include "editor/embed_catalogue.h"
#include "editor/rich_document.h"
#include "editor/rich_text_controller.h"
#include "editor/ui/embed_object_handler.h"
#include "editor/ui/media_embed_presenters.h"
#include "editor/ui/my_quill_editor.h"
#include "foundation/data_paths.h"
#include "models/current_user_provider.h"
#include "support/recording_toast_notifier.h"
#include "support/test_support.h"

namespace vorlen::controls {
namespace {

using vorlen::test::waitUntil;

/// The platform's player stands in here: it records what it was asked to open, and the test
/// reports the player's errors.
class FakePlayer final : public MediaPlayer {
public:
    // The list belongs to the fixture and outlives the player, so opened addresses can still be
    // read after the page is gone.
    explicit FakePlayer(QStringList* opened) : _opened(opened) {}
    void open(const QString& location) override { _opened->append(location); }
    QWidget* view() override { return &_view; }
    void fail(const QString& text) { Q_EMIT errorOccurred(text); }

private:
    QStringList* _opened;
    // Held by value, so no parent widget may delete it: the player has to be destroyed while the
    // view's parent is still alive.
    QWidget _view;
};

class User final : public CurrentUserProvider {
public:
    QString userId() const override { return QStringLiteral("u9"); }
    QString nameSpace() const override { return {}; }
    QString storedUserId() const override { return QStringLiteral("u9"); }
};

// The id is fixed to "vid", which is why local copies found by media id are named vid.mp4 in the
// address cases.
ContentBean videoNote(const QString& url, const QString& path) {
    Media m;
    m.id = QStringLiteral("vid");
    m.url = url;
    m.path = path;
    ContentBean n;
    n.attachment = MediaList{m};
    return n;
}

class VideoPreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        // Points the data folders at the temporary directory before anything asks for a path, so
        // place() and the page look in the same spot.
        DataPaths::setOverrideRoot(root.path());
        CurrentUserProvider::setInstance(&user);
        window.resize(1200, 800);
        window.show();
        deps.player = [this] {
            auto p = std::make_unique<FakePlayer>(&opened);
            // A borrowed pointer to the newest player. The page receives the ownership, so `last`
            // may be used only while that player's page is still there.
            last = p.get();
            return p;
        };
        deps.counter = &counter;
        deps.openUrl = [this](const QUrl& u) { urls.append(u.toString()); };
        deps.signUrl = [this](QString key) -> QCoro::Task<std::optional<QString>> {
            // Recorded before the wait, while `signsAnswered` is raised after it. Between the two
            // a test knows that signing has begun but has no answer yet.
            signs.append(key);
            if (signGate.isActive()) {
                co_await signGate;
            } else {
                co_await QCoro::sleepFor(std::chrono::milliseconds(signDelayMs));
            }
            ++signsAnswered;
            if (signAnswer.isEmpty()) {
                co_return std::nullopt;
            }
            co_return signAnswer + key;
        };
    }
    void TearDown() override {
        // Both settings are process-wide and refer to members of this fixture, so they are reset
        // before `user` and `root` are destroyed.
        CurrentUserProvider::setInstance(nullptr);
        DataPaths::setOverrideRoot(QString());
    }
    // Writes a small file below the user's media root, making the folder if needed, and returns
    // its full path for comparison with what the player opened.
    QString place(const QString& folder, const QString& name) {
        const QString dir = DataPaths::mediaRoot("u9") + "/" + folder;
        QDir().mkpath(dir);
        QFile f(dir + "/" + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("video");
        return dir + "/" + name;
    }
    // A page counts until its object is really deleted. After closePage() the tests therefore wait
    // for this instead of checking it at once.
    bool pageGone() { return window.findChildren<VideoPreviewPage*>().isEmpty(); }

    QTemporaryDir root;
    User user;
    QWidget window;
    DialogCounter counter;
    VideoPreviewDeps deps;
    QStringList opened;
    QStringList signs;
    QStringList urls;
    FakePlayer* last = nullptr;
    QString signAnswer = QStringLiteral("https://cdn.test/");
    int signDelayMs = 1;
    /// While active, signing waits for its time-out (restart it at 0 to answer).
    QTimer signGate;
    int signsAnswered = 0;
    test::RecordingToastNotifier toasts;
};

TEST_F(VideoPreviewTest, AddressChoiceOrder) {
    struct Case {
        const char* name;
        QString url, path, videoUrl;
        // A file placed in the user's `folder` under `copy` before the page opens.
        QString folder, copy;
        // Empty: the placed file.
        QString expected;
        bool signs;
    };
    // Only the path is formed here; the file is written below, before the loop, so that the page
    // finds it when its case comes.
    const QString own = root.filePath("own clip.mp4");
    // The cases run from the strongest choice down: a direct address beats the web url, a web url
    // needs no signing, then come local files, and signing is the last resort. The path
    // "C:\Users\me\clip1.mp4" plays no part in finding vid.mp4, since that copy is found by the
    // media id.
    const Case cases[] = {
        {"direct address", "https://cdn/a.mp4", "k/a.mp4", "https://direct/v.mp4", "", "",
         "https://direct/v.mp4", false},
        {"web url without signing", "https://cdn/a.mp4", "k/a.mp4", "", "", "", "https://cdn/a.mp4", false},
        {"video folder copy by media id", "", "C:\\Users\\me\\clip1.mp4", "", "video", "vid.mp4", "", false},
        {"text-and-video folder copy by media id", "", "k/clip2.mp4", "", "textAndVideo", "vid.mp4", "",
         false},
        // Two videos may share a file name: a copy named by it may be the other one.
        {"another video's copy of the same name", "", "k/clip3.mp4", "", "video", "clip3.mp4",
         "https://cdn.test/k/clip3.mp4", true},
        {"a video not uploaded plays its own file", "", own, "", "", "", own, false},
        {"signed object", "", "k/remote.mp4", "", "", "", "https://cdn.test/k/remote.mp4", true},
    };
    {
        QFile f(own);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("video");
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The lists are shared by all cases; leftovers would end the wait for one opened address
        // too early.
        opened.clear();
        signs.clear();
        QString expected = c.expected;
        if (!c.folder.isEmpty()) {
            const QString placed = place(c.folder, c.copy);
            if (expected.isEmpty()) {
                expected = placed;
            }
        }
        VideoPreviewPage* page =
            VideoPreviewPage::showNote(&window, videoNote(c.url, c.path), c.videoUrl, deps);
        ASSERT_TRUE(waitUntil([&] { return opened.size() == 1; }));
        EXPECT_EQ(opened.first(), expected);
        EXPECT_EQ(signs.isEmpty(), !c.signs);
        page->closePage();
        ASSERT_TRUE(waitUntil([&] { return pageGone(); }));
        if (!c.folder.isEmpty()) {
            // Every case uses the media id "vid", so a copy left behind would be picked up by the
            // signing cases that follow.
            QFile::remove(DataPaths::mediaRoot("u9") + "/" + c.folder + "/" + c.copy);
        }
    }
    // Each page opened in the loop has given its count back on closing.
    EXPECT_EQ(counter.dialogCount(), 0);
}

TEST_F(VideoPreviewTest, AMissingStoredVideoClosesThePageWithAToast) {
    signAnswer.clear();
    VideoPreviewPage::showNote(&window, videoNote("", "k/gone.mp4"), {}, deps);
    // The page is counted before showNote() returns, while signing is still waiting.
    EXPECT_EQ(counter.dialogCount(), 1);
    ASSERT_TRUE(waitUntil([&] { return pageGone(); }));
    EXPECT_TRUE(opened.isEmpty());
    ASSERT_EQ(toasts.calls.size(), 1u);
    EXPECT_TRUE(toasts.calls.front().contains(QStringLiteral("视频文件不存在或已被删除")));
    EXPECT_EQ(counter.dialogCount(), 0);
}

TEST_F(VideoPreviewTest, ClosingWhileSigningDoesNothingFurther) {
    // The signing answers (with no address) only once the page is closed, however slow the run.
    signGate.setSingleShot(true);
    // The hour is no real delay: it keeps the timer active so that signing waits on it, and
    // start(0) below restarts it to fire at the next turn of the event loop.
    signGate.start(std::chrono::hours(1));
    signAnswer.clear();
    VideoPreviewPage* page = VideoPreviewPage::showNote(&window, videoNote("", "k/slow.mp4"), {}, deps);
    // Without this wait the page could close before signing had begun, and the late answer would
    // never be tested.
    ASSERT_TRUE(waitUntil([&] { return signs.size() == 1; }));
    page->closePage();
    signGate.start(0);
    // The absence of toasts and opened addresses means something only after the answer has come
    // back to the closed page.
    ASSERT_TRUE(waitUntil([&] { return signsAnswered == 1; }));
    EXPECT_TRUE(toasts.calls.empty());
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(counter.dialogCount(), 0);
}

TEST_F(VideoPreviewTest, BoxFollowsTheWindowAndEachPreviewCountsOnce) {
    VideoPreviewPage* first =
        VideoPreviewPage::showNote(&window, videoNote("https://cdn/a.mp4", ""), {}, deps);
    // The box takes the full width at 16:9: 1200 * 9 / 16 = 675, which fits into the window's
    // height of 800.
    EXPECT_EQ(first->videoBox().size(), QSize(1200, 675));
    // Read without waiting: with a web address the player exists and is laid out by the time
    // showNote() returns.
    EXPECT_EQ(last->view()->geometry().size(), QSize(1200, 675));
    VideoPreviewPage::showNote(&window, videoNote("https://cdn/b.mp4", ""), {}, deps);
    EXPECT_EQ(counter.dialogCount(), 2);
    // The close button, then a click that nothing inside takes.
    QTest::mouseClick(first, Qt::LeftButton, {}, first->closeButton().center());
    ASSERT_TRUE(waitUntil([&] { return counter.dialogCount() == 1; }));
    // The first page is gone once the count has dropped to 1, so the one page found is the second;
    // value(0) gives null instead of failing if there is none.
    VideoPreviewPage* second = window.findChildren<VideoPreviewPage*>().value(0);
    ASSERT_NE(second, nullptr);
    QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(5, 300));
    ASSERT_TRUE(waitUntil([&] { return counter.dialogCount() == 0; }));
    EXPECT_TRUE(pageGone());
}

TEST_F(VideoPreviewTest, AnUnreachableDirectAddressFallsBackToTheWebPage) {
    struct Case {
        const char* name;
        QString videoUrl;
        QString playUrl;
        QString error;
        bool closes;
        QStringList urls;
    };
    // Falling back needs a direct address and an error saying that it failed to open. The page
    // then closes, but `playUrl` is handed on only if it is a web address: the file: case closes
    // with no link opened. Without a direct address, or with an unrelated error, the page stays.
    const Case cases[] = {
        {"direct address, web page",
         "https://direct/v",
         "https://v.example/p",
         "Failed to open https://direct/v",
         true,
         {"https://v.example/p"}},
        {"direct address, a page that is no web address",
         "https://direct/v",
         "file:///etc/passwd",
         "Failed to open https://direct/v",
         true,
         {}},
        {"no direct address: ignored",
         "",
         "https://v.example/p",
         "Failed to open https://cdn/a.mp4",
         false,
         {}},
        {"another error: ignored", "https://direct/v", "https://v.example/p", "audio device lost", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        urls.clear();
        ContentBean n = videoNote("https://cdn/a.mp4", "k/a.mp4");
        ResIframeContentModel content;
        content.playUrl = c.playUrl;
        (*n.attachment)[0].iframeContent = content;
        VideoPreviewPage* page = VideoPreviewPage::showNote(&window, n, c.videoUrl, deps);
        ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
        // Emptied once the page has opened its video, so the next round waits for its own page.
        opened.clear();
        // The error is emitted synchronously by the newest player, the one made for this round's
        // page.
        last->fail(c.error);
        if (c.closes) {
            EXPECT_TRUE(waitUntil([&] { return pageGone(); }));
        } else {
            // A close would go with a deferred delete: let any that was posted run.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
            EXPECT_FALSE(pageGone());
        }
        EXPECT_EQ(urls, c.urls);
        // A page that ignored the error has to be closed here, or pageGone() could not become true
        // in the next round.
        if (!c.closes) {
            page->closePage();
            ASSERT_TRUE(waitUntil([&] { return pageGone(); }));
        }
    }
    // The address page only closes.
    VideoPreviewPage::showAddress(&window, "https://res/v.mp4", deps);
    ASSERT_TRUE(waitUntil([&] { return opened == QStringList{"https://res/v.mp4"}; }));
    last->fail("Failed to open https://res/v.mp4");
    EXPECT_TRUE(waitUntil([&] { return pageGone(); }));
    // An empty address creates no page, so callers must expect null.
    EXPECT_EQ(VideoPreviewPage::showAddress(&window, "", deps), nullptr);
}

// A link note's web video: the host plays the direct address, and the player's refusal of it
// falls back to the video's web page. Escape closes a page.
TEST_F(VideoPreviewTest, TheHostsWebVideoPlaysItsDirectAddressAndEscapeClosesThePage) {
    VideoPreviewHost host(&window, deps);
    Media m;
    m.id = QStringLiteral("web");
    m.url = QStringLiteral("https://v.example/p");
    ResIframeContentModel content;
    content.playUrl = QStringLiteral("https://v.example/p");
    m.iframeContent = content;
    host.showWebVideo(m, QStringLiteral("https://direct/v"));
    ASSERT_TRUE(waitUntil([&] { return opened == QStringList{"https://direct/v"}; }));
    last->fail(QStringLiteral("Failed to open https://direct/v"));
    EXPECT_TRUE(waitUntil([&] { return pageGone(); }));
    EXPECT_EQ(urls, QStringList{"https://v.example/p"});

    opened.clear();
    VideoPreviewPage* page =
        VideoPreviewPage::showNote(&window, videoNote("https://cdn/a.mp4", ""), {}, deps);
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
    QTest::keyClick(page, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return pageGone(); }));
}

TEST_F(VideoPreviewTest, TheEditorsPlayButtonOpensThePageThroughTheHost) {
    VideoPreviewHost host(&window, deps);
    editor::MediaHosts hosts;
    hosts.videoPlayer = &host;
    // The editor signs with the same coroutine as the page, so either way a signed address gets
    // the fixture's prefix.
    hosts.signUrl = deps.signUrl;
    editor::RichDocument doc(
        editor::Delta()
            .insertEmbed(QJsonObject{
                {editor::embed_kind::kVideo,
                 QJsonObject{{"file_id", "ev1"}, {"name", "a.mp4"}, {"path", "k/ev1.mp4"}, {"size", 9}}}})
            .insert("\n"));
    // Document, controller and editor each point to the one before; this order of declaration
    // destroys them in reverse.
    editor::RichTextController controller(&doc);
    editor::MyQuillEditor edit(&controller);
    editor::installMediaEmbeds(*edit.embeds(), {nullptr, {}, nullptr, hosts});
    edit.resize(600, 400);
    edit.show();
    // grab() renders the editor at once, without waiting for a paint event; the embed's rectangle
    // is read right after.
    edit.grab();
    const auto rect = edit.embeds()->lastRect(0, edit.document());
    ASSERT_TRUE(rect.has_value());
    ASSERT_TRUE(edit.embeds()->press(rect->topLeft() + QPointF(100, 100), edit.document()));
    ASSERT_TRUE(waitUntil([&] { return host.lastPage() != nullptr && !opened.isEmpty(); }));
    // The embed has neither a url nor a local copy, so its path "k/ev1.mp4" goes through signing.
    EXPECT_EQ(opened.first(), "https://cdn.test/k/ev1.mp4");
    EXPECT_EQ(counter.dialogCount(), 1);
}

// The real player on a real screen (run under Xvfb): a clip generated by the player's own
// filter source plays and draws frames.
TEST(MpvSmoke, PlaysAGeneratedClip) {
    // Other platforms, such as offscreen, have no X11 window for mpv to draw into, so the test is
    // skipped, not failed.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        GTEST_SKIP() << "needs a screen; run under Xvfb";
    }
    QWidget window;
    window.resize(640, 480);
    window.show();
    // Declared after the window, so the player is destroyed before the parent its view is given
    // below.
    auto player = std::make_unique<MpvPlayer>();
    ASSERT_TRUE(player->isReady());
    QStringList errors;
    QObject::connect(player.get(), &MediaPlayer::errorOccurred, [&](const QString& e) { errors.append(e); });
    QWidget* view = player->view();
    view->setParent(&window);
    view->setGeometry(0, 0, 640, 360);
    view->show();
    player->open(QStringLiteral("av://lavfi:testsrc=duration=3:size=160x90:rate=25"));
    // Both a moving clock and drawn frames are required, since playback could advance with nothing
    // shown. At 25 frames a second, 0.3 seconds hold about 7 frames, so more than 3 leaves room
    // for late drawing.
    EXPECT_TRUE(waitUntil([&] { return player->position() > 0.3 && player->framesDrawn() > 3; }, 15000))
        << errors.join("; ").toStdString();
    // Must hold before the second open(), so that the first recorded error surely belongs to the
    // unreachable address.
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
    player->open(QStringLiteral("http://127.0.0.1:1/none.mp4"));
    EXPECT_TRUE(waitUntil([&] { return !errors.isEmpty(); }, 15000));
    // Ties the fake player to the real one: the fallback tests report errors that begin with this
    // same "Failed to open" text.
    EXPECT_TRUE(errors.value(0).startsWith("Failed to open http")) << errors.value(0).toStdString();
}

}  // namespace
}  // namespace vorlen::controls
