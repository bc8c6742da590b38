// The image and video header cards of the detail view, tapped in the composed window: the
// pictures and addresses come from the local service's storage; the preview window's process
// and the system's URL handler are the outside world (a script that writes down how it was
// started, a recording opener).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "app/notes_page_fixture.h"
#include "app/notes_page_media.h"
#include "controls/media/ui/media_image_widget.h"
#include "controls/media/ui/video_preview_page.h"
#include "detail/ui/media_header_cards.h"
#include "editor/link_opener.h"
#include "local_service/routes/transfer_state.h"
#include "notes/ui/content_page.h"
#include "notes/ui/note_list_view.h"
#include "shell/window_hub.h"

using namespace vorlen;

namespace {

// The tests serve one note from the local service, open its detail by tapping the first card, then
// click the header card's thumbnail and check what that opens. An image link must reach the
// preview process, whose arguments are read back through the window hub; a stored video must play
// inside the dialog; a web video must go to the recording opener or nowhere. openDetail() has to
// run first, since the other helpers use the dialog, hub and script directory it sets up. This
// bound, in milliseconds, limits each wait that takes it.
constexpr int kBound = 15000;

// Installs itself as the process-wide opener for as long as it lives and only notes the addresses,
// so nothing is launched. It has to exist before the click it is meant to catch.
class RecordingOpener final : public editor::LinkOpener {
public:
    RecordingOpener() { editor::LinkOpener::setInstance(this); }
    ~RecordingOpener() override { editor::LinkOpener::setInstance(nullptr); }
    void open(const QUrl& url) override { opened.append(url); }
    QList<QUrl> opened;
};

/// A collected image link of three pictures, its summary parsed.
PulledItem imageLinkNote() {
    PulledItem item = servedNote("img", "图集", 1720000000);
    item.set_type(30);
    item.set_share_parse_status(2);
    item.set_collect_summary_type(1);
    // Each id is also the file name in the path, so the test can match "i1" with "i1.png" in the
    // address that is sent.
    for (const char* id : {"i1", "i2", "i3"}) {
        auto* picture = item.add_attachment();
        picture->set_file_id(id);
        picture->set_path(QStringLiteral("test/7/image/%1.png").arg(id).toStdString());
        picture->set_source_type(0);
    }
    return item;
}

/// A video note: a stored video, or a collected web video whose page is `playUrl`.
PulledItem videoNote(const QString& playUrl = {}) {
    PulledItem item = servedNote("vid", "视频", 1720000000);
    item.set_type(31);
    auto* video = item.add_attachment();
    video->set_file_id("v1");
    video->set_name("旅行.mp4");
    video->set_path("test/7/video/v1.mp4");
    // An empty address selects the stored video; any other one makes the attachment an embedded
    // page with that address.
    if (playUrl.isEmpty()) {
        item.set_sound_type(2);
        item.set_summary_status(2);
    } else {
        item.set_share_parse_status(2);
        item.set_collect_summary_type(1);
        video->set_source_type(4);
        video->set_is_iframe(1);
        video->mutable_iframe_content()->set_play_url(playUrl.toStdString());
        video->mutable_iframe_content()->set_share_type(0);
    }
    return item;
}

}  // namespace

