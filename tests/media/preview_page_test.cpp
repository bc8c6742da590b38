/*
 * Drives the image preview page the way its sub-window does: a hub prepares a window with JSON
 * arguments, a client fetches them over the channel, and the page is installed when they arrive.
 * Tests then act on the page through keys, mouse and wheel and read back its page, scale, rotation
 * and window size. Calls the page sends to the main window come back through the hub into the
 * received list. The fixture's page pointer has to be cleared before a second open() in one test.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <cmath>

#include "controls/media/ui/image_preview_page.h"
#include "foundation/ui/top_toast.h"
#include "shell/window_hub.h"
#include "support/test_support.h"

namespace vorlen::controls {
namespace {

using vorlen::test::waitUntil;

// One call as the hub got it, with its JSON text already parsed. Text that is not a JSON object
// leaves the argument empty, so a comparison with an expected object then fails.
struct Received {
    qint64 from = -1;
    QString method;
    QJsonObject argument;
};

/// The preview page in a sub-window's top-level widget, its arguments fetched over the real
/// window channel from an in-process hub, as the program's sub-window does.
class PreviewPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(runtime.isValid());
        hub = std::make_unique<WindowHub>(WindowHub::Config{runtime.path() + "/vorlen", QString(), 3000});
        ASSERT_TRUE(hub->listen().ok());
        // Connected before any client exists, so no call can arrive unrecorded.
        QObject::connect(hub.get(), &WindowHub::callReceived,
                         [this](qint64 from, const QString& m, const QString& a) {
                             received.push_back({from, m, QJsonDocument::fromJson(a.toUtf8()).object()});
                         });
    }
    // Taken down from the user to the used: the page inside the window holds a plain pointer to
    // the client, and the client talks to the hub.
    void TearDown() override {
        window.reset();
        client.reset();
        hub.reset();
    }

    // Goes through the whole start of a sub-window and returns once the page exists. The argument
    // handler is connected before the request is sent, so the answer can't be missed, and it is
    // tied to the window, so it ends with it. If page still holds an earlier value, the wait ends
    // at once and the old page is returned; callers that open again set it to null first.
    ImagePreviewPageWindows& open(const QJsonObject& arguments, QSizeF screen = {1920, 1080}) {
        const WindowHub::Prepared prepared = hub->prepareWindow(arguments);
        windowId = prepared.id;
        client = std::make_unique<WindowHubClient>(prepared.id, prepared.environment);
        EXPECT_TRUE(client->connectToHub().ok());
        window = std::make_unique<QWidget>();
        QObject::connect(client.get(), &WindowHubClient::argumentsReceived, window.get(),
                         [this, screen](const QJsonObject& args) {
                             // Filling the window with its toasts over it, as the sub-window
                             // installs it.
                             page = ImagePreviewPageWindows::install(window.get(), args, client.get(),
                                                                     [screen] { return screen; });
                         });
        client->requestArguments();
        EXPECT_TRUE(waitUntil([this] { return page != nullptr; }));
        window->resize(800, 600);
        window->show();
        return *page;
    }

    static QJsonObject media(const QString& id, const QString& url = {}) {
        return QJsonObject{{"file_id", id}, {"path", "test/7/image/" + id + ".png"}, {"url", url}};
    }
    // The index is a raw JSON value so that tests can pass a string or null as well as a number.
    static QJsonObject args(int count, const QJsonValue& index) {
        QJsonArray list;
        for (int i = 0; i < count; ++i) {
            list.append(media(QStringLiteral("m%1").arg(i)));
        }
        return QJsonObject{{"args1", "Sub window"}, {"args2", list}, {"currentIndex", index}};
    }
    // The event is delivered within the call, so the scale can be read on the next line. A
    // positive angle enlarges, a negative one shrinks.
    void wheel(QWidget* w, int angle) {
        QWheelEvent e(QPointF(400, 300), w->mapToGlobal(QPointF(400, 300)), QPoint(), QPoint(0, angle),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &e);
    }

    QTemporaryDir runtime;
    std::unique_ptr<WindowHub> hub;
    std::unique_ptr<WindowHubClient> client;
    std::unique_ptr<QWidget> window;
    // Set by the argument handler in open(). It doesn't reset itself when the window it belongs to
    // is replaced.
    ImagePreviewPageWindows* page = nullptr;
    qint64 windowId = 0;
    std::vector<Received> received;
};

// The index is read leniently and then clamped: 5 of 3 pictures becomes 2, -4 becomes 0, the text
// "1" counts as 1, and unreadable text or null becomes 0.
TEST_F(PreviewPageTest, CurrentIndexFromTheArguments) {
    struct Case {
        QJsonValue index;
        int count;
        int expected;
    };
    const Case cases[] = {{5, 3, 2}, {"x", 3, 0}, {"1", 3, 1}, {-4, 3, 0}, {QJsonValue(), 2, 0}};
    for (const Case& c : cases) {
        page = nullptr;
        auto& p = open(args(c.count, c.index));
        EXPECT_EQ(p.currentIndex(), c.expected);
        EXPECT_EQ(p.currentPage(), c.expected);
    }
    page = nullptr;
    QJsonObject broken = args(2, 0);
    // One entry that is not an object spoils the whole list: even the valid first picture is
    // dropped, and the empty gallery has no arrows.
    broken["args2"] = QJsonArray{media("a"), 7};
    auto& p = open(broken);
    EXPECT_TRUE(p.media().isEmpty());
    EXPECT_FALSE(p.previousVisible());
    EXPECT_FALSE(p.nextVisible());
}

TEST_F(PreviewPageTest, ArrowsAndKeysWalkThePictures) {
    auto& one = open(args(1, 0));
    EXPECT_FALSE(one.previousVisible());
    EXPECT_FALSE(one.nextVisible());
    page = nullptr;
    auto& p = open(args(3, 0));
    EXPECT_FALSE(p.previousVisible());
    EXPECT_TRUE(p.nextVisible());
    p.setFocus();
    QTest::keyClick(&p, Qt::Key_Right);
    // page() is a fraction while the gallery slides from one picture to the next, so the test
    // waits until it rests exactly on the whole number.
    ASSERT_TRUE(waitUntil([&] { return p.page() == 1.0; }));
    EXPECT_TRUE(p.previousVisible());
    QTest::mouseClick(&p, Qt::LeftButton, {}, p.toolbarButton(1).center());  // next
    ASSERT_TRUE(waitUntil([&] { return p.page() == 2.0; }));
    EXPECT_FALSE(p.nextVisible());
    // On the last picture, next resets the rotation and stays.
    p.rotateLeft();
    EXPECT_NE(p.rotation(), 0.0);
    QTest::keyClick(&p, Qt::Key_Right);
    ASSERT_TRUE(waitUntil([&] { return p.rotation() == 0.0; }));
    EXPECT_EQ(p.currentPage(), 2);
    QTest::keyClick(&p, Qt::Key_Left);
    ASSERT_TRUE(waitUntil([&] { return p.page() == 1.0; }));
    // Escape hides the window; it is not closed.
    QTest::keyClick(&p, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    EXPECT_NE(page, nullptr);
}

// The scale is held at 0.1 or more, and twenty notches down end there. One notch up gives 0.16 and
// the larger button adds 0.2, giving 0.36. The smaller button takes 0.2 twice: first back to 0.16,
// then to what would be -0.04, which the limit lifts to 0.1.
TEST_F(PreviewPageTest, WheelAndZoomButtonsScaleWithinLimits) {
    auto& p = open(args(2, 0));
    wheel(&p, -5);  // a delta of exactly 5 either way changes nothing
    wheel(&p, 5);
    // The scale may have no value as long as nothing has changed it, and that counts as 1.
    EXPECT_NEAR(p.photoScale().value_or(1.0), 1.0, 1e-9);
    for (int i = 0; i < 20; ++i) {
        wheel(&p, -120);
    }
    EXPECT_NEAR(*p.photoScale(), 0.1, 1e-9);
    wheel(&p, 120);
    EXPECT_NEAR(*p.photoScale(), 0.16, 1e-9);
    QTest::mouseClick(&p, Qt::LeftButton, {}, p.toolbarButton(3).center());  // larger
    EXPECT_NEAR(*p.photoScale(), 0.36, 1e-9);
    QTest::mouseClick(&p, Qt::LeftButton, {}, p.toolbarButton(2).center());  // smaller
    QTest::mouseClick(&p, Qt::LeftButton, {}, p.toolbarButton(2).center());
    EXPECT_NEAR(*p.photoScale(), 0.1, 1e-9);
}

// A quarter turn swaps the sides before fitting. Four fifths of the 1080 high screen are 864:
// turned, 864 / 4000 gives 0.216 and a window of 3000 * 0.216 = 648 by 864. Upright again, 864 /
// 3000 gives 0.288 and 1152 by 864. The 648 shows that the minimum width of 720 used for opening a
// window does not apply here.
TEST_F(PreviewPageTest, QuarterTurnsFitTheWindowToTheScreen) {
    QTemporaryDir dir;
    const QString file = dir.path() + "/big.png";
    QImage big(4000, 3000, QImage::Format_RGB32);
    big.fill(Qt::gray);
    ASSERT_TRUE(big.save(file, "PNG", 100));
    auto& p = open(QJsonObject{{"args2", QJsonArray{media("big", file)}}, {"currentIndex", 0}});
    p.rotateLeft();
    EXPECT_NEAR(p.rotation(), -M_PI / 2, 1e-9);
    EXPECT_NEAR(*p.photoScale(), 0.216, 1e-9);
    EXPECT_EQ(window->size(), QSize(648, 864));
    p.rotateLeft();
    EXPECT_NEAR(*p.photoScale(), 0.288, 1e-9);
    EXPECT_EQ(window->size(), QSize(1152, 864));
    p.rotateLeft();
    p.rotateLeft();
    // The fourth turn rests at a full circle, not at zero. The next one starts over at a quarter
    // turn, so the angle doesn't grow without end.
    EXPECT_NEAR(p.rotation(), -2 * M_PI, 1e-9);
    p.rotateLeft();
    EXPECT_NEAR(p.rotation(), -M_PI / 2, 1e-9);
    // Five turns read the picture's size from the file once; later turns use the remembered size.
    EXPECT_EQ(p.sizeReads(), 1);
    // A picture that cannot be read counts as 720 by 500.
    page = nullptr;
    auto& missing = open(QJsonObject{{"args2", QJsonArray{media("gone", dir.path() + "/gone.png")}}});
    missing.rotateLeft();
    EXPECT_EQ(missing.rotatedImageSize(), QSizeF(720, 500));
}

// The box of the drawn picture's pixels (its colour is unlike anything else on the page).
QRect drawnBox(QWidget& page, QColor colour) {
    const QImage shot = page.grab().toImage();
    QRect box;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                    std::abs(c.blue() - colour.blue()) <
                12) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

TEST_F(PreviewPageTest, TheTurnedPictureIsDrawnToFitTheTurnedWindowAndZoomsFromThere) {
    QTemporaryDir dir;
    const QString file = dir.path() + "/wide.png";
    const QColor colour(200, 30, 140);
    QImage wide(800, 600, QImage::Format_RGB32);
    wide.fill(colour);
    ASSERT_TRUE(wide.save(file, "PNG"));
    auto& p = open(QJsonObject{{"args2", QJsonArray{media("wide", file)}}, {"currentIndex", 0}});
    // Opened wholly contained in the 800 by 570 gallery under the toolbar.
    const QRect opened = drawnBox(p, colour);
    // The height decides the fit: 570 / 600 is 0.95, and 800 * 0.95 gives the width of 760.
    EXPECT_NEAR(opened.height(), 570, 2);
    EXPECT_NEAR(opened.width(), 760, 2);

    // One quarter turn on 1920 by 1080: the window becomes 648 by 864 and the turned picture is
    // 648 wide (600 picture pixels at 1.08), as tall as the window (the toolbar covers the top).
    p.rotateLeft();
    // Lets the resize and the repaint happen before the page is grabbed.
    QApplication::processEvents();
    ASSERT_EQ(window->size(), QSize(648, 864));
    QRect turned = drawnBox(p, colour);
    EXPECT_NEAR(turned.width(), 648, 2);
    // The toolbar hides the first 30 rows of the picture. The last row is 863 because a QRect's
    // bottom is inclusive: rows 0 to 863 make up the height of 864.
    EXPECT_NEAR(turned.top(), 30, 2);
    EXPECT_NEAR(turned.bottom(), 863, 2);

    // A smaller step: 1.08 - 0.2 = 0.88 picture pixels: 528 by 704, still centred.
    QTest::mouseClick(&p, Qt::LeftButton, {}, p.toolbarButton(2).center());
    const QRect smaller = drawnBox(p, colour);
    EXPECT_NEAR(smaller.width(), 528, 2);
    // At 704 high in a window of 864, the picture leaves 80 rows above and below, so the toolbar
    // no longer covers any of it and the full height is found.
    EXPECT_NEAR(smaller.height(), 704, 2);
    EXPECT_NEAR(smaller.center().x(), 324, 2);
}

// The menu's corner lies where the right button went down. A left press 140 to the right and 90
// below is still inside and keeps it open; 160 to the right is outside and closes it. The release
// in between ends the first press, so the second counts as a new one.
TEST_F(PreviewPageTest, ContextMenuOpensMovesAndHides) {
    auto& p = open(args(2, 0));
    QTest::mousePress(&p, Qt::RightButton, {}, QPoint(300, 200));
    EXPECT_TRUE(p.menuVisible());
    EXPECT_EQ(p.menuPosition(), QPoint(300, 200));
    QTest::mousePress(&p, Qt::LeftButton, {}, QPoint(440, 290));
    EXPECT_TRUE(p.menuVisible());
    QTest::mouseRelease(&p, Qt::LeftButton, {}, QPoint(440, 290));
    QTest::mousePress(&p, Qt::LeftButton, {}, QPoint(460, 200));
    EXPECT_FALSE(p.menuVisible());
}

TEST_F(PreviewPageTest, CopyAndSaveReachTheMainWindowWithTheSendersId) {
    QJsonObject a = args(3, 0);
    QJsonArray list = a["args2"].toArray();
    list[1] = media("m1", "https://cdn.example/m1.png");
    // The array taken out above is a copy, so the changed list has to be put back into the
    // arguments.
    a["args2"] = list;
    auto& p = open(a);
    // The fraction is cut, not rounded: 1.6 still means the second picture, m1, and not m2. That
    // is also the one picture with a web address, so a wrong choice shows in the address too.
    p.setPage(1.6);  // between the second and the third picture
    QTest::mousePress(&p, Qt::RightButton, {}, QPoint(100, 100));
    QTest::mouseClick(&p, Qt::LeftButton, {}, p.menuItem(0).center());
    EXPECT_FALSE(p.menuVisible());
    QTest::mousePress(&p, Qt::RightButton, {}, QPoint(100, 100));
    QTest::mouseClick(&p, Qt::LeftButton, {}, p.menuItem(1).center());
    // Waits for both calls together; they are then checked in the order they were sent.
    ASSERT_TRUE(waitUntil([&] { return received.size() == 2; }));
    const QJsonObject expected{{"action", "sendMainCopyImageFromPreview"},
                               {"imageUrl", "https://cdn.example/m1.png"},
                               {"imagePath", "test/7/image/m1.png"},
                               {"imageId", "m1"},
                               {"fileName", "m1.png"}};
    // The hub reports which window called, and it must be the id it gave out in prepareWindow().
    EXPECT_EQ(received[0].from, windowId);
    EXPECT_EQ(received[0].method, "onReceived");
    EXPECT_EQ(received[0].argument, expected);
    QJsonObject save = expected;
    save["action"] = "sendMainSaveImageAsFromPreview";
    EXPECT_EQ(received[1].argument, save);
    // Copy alone confirms here, over the preview's own window.
    const QList<TopToast*> toasts = window->findChildren<TopToast*>();
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts.front()->textLabel()->text(), QStringLiteral("复制成功"));
    EXPECT_TRUE(toasts.front()->isVisible());
}

// The absence of a call can't be waited for, so a marker is sent last and has to be the first and
// only call to arrive. The menu still closes although its item had nothing to copy.
TEST_F(PreviewPageTest, NothingIsSentForAnEmptyGallery) {
    auto& p = open(QJsonObject{{"args2", QJsonArray{}}});
    QTest::mousePress(&p, Qt::RightButton, {}, QPoint(100, 100));
    QTest::mouseClick(&p, Qt::LeftButton, {}, p.menuItem(0).center());
    // A call sent after it on the same channel arrives after anything the press sent.
    client->send(0, QStringLiteral("marker"), QStringLiteral("{}"));
    ASSERT_TRUE(waitUntil([&] { return !received.empty(); }));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received.front().method, QStringLiteral("marker"));
    EXPECT_FALSE(p.menuVisible());
}

}  // namespace
}  // namespace vorlen::controls
