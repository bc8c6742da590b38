// The card's media blocks as the list draws them: pictures and file blocks painted into the card,
// and a tap on a thumbnail opening the preview window through the preview manager.
#include <algorithm>

#include <QBuffer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include "card_fixture.h"
#include "controls/media/image_preview_window_manager.h"
#include "controls/media/media_image_source.h"
#include "controls/media/ui/file_container_widget.h"
#include "media/recording_windows.h"
#include "notes/cards/ui/media_card_blocks.h"
#include "support/test_support.h"
#include "transfer/transfer_fixture.h"

using namespace vorlen;
using notes::ui::MediaPart;

namespace {

/// Counts the paint events of the object it watches that come after `ready` holds.
class PaintCounter final : public QObject {
public:
    // `ready` is asked again at each paint event and for no other kind, so a paint that comes
    // before it holds is lost to the count, not added later.
    explicit PaintCounter(std::function<bool()> ready) : _ready(std::move(ready)) {}
    bool eventFilter(QObject*, QEvent* event) override {
        count += event->type() == QEvent::Paint && _ready() ? 1 : 0;
        // False lets the event go on to the watched widget, which still paints itself while it is
        // being counted.
        return false;
    }
    int count = 0;

private:
    std::function<bool()> _ready;
};

// Runs the real media blocks inside the card list, with pictures from a temporary folder and a
// preview manager that works through `windows`, so a test can read which windows were asked for. A
// test stores its notes, calls loadStored(), then showBlocks(), and judges the result by the exact
// colours of the grabbed viewport.
class MediaCardBlocksTest : public test::CardViewTest {
protected:
    void SetUp() override {
        CardViewTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        images = std::make_unique<controls::MediaImageSource>();
        manager = std::make_unique<controls::ImagePreviewWindowManager>(&windows);
        // `media` has to be filled in before it is assigned to `d.media` below; a later change to
        // this member does not reach blocks that are already built.
        media.images = images.get();
        media.sendPoint = [this](PointActionType t) { points.append(t); };
        media.openUrl = [](const QUrl&) {};
        notes::cards::MediaCardBlocksDeps d;
        d.media = media;
        d.grid.preview = manager.get();
        d.grid.store = &store();
        d.grid.userId = QStringLiteral("u1");
        d.grid.signUrl = [](QString key) -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("https://cdn.test/") + key;
        };
        blocks = std::make_unique<notes::cards::MediaCardBlocks>(d);
    }
    void TearDown() override {
        CardViewTest::TearDown();  // the list goes before the blocks it draws
        // The blocks were given raw pointers to the manager and the image source, so they go first
        // and what they point at goes after them.
        blocks.reset();
        manager.reset();
        images.reset();
    }
    // The list gets a raw pointer to `blocks`, so a test that wants other blocks must replace them
    // before this call.
    void showBlocks() {
        auto d = deps();
        d.media = blocks.get();
        show(std::move(d));
    }
    /// A picture file of one colour.
    QString picture(const QString& name, const QColor& colour) {
        // One flat colour stays the same colour when scaled, and PNG loses nothing, which is what
        // lets pointsOf() compare pixels exactly.
        QImage img(240, 240, QImage::Format_RGB32);
        img.fill(colour);
        const QString path = dir.filePath(name + ".png");
        EXPECT_TRUE(img.save(path));
        return path;
    }
    static QString attachment(const QList<QJsonObject>& media) {
        QJsonArray a;
        for (const auto& m : media) {
            a.append(m);
        }
        return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
    }
    // Each picture's id is the note's uid plus its position, so "pics" with two paths gives
    // "pics0" and "pics1". The content is a lone line break, which leaves the attachment as the
    // note's only real matter.
    void storePictures(const QString& uid, qint64 time, const QStringList& paths) {
        QList<QJsonObject> media;
        for (int i = 0; i < paths.size(); ++i) {
            media.append({{"id", uid + QString::number(i)}, {"path", paths[i]}});
        }
        storeNote(uid, time,
                  {{"type", "2"}, {"content", R"([{"insert":"\n"}])"}, {"attachment", attachment(media)}});
    }
    // Tests look the place up by uid instead of assuming that the list keeps the order in which
    // notes were stored. An unknown uid gives -1.
    int indexOf(const QString& uid) const {
        const auto& l = controller->contentList();
        for (int i = 0; i < l.size(); ++i) {
            if (l[i].unique_id == uid) {
                return i;
            }
        }
        return -1;
    }
    /// The part's place in the viewport as drawn now.
    QRect partRect(int index, MediaPart part) const {
        // Part rectangles are relative to their card, so the card's own corner is added. That
        // corner moves with scrolling, so a rectangle taken before a scroll must be asked for
        // again. A card without the part gives an empty rectangle, which callers check before
        // searching it.
        const auto l = view->cardLayout(index);
        for (const auto& p : l->parts) {
            if (p.part == part) {
                return p.rect.translated(view->cardRect(index).topLeft());
            }
        }
        return {};
    }
    /// The viewport as drawn once `area` shows at least `count` points of `colour` (pictures
    /// decode on the thread pool, so they arrive a little after the card is drawn).
    QImage shotShowing(const QRect& area, const QList<QColor>& colours, int count = 1000) {
        // The wait's outcome is dropped on purpose: on a timeout the last shot is still returned,
        // and the caller's own expectation about the colours then fails with its message.
        QImage shot;
        (void)test::waitUntil([&] {
            view->viewport()->repaint();
            shot = view->viewport()->grab().toImage();
            // Each colour needs strictly more than `count` points, so the default asks for 1001 or
            // more, in step with the callers' checks for more than 1000.
            return std::all_of(colours.begin(), colours.end(),
                               [&](const QColor& c) { return pointsOf(shot, area, c).size() > count; });
        });
        return shot;
    }
    /// The points of `area` in `shot` drawn in exactly `colour`.
    static QList<QPoint> pointsOf(const QImage& shot, const QRect& area, const QColor& colour) {
        QList<QPoint> out;
        // The scan goes row by row from the top and left to right within a row, so first() is the
        // leftmost match in the highest row that has one.
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                // The bounds check comes first because a part can reach beyond the visible
                // viewport, and pixels out there cannot be read from the shot.
                if (shot.rect().contains(x, y) && shot.pixelColor(x, y) == colour) {
                    out.append(QPoint(x, y));
                }
            }
        }
        return out;
    }

    QTemporaryDir dir;
    std::unique_ptr<controls::MediaImageSource> images;
    controls::test::RecordingWindows windows;
    std::unique_ptr<controls::ImagePreviewWindowManager> manager;
    controls::MediaBlockDeps media;
    // Every action the blocks report through `sendPoint`, in order of arrival.
    QList<PointActionType> points;
    std::unique_ptr<notes::cards::MediaCardBlocks> blocks;
};

}  // namespace

