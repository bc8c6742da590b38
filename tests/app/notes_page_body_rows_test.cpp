// The card rows of collected links and places in the composed window: notes pulled from the local
// service show the extraction box, the AI summary row with its first picture from the service's
// object storage, and the map picture; a tap on the place opens the map link.
#include <gtest/gtest.h>
#include <QBuffer>
#include <QDesktopServices>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include "app/notes_page_fixture.h"
#include "app/notes_page_media.h"
#include "foundation/theme.h"
#include "local_service/routes/transfer_state.h"
#include "notes/ui/card_body_rows.h"
#include "notes/ui/content_page.h"
#include "notes/ui/note_list_view.h"
#include "support/screenshot_checks.h"
#include "support/test_support.h"
#include "transfer/oss_client.h"
#include "transfer/oss_token_manager.h"

using namespace vorlen;
using namespace vorlen::test;

/// Takes the links the program hands to the desktop (no browser opens under test).
class UrlCatcher final : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    // The desktop services call this slot by its name through the meta-object system, so renaming
    // it means changing the string given to setUrlHandler too.
    void open(const QUrl& url) { urls << url; }
};

namespace {

// Encodes a 300x300 picture of one colour in memory. PNG is lossless, so the pixel checks can look
// for exactly this colour after decoding.
QByteArray pngOf(const QColor& colour) {
    QImage img(300, 300, QImage::Format_RGB32);
    img.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return bytes;
}

// Counts the points of an area that satisfy the predicate. QRect's right and bottom are inclusive,
// hence the <= in both loops. Points outside the picture are skipped, and an empty area counts 0.
int pointsOf(const QImage& shot, const QRect& area, const std::function<bool(const QColor&)>& pred) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (shot.rect().contains(x, y) && pred(shot.pixelColor(x, y))) {
                ++n;
            }
        }
    }
    return n;
}

}  // namespace

class NotesPageBodyRowsTest : public NotesPageWiringTest {};

