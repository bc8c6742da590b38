// A collected link's web video in the composed window against the local service: a tap on its
// cell in the card's grid opens the video page over the window on the video's direct address;
// when the player cannot open that address, the page gives way to the video's web page in the
// browser.
#include <QBuffer>
#include <QDesktopServices>
#include <QImage>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "app/notes_page_fixture.h"
#include "app/notes_page_media.h"
#include "controls/media/ui/video_preview_page.h"
#include "local_service/routes/transfer_state.h"
#include "notes/ui/note_list_view.h"

using namespace vorlen;

/// The system's handler of web addresses: what the browser was asked to open.
class BrowserStandIn final : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl& url) { urls << url; }
};

namespace {

/// The platform's player (libmpv in the program): it takes the address it is given and, when the
/// test says so, reports the error libmpv gives for an address it cannot open.
class StandInPlayer final : public controls::MediaPlayer {
public:
    void open(const QString& location) override { opened << location; }
    QWidget* view() override { return &_view; }
    void failToOpen() { Q_EMIT errorOccurred(QStringLiteral("Failed to open ") + opened.value(0)); }
    QStringList opened;

private:
    QWidget _view;
};

QByteArray png() {
    QImage img(64, 48, QImage::Format_RGB32);
    img.fill(QColor(0, 120, 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return bytes;
}

class LinkVideoTest : public NotesPageWiringTest {
protected:
    void TearDown() override {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        shell.reset();
        media.reset();
        storage.reset();
        NotesPageWiringTest::TearDown();
    }

    std::unique_ptr<ServedStorage> storage;
    std::unique_ptr<NotesPageMedia> media;
    QPointer<StandInPlayer> player;
};

}  // namespace

TEST_F(LinkVideoTest, ATappedWebVideoThePlayerCannotOpenOpensItsPlayPage) {
    storage = std::make_unique<ServedStorage>(*service);
    service->state<local::TransferState>().objects.insert("test/7/image/cover.png", png());
    // A collected link whose video has a direct address the player cannot open.
    const QString direct = service->baseUrl() + QStringLiteral("/none.mp4");
    PulledItem link = servedNote("lv", "https://v.example/watch", 1720000000);
    link.set_share_parse_task_status(2);
    auto* video = link.add_attachment();
    video->set_file_id("w1");
    video->set_path("test/7/image/cover.png");
    video->set_source_type(4);
    video->set_is_iframe(1);
    video->mutable_iframe_content()->set_master_url(direct.toStdString());
    video->mutable_iframe_content()->set_play_url("https://v.example/play");
    served().pullStore.push_back(link);

    QTemporaryDir runtime;
    NotesPageMedia::Deps deps{nullptr, [] { return QSizeF(1920, 1080); }, runtime.path() + "/pictures"};
    deps.videoPlayer = [this] {
        auto made = std::make_unique<StandInPlayer>();
        player = made.get();
        return std::unique_ptr<controls::MediaPlayer>(std::move(made));
    };
    media = std::make_unique<NotesPageMedia>(std::move(deps));
    signIn();
    start([&](AppShell& s) { return media->extras(s); });
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 1; }, 15000));
    BrowserStandIn browser;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");

    // The video's cell in the card: where its picture is drawn, once it has loaded.
    notes::ui::NoteListView* list = parts().page->list();
    QRect cell;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            list->viewport()->repaint();
            const auto layout = list->cardLayout(0);
            QRect part;
            for (const auto& p : layout ? layout->parts : decltype(layout->parts){}) {
                if (p.part == notes::ui::MediaPart::pictures) {
                    part = p.rect.translated(list->cardRect(0).topLeft());
                }
            }
            if (part.isEmpty()) {
                return false;
            }
            const QImage shot = list->viewport()->grab(part).toImage();
            const qreal dpr = shot.devicePixelRatio();
            cell = QRect();
            for (int y = 0; y < part.height(); ++y) {
                for (int x = 0; x < part.width(); ++x) {
                    if (shot.pixelColor(QPointF(x * dpr, y * dpr).toPoint()) == QColor(0, 120, 255)) {
                        cell |= QRect(part.topLeft() + QPoint(x, y), QSize(1, 1));
                    }
                }
            }
            return cell.width() > 20 && cell.height() > 20;
        },
        15000))
        << "the video's picture in the card";
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());

    // The video page over the window plays the direct address.
    controls::VideoPreviewPage* page = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            page = shell->homeWindow()->findChild<controls::VideoPreviewPage*>();
            return page && page->isVisible() && player && !player->opened.isEmpty();
        },
        15000))
        << "the video page opens";
    EXPECT_EQ(player->opened, QStringList{direct});
    EXPECT_TRUE(browser.urls.isEmpty());

    // The player cannot open it: the page goes and the browser shows the video's web page.
    QPointer<controls::VideoPreviewPage> shown(page);
    player->failToOpen();
    EXPECT_TRUE(test::waitUntil([&] { return shown.isNull() || !shown->isVisible(); }, 15000))
        << "the page closes";
    ASSERT_TRUE(test::waitUntil([&] { return !browser.urls.isEmpty(); }, 15000));
    EXPECT_EQ(browser.urls, QList<QUrl>{QUrl("https://v.example/play")});
}

#include "link_video_test.moc"