TEST_F(MediaCardBlocksTest, ACardDrawsItsPicturesAndItsFileBlockInsteadOfGreyBoxes) {
    storePictures("pics", 1720000000,
                  {picture("blue", QColor(0, 0, 255)), picture("red", QColor(255, 0, 0))});
    storeNote(
        "doc", 1720000100,
        {{"type", "5"},
         {"content", R"([{"insert":"\n"}])"},
         {"attachment",
          attachment(
              {{{"id", "f1"}, {"path", "test/7/file/f1.pdf"}, {"name", "季度报告.pdf"}, {"size", 2048}}})}});
    loadStored();
    showBlocks();
    for (const char* uid : {"pics", "doc"}) {
        // The card has to be in view before its part is located and its pixels are read.
        view->scrollToNote(indexOf(uid));
        view->viewport()->repaint();
        QImage shot = view->viewport()->grab().toImage();
        if (QLatin1String(uid) == QLatin1String("pics")) {
            const QRect area = partRect(indexOf(uid), MediaPart::pictures);
            ASSERT_FALSE(area.isEmpty());
            shot = shotShowing(area, {QColor(0, 0, 255), QColor(255, 0, 0)});
            const QList<QPoint> blue = pointsOf(shot, area, QColor(0, 0, 255));
            const QList<QPoint> red = pointsOf(shot, area, QColor(255, 0, 0));
            EXPECT_GT(blue.size(), 1000) << "the first picture is drawn in its thumbnail";
            EXPECT_GT(red.size(), 1000) << "the second picture is drawn in its thumbnail";
            // Calling first() on an empty list is undefined, so the test stops here if either
            // colour is absent.
            ASSERT_FALSE(blue.isEmpty() || red.isEmpty());
            EXPECT_LT(blue.first().x(), red.first().x()) << "side by side, in the note's order";
            EXPECT_TRUE(pointsOf(shot, area, Theme::current().colors.placeholderFill).isEmpty());
        } else {
            const QRect area = partRect(indexOf(uid), MediaPart::file);
            ASSERT_FALSE(area.isEmpty());
            // The widget takes a pointer to the note, so it gets a local copy that outlives it.
            // Its size hint is the yardstick for the height the list reserved.
            ContentBean note = controller->contentList()[indexOf(uid)];
            controls::FileContainerWidget reference(&note, media, {});
            EXPECT_EQ(area.height(), reference.sizeHint().height()) << "measured as the file block";
            EXPECT_TRUE(pointsOf(shot, area, Theme::current().colors.placeholderFill).isEmpty());
            // Distinct colours along the block's middle row: a plain filled box would give one, so
            // more than three means that real content crosses it.
            QSet<QRgb> colours;
            for (int x = area.left(); x <= area.right(); ++x) {
                colours.insert(shot.pixel(x, area.center().y()));
            }
            EXPECT_GT(colours.size(), 3) << "something is drawn across the block";
        }
    }
}