class NotesPageHeaderCardsTest : public NotesPageWiringTest {
protected:
    /// Starts the window over `note` with a window hub whose preview process is a script, opens
    /// the note's detail.
    void openDetail(const PulledItem& note) {
        // Storage and the served note come before sign-in and start: the window then finds the
        // keys, the storage address and the note in place from its first requests.
        storage = std::make_unique<ServedStorage>(*service);
        served().pullStore.push_back(note);
        script = writePreviewWindowStandIn(runtime.path());
        ASSERT_FALSE(script.isEmpty());
        hub = std::make_unique<WindowHub>(WindowHub::Config{runtime.path() + "/vorlen", script, 3000});
        ASSERT_TRUE(hub->listen().ok());
        // The media keeps a bare pointer to the hub, so the hub is created first and must outlive
        // it.
        media = std::make_unique<NotesPageMedia>(
            NotesPageMedia::Deps{hub.get(), [] { return QSizeF(1920, 1080); }, runtime.path() + "/pictures"});
        signIn();
        start([&](AppShell& s) { return media->extras(s); });
        ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 1; }, kBound));
        dialog = tapFirstCardForDetail(parts().page->list());
        ASSERT_FALSE(dialog.isNull());
    }
    /// The arguments the preview window's process asks the hub for, once it was started.
    QJsonObject previewArguments() {
        QString started;
        if (!test::waitUntil(
                [&] {
                    for (const QString& name : QDir(runtime.path()).entryList({"window-*"}, QDir::Files)) {
                        if (!name.endsWith(".tmp")) {
                            started = name;
                        }
                    }
                    return !started.isEmpty();
                },
                kBound)) {
            return {};
        }
        QFile written(runtime.filePath(started));
        if (!written.open(QIODevice::ReadOnly)) {
            return {};
        }
        // The first line is the hub, the second the token. The closing line break adds an empty
        // third part, which is ignored.
        const QStringList env = QString::fromUtf8(written.readAll()).split('\n');
        if (env.size() < 2) {
            return {};
        }
        QProcessEnvironment environment;
        environment.insert(WindowHub::kServerEnv, env[0]);
        environment.insert(WindowHub::kTokenEnv, env[1]);
        WindowHubClient client(started.mid(QStringLiteral("window-").size()).toLongLong(), environment);
        if (!client.connectToHub().ok()) {
            return {};
        }
        // The spy is attached before the request so that an early answer is not missed. Failures
        // here return an empty object, which the caller sees as a missing list.
        QSignalSpy arguments(&client, &WindowHubClient::argumentsReceived);
        client.requestArguments();
        if (!arguments.wait(kBound)) {
            return {};
        }
        return arguments.first().first().toJsonObject();
    }
    template <typename T>
    T* shownCard() {
        T* card = nullptr;
        test::waitUntil(
            [&] {
                // The dialog pointer may be null, either because openDetail() stopped early or
                // because the dialog was deleted meanwhile; the card is then null and the test's
                // own check reports it.
                card = dialog ? dialog->findChild<T*>() : nullptr;
                return card && card->isVisible();
            },
            kBound);
        return card;
    }
    void TearDown() override {
        if (dialog) {
            dialog->close();
            // The pointer clears itself when the dialog is deleted, so this waits for the deletion
            // and not just for the window to hide.
            test::waitUntil([&] { return dialog.isNull(); }, kBound);
        }
        // The hub ends the stand-in process when it goes; the media goes before the window.
        shell.reset();
        media.reset();
        hub.reset();
        NotesPageWiringTest::TearDown();
        // Last, because its destructor removes the token manager and storage address that the
        // window may use until it is gone.
        storage.reset();
    }

    // Holds the script, the files it writes, the hub's path and the pictures. Declared first among
    // these members, it is destroyed after them.
    QTemporaryDir runtime;
    QString script;
    std::unique_ptr<ServedStorage> storage;
    std::unique_ptr<WindowHub> hub;
    std::unique_ptr<NotesPageMedia> media;
    QPointer<detail::ui::NoteDetailDialog> dialog;
};