TEST_F(NotesPageBodyRowsTest, PulledLinkAndPlaceNotesDrawTheirRowsAndThePlaceOpensItsMap) {
    // The service gets the public half and the token manager the private half of one shared key
    // pair; the two have to match for the storage download to work.
    auto& transfer = service->state<local::TransferState>();
    transfer.clientPublicKeyPem = test::TestKeyPair::shared().publicPem;
    OssTokenManager tokens;
    tokens.setPrivateKeyPem(test::TestKeyPair::shared().privatePem);
    tokens.setTimings(15000, 20);
    // The global instance points at an object on this test's stack, so it is cleared at the end,
    // before that object goes away.
    OssTokenManager::setInstance(&tokens);
    OssClient::setOriginOverride(service->baseUrl() + QStringLiteral("/oss"));
    // The key is the very path the summary note's attachments carry; a difference between them
    // would leave the leading box without its picture.
    transfer.objects.insert("test/7/image/green.png", pngOf(QColor(0, 255, 0)));

    PulledItem place = servedNote("place", "", 1720000000);
    place.set_type(6);
    place.set_content("[]");
    // The coordinates in "location" are expected to reappear unchanged in the map link opened by
    // the tap.
    place.set_attr(R"({"location":"116.397,39.909","label":"家,一街,城"})");
    served().pullStore.push_back(place);
    PulledItem parsing = servedNote("parsing", "https://example.com/a", 1720000100);
    parsing.set_type(30);
    parsing.set_share_parse_task_status(1);
    served().pullStore.push_back(parsing);
    PulledItem summary = servedNote("summary", "https://example.com/b", 1720000200);
    summary.set_type(30);
    summary.set_collect_summary_type(1);
    summary.set_share_parse_status(2);
    summary.set_title("三张图的文章");
    // Three attachments with different ids share one stored object, so a single green picture
    // serves them all.
    for (const char* id : {"g1", "g2", "g3"}) {
        auto* picture = summary.add_attachment();
        picture->set_file_id(id);
        picture->set_path("test/7/image/green.png");
    }
    served().pullStore.push_back(summary);

    QTemporaryDir runtime;
    // Held by pointer so that it can be destroyed at a chosen moment, after the shell that uses
    // its extras and before the temporary directory is removed.
    auto media = std::make_unique<NotesPageMedia>(
        NotesPageMedia::Deps{nullptr, [] { return QSizeF(1920, 1080); }, runtime.path() + "/pictures"});
    signIn();
    start([&](AppShell& s) { return media->extras(s); });
    ASSERT_NE(parts().page, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 3; }, 15000));
    notes::ui::NoteListView* list = parts().page->list();
    const auto indexOf = [&](const char* uid) {
        const auto& notes = parts().controller->contentList();
        for (int i = 0; i < notes.size(); ++i) {
            if (notes[i].unique_id == QString::fromLatin1(uid)) {
                return i;
            }
        }
        return -1;
    };
    // Scrolls a note into view and returns the place of one of its parts in viewport coordinates,
    // or an empty rectangle if the part isn't there. Each call may scroll the list, so a rectangle
    // is good only until the next call; the picture it is compared with has to be grabbed in
    // between.
    const auto partRect = [&](const char* uid, notes::ui::MediaPart part) {
        const int i = indexOf(uid);
        list->scrollToNote(i);
        // repaint() paints at once, where update() would wait for the event loop, so the layout is
        // read after a paint at the new scroll position.
        list->viewport()->repaint();
        const auto layout = list->cardLayout(i);
        // Without a layout the loop runs over an empty list and falls through to the empty
        // rectangle.
        for (const auto& p : layout ? layout->parts : decltype(layout->parts){}) {
            if (p.part == part) {
                return p.rect.translated(list->cardRect(i).topLeft());
            }
        }
        return QRect();
    };
    const ThemeColors& colors = Theme::current().colors;

    // The summary row leads with the first picture, fetched from the storage, and its count.
    QRect lead;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            const QRect row = partRect("summary", notes::ui::MediaPart::aiSummary);
            lead = QRect(row.topLeft(), QSize(48, 48));
            const QImage shot = list->viewport()->grab().toImage();
            // The box holds 48 x 48 = 2304 points, and more than 500 green ones are enough, which
            // leaves room for whatever else is drawn over the picture. An empty row is refused
            // first, since its box would lie at the viewport's corner.
            return !row.isEmpty() &&
                   pointsOf(shot, lead, [](const QColor& c) { return c == QColor(0, 255, 0); }) > 500;
        },
        15000))
        << "the first attachment is drawn in the leading box";

    const QRect box = partRect("parsing", notes::ui::MediaPart::extractBox);
    // A missing box fails here as well, because an empty rectangle has height 0.
    ASSERT_EQ(box.height(), 110);
    // More than half of the 17600 points, so over 8800, must have the fill colour; the rest is
    // left to the box's text and edges.
    EXPECT_GT(pointsOf(list->viewport()->grab().toImage(), QRect(box.topLeft(), QSize(160, 110)),
                       [&](const QColor& c) { return c == colors.popoverFill; }),
              160 * 110 / 2)
        << "the light green box of a link being extracted";

    const QRect map = partRect("place", notes::ui::MediaPart::locationMap);
    ASSERT_FALSE(map.isEmpty());
    const QImage shot = list->viewport()->grab().toImage();
    EXPECT_EQ(pointsOf(shot, map, [&](const QColor& c) { return c == colors.placeholderFill; }), 0)
        << "the map picture, no grey box";
    // The absence of grey would also hold if nothing were drawn, so this second count demands the
    // map's own colour.
    EXPECT_GT(pointsOf(shot, map, [](const QColor& c) { return c == QColor(0xEE, 0xF1, 0xE8); }), 1000);

    UrlCatcher catcher;
    // Registered just around the click and for https only, so the catcher gets this link and is
    // not left behind as a handler.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    // The map's rectangle is already in viewport coordinates, which is what a click on the
    // viewport expects.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, map.center());
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    // Exactly one link must have arrived by the time the click returns; the check also guards the
    // first() below.
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls.first().toString(), "https://uri.amap.com/marker?position=116.397,39.909");

    // The window as a user sees it: the summary row with its leading picture stands in its card.
    const QRect row = partRect("summary", notes::ui::MediaPart::aiSummary);
    // The row is located afresh, because showing the map may have scrolled the list since it was
    // last measured.
    ASSERT_FALSE(row.isEmpty());
    QWidget* window = shell->homeWindow();
    const QImage home = window->grab().toImage();
    // The picture is now of the whole window, so viewport positions need this offset: with the
    // viewport at 240,60, a row at 20,100 is found at 260,160.
    const QPoint viewportAt = list->viewport()->mapTo(window, QPoint());
    EXPECT_GT(test::shots::inkShare(home, row.translated(viewportAt)), 0.05) << "the summary row is drawn";
    EXPECT_GT(
        test::shots::pixelsOf(home, QRect(row.topLeft() + viewportAt, QSize(48, 48)), QColor(0, 255, 0), 0),
        500)
        << "with its first picture";
    EXPECT_TRUE(test::shots::saveForReview(home, QStringLiteral("home_link_rows.png")));
    // The shell goes first, as it was started with the media object's extras. The storage override
    // and the token manager are process-wide, so they are put back for the tests that follow.
    shell.reset();
    media.reset();
    OssClient::setOriginOverride(QString());
    OssTokenManager::setInstance(nullptr);
}

#include "notes_page_body_rows_test.moc"