TEST_F(MediaCardBlocksTest, ATapOnAThumbnailOpensThePreviewAtThatPictureAndNotTheNote) {
    storePictures("pics", 1720000000,
                  {picture("blue", QColor(0, 0, 255)), picture("red", QColor(255, 0, 0))});
    loadStored();
    showBlocks();
    const QImage shot = shotShowing(partRect(0, MediaPart::pictures), {QColor(255, 0, 0)});
    const QList<QPoint> red = pointsOf(shot, partRect(0, MediaPart::pictures), QColor(255, 0, 0));
    ASSERT_FALSE(red.isEmpty());
    // Any entry of `red` is a pixel drawn by the second picture, so the middle one is sure to hit
    // that thumbnail, wherever the layout put it.
    click(red[red.size() / 2]);
    ASSERT_TRUE(test::waitUntil([&] { return windows.ops.contains("1:show"); }));
    ASSERT_EQ(windows.created.size(), 1);
    // The index counts from zero, so the second picture is 1; opening at the first would give 0.
    EXPECT_EQ(windows.created.first().second.value("currentIndex").toInt(), 1);
    // An opening of the note that waits on the stepped clock gets its chance to happen here. The
    // same 400 is enough to open it after the second tap below, so the empty list is a real
    // result.
    clock.advance(400);
    EXPECT_TRUE(ops.opened.isEmpty()) << "the thumbnail took the tap";
    EXPECT_TRUE(points.contains(PointActionType::imagePreview));

    // A tap beside the pictures is the card's own.
    const QRect area = partRect(0, MediaPart::pictures);
    click(QPoint(area.right() - 2, area.center().y()));
    clock.advance(400);
    EXPECT_EQ(ops.opened, QStringList{"pics"});
}

TEST_F(MediaCardBlocksTest, ScrollingThroughManyPictureCardsKeepsOnlyABoundedNumberOfBlocks) {
    const QString blue = picture("blue", QColor(0, 0, 255));
    // Sixteen cards more than the limit, so blocks must be given up while scrolling.
    const int n = notes::cards::MediaCardBlocks::kMaxLive + 16;
    for (int i = 0; i < n; ++i) {
        storePictures(QStringLiteral("p%1").arg(i), 1720000000 + i, {blue});
    }
    loadStored();
    showBlocks();
    for (int i = 0; i < n; ++i) {
        view->scrollToNote(i);
        view->viewport()->repaint();
        // Checked after every card, since a count taken only at the end would miss a passing
        // excess.
        EXPECT_LE(blocks->liveBlocks(), notes::cards::MediaCardBlocks::kMaxLive);
    }
    // The card in view still draws its picture after the others went.
    view->scrollToNote(0);
    const QImage shot = shotShowing(partRect(0, MediaPart::pictures), {QColor(0, 0, 255)});
    EXPECT_GT(pointsOf(shot, partRect(0, MediaPart::pictures), QColor(0, 0, 255)).size(), 1000);
}

TEST_F(MediaCardBlocksTest, APictureFromTheStorageIsDrawnInTheCardOnceItArrives) {
    // The storage's credentials over the local service, as the window holds them.
    auto& transfer = service->state<local::TransferState>();
    // The service gets the public half and the token manager the private half of one shared pair,
    // so the two match.
    transfer.clientPublicKeyPem = vorlen::test::TestKeyPair::shared().publicPem;
    OssTokenManager tokens;
    tokens.setPrivateKeyPem(vorlen::test::TestKeyPair::shared().privatePem);
    tokens.setTimings(15000, 20);
    OssClient::setOriginOverride(service->baseUrl() + QStringLiteral("/oss"));
    images = std::make_unique<controls::MediaImageSource>(&tokens);
    notes::cards::MediaCardBlocksDeps d;
    d.media = media;
    // `media` still holds the pointer to the source that was just replaced, so the new one must be
    // put in before the blocks are built.
    d.media.images = images.get();
    blocks = std::make_unique<notes::cards::MediaCardBlocks>(d);

    QImage green(300, 300, QImage::Format_RGB32);
    green.fill(QColor(0, 255, 0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    green.save(&buffer, "PNG");
    // The object is stored under the same key as the attachment's path below, which is how the
    // card's picture finds it.
    transfer.objects.insert("test/7/image/remote.png", bytes);
    storeNote("remote", 1720000000,
              {{"type", "2"},
               {"content", R"([{"insert":"\n"}])"},
               {"attachment", attachment({{{"id", "remote"}, {"path", "test/7/image/remote.png"}}})}});
    loadStored();
    showBlocks();
    view->viewport()->repaint();
    // Nothing else repaints the list here: the picture's arrival has to ask for it.
    PaintCounter paints([&] { return images->cached("remote_300").has_value(); });
    // The wait must not repaint or grab, unlike shotShowing(), or the counter would see the test's
    // own paints.
    view->viewport()->installEventFilter(&paints);
    const bool repainted = test::waitUntil([&] { return paints.count > 0; });
    view->viewport()->removeEventFilter(&paints);
    const bool drawn =
        !pointsOf(view->viewport()->grab().toImage(), partRect(0, MediaPart::pictures), QColor(0, 255, 0))
             .isEmpty();
    // The origin override is static and would reach later tests. Both results are held in flags so
    // that it is cleared before anything is judged.
    OssClient::setOriginOverride(QString());
    blocks.reset();
    EXPECT_TRUE(repainted);
    EXPECT_TRUE(drawn);
}