TEST_F(NotesPageHeaderCardsTest, AnImageLinkShowsItsCountAndOpensThePreviewOnItsFirstPictureSigned) {
    openDetail(imageLinkNote());
    auto* card = shownCard<detail::ui::ImageHeaderCard>();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(dialog->findChild<detail::ui::VideoHeaderCard*>(), nullptr);
    EXPECT_TRUE(card->badge()->isVisible());
    EXPECT_EQ(card->badge()->text(), "3");
    EXPECT_EQ(card->findChild<QLabel*>("headerTitle")->text(), dialog->page()->logic()->pageTitle());

    QTest::mouseClick(card->thumbnail(), Qt::LeftButton);
    const QJsonObject sent = previewArguments();
    const QJsonArray list = sent.value("args2").toArray();
    // Stops the test before the list is indexed, and prints the whole message when the count is
    // wrong.
    ASSERT_EQ(list.size(), 3) << QJsonDocument(sent).toJson().toStdString();
    // The default of -1 keeps a missing index from passing as 0.
    EXPECT_EQ(sent.value("currentIndex").toInt(-1), 0);
    for (int i = 0; i < 3; ++i) {
        const QJsonObject m = list.at(i).toObject();
        EXPECT_EQ(m.value("file_id").toString(), QStringLiteral("i%1").arg(i + 1));
        // Each picture travels with the storage's signed address of its key, not the bare key.
        const QString url = m.value("url").toString();
        EXPECT_TRUE(url.startsWith("http") && url.contains(QStringLiteral("i%1.png").arg(i + 1)))
            << url.toStdString();
    }
}

TEST_F(NotesPageHeaderCardsTest, AStoredVideosCardShowsAFrameAndPlaysTheVideoOverTheDetail) {
    openDetail(videoNote());
    auto* card = shownCard<detail::ui::VideoHeaderCard>();
    ASSERT_NE(card, nullptr);
    // The stored video's picture is requested with the snapshot process, whereas the web video's
    // card below must carry none.
    EXPECT_EQ(card->image()->request().process.value_or(QString()),
              QString::fromLatin1(detail::ui::VideoHeaderCard::kSnapshotProcess));
    EXPECT_TRUE(card->findChild<QLabel*>("headerTitle")->toolTip().contains("旅行.mp4"));

    QTest::mouseClick(card->thumbnail(), Qt::LeftButton);
    controls::VideoPreviewPage* page = nullptr;
    // The player is looked up among the dialog's children, so one opened in a separate window
    // would not satisfy this.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            page = dialog->findChild<controls::VideoPreviewPage*>();
            return page && page->isVisible();
        },
        kBound));
    EXPECT_EQ(page->geometry(), dialog->rect()) << "the video covers the detail view";
    page->closePage();
}

struct WebVideoCase {
    const char* playUrl;
    bool opens;
};

class NotesPageWebVideoCardTest : public NotesPageHeaderCardsTest,
                                  public ::testing::WithParamInterface<WebVideoCase> {};

TEST_P(NotesPageWebVideoCardTest, AWebVideoOpensOnlyAnHttpPageInTheSystemsHandler) {
    const WebVideoCase c = GetParam();
    // Created before the window starts, and gone at the end of the test body, before TearDown
    // closes the dialog.
    RecordingOpener opener;
    openDetail(videoNote(QString::fromLatin1(c.playUrl)));
    auto* card = shownCard<detail::ui::VideoHeaderCard>();
    ASSERT_NE(card, nullptr);
    EXPECT_FALSE(card->image()->request().process.has_value()) << "a link shows its own picture";
    QTest::mouseClick(card->thumbnail(), Qt::LeftButton);
    if (c.opens) {
        ASSERT_TRUE(test::waitUntil([&] { return !opener.opened.isEmpty(); }, kBound));
        EXPECT_EQ(opener.opened, QList<QUrl>{QUrl(QString::fromLatin1(c.playUrl))});
    } else {
        // A refused address gives no signal to wait for, so the pending events are run once and
        // the record must still be empty.
        QCoreApplication::processEvents();
        EXPECT_TRUE(opener.opened.isEmpty());
    }
    // Holds for both outcomes: a web video is not played over the detail, even when its address is
    // refused.
    EXPECT_EQ(dialog->findChild<controls::VideoPreviewPage*>(), nullptr);
}

// Two addresses with other schemes must be dropped, and the https one must arrive at the opener
// unchanged and exactly once.
INSTANTIATE_TEST_SUITE_P(PlayAddresses, NotesPageWebVideoCardTest,
                         ::testing::Values(WebVideoCase{"javascript:alert(1)", false},
                                           WebVideoCase{"file:///etc/passwd", false},
                                           WebVideoCase{"https://v.example.com/play/9", true}));
